// The virtual channel's and the display window's Ice servants and the
// adapters that call the plug-in's listeners, over SSL on the loopback
// interface: bytes cross unchanged, forged and oversized requests are
// refused, a plug-in that stops reading holds no receiver thread.
#include "AdapterTestSupport.h"

#include "app/LogCapture.h"
#include "plugins/IceToDisplayWindowAdapter.h"
#include "plugins/IceToVirtualChannelAdapter.h"

#include <Ice/OutputStream.h>
#include <KvrPlugin/IIceDisplayWindow.h>
#include <KvrPlugin/IIceVirtualChannel.h>

#include <thread>

namespace QxPluginAdapterTest {
namespace {

using KvrPlugin::IIceDisplayWindowPrx;
using KvrPlugin::IIcePluginException;
using KvrPlugin::IIceVirtualChannelPrx;

// Byte i is i * 7 + 3 modulo 256: 3, 10, 17 and so on. As 7 is odd, 256 bytes in a row contain
// every value once, among them 255 at index 36 and 0 at index 219, so sign errors and cuts at a
// zero byte would show.
std::vector<char> pattern(std::size_t size)
{
    std::vector<char> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 7 + 3);
    return bytes;
}

// Char to unsigned byte keeps the bits, so a char of -1 crosses as 255.
Ice::ByteSeq toIce(const std::vector<char>& bytes)
{
    return Ice::ByteSeq(bytes.begin(), bytes.end());
}

// The scripted channel and window belong to the test and are shared with the servants, so a test
// can end them, change them or fire their events behind the proxy's back.
class IceChannelAdaptersTest : public PluginLinkFixture
{
protected:
    // Each call wraps the same channel in a new servant with its own identity. The time-out, in
    // milliseconds, is handed to the adapter for its calls to the listener.
    IIceVirtualChannelPrx serveChannel(int listenerTimeout = kListenerTimeout)
    {
        return serve<IIceVirtualChannelPrx>(
            new KvrPlugin::IceToVirtualChannelAdapter(channel, listenerTimeout));
    }
    IIceDisplayWindowPrx serveWindow()
    {
        return serve<IIceDisplayWindowPrx>(
            new KvrPlugin::IceToDisplayWindowAdapter(window, kListenerTimeout));
    }

    const boost::shared_ptr<ScriptedChannel> channel = boost::make_shared<ScriptedChannel>("c7", "clipboard");
    const boost::shared_ptr<ScriptedWindow> window = boost::make_shared<ScriptedWindow>();
};

TEST_F(IceChannelAdaptersTest, MessagesCrossByteExactBothWays)
{
    const IIceVirtualChannelPrx plugin = serveChannel();
    const auto listener = std::make_shared<PluginListener>();
    plugin->addListener(listen(plugin, listener->forChannel()));
    // addListener() is answered only after the servant has run, so the slot is already filled
    // here; without a listener the doSend… calls below would use a null pointer.
    ASSERT_EQ(1, channel->listeners.added());
    EXPECT_EQ("c7", plugin->getId());
    EXPECT_EQ("clipboard", plugin->getType());
    EXPECT_TRUE(plugin->isReadyToSend());

    // Empty, smallest and large: Ice writes a sequence's length in one byte below 255 and in five
    // bytes from there on, so both forms are used.
    for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(64 * 1024)}) {
        SCOPED_TRACE(size);
        const std::vector<char> message = pattern(size);
        const std::vector<char> reversed(message.rbegin(), message.rend());
        // Both journals start each round empty, so the comparisons and the wait for two events
        // concern this size only.
        channel->sent.clear();
        listener->events.clear();

        // Plug-in to the Sender.
        plugin->sendMsgAsync(toIce(message));
        Ice::ByteSeq response;
        plugin->sendMsgSync(toIce(message), response);
        EXPECT_EQ(toIce(reversed), response);
        // Both sends are answered calls, so the channel's journal is complete without waiting.
        EXPECT_EQ((std::vector<std::string>{"async " + hex(message), "sync " + hex(message)}),
                  channel->sent.entries());

        // The Sender to the plug-in.
        channel->doSendMsgAsync(message);
        // The leftover byte shows that the answer replaces the buffer instead of being appended;
        // for the empty message the reply must end up empty.
        std::vector<char> reply = {'x'};
        channel->doSendMsgSync(message, reply);
        EXPECT_EQ(reversed, reply);
        // The asynchronous message has no answer to wait for, so its arrival has to be awaited.
        ASSERT_TRUE(listener->waitForEvents(2));
        EXPECT_EQ((std::vector<std::string>{"async " + hex(message), "sync " + hex(message)}),
                  listener->events.entries());
    }
    channel->doReadyToSend();
    // Three, because the last round of the loop left its two entries in the journal.
    ASSERT_TRUE(listener->waitForEvents(3));
    EXPECT_EQ("ready", listener->events.entries().back());
}

TEST_F(IceChannelAdaptersTest, AFailedSendReachesThePluginWithoutItsCause)
{
    QxAppTest::LogCapture log(TRACE_ERROR);
    const IIceVirtualChannelPrx plugin = serveChannel();
    // Ended only after serving: the servant and its proxy stay valid, and the failure comes from
    // the channel behind them.
    channel->end();
    Ice::ByteSeq response;
    EXPECT_THROW(plugin->sendMsgAsync({1, 2}), IIcePluginException);
    EXPECT_THROW(plugin->sendMsgSync({1, 2}, response), IIcePluginException);
    EXPECT_EQ(1, log.count("ERROR - IceToVirtualChannelAdapter::sendMsgAsync: Exception.\n"));
    EXPECT_EQ(1, log.count("ERROR - IceToVirtualChannelAdapter::sendMsgSync: Exception.\n"));
    // The text of the channel's exception appears in no error line; the two lines above say only
    // which operation failed.
    EXPECT_EQ(0, log.count("Session not found."));
    // The channel's other failures are not mapped.
    EXPECT_THROW(plugin->isReadyToSend(), Ice::UnknownException);
    // An exception the servant lets through, being neither declared nor Ice's own, arrives at the
    // caller as UnknownException.
    EXPECT_THROW(plugin->addListener(Ice::stringToIdentity("listener")), Ice::UnknownException);
}

// In-parameters whose byte sequence announces count bytes and carries four.
Ice::ByteSeq forgedMessage(const Ice::CommunicatorPtr& communicator, int count)
{
    Ice::OutputStream out(communicator, Ice::Encoding_1_0);
    out.startEncapsulation();
    // Writes only the announced length; a count below 255 takes one byte, a larger one five. With
    // count 5 the result is 11 bytes: 6 of encapsulation header, 1 of length and the 4 real ones.
    out.writeSize(count);
    for (Ice::Byte byte : {1, 2, 3, 4})
        out.write(byte);
    // Fills in the true size of the encapsulation, so the outer frame is consistent and only the
    // inner count is false.
    out.endEncapsulation();
    Ice::ByteSeq bytes;
    out.finished(bytes);
    return bytes;
}

TEST_F(IceChannelAdaptersTest, ForgedCountsAreRefusedAndTheChannelGoesOn)
{
    const IIceVirtualChannelPrx plugin = serveChannel();
    for (const char* operation : {"sendMsgAsync", "sendMsgSync"}) {
        // The largest positive int, one more than the four bytes present, and a size that would be
        // ordinary for a real message.
        for (int count : {0x7FFFFFFF, 5, 65536}) {
            SCOPED_TRACE(std::string(operation) + " " + std::to_string(count));
            Ice::ByteSeq out;
            // ice_invoke sends the prepared bytes as they are, which the generated proxy methods
            // cannot do. Decoding fails on the receiver's side before the channel is called, and
            // Ice reports such a local failure as UnknownLocalException.
            EXPECT_THROW(plugin->ice_invoke(operation, Ice::Normal, forgedMessage(client, count), out),
                         Ice::UnknownLocalException);
        }
    }
    EXPECT_TRUE(channel->sent.entries().empty());
    // An honest message through the same proxy shows that the refusals did not take the servant
    // down.
    plugin->sendMsgAsync({9});
    EXPECT_EQ((std::vector<std::string>{"async 09"}), channel->sent.entries());
}

TEST_F(IceChannelAdaptersTest, AMessageAboveTheSizeLimitIsRefused)
{
    // The limit is read when a communicator is initialized, so the receiver's is built anew. Its
    // adapter goes with it and is recreated before anything is served.
    server->destroy();
    // The value is in kilobytes: 64 allows 65536 bytes, and the message below carries 131072. Only
    // the receiver's limit is set here, not the plug-in's.
    server = makeCommunicator({{"Ice.MessageSizeMax", "64"}});
    adapter = server->createObjectAdapterWithEndpoints("Plugins", "ssl -h 127.0.0.1 -p 0");
    adapter->activate();
    const IIceVirtualChannelPrx plugin = serveChannel();

    // Expects the common base class, because how the refused connection surfaces at the plug-in is
    // not fixed to one exception.
    EXPECT_THROW(plugin->sendMsgAsync(toIce(pattern(128 * 1024))), Ice::LocalException);
    EXPECT_TRUE(channel->sent.entries().empty());
    // A new connection is served again.
    plugin->sendMsgAsync({9});
    EXPECT_EQ((std::vector<std::string>{"async 09"}), channel->sent.entries());
}

TEST_F(IceChannelAdaptersTest, AListenerThatCannotAnswerFailsTheSendersCall)
{
    QxAppTest::LogCapture log(TRACE_ERROR);
    // An identity the plug-in does not serve: the one-way message is lost
    // unseen, the synchronous one fails.
    const IIceVirtualChannelPrx plugin = serveChannel();
    // Attached without listen(), so the connection can deliver requests but the adapter knows no
    // servant named "nobody".
    plugin->ice_getConnection()->setAdapter(pluginAdapter);
    plugin->addListener(Ice::stringToIdentity("nobody"));
    EXPECT_NO_THROW(channel->doSendMsgAsync({1}));
    std::vector<char> reply;
    EXPECT_THROW(channel->doSendMsgSync({1}, reply), KvrPlugin::PluginException);
    EXPECT_EQ(1, log.count("ERROR - IceVirtualChannelListenerAdapter::onMsgSync "));

    // Once the plug-in's connection is gone every call fails at once.
    plugin->ice_getConnection()->close(Ice::ConnectionCloseGracefully);
    // The receiver notices the closing only after a moment, so messages are sent until one fails.
    // Until then a one-way message may still be accepted and lost.
    ASSERT_TRUE(QxTest::waitUntil(
        [&] {
            try {
                channel->doSendMsgAsync({2});
                return false;
            } catch (const KvrPlugin::PluginException&) {
                return true;
            }
        },
        30s));
    EXPECT_THROW(channel->doReadyToSend(), KvrPlugin::PluginException);
    EXPECT_THROW(channel->doSendMsgSync({3}, reply), KvrPlugin::PluginException);
    // At least one line for the polling above, while the single readiness call must have left
    // exactly one.
    EXPECT_LE(1, log.count("ERROR - IceVirtualChannelListenerAdapter::onMsgAsync "));
    EXPECT_EQ(1, log.count("ERROR - IceVirtualChannelListenerAdapter::onReadyToSend "));
}

TEST_F(IceChannelAdaptersTest, APluginThatStopsReadingHoldsNoReceiverThread)
{
    // The plug-in's one dispatch thread waits in its first event; nothing
    // more is read from its connection.
    client->destroy();
    // The plug-in opened the connection, so callbacks arriving on it run in its client thread
    // pool. With one thread there, a single blocked event stops all reading.
    client = makeCommunicator({{"Ice.ThreadPool.Client.Size", "1"}, {"Ice.ThreadPool.Server.Size", "1"}});
    pluginAdapter = client->createObjectAdapter("");
    pluginAdapter->activate();
    // A short time-out of 300 ms keeps the waits below brief; the window keeps the usual one.
    const IIceVirtualChannelPrx channelProxy =
        serve<IIceVirtualChannelPrx>(new KvrPlugin::IceToVirtualChannelAdapter(channel, 300));
    const IIceDisplayWindowPrx windowProxy = serveWindow();
    const auto deaf = std::make_shared<PluginListener>(true);
    channelProxy->addListener(listen(channelProxy, deaf->forChannel()));
    windowProxy->addListener(listen(windowProxy, deaf->forWindow()));
    ASSERT_EQ(1, window->listeners.added());

    const std::vector<char> message = pattern(1024);
    // 10000 messages of 1024 bytes make about 10 MB, besides the move events. That the loop
    // finishes at all is part of the check: a send that waited for the plug-in would stay here.
    for (int i = 0; i < 10000; ++i) {
        try {
            window->listeners.get()->onMove();
            channel->doSendMsgAsync(message);
        } catch (const KvrPlugin::PluginException&) {
            // A one-way event that stayed queued past the time-out.
        }
    }
    // The Sender's synchronous message gives up at the time-out.
    std::vector<char> reply;
    EXPECT_THROW(channel->doSendMsgSync(message, reply), KvrPlugin::PluginException);
    // Lets the blocked dispatch thread finish; otherwise destroying the plug-in's communicator in
    // TearDown() would wait for it.
    deaf->held.open();
}

TEST_F(IceChannelAdaptersTest, WindowReadsAreCopiedAsTheyStand)
{
    // The negative position must survive the copy, as a window can lie partly outside the screen.
    window->geometry = {200, -40, 1280, 1024};
    window->scale = {1.0f, 0.5f};
    const IIceDisplayWindowPrx plugin = serveWindow();
    const KvrPlugin::IIceWindowRect rect = plugin->getGeometry();
    EXPECT_EQ((std::vector<int>{200, -40, 1280, 1024}),
              (std::vector<int>{rect.x, rect.y, rect.width, rect.height}));
    // 1.0 and 0.5 are exact in binary floating point, so comparing for equality is sound.
    EXPECT_EQ(1.0f, plugin->getScaleFactors().scaleX);
    EXPECT_EQ(0.5f, plugin->getScaleFactors().scaleY);
    EXPECT_TRUE(plugin->isVisible());

    for (int32_t id : {0x2a00007, 0, -1, INT32_MIN}) {
        window->windowId = id;
        // The id is widened to 64 bits with its sign: -1 must arrive as -1, not as 4294967295.
        EXPECT_EQ(static_cast<Ice::Long>(id), plugin->getWindowId());
    }
}

TEST_F(IceChannelAdaptersTest, WindowEventsReachTheLatestListenerOnce)
{
    const IIceDisplayWindowPrx plugin = serveWindow();
    const auto first = std::make_shared<PluginListener>();
    const auto second = std::make_shared<PluginListener>();
    plugin->addListener(listen(plugin, first->forWindow()));
    // The second listener takes the first one's place, and adding it twice must not double its
    // events.
    const Ice::Identity latest = listen(plugin, second->forWindow());
    plugin->addListener(latest);
    plugin->addListener(latest);
    const auto listener = window->listeners.get();
    listener->onShow();
    listener->onResize();
    listener->onMove();
    listener->onRescale();
    listener->onHide();
    ASSERT_TRUE(second->waitForEvents(5));
    // Comparing the whole list shows order and duplicates alike: a doubled delivery would put a
    // second "show" among the first entries.
    EXPECT_EQ((std::vector<std::string>{"show", "resize", "move", "rescale", "hide"}),
              second->events.entries());
    EXPECT_TRUE(first->events.entries().empty());
}

TEST_F(IceChannelAdaptersTest, WindowCallsAfterTheWindowIsGoneFailWithoutHarm)
{
    QxAppTest::LogCapture log(TRACE_ERROR);
    const IIceDisplayWindowPrx plugin = serveWindow();
    const auto listener = std::make_shared<PluginListener>();
    // Registering on the plug-in's side does not touch the window, so the identity is valid and
    // the failure below comes from the ended window.
    const Ice::Identity identity = listen(plugin, listener->forWindow());
    window->end();
    EXPECT_THROW(plugin->getGeometry(), Ice::UnknownException);
    EXPECT_THROW(plugin->getWindowId(), Ice::UnknownException);
    EXPECT_THROW(plugin->addListener(identity), Ice::UnknownException);
    // An unusable identity is the one failure mapped.
    EXPECT_THROW(plugin->addListener(Ice::Identity()), IIcePluginException);
    EXPECT_EQ(1, log.count("ERROR - IceToDisplayWindowAdapter::addListener: "));
}

} // namespace
} // namespace QxPluginAdapterTest

namespace QxPluginAdapterTest {
namespace {

TEST_F(IceChannelAdaptersTest, APluginThatLeavesItsChannelUnreadLosesItWithOneLine)
{
    QxAppTest::LogCapture log(TRACE_ERROR);
    // The plug-in's one dispatch thread waits in its first event; the
    // Sender's messages then wait on the receiver's side, up to the bound.
    client->destroy();
    client = makeCommunicator({{"Ice.ThreadPool.Client.Size", "1"}, {"Ice.ThreadPool.Server.Size", "1"}});
    pluginAdapter = client->createObjectAdapter("");
    pluginAdapter->activate();
    // With a time-out of 60000 ms, it is the bound on waiting messages, not an expired call, that
    // should end the delivery.
    const IIceVirtualChannelPrx plugin = serve<IIceVirtualChannelPrx>(
        new KvrPlugin::IceToVirtualChannelAdapter(channel, 60000));
    const auto deaf = std::make_shared<PluginListener>(true);
    plugin->addListener(listen(plugin, deaf->forChannel()));
    ASSERT_EQ(1, channel->listeners.added());

    // Far more than the bound and the sockets' buffers hold together.
    const std::vector<char> message = pattern(64 * 1024);
    const std::string cut = "ERROR - IceVirtualChannelListenerAdapter: the plug-in leaves its channel unread";
    int sent = 0;
    for (; sent < 2000 && log.count(cut) == 0; ++sent)
        EXPECT_NO_THROW(channel->doSendMsgAsync(message));
    EXPECT_EQ(1, log.count(cut)) << "after " << sent << " messages of 64 kB";
    // Lost: further messages and readiness are dropped without a line each,
    // a synchronous message fails at once.
    for (int i = 0; i < 1000; ++i)
        EXPECT_NO_THROW(channel->doSendMsgAsync(message));
    EXPECT_NO_THROW(channel->doReadyToSend());
    std::vector<char> reply;
    // The asynchronous calls above are dropped quietly, but a synchronous caller needs an answer,
    // so it gets an exception.
    EXPECT_THROW(channel->doSendMsgSync(message, reply), KvrPlugin::PluginException);
    // Still one line after more than a thousand dropped calls: the loss is reported once, not per
    // message.
    EXPECT_EQ(1, log.count(cut));
    EXPECT_EQ(0, log.count("ERROR - IceVirtualChannelListenerAdapter::onMsgAsync "));

    // A listener added anew is served again once the plug-in reads.
    deaf->held.open();
    // The gate must be open before this listener can hear anything, since it shares the connection
    // and its only dispatch thread with the blocked one.
    const auto listener = std::make_shared<PluginListener>();
    plugin->addListener(listen(plugin, listener->forChannel()));
    channel->doSendMsgAsync({7});
    // Looks for the new message anywhere in the journal, as no exact list of entries is required
    // here; {7} is recorded as "async 07".
    EXPECT_TRUE(QxTest::waitUntil(
        [&] {
            for (const std::string& event : listener->events.entries())
                if (event == "async 07")
                    return true;
            return false;
        },
        30s));
}

} // namespace
} // namespace QxPluginAdapterTest
