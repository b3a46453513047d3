// Wire contract of the receiver's call-back interface: what the Sender sends,
// what the receiver's skeleton takes, and the asynchronously answered PAM
// conversation.
#include "slice/EncodingChecks.h"
#include "support/Gate.h"
#include "slice/InterfaceTable.h"
#include "slice/RequestLayout.h"
#include "slice/WorkerThreads.h"
#include "support/EventLoop.h"
#include "support/IceTestSupport.h"

#include <Receiver/IReceiverIntf.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>

using QxSliceTest::Bytes;

namespace {

// Answers PAM messages on a worker thread of its own once its gate is open: the
// password for PromptEchoOff, the user name for every other style. A message
// text "fail" makes the worker answer with a standard exception, "fail-unknown"
// with an exception of no known kind.
class TestReceiver : public Receiver::IReceiverIntf
{
public:
    // With the gate open, PAM questions are answered at once. Passing false holds each worker back
    // until the test opens gate().
    explicit TestReceiver(bool gateOpen = true) : m_gate(gateOpen) {}

    void beginImageUpdate(const Ice::Current&) override {}
    void putImage(const Imagery::IImage&, const Ice::Current&) override {}
    void putImageUpdate(KvrCodec::ImageCodec codec, Ice::Short x, Ice::Short y, Ice::Short width,
                        Ice::Short height, const Ice::ByteSeq& data, const Ice::Current&) override
    {
        // Calls are dispatched on Ice's threads while the test reads from its own, so everything
        // recorded here is guarded by m_mutex.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_codec = codec;
        // The order is x, y, width, height, and the tests compare rectangle() with a list in that
        // order.
        m_rectangle = {x, y, width, height};
        m_data = data;
    }
    void isPutImageUpdateSupported(const Ice::Current&) override {}
    void putCopy(Ice::Short, Ice::Short, Ice::Short, Ice::Short, Ice::Short, Ice::Short,
                 const Ice::Current&) override
    {
    }
    void endImageUpdate(Ice::Int, const Ice::Current&) override {}
    void setCursorShape(const Cursors::ICursorShapeData&, const Ice::Current&) override {}
    void setCursorPosition(Ice::Short, Ice::Short, const Ice::Current&) override {}
    // An asynchronous dispatch is answered through the callback, not by returning. Answering
    // before the method returns, as here, is allowed.
    void changeDisplayResolution_async(const Receiver::AMD_IReceiverIntf_changeDisplayResolutionPtr& callback,
                                       const Sender::IDisplayPropertiesPtr& properties,
                                       const Ice::Current&) override
    {
        {
            // The inner block releases the lock before the answer is sent, so the mutex is not
            // held during the reply. The value is stored first, so the caller finds it as soon as
            // its call returns.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_resolution = properties;
        }
        callback->ice_response();
    }
    void setFloorOwner(bool, const Ice::Current&) override {}
    void getPamResponse_async(const Receiver::AMD_IReceiverIntf_getPamResponsePtr& callback,
                              const Receiver::PamMessageSeq& messages, const Ice::Current&) override
    {
        // Counted on the dispatch thread before the worker exists. A request whose parameters
        // cannot be decoded does not get this far and leaves the count unchanged.
        ++m_workersStarted;
        // The callback and the messages are captured by value, because the references passed in
        // are valid just until the dispatch returns. The captured this pointer relies on m_workers
        // being destroyed before the other members.
        m_workers.start([this, callback, messages] {
            // Even a gate that stays shut leads to an answer, so the caller gets an error and is
            // not left waiting.
            if (!m_gate.wait()) {
                callback->ice_exception(std::runtime_error("gate never opened"));
                return;
            }
            Ice::StringSeq responses;
            for (const Receiver::PamMessage& message : messages) {
                // The callback may be answered once, so each failure returns right after it.
                // Responses gathered from earlier messages are then dropped.
                if (message.text == "fail") {
                    callback->ice_exception(std::runtime_error("no answer"));
                    return;
                }
                if (message.text == "fail-unknown") {
                    callback->ice_exception();
                    return;
                }
                // Every message gets one response in the same order, whatever its style, so the
                // two lists have equal length. An empty list of messages gives an empty list of
                // responses.
                responses.push_back(message.style == Receiver::PromptEchoOff ? "secret" : "alice");
            }
            callback->ice_response(responses);
        });
    }
    void sync(const Ice::Current&) override {}
    void disconnect(const Ice::Current&) override {}
    void reconnect(const std::string&, const Ice::Current&) override {}
    void setReconnectCookie(const std::string&, const Ice::Current&) override {}
    // The name is an out parameter in the interface and so appears as a reference, unlike the
    // version below, which is a return value.
    void getHostName(std::string& hostName, const Ice::Current&) override { hostName = "receiver-host"; }
    std::string getQxsReceiverVersion(const Ice::Current&) override { return "1.2.3.4"; }
    void isConnectionCompleteSupported(const Ice::Current&) override {}
    void lensEnableEvent(const Ice::Current&) override {}
    void lensDisableEvent(const Ice::Current&) override {}
    void lensViewportEvent(const Sender::IIceLensRectSeq& viewports, const Ice::Current&) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_viewports = viewports;
    }

    QxTest::Gate& gate() { return m_gate; }
    // Read without the mutex, as the counter is atomic.
    int workersStarted() const { return m_workersStarted; }
    // Waits for the workers, so they have to be able to finish: the gate must be open or its wait
    // must run out.
    void joinWorkers() { m_workers.joinAll(); }

    KvrCodec::ImageCodec codec()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_codec;
    }
    std::vector<Ice::Short> rectangle()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_rectangle;
    }
    Ice::ByteSeq data()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_data;
    }
    // The result shares the stored object; the lock covers the pointer, not the fields behind it.
    // The pointer is null until the first resolution change has arrived.
    Sender::IDisplayPropertiesPtr resolution()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_resolution;
    }
    Sender::IIceLensRectSeq viewports()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_viewports;
    }

private:
    QxTest::Gate m_gate;
    std::atomic<int> m_workersStarted{0};
    std::mutex m_mutex;
    // Starts as Raw, so a test has to send another codec to see that the value was really taken
    // over.
    KvrCodec::ImageCodec m_codec = KvrCodec::Raw;
    std::vector<Ice::Short> m_rectangle;
    Ice::ByteSeq m_data;
    Sender::IDisplayPropertiesPtr m_resolution;
    Sender::IIceLensRectSeq m_viewports;
    // Last member: destroyed first, so no worker outlives the state it uses.
    QxSliceTest::WorkerThreads m_workers;
};
using TestReceiverPtr = IceUtil::Handle<TestReceiver>;

Receiver::PamMessage message(Receiver::PamMessageStyle style, const std::string& text)
{
    Receiver::PamMessage result;
    result.style = style;
    result.text = text;
    return result;
}

// Turns the out parameter of getPamResponse into a return value, so that a conversation can stand
// directly inside an expectation.
Ice::StringSeq askPam(const Receiver::IReceiverIntfPrx& receiver, const Receiver::PamMessageSeq& messages)
{
    Ice::StringSeq responses;
    receiver->getPamResponse(messages, responses);
    return responses;
}

} // namespace

TEST(ReceiverContract, TypeIdsDispatchAndModes)
{
    QxTest::IceTestPair ice(QxTest::IceProperties{{"Ice.Warn.Dispatch", "0"}}); // refusals expected
    const Ice::OperationMode normal = Ice::Normal;
    std::vector<QxTest::OperationMode> operations;
    // These are the names as they go over the wire, without the _async suffix that two of the
    // servant's methods carry. All of them are declared with the normal mode, so one loop builds
    // the table.
    for (const char* name : {"beginImageUpdate",
                             "putImage",
                             "putImageUpdate",
                             "isPutImageUpdateSupported",
                             "putCopy",
                             "endImageUpdate",
                             "setCursorShape",
                             "setCursorPosition",
                             "changeDisplayResolution",
                             "setFloorOwner",
                             "getPamResponse",
                             "sync",
                             "disconnect",
                             "reconnect",
                             "setReconnectCookie",
                             "getHostName",
                             "getQxsReceiverVersion",
                             "isConnectionCompleteSupported",
                             "lensEnableEvent",
                             "lensDisableEvent",
                             "lensViewportEvent"}) {
        operations.push_back({name, normal});
    }
    const std::string typeId = "::Receiver::IReceiverIntf";
    QxSliceTest::expectInterfaceTable(
        {{"IReceiverIntf", ice.add(new TestReceiver), typeId, {"::Ice::Object", typeId}, operations}});
}

TEST(ReceiverContract, CallsOfTheSenderOnTheWire)
{
    QxTest::IceTestPair ice;
    QxSliceTest::RequestRecorderPtr recorder = new QxSliceTest::RequestRecorder;
    // The recorder has no Receiver type id of its own, so the proxy type is asserted without
    // asking the peer.
    auto receiver = Receiver::IReceiverIntfPrx::uncheckedCast(ice.add(recorder));
    const Ice::CommunicatorPtr& c = ice.client();
    // Expected bytes for operations that take only shorts: two bytes each, low byte first, with no
    // count in front. For example, {-1, 1} gives ff ff 01 00.
    auto shorts = [&](std::vector<Ice::Short> values) {
        return QxSliceTest::writeBytes(c, [&](Ice::OutputStream& out) {
            for (Ice::Short value : values) {
                out.write(value);
            }
        });
    };
    Imagery::IImage image = {KvrCodec::Nc, 1, 2, 3, 4, 0, {9}};
    // An empty shape is enough here, because the expected bytes are encoded from the same value.
    Cursors::ICursorShapeData shape = {};
    const Sender::IIceLensRectSeq viewports = {{0, 0, 10, 10}, {-1, -2, 3, 4}};

    QxSliceTest::expectRequestLayouts(
        recorder,
        {
            {"beginImageUpdate", [&] { receiver->beginImageUpdate(); }, {}},
            {"putImage", [&] { receiver->putImage(image); }, QxSliceTest::encode(c, image)},
            {"putImageUpdate",
             [&] {
                 receiver->putImageUpdate(KvrCodec::Nc, 10, -5, 64, 32, {1, 2});
             },
             QxSliceTest::writeBytes(c,
                                     [](Ice::OutputStream& out) {
                                         // The codec is an enumeration with few values and travels
                                         // as a single byte, 2 for Nc. The whole request is 12
                                         // bytes: the codec, four shorts, a size byte and two
                                         // bytes of data.
                                         out.write(Ice::Byte(2));
                                         // The loop variable must be a Short: it selects the
                                         // two-byte overload of write. With auto the values would
                                         // be ints and take four bytes each.
                                         for (Ice::Short value : {10, -5, 64, 32}) {
                                             out.write(value);
                                         }
                                         out.writeSize(2);
                                         out.write(Ice::Byte(1));
                                         out.write(Ice::Byte(2));
                                     })},
            {"isPutImageUpdateSupported", [&] { receiver->isPutImageUpdateSupported(); }, {}},
            {"putCopy", [&] { receiver->putCopy(1, 2, 3, 4, 5, -6); }, shorts({1, 2, 3, 4, 5, -6})},
            {"endImageUpdate", [&] { receiver->endImageUpdate(3); }, QxSliceTest::encode(c, Ice::Int(3))},
            {"setCursorShape", [&] { receiver->setCursorShape(shape); }, QxSliceTest::encode(c, shape)},
            {"setCursorPosition", [&] { receiver->setCursorPosition(-1, 1); }, shorts({-1, 1})},
            {"setFloorOwner", [&] { receiver->setFloorOwner(true); }, Bytes{1}},
            {"getPamResponse",
             [&] {
                 // The recorder answers with the two encoded strings given at the end of this
                 // entry, so the call checks decoding as well as the request.
                 EXPECT_EQ((Ice::StringSeq{"alice", ""}),
                           askPam(receiver, {message(Receiver::PromptEchoOn, "login:"),
                                             message(Receiver::TextInfo, "")}));
             },
             QxSliceTest::writeBytes(c,
                                     [](Ice::OutputStream& out) {
                                         // Each message is a style byte followed by its text, with
                                         // no padding. The request takes 11 bytes: the count, 1
                                         // and 7 for "login:", then 1 and 1 for the empty text,
                                         // whose size byte is zero.
                                         out.writeSize(2);
                                         out.write(Ice::Byte(1));
                                         out.write(std::string("login:"));
                                         out.write(Ice::Byte(3));
                                         out.write(std::string());
                                     }),
             Ice::Normal, QxSliceTest::encode(c, Ice::StringSeq{"alice", ""})},
            {"sync", [&] { receiver->sync(); }, {}},
            {"disconnect", [&] { receiver->disconnect(); }, {}},
            {"reconnect", [&] { receiver->reconnect("cookie-1"); },
             QxSliceTest::encode(c, std::string("cookie-1"))},
            {"setReconnectCookie", [&] { receiver->setReconnectCookie("cookie-2"); },
             QxSliceTest::encode(c, std::string("cookie-2"))},
            {"getHostName",
             [&] {
                 std::string hostName;
                 // Out parameters and return values are encoded alike in a reply, so the answer is
                 // simply the encoded string.
                 receiver->getHostName(hostName);
                 EXPECT_EQ("unknown", hostName);
             },
             {},
             Ice::Normal,
             QxSliceTest::encode(c, std::string("unknown"))},
            {"getQxsReceiverVersion",
             [&] { EXPECT_EQ("9.8.7.6", receiver->getQxsReceiverVersion()); },
             {},
             Ice::Normal,
             QxSliceTest::encode(c, std::string("9.8.7.6"))},
            {"isConnectionCompleteSupported", [&] { receiver->isConnectionCompleteSupported(); }, {}},
            {"lensEnableEvent", [&] { receiver->lensEnableEvent(); }, {}},
            {"lensDisableEvent", [&] { receiver->lensDisableEvent(); }, {}},
            {"lensViewportEvent", [&] { receiver->lensViewportEvent(viewports); },
             QxSliceTest::writeBytes(c,
                                     [](Ice::OutputStream& out) {
                                         // The rectangles follow one another without any marks
                                         // between them: one size byte and eight ints of four
                                         // bytes make 33 bytes. Here the loop variable has to be
                                         // an Int.
                                         out.writeSize(2);
                                         for (Ice::Int value : {0, 0, 10, 10, -1, -2, 3, 4}) {
                                             out.write(value);
                                         }
                                     })},
        });
}

TEST(ReceiverContract, SkeletonTakesWhatTheSenderSends)
{
    QxTest::IceTestPair ice;
    TestReceiverPtr servant = new TestReceiver;
    auto receiver = ice.addAs<Receiver::IReceiverIntfPrx>(servant);

    // The extremes of a short, a negative width and a zero height all pass, as the interface sets
    // no limits on a rectangle. A servant has to check these values itself before using them.
    receiver->putImageUpdate(KvrCodec::JpegLs, -32768, 32767, -5, 0, {7, 7});
    EXPECT_EQ(KvrCodec::JpegLs, servant->codec());
    EXPECT_EQ((std::vector<Ice::Short>{-32768, 32767, -5, 0}), servant->rectangle());
    EXPECT_EQ((Ice::ByteSeq{7, 7}), servant->data());

    // The properties are a Slice class and are passed by handle, which takes ownership of the new
    // object. A handle can be null.
    receiver->changeDisplayResolution(new Sender::IDisplayProperties(3840, 2160));
    // ASSERT ends the test here if nothing arrived, before the null handle would be followed
    // below.
    ASSERT_TRUE(servant->resolution());
    EXPECT_EQ(3840, servant->resolution()->width);
    EXPECT_EQ(2160, servant->resolution()->height);

    const Sender::IIceLensRectSeq viewports = {{-1, 0, 100, 50}};
    receiver->lensViewportEvent(viewports);
    EXPECT_EQ(viewports, servant->viewports());
    // An empty list is a valid message and replaces the earlier viewports.
    receiver->lensViewportEvent({});
    EXPECT_TRUE(servant->viewports().empty());

    std::string hostName;
    receiver->getHostName(hostName);
    EXPECT_EQ("receiver-host", hostName);
    EXPECT_EQ("1.2.3.4", receiver->getQxsReceiverVersion());

    // The answers only the Sender could call for.
    auto oneway = receiver->ice_oneway();
    // The generated proxy refuses this before sending, because a oneway request has no reply to
    // carry a result. The same holds for a result passed as an out parameter.
    EXPECT_THROW(oneway->getHostName(hostName), Ice::TwowayOnlyException);
    EXPECT_THROW(oneway->getQxsReceiverVersion(), Ice::TwowayOnlyException);
    EXPECT_THROW(askPam(oneway, {}), Ice::TwowayOnlyException);
    // Operations without a result may go oneway. The lack of an exception says that the request
    // was handed over, not that the servant has run it.
    EXPECT_NO_THROW(oneway->putCopy(0, 0, 1, 1, 0, 1));
    EXPECT_NO_THROW(oneway->endImageUpdate(1));
}

TEST(ReceiverContract, PamConversationAnsweredByItsWorker)
{
    QxTest::IceTestPair ice(QxTest::IceProperties{{"Ice.Warn.Dispatch", "0"}}); // refusals expected
    // The gate starts closed, so the first conversation stays unanswered until the test has looked
    // at it.
    TestReceiverPtr servant = new TestReceiver(false);
    // A missing answer fails the call instead of hanging the test.
    auto receiver = ice.addAs<Receiver::IReceiverIntfPrx>(servant)->ice_invocationTimeout(30000);

    const Receiver::PamMessageSeq conversation = {message(Receiver::PromptEchoOn, "login:"),
                                                  message(Receiver::PromptEchoOff, "Password:")};
    // begin_ returns at once with a handle for the pending call, which leaves this thread free to
    // open the gate.
    Ice::AsyncResultPtr pending = receiver->begin_getPamResponse(conversation);
    // A started worker proves that the request has reached the servant. Without this wait, the
    // next check could pass simply because nothing had been dispatched yet.
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return servant->workersStarted() == 1; }, 30000));
    // The dispatch has returned, but nothing answers before the worker does.
    EXPECT_FALSE(pending->isCompleted());
    servant->gate().open();
    Ice::StringSeq responses;
    // Blocks until the worker has answered, then fills in the responses or throws what the call
    // ended with.
    receiver->end_getPamResponse(responses, pending);
    EXPECT_EQ((Ice::StringSeq{"alice", "secret"}), responses);

    // The gate is open from here on, so plain blocking calls are used.
    EXPECT_TRUE(askPam(receiver, {}).empty());
    // Styles that ask for nothing still receive an entry, which keeps responses and messages
    // paired by position.
    EXPECT_EQ((Ice::StringSeq{"alice", "alice"}),
              askPam(receiver, {message(Receiver::ErrorMessage, "denied"), message(Receiver::TextInfo, "")}));

    // A worker that fails still answers.
    for (const char* text : {"fail", "fail-unknown"}) {
        SCOPED_TRACE(text);
        // Both kinds of failure look the same to the caller, since neither is an exception that
        // Slice knows. A missing answer would end in a timeout exception instead and fail this
        // line.
        EXPECT_THROW(askPam(receiver, {message(Receiver::PromptEchoOn, text)}), Ice::UnknownException);
    }

    // Messages announced beyond the request's bytes are refused before any worker starts.
    const int started = servant->workersStarted();
    // The first byte announces 3 messages. Each needs at least 2 bytes, a style and the size of
    // its text, so 6 would be required but just 5 follow.
    const Bytes truncated = {3, 0, 0, 0, 0, 0};
    // ice_invoke expects the parameters inside an encapsulation, so the malformed bytes are
    // wrapped in a well-formed one. writeBlob adds them as they are, without a size.
    Ice::OutputStream params(ice.client(), Ice::Encoding_1_0);
    params.startEncapsulation(Ice::Encoding_1_0, Ice::DefaultFormat);
    params.writeBlob(truncated);
    params.endEncapsulation();
    Bytes inEncaps;
    params.finished(inEncaps);
    Bytes out;
    try {
        receiver->ice_invoke("getPamResponse", Ice::Normal, inEncaps, out);
        ADD_FAILURE() << "no exception";
    } catch (const Ice::UnknownLocalException& e) {
        // Decoding fails in the skeleton, and the client sees a local exception of the server as
        // UnknownLocalException, with the original name in its text.
        EXPECT_NE(std::string::npos, e.unknown.find("UnmarshalOutOfBoundsException")) << e.unknown;
    }
    EXPECT_EQ(started, servant->workersStarted());
    // Lets the threads finish before the servant and the Ice pair are torn down.
    servant->joinWorkers();
}

TEST(ReceiverContract, RecordLimits)
{
    // These checks need no server, just a communicator for the encoding.
    Ice::CommunicatorPtr c = QxTest::makeIceCommunicator();
    QxSliceTest::expectEnumLimit<Receiver::PamMessageStyle>(c, 4, "PamMessageStyle");
    QxSliceTest::expectEnumLimit<Receiver::ReservedKindA>(c, 2, "ReservedKindA");
    QxSliceTest::expectEnumLimit<Receiver::ReservedKindB>(c, 9, "ReservedKindB");
    // 2 is the smallest size of one message on the wire: a style byte and the size byte of an
    // empty text.
    QxSliceTest::expectSequenceBound<Receiver::PamMessageSeq>(c, 2, "PamMessageSeq");
    // An Ice communicator must be destroyed explicitly, and here no IceTestPair does it.
    c->destroy();
}
