// Wire contract of the Sender's main, display and lens interfaces, the display
// properties class and the display exceptions.
#include "slice/EncodingChecks.h"
#include "slice/InterfaceTable.h"
#include "slice/RawReplyServant.h"
#include "slice/RequestLayout.h"
#include "support/IceTestSupport.h"

#include <Ice/Metrics.h>
#include <MediaStream/MediaStreamException.h>
#include <Sender/IIceSenderLens.h>
#include <Sender/ISenderDisplayIntf.h>
#include <Sender/ISenderIntf.h>

#include <gtest/gtest.h>

#include <mutex>

using QxSliceTest::Bytes;

namespace {

// Raises by the requested width: -1 not authorised, -2 not supported, -3 the
// plain display exception, -4 an exception the operations do not declare. The
// same codes in the first element's width drive setDisplays.
void raiseFor(Ice::Int code)
{
    // Codes outside -1 to -4 fall through to the default and return normally, so zero and real
    // widths such as 1024 count as accepted requests.
    switch (code) {
    case -1:
        throw Sender::DisplayResolutionNotAuthorizedException();
    case -2:
        throw Sender::DisplayResolutionNotSupportedException();
    case -3:
        throw Sender::DisplayException();
    case -4:
        // This type is not derived from Sender::DisplayException, so the caller gets it as
        // Ice::UnknownUserException, as DisplayExceptionsCrossTheWire checks.
        throw MediaStream::MediaStreamException("not a display exception");
    default:
        break;
    }
}

// Servant with fixed answers that also acts as a probe: a width picks the exception to raise, and
// the last accepted properties are kept for the test to read back through requested().
class TestSenderDisplay : public Sender::ISenderDisplayIntf
{
public:
    void requestImageUpdate(bool, const Ice::Current&) override {}
    Sender::IDisplayPropertiesPtr getDisplayProperties(const Ice::Current&) override
    {
        // DisplayPropertiesTravelAsAClassValue expects exactly this size at the client, so the two
        // must change together. The returned handle takes ownership of the new object.
        return new Sender::IDisplayProperties(1920, 1080);
    }
    void setDisplayProperties(const Sender::IDisplayPropertiesPtr& properties, const Ice::Current&) override
    {
        // A null handle counts as code 0 and is stored like any other value. Raising before the
        // lock and the assignment means that a refused request leaves the previously stored
        // properties in place.
        raiseFor(properties ? properties->width : 0);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requested = properties;
    }
    bool isImagePrefetchEnabled(const Ice::Current&) override { return true; }
    void setDisplays(const KvrDisplay::DisplayPropertiesSeq& displays, const Ice::Current&) override
    {
        // The empty check keeps front() from being called on an empty sequence, which would be
        // undefined. Elements after the first have no influence on the outcome.
        raiseFor(displays.empty() ? 0 : displays.front().width);
    }
    void setExperienceMode(Sender::ExperienceMode, const Ice::Current&) override {}
    void setMinimumImageQuality(Ice::Int, const Ice::Current&) override {}
    void setMinimumUpdateRate(Ice::Int, const Ice::Current&) override {}
    void setDesiredBandwidth(Ice::Int, const Ice::Current&) override {}

    // Copies the handle under the lock, so the caller shares the stored object and does not get a
    // copy of it. The result is null until a request has been accepted.
    Sender::IDisplayPropertiesPtr requested()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requested;
    }

private:
    // Guards m_requested: Ice runs setDisplayProperties on a dispatch thread, while the test calls
    // requested() from its own thread.
    std::mutex m_mutex;
    Sender::IDisplayPropertiesPtr m_requested;
};
using TestSenderDisplayPtr = IceUtil::Handle<TestSenderDisplay>;

// Servant that lets each ISenderIntf operation complete with a null proxy, an empty sequence or a
// constant. It keeps no state, so setSyncTimeout does not alter what getSyncTimeout returns.
class TestSender : public Sender::ISenderIntf
{
public:
    void registerReceiver(const Ice::Identity&, const Ice::Current&) override {}
    void registerReceiverForKeloUdp(const Ice::Identity&, const Ice::Current&) override {}
    void registerReceiverAsProxy(const Receiver::IReceiverIntfPrx&, const Ice::Current&) override {}
    // A null proxy is a legal Slice value, so returning one still produces a complete reply.
    KvrCodec::ICodecIntfPrx getCodecIntf(const Ice::Current&) override { return nullptr; }
    Sender::ISenderDisplayIntfPrx getDisplayIntf(const Ice::Current&) override { return nullptr; }
    Sender::IIceSenderLensPrx getLens(const Ice::Current&) override { return nullptr; }
    MediaStream::IStreamControlPrx createStreamControl(const Ice::Current&) override { return nullptr; }
    Sender::ISenderIntfPrx getKeloSenderIntf(const Ice::Current&) override { return nullptr; }
    std::string getTransportCapabilities(const Ice::Current&) override { return "transporttype:tcp"; }
    KvrCore::SenderSessionIceIntfPrx getSenderDeviceFactory(const Ice::Current&) override { return nullptr; }
    void sync(const Ice::Current&) override {}
    Ice::Int getSyncTimeout(const Ice::Current&) override { return 30000; }
    void setSyncTimeout(Ice::Int, const Ice::Current&) override {}
    void connectionComplete(const Ice::Current&) override {}
    Ice::StringSeq getQxsVersion(const Ice::Current&) override { return {}; }
    Ice::StringSeq getQxsOS(const Ice::Current&) override { return {}; }
    Ice::StringSeq getQxsModel(const Ice::Current&) override { return {}; }
};

class TestLens : public Sender::IIceSenderLens
{
public:
    bool isLensEnabled(const Ice::Current&) override { return false; }
    Sender::IIceLensRectSeq getLensViewport(const Ice::Current&) override { return {}; }
};

// A Sender::IDisplayProperties as encoding 1.0 writes a class value: a reference
// to instance 1; then the list of one instance: its id, its own slice (type id,
// slice size, width, height) and the Ice::Object slice (type id, slice size, no
// facets); then the end of the list.
Bytes displayPropertiesBytes(const Ice::CommunicatorPtr& c, Ice::Int width, Ice::Int height)
{
    // The bytes are written field by field and not through the generated class code, so the
    // expectation stays independent of the marshalling under test.
    return QxSliceTest::writeBytes(c, [&](Ice::OutputStream& out) {
        // Encoding 1.0 stores a reference as the negated instance id, here -1 for instance 1; a
        // zero would mean a null handle.
        out.write(Ice::Int(-1));
        out.writeSize(1);
        out.write(Ice::Int(1));
        // False says that the type id follows as a full string; true would announce an index to a
        // type id already written in this encapsulation.
        out.write(false);
        out.write(std::string("::Sender::IDisplayProperties"));
        // The slice size counts its own four bytes: 4 for the size, 4 for width and 4 for height
        // give 12. A new field in the class would change this number.
        out.write(Ice::Int(12));
        out.write(width);
        out.write(height);
        out.write(false);
        out.write(std::string("::Ice::Object"));
        // Again the size includes itself: 4 bytes plus the single byte of the zero facet count
        // make 5.
        out.write(Ice::Int(5));
        out.writeSize(0);
        out.writeSize(0);
    });
}

} // namespace

// Puts one servant behind each interface and checks it against a table of type ids and operation
// modes. The mode belongs to the contract because Ice sends it with each request and the receiving
// side compares it with its own definition.
TEST(SenderContract, TypeIdsDispatchAndModes)
{
    // Setting the property to 0 keeps Ice from logging a warning for dispatches that end in an
    // exception.
    QxTest::IceTestPair ice(QxTest::IceProperties{{"Ice.Warn.Dispatch", "0"}}); // refusals expected
    const Ice::OperationMode normal = Ice::Normal;
    const Ice::OperationMode idempotent = Ice::Idempotent;
    // Builds a table row from the bare interface name: "IIceSenderLens" becomes
    // "::Sender::IIceSenderLens". The lambda also registers the servant, so each call adds an
    // object to the server side.
    auto row = [&](const std::string& name, const Ice::ObjectPtr& servant,
                   std::vector<QxTest::OperationMode> operations) {
        const std::string typeId = "::Sender::" + name;
        // The two ids state that the interface derives directly from Ice::Object. They stand in
        // alphabetical order, which is how ice_ids returns them.
        return QxSliceTest::InterfaceRow{
            name, ice.add(servant), typeId, {"::Ice::Object", typeId}, std::move(operations)};
    };
    // Idempotent appears just for isImagePrefetchEnabled and getSyncTimeout. The other getters are
    // normal even though they read like queries, and changing that would break peers built with
    // the present modes.
    QxSliceTest::expectInterfaceTable({
        row("ISenderDisplayIntf", new TestSenderDisplay,
            {{"requestImageUpdate", normal},
             {"getDisplayProperties", normal},
             {"setDisplayProperties", normal},
             {"isImagePrefetchEnabled", idempotent},
             {"setDisplays", normal},
             {"setExperienceMode", normal},
             {"setMinimumImageQuality", normal},
             {"setMinimumUpdateRate", normal},
             {"setDesiredBandwidth", normal}}),
        row("ISenderIntf", new TestSender,
            {{"registerReceiver", normal},
             {"registerReceiverForKeloUdp", normal},
             {"registerReceiverAsProxy", normal},
             {"getCodecIntf", normal},
             {"getDisplayIntf", normal},
             {"getLens", normal},
             {"createStreamControl", normal},
             {"getKeloSenderIntf", normal},
             {"getTransportCapabilities", normal},
             {"getSenderDeviceFactory", normal},
             {"sync", normal},
             {"getSyncTimeout", idempotent},
             {"setSyncTimeout", normal},
             {"connectionComplete", normal},
             {"getQxsVersion", normal},
             {"getQxsOS", normal},
             {"getQxsModel", normal}}),
        row("IIceSenderLens", new TestLens, {{"isLensEnabled", normal}, {"getLensViewport", normal}}),
    });
}

// Sends calls through typed proxies to a recorder and compares the parameter bytes with the
// expected ones. A row holds the operation name, the call, its parameters and, where given, the
// mode and the reply bytes that the call then decodes.
TEST(SenderContract, RequestsAndRepliesOnTheWire)
{
    QxTest::IceTestPair ice;
    QxSliceTest::RequestRecorderPtr recorder = new QxSliceTest::RequestRecorder;
    const Ice::ObjectPrx peer = ice.add(recorder);
    const Ice::CommunicatorPtr& c = ice.client();
    // The three proxies share one recorder object. An unchecked cast sends no request, whereas a
    // checked one would first ask the object for its type.
    auto display = Sender::ISenderDisplayIntfPrx::uncheckedCast(peer);
    auto sender = Sender::ISenderIntfPrx::uncheckedCast(peer);
    auto lens = Sender::IIceSenderLensPrx::uncheckedCast(peer);

    KvrDisplay::DisplayProperties monitor;
    // A negative x, as for a monitor left of the origin, shows that coordinates travel as signed
    // values.
    monitor.x = -1280;
    monitor.y = 0;
    monitor.width = 1280;
    monitor.height = 1024;
    monitor.orientation = KvrDisplay::Orientation270;
    monitor.option = KvrDisplay::Option0;
    monitor.extra1 = monitor.extra2 = 0;
    monitor.attached = true;
    const Ice::Identity callback{"receiver-1", "cb"};
    // An identity is two strings, name before category, each with a size in front: 1 + 10 bytes
    // for "receiver-1" and 1 + 2 for "cb", 14 in all.
    const Bytes identityBytes = QxSliceTest::writeBytes(c, [&](Ice::OutputStream& out) {
        out.write(callback.name);
        out.write(callback.category);
    });
    // Parsing the string and casting it unchecked opens no connection, so nothing has to listen at
    // the endpoint. The first -t selects twoway mode, while the one after tcp is the endpoint
    // timeout in milliseconds.
    auto receiverPrx = Receiver::IReceiverIntfPrx::uncheckedCast(
        c->stringToProxy("receiver-1 -t -e 1.0:tcp -h 127.0.0.1 -p 4063 -t 60000"));
    const Ice::ObjectPrx displayPrx = c->stringToProxy("display -t -e 1.0:tcp -h 127.0.0.1 -p 4064");
    // Four different values make swapped fields visible, and the negative x covers the sign.
    Sender::IIceLensRect rect = {-5, 10, 300, 200};

    QxSliceTest::expectRequestLayouts(
        recorder,
        {
            {"requestImageUpdate", [&] { display->requestImageUpdate(true); }, Bytes{1}},
            {"getDisplayProperties",
             [&] {
                 Sender::IDisplayPropertiesPtr size = display->getDisplayProperties();
                 // ASSERT_TRUE returns from this lambda when the handle is null, which keeps the
                 // next two lines from dereferencing it.
                 ASSERT_TRUE(size);
                 EXPECT_EQ(2560, size->width);
                 EXPECT_EQ(1440, size->height);
             },
             {},
             Ice::Normal,
             displayPropertiesBytes(c, 2560, 1440)},
            {"setDisplayProperties",
             [&] { display->setDisplayProperties(new Sender::IDisplayProperties(800, 600)); },
             displayPropertiesBytes(c, 800, 600)},
            {"isImagePrefetchEnabled",
             [&] { EXPECT_TRUE(display->isImagePrefetchEnabled()); },
             {},
             Ice::Idempotent,
             Bytes{1}},
            {"setDisplays", [&] { display->setDisplays({monitor}); },
             QxSliceTest::writeBytes(c,
                                     [&](Ice::OutputStream& out) {
                                         // A sequence starts with its element count. The struct is
                                         // then added with writeBlob, which copies the raw bytes
                                         // without a size of their own; a length prefix here would
                                         // shift the fields that follow.
                                         out.writeSize(1);
                                         out.writeBlob(QxSliceTest::encode(c, monitor));
                                     })},
            {"setExperienceMode", [&] { display->setExperienceMode(Sender::AdjustBandwidth); }, Bytes{2}},
            {"setMinimumImageQuality", [&] { display->setMinimumImageQuality(20); },
             QxSliceTest::encode(c, Ice::Int(20))},
            {"setMinimumUpdateRate", [&] { display->setMinimumUpdateRate(30); },
             QxSliceTest::encode(c, Ice::Int(30))},
            {"setDesiredBandwidth", [&] { display->setDesiredBandwidth(-1); },
             QxSliceTest::encode(c, Ice::Int(-1))},

            {"registerReceiver", [&] { sender->registerReceiver(callback); }, identityBytes},
            {"registerReceiverForKeloUdp", [&] { sender->registerReceiverForKeloUdp(callback); },
             identityBytes},
            {"registerReceiverAsProxy", [&] { sender->registerReceiverAsProxy(receiverPrx); },
             QxSliceTest::encode(c, Ice::ObjectPrx(receiverPrx))},
            {"getDisplayIntf",
             [&] {
                 Sender::ISenderDisplayIntfPrx result = sender->getDisplayIntf();
                 ASSERT_TRUE(result);
                 // Identity and endpoints are compared one by one, so a difference in other proxy
                 // settings would not show up here.
                 EXPECT_EQ(displayPrx->ice_getIdentity(), result->ice_getIdentity());
                 EXPECT_EQ(displayPrx->ice_getEndpoints(), result->ice_getEndpoints());
             },
             {},
             Ice::Normal,
             QxSliceTest::encode(c, displayPrx)},
            {"getLens",
             [&] { EXPECT_FALSE(sender->getLens()); },
             {},
             Ice::Normal,
             QxSliceTest::encode(c, Ice::ObjectPrx())},
            {"getTransportCapabilities",
             [&] { EXPECT_EQ("transportype:keloudp", sender->getTransportCapabilities()); },
             {},
             Ice::Normal,
             QxSliceTest::encode(c, std::string("transportype:keloudp"))},
            {"sync", [&] { sender->sync(); }, {}},
            {"getSyncTimeout",
             [&] { EXPECT_EQ(1501, sender->getSyncTimeout()); },
             {},
             Ice::Idempotent,
             QxSliceTest::encode(c, Ice::Int(1501))},
            {"setSyncTimeout", [&] { sender->setSyncTimeout(30000); },
             QxSliceTest::encode(c, Ice::Int(30000))},
            {"connectionComplete", [&] { sender->connectionComplete(); }, {}},
            {"getQxsVersion",
             [&] {
                 // The extra parentheses are needed because the preprocessor would otherwise split
                 // the macro argument at the comma inside the braces.
                 EXPECT_EQ((Ice::StringSeq{"7", "1"}), sender->getQxsVersion());
             },
             {},
             Ice::Normal,
             QxSliceTest::encode(c, Ice::StringSeq{"7", "1"})},

            {"isLensEnabled", [&] { EXPECT_TRUE(lens->isLensEnabled()); }, {}, Ice::Normal, Bytes{1}},
            {"getLensViewport",
             [&] {
                 const Sender::IIceLensRectSeq viewport = lens->getLensViewport();
                 // Stops this lambda before front() is called on an empty sequence.
                 ASSERT_EQ(1u, viewport.size());
                 EXPECT_EQ(rect, viewport.front());
             },
             {},
             Ice::Normal,
             QxSliceTest::writeBytes(c,
                                     [&](Ice::OutputStream& out) {
                                         // One count byte and four 4-byte integers give 17 bytes,
                                         // in the order x, y, width, height.
                                         out.writeSize(1);
                                         out.write(rect.x);
                                         out.write(rect.y);
                                         out.write(rect.width);
                                         out.write(rect.height);
                                     })},
        });
}

// Runs the class through real marshalling in both directions with a live servant, then feeds the
// client a reply that holds the wrong class.
TEST(SenderContract, DisplayPropertiesTravelAsAClassValue)
{
    QxTest::IceTestPair ice;
    TestSenderDisplayPtr servant = new TestSenderDisplay;
    auto display = ice.addAs<Sender::ISenderDisplayIntfPrx>(servant);

    Sender::IDisplayPropertiesPtr size = display->getDisplayProperties();
    ASSERT_TRUE(size);
    // Checks that the client rebuilt the concrete class and not merely some Ice::Object.
    EXPECT_EQ("::Sender::IDisplayProperties", size->ice_id());
    EXPECT_EQ(1920, size->width);
    EXPECT_EQ(1080, size->height);
    display->setDisplayProperties(new Sender::IDisplayProperties(1024, 768));
    // The call above is twoway and returns after the servant has finished, so the stored value can
    // be read without further waiting.
    ASSERT_TRUE(servant->requested());
    EXPECT_EQ(1024, servant->requested()->width);
    EXPECT_EQ(768, servant->requested()->height);

    // An instance of another class where the display properties belong.
    const Bytes otherClass = QxSliceTest::writeBytes(ice.server(), [](Ice::OutputStream& out) {
        // IceMX::Metrics is a class that Ice itself can create, so decoding gets past instance
        // creation and fails on the type check, which is the case wanted here.
        out.write(Ice::ObjectPtr(new IceMX::Metrics));
        // In encoding 1.0, writing the handle puts out just the reference. This call appends the
        // instance itself, without which the reply would end too early.
        out.writePendingValues();
    });
    auto wrong = ice.addAs<Sender::ISenderDisplayIntfPrx>(new QxSliceTest::RawReplyServant(otherClass));
    EXPECT_THROW(wrong->getDisplayProperties(), Ice::UnexpectedObjectException);
}

TEST(SenderContract, DisplayExceptionsCrossTheWire)
{
    QxTest::IceTestPair ice(QxTest::IceProperties{{"Ice.Warn.Dispatch", "0"}}); // refusals expected
    auto display = ice.addAs<Sender::ISenderDisplayIntfPrx>(new TestSenderDisplay);
    // The code travels as a display width, and declared tells which of the two catch blocks below
    // has to receive the exception.
    struct Case
    {
        Ice::Int code;
        std::string typeId;
        bool declared;
    };
    const std::vector<Case> cases = {
        {-1, "::Sender::DisplayResolutionNotAuthorizedException", true},
        {-2, "::Sender::DisplayResolutionNotSupportedException", true},
        {-3, "::Sender::DisplayException", true},
        {-4, "::MediaStream::MediaStreamException", false},
    };
    // Zero-initialised, since raiseFor looks at the width alone. The setDisplays lambda overwrites
    // that width before each call.
    KvrDisplay::DisplayProperties monitor = {};
    const std::vector<std::pair<std::string, std::function<void(Ice::Int)>>> operations = {
        {"setDisplayProperties",
         [&](Ice::Int code) { display->setDisplayProperties(new Sender::IDisplayProperties(code, 1)); }},
        {"setDisplays",
         [&](Ice::Int code) {
             monitor.width = code;
             display->setDisplays({monitor});
         }},
    };
    for (const auto& operation : operations) {
        for (const Case& entry : cases) {
            // Both operations run through all four cases, so the trace names the pair that failed.
            SCOPED_TRACE(operation.first + " " + entry.typeId);
            try {
                operation.second(entry.code);
                // Reached when the call returns normally, which would mean that the code raised
                // nothing.
                ADD_FAILURE() << "no exception";
            } catch (const Sender::DisplayException& e) {
                EXPECT_TRUE(entry.declared);
                // The handler catches by base reference, so comparing ice_id() is what tells the
                // two resolution exceptions from the plain one.
                EXPECT_EQ(entry.typeId, e.ice_id());
            } catch (const Ice::UnknownUserException& e) {
                EXPECT_FALSE(entry.declared);
                // For an undeclared exception the client keeps just the type id, in the unknown
                // member; the message text is not available.
                EXPECT_EQ(entry.typeId, e.unknown);
            }
        }
    }
    // With no first element the servant uses code 0, so an empty list is accepted.
    EXPECT_NO_THROW(display->setDisplays({}));
}

// A oneway call gets no reply, so Ice refuses it for operations that return a value or declare
// exceptions.
TEST(SenderContract, OperationsWithResultsNeedTwoway)
{
    QxTest::IceTestPair ice;
    auto display = ice.addAs<Sender::ISenderDisplayIntfPrx>(new TestSenderDisplay)->ice_oneway();
    auto sender = ice.addAs<Sender::ISenderIntfPrx>(new TestSender)->ice_oneway();
    auto lens = ice.addAs<Sender::IIceSenderLensPrx>(new TestLens)->ice_oneway();
    // setDisplayProperties and setDisplays return nothing but belong here because they declare
    // exceptions, which also need a reply.
    const std::vector<std::pair<std::string, std::function<void()>>> twowayOnly = {
        {"getDisplayProperties", [&] { display->getDisplayProperties(); }},
        {"setDisplayProperties",
         [&] { display->setDisplayProperties(new Sender::IDisplayProperties(1, 1)); }},
        {"isImagePrefetchEnabled", [&] { display->isImagePrefetchEnabled(); }},
        {"setDisplays", [&] { display->setDisplays({}); }},
        {"getCodecIntf", [&] { sender->getCodecIntf(); }},
        {"getDisplayIntf", [&] { sender->getDisplayIntf(); }},
        {"getLens", [&] { sender->getLens(); }},
        {"createStreamControl", [&] { sender->createStreamControl(); }},
        {"getKeloSenderIntf", [&] { sender->getKeloSenderIntf(); }},
        {"getTransportCapabilities", [&] { sender->getTransportCapabilities(); }},
        {"getSenderDeviceFactory", [&] { sender->getSenderDeviceFactory(); }},
        {"getSyncTimeout", [&] { sender->getSyncTimeout(); }},
        {"getQxsVersion", [&] { sender->getQxsVersion(); }},
        {"getQxsOS", [&] { sender->getQxsOS(); }},
        {"getQxsModel", [&] { sender->getQxsModel(); }},
        {"isLensEnabled", [&] { lens->isLensEnabled(); }},
        {"getLensViewport", [&] { lens->getLensViewport(); }},
    };
    for (const auto& entry : twowayOnly) {
        // The exception is raised on the client before a request goes out, so the servant's
        // answers play no part.
        EXPECT_THROW(entry.second(), Ice::TwowayOnlyException) << entry.first;
    }
    // The calls the receiver sends oneway.
    EXPECT_NO_THROW(display->requestImageUpdate(false));
    EXPECT_NO_THROW(display->setExperienceMode(Sender::FixedImageQuality));
    EXPECT_NO_THROW(sender->registerReceiver(Ice::Identity{"receiver", ""}));
    EXPECT_NO_THROW(sender->setSyncTimeout(30000));
    // For a oneway call this shows that the request could be sent; it neither waits for the
    // servant nor reports a failure there.
    EXPECT_NO_THROW(sender->sync());
}

TEST(SenderContract, RecordLimits)
{
    // Encoding needs no server or connection, so a single communicator is enough.
    Ice::CommunicatorPtr c = QxTest::makeIceCommunicator();
    QxSliceTest::expectEnumLimit<Sender::ExperienceMode>(c, 3, "ExperienceMode");
    const Sender::IIceLensRect rect = {-1, 2, 3, 4};
    // Four 4-byte integers give 16 bytes, with no header or padding around the struct.
    EXPECT_EQ(16u, QxSliceTest::encode(c, rect).size());
    EXPECT_EQ(Bytes{0}, QxSliceTest::encode(c, Sender::IIceLensRectSeq()));
    // 16 is the smallest wire size of one element. Ice uses that size to reject a count that the
    // remaining bytes cannot hold: three rectangles, for instance, need at least 48 bytes. It must
    // follow the struct if fields are added.
    QxSliceTest::expectSequenceBound<Sender::IIceLensRectSeq>(c, 16, "IIceLensRectSeq");
    // Ice requires an explicit destroy() before the last handle to a communicator goes away.
    c->destroy();
}
