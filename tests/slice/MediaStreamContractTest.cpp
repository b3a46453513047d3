// Wire contract of the media-stream interfaces: the Sender's stream control,
// media source and signalling planes, and the receiver's video, cursor and
// notification planes.
#include "slice/EncodingChecks.h"
#include "slice/InterfaceTable.h"
#include "slice/RequestLayout.h"
#include "support/IceTestSupport.h"

#include <MediaStream/ICursorMediaPlane.h>
#include <MediaStream/ICursorSignalingPlane.h>
#include <MediaStream/IMediaPlane.h>
#include <MediaStream/IMediaSource.h>
#include <MediaStream/INotificationPlane.h>
#include <MediaStream/INotificationSignalingPlane.h>
#include <MediaStream/IStreamControl.h>
#include <MediaStream/IVideoSignalingPlane.h>

#include <gtest/gtest.h>

#include <mutex>

using QxSliceTest::Bytes;

namespace {

// Answers plane ids; a negative gpuEncoding stands for a Sender that cannot
// create the stream, and destroying the plane "fail" raises the stream
// exception where the interface does not declare it.
class TestStreamControl : public MediaStream::IStreamControl
{
public:
    void enableGridPipeline(const Ice::Current&) override {}
    std::string createVideoStream(Ice::Int gpuEncoding, const Ice::Current&) override
    {
        // Zero is a valid encoding and gives "video-0"; just negative values are refused. The
        // reason text is part of the declared exception and reaches the caller with it.
        if (gpuEncoding < 0) {
            throw MediaStream::MediaStreamException("no encoder available");
        }
        return "video-" + std::to_string(gpuEncoding);
    }
    void destroyVideoStream(const std::string& planeId, const Ice::Current&) override
    {
        // Ice cannot pass an undeclared user exception on as itself: the caller gets
        // UnknownUserException with the type id as text. StreamExceptionOnlyWhereDeclared relies
        // on this branch.
        if (planeId == "fail") {
            throw MediaStream::MediaStreamException("not declared here");
        }
    }
    std::string getCapabilities(const Ice::Current&) override { return "enctype:NC2;"; }
    std::string createCursorStream(const Ice::Current&) override { return "cursor-1"; }
    void destroyCursorStream(const std::string&, const Ice::Current&) override {}
    std::string createNotificationStream(const Ice::Current&) override { return "notification-1"; }
    void destroyNotificationStream(const std::string&, const Ice::Current&) override {}
    std::string getSenderStatus(const Ice::Current&) override { return std::string(); }
};

// The empty body is enough, because the tests ask this servant for its type ids and its operation
// mode, or merely whether it is reachable under a given identity.
class TestMediaSource : public MediaStream::IMediaSource
{
public:
    void connect(const Ice::Current&) override {}
};

class TestNotificationSignalingPlane : public MediaStream::INotificationSignalingPlane
{
public:
    void start(const Ice::Current&) override {}
    void stop(const Ice::Current&) override {}
};

// Besides the type id and mode checks, this servant stands behind the plane ids in
// PlaneIdsNameTheStreamObjects, where ice_isA has to find a video signalling plane under the built
// identity.
class TestVideoSignalingPlane : public MediaStream::IVideoSignalingPlane
{
public:
    void start(const Ice::Current&) override {}
    void stop(const Ice::Current&) override {}
    void pause(const Ice::Current&) override {}
    void resume(const Ice::Current&) override {}
    void setQuality(Ice::Int, const Ice::Current&) override {}
    void setFramerate(Ice::Float, const Ice::Current&) override {}
    void setLens(const Ice::Current&) override {}
    std::string getStreamProperties(const Ice::Current&) override { return std::string(); }
};

class TestCursorSignalingPlane : public MediaStream::ICursorSignalingPlane
{
public:
    void start(const Ice::Current&) override {}
    void stop(const Ice::Current&) override {}
    void pause(const Ice::Current&) override {}
    void resume(const Ice::Current&) override {}
};

// The receiver's planes keep what they were last sent.
struct MediaCall
{
    Ice::LongSeq header;
    Ice::Byte reserved = 0;
    // Ice::Byte is unsigned, so the full range 0 to 255 is kept without a sign.
    Ice::Byte sliceCount = 0;
    Ice::ByteSeq data;
};

// Holds one call, not a history: each sendData overwrites the one before, so a test has to read
// last() before it sends again.
class TestMediaPlane : public MediaStream::IMediaPlane
{
public:
    void sendData(const Ice::LongSeq& header, Ice::Byte reserved, Ice::Byte sliceCount,
                  const Ice::ByteSeq& data, const Ice::Current&) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The four parts are replaced under one lock, so last() cannot return the header of one
        // call with the data of another.
        m_last = {header, reserved, sliceCount, data};
    }
    // Returns a copy, which the test can examine after the lock is released, even if another call
    // arrives meanwhile.
    MediaCall last()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_last;
    }

private:
    std::mutex m_mutex;
    MediaCall m_last;
};
using TestMediaPlanePtr = IceUtil::Handle<TestMediaPlane>;

// Shape and position arrive by separate operations and are stored apart, so sending one leaves the
// other as it was. One mutex guards both.
class TestCursorMediaPlane : public MediaStream::ICursorMediaPlane
{
public:
    void sendData(const Cursors::ICursorShapeData& shape, const Ice::Current&) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_shape = shape;
    }
    void sendPosition(Ice::Short x, Ice::Short y, const Ice::Current&) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_position = {x, y};
    }
    Cursors::ICursorShapeData shape()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_shape;
    }
    std::pair<Ice::Short, Ice::Short> position()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_position;
    }

private:
    std::mutex m_mutex;
    Cursors::ICursorShapeData m_shape;
    // Starts as {0, 0}, since std::pair value-initialises its members.
    std::pair<Ice::Short, Ice::Short> m_position;
};
using TestCursorMediaPlanePtr = IceUtil::Handle<TestCursorMediaPlane>;

// Keeps the reason and the text of the latest notification together as a pair, so that a test can
// compare both in one step.
class TestNotificationPlane : public MediaStream::INotificationPlane
{
public:
    void notify(Ice::Int reason, const std::string& message, const Ice::Current&) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_last = {reason, message};
    }
    std::pair<Ice::Int, std::string> last()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_last;
    }

private:
    std::mutex m_mutex;
    std::pair<Ice::Int, std::string> m_last;
};
using TestNotificationPlanePtr = IceUtil::Handle<TestNotificationPlane>;

// One filled shape shared by the request layout test and the receiver test. It mixes positive,
// zero and negative numbers, both boolean values, and an image with data next to one without, so
// that a member dropped or swapped on the way is likely to change the encoded bytes.
Cursors::ICursorShapeData sampleShape()
{
    Cursors::ICursorShapeData shape;
    shape.hotSpotX = 3;
    shape.hotSpotY = 4;
    shape.width = 32;
    shape.height = 32;
    shape.primaryImage.codec = KvrCodec::Raw;
    shape.primaryImage.data = Ice::ByteSeq(128, 0xff);
    // The data of the second image is left empty on purpose of coverage: an empty sequence still
    // takes its size byte on the wire.
    shape.secondaryImage.codec = KvrCodec::Raw;
    shape.secondaryImage.bitsPerPixel = 32;
    shape.kind = Cursors::WindowsCursor;
    shape.maskFromAlpha = true;
    shape.reservedLong1 = -1;
    shape.reservedLong2 = 0;
    shape.lsbFirst = false;
    shape.reservedFlag = false;
    shape.color1Red = shape.color1Green = shape.color1Blue = 0;
    // -1 sets every bit of the member, so a wrong width or a lost sign would alter the bytes.
    shape.color2Red = shape.color2Green = shape.color2Blue = -1;
    shape.reservedShort = 0;
    return shape;
}

// The Sender's objects of a stream: category the name of the stream control's
// identity, name the plane id (or "MediaSource" and the plane id), reached on the
// stream control's own endpoints. Built as an identity, so no plane id can add
// or change endpoints.
Ice::ObjectPrx senderStreamObject(const Ice::ObjectPrx& streamControl, const std::string& name)
{
    // For a control named "control-7" and the name "video-1" this gives name "video-1" in category
    // "control-7". The control's own category is not carried over.
    Ice::Identity identity;
    identity.category = streamControl->ice_getIdentity().name;
    identity.name = name;
    // ice_identity returns a new proxy and leaves streamControl unchanged. It refuses an empty
    // name with IllegalIdentityException, so callers must pass a name that is not empty.
    return streamControl->ice_identity(identity);
}

// The identity under which the receiver serves its plane of a stream: the one the
// plane id denotes in Ice's text form. An id that does not read back as itself
// is refused.
bool receiverPlaneIdentity(const std::string& planeId, Ice::Identity& identity)
{
    try {
        // The caller's identity is overwritten here, before the final check, so it may be used
        // only when the function returns true.
        identity = Ice::stringToIdentity(planeId);
    } catch (const Ice::IdentityParseException&) {
        return false;
    }
    // Parsing alone is too lenient: an empty text or one ending in a slash parses to an empty
    // name, and an escape such as \101 parses to the character A. Writing the identity back and
    // comparing accepts one spelling per identity, so two different plane ids cannot denote the
    // same object.
    return !identity.name.empty() && Ice::identityToString(identity) == planeId;
}

} // namespace

TEST(MediaStreamContract, TypeIdsDispatchAndModes)
{
    QxTest::IceTestPair ice(QxTest::IceProperties{{"Ice.Warn.Dispatch", "0"}}); // refusals expected
    const Ice::OperationMode normal = Ice::Normal;
    // Builds a table row from the bare interface name: "IMediaPlane" becomes
    // "::MediaStream::IMediaPlane". These interfaces derive straight from Object, so the expected
    // ids are just two, and "::Ice::Object" comes first because ice_ids answers in sorted order.
    auto row = [&](const std::string& name, const Ice::ObjectPtr& servant,
                   std::vector<QxTest::OperationMode> operations) {
        const std::string typeId = "::MediaStream::" + name;
        return QxSliceTest::InterfaceRow{
            name, ice.add(servant), typeId, {"::Ice::Object", typeId}, std::move(operations)};
    };
    // The mode belongs to the contract as much as the name does: a skeleton refuses a request sent
    // in another mode, so declaring one of these operations idempotent would break peers that were
    // built with the normal mode.
    QxSliceTest::expectInterfaceTable({
        row("IStreamControl", new TestStreamControl,
            {{"enableGridPipeline", normal},
             {"createVideoStream", normal},
             {"destroyVideoStream", normal},
             {"getCapabilities", normal},
             {"createCursorStream", normal},
             {"destroyCursorStream", normal},
             {"createNotificationStream", normal},
             {"destroyNotificationStream", normal},
             {"getSenderStatus", normal}}),
        row("IMediaSource", new TestMediaSource, {{"connect", normal}}),
        row("ICursorMediaPlane", new TestCursorMediaPlane, {{"sendData", normal}, {"sendPosition", normal}}),
        row("INotificationSignalingPlane", new TestNotificationSignalingPlane,
            {{"start", normal}, {"stop", normal}}),
        row("INotificationPlane", new TestNotificationPlane, {{"notify", normal}}),
        row("IMediaPlane", new TestMediaPlane, {{"sendData", normal}}),
        row("IVideoSignalingPlane", new TestVideoSignalingPlane,
            {{"start", normal},
             {"stop", normal},
             {"pause", normal},
             {"resume", normal},
             {"setQuality", normal},
             {"setFramerate", normal},
             {"setLens", normal},
             {"getStreamProperties", normal}}),
        row("ICursorSignalingPlane", new TestCursorSignalingPlane,
            {{"start", normal}, {"stop", normal}, {"pause", normal}, {"resume", normal}}),
    });
    // This id is what travels with the exception and lets the client rebuild the right type.
    EXPECT_EQ("::MediaStream::MediaStreamException", MediaStream::MediaStreamException().ice_id());
}

TEST(MediaStreamContract, RequestsOnTheWire)
{
    QxTest::IceTestPair ice;
    QxSliceTest::RequestRecorderPtr recorder = new QxSliceTest::RequestRecorder;
    // A single recorder plays all eight interfaces. The proxies below are made with uncheckedCast
    // because that asks the peer nothing, whereas checkedCast would first send a request for the
    // type.
    const Ice::ObjectPrx peer = ice.add(recorder);
    const Ice::CommunicatorPtr& c = ice.client();
    auto control = MediaStream::IStreamControlPrx::uncheckedCast(peer);
    auto mediaPlane = MediaStream::IMediaPlanePrx::uncheckedCast(peer);
    auto cursorPlane = MediaStream::ICursorMediaPlanePrx::uncheckedCast(peer);
    auto notificationPlane = MediaStream::INotificationPlanePrx::uncheckedCast(peer);
    auto video = MediaStream::IVideoSignalingPlanePrx::uncheckedCast(peer);
    auto cursor = MediaStream::ICursorSignalingPlanePrx::uncheckedCast(peer);
    auto notification = MediaStream::INotificationSignalingPlanePrx::uncheckedCast(peer);
    auto source = MediaStream::IMediaSourcePrx::uncheckedCast(peer);
    const Cursors::ICursorShapeData shape = sampleShape();

    // An entry gives the operation, the call and the expected parameter bytes. Where the call has
    // a result, the mode and the encoded answer follow, and the lambda checks that the proxy
    // decodes that answer.
    QxSliceTest::expectRequestLayouts(
        recorder,
        {
            {"createVideoStream", [&] { EXPECT_EQ("plane 7", control->createVideoStream(1)); },
             QxSliceTest::encode(c, Ice::Int(1)), Ice::Normal,
             QxSliceTest::encode(c, std::string("plane 7"))},
            {"destroyVideoStream", [&] { control->destroyVideoStream("plane 7"); },
             QxSliceTest::encode(c, std::string("plane 7"))},
            {"getCapabilities",
             [&] { EXPECT_EQ("captype:grid", control->getCapabilities()); },
             {},
             Ice::Normal,
             QxSliceTest::encode(c, std::string("captype:grid"))},
            {"enableGridPipeline", [&] { control->enableGridPipeline(); }, {}},
            {"connect", [&] { source->connect(); }, {}},
            {"sendData",
             [&] {
                 mediaPlane->sendData({7, -1}, 0xab, 255, {1, 2, 3});
             },
             QxSliceTest::writeBytes(c,
                                     [](Ice::OutputStream& out) {
                                         // The layout is spelled out value by value, so it does
                                         // not lean on the generated code under test. It comes to
                                         // 23 bytes: a size byte, two longs of 8 bytes, the two
                                         // single bytes, another size byte and 3 bytes of data.
                                         out.writeSize(2);
                                         out.write(Ice::Long(7));
                                         out.write(Ice::Long(-1));
                                         out.write(Ice::Byte(0xab));
                                         out.write(Ice::Byte(255));
                                         out.writeSize(3);
                                         out.write(Ice::Byte(1));
                                         out.write(Ice::Byte(2));
                                         out.write(Ice::Byte(3));
                                     })},
            {"sendData", [&] { cursorPlane->sendData(shape); }, QxSliceTest::encode(c, shape)},
            {"sendPosition", [&] { cursorPlane->sendPosition(-2, 300); },
             QxSliceTest::writeBytes(c,
                                     [](Ice::OutputStream& out) {
                                         // Two shorts without a size in front. Ice writes the low
                                         // byte first, so -2 becomes fe ff and 300 becomes 2c 01.
                                         out.write(Ice::Short(-2));
                                         out.write(Ice::Short(300));
                                     })},
            {"notify", [&] { notificationPlane->notify(0, "resolution"); },
             QxSliceTest::writeBytes(c,
                                     [](Ice::OutputStream& out) {
                                         // The text carries its length in front: 4 bytes of
                                         // reason, 1 size byte and 10 characters make 15 bytes.
                                         out.write(Ice::Int(0));
                                         out.write(std::string("resolution"));
                                     })},
            {"setQuality", [&] { video->setQuality(65); }, QxSliceTest::encode(c, Ice::Int(65))},
            {"setFramerate", [&] { video->setFramerate(29.5f); }, QxSliceTest::encode(c, Ice::Float(29.5f))},
            {"pause", [&] { cursor->pause(); }, {}},
            {"start", [&] { notification->start(); }, {}},
        });
}

TEST(MediaStreamContract, ReceiverPlanesTakeWhatTheSenderSends)
{
    QxTest::IceTestPair ice;
    // The typed handles stay with the test, since the stored values are read from the servants
    // directly. The calls are twoway, so each value is in place once its call returns and no
    // waiting is needed.
    TestMediaPlanePtr media = new TestMediaPlane;
    TestCursorMediaPlanePtr cursor = new TestCursorMediaPlane;
    TestNotificationPlanePtr notification = new TestNotificationPlane;
    auto mediaPrx = ice.addAs<MediaStream::IMediaPlanePrx>(media);
    auto cursorPrx = ice.addAs<MediaStream::ICursorMediaPlanePrx>(cursor);
    auto notificationPrx = ice.addAs<MediaStream::INotificationPlanePrx>(notification);

    // The slice count is unsigned: 255 arrives as 255.
    mediaPrx->sendData({42, 0, -7}, 0x80, 255, {9, 8, 7});
    MediaCall call = media->last();
    EXPECT_EQ((Ice::LongSeq{42, 0, -7}), call.header);
    // 0x80 is the first value a signed byte would turn negative; here it must compare equal to
    // 128.
    EXPECT_EQ(0x80, call.reserved);
    EXPECT_EQ(255, call.sliceCount);
    EXPECT_EQ((Ice::ByteSeq{9, 8, 7}), call.data);
    // Sending empty sequences after filled ones shows that they are accepted and that they replace
    // the earlier content.
    mediaPrx->sendData({}, 0, 0, {});
    call = media->last();
    EXPECT_TRUE(call.header.empty());
    EXPECT_TRUE(call.data.empty());

    const Cursors::ICursorShapeData shape = sampleShape();
    cursorPrx->sendData(shape);
    // Both shapes are encoded and the bytes compared, which covers the nested images and all other
    // members without a comparison for each.
    EXPECT_EQ(QxSliceTest::encode(ice.client(), shape), QxSliceTest::encode(ice.client(), cursor->shape()));
    // These are the two ends of the range of a 16-bit short, so neither coordinate may be clamped
    // or widened with the wrong sign.
    cursorPrx->sendPosition(-32768, 32767);
    EXPECT_EQ(std::make_pair(Ice::Short(-32768), Ice::Short(32767)), cursor->position());

    notificationPrx->notify(0, "");
    EXPECT_EQ(std::make_pair(Ice::Int(0), std::string()), notification->last());
    notificationPrx->notify(-3, "Sender is shutting down");
    EXPECT_EQ(std::make_pair(Ice::Int(-3), std::string("Sender is shutting down")), notification->last());
}

TEST(MediaStreamContract, StreamExceptionOnlyWhereDeclared)
{
    QxTest::IceTestPair ice(QxTest::IceProperties{{"Ice.Warn.Dispatch", "0"}}); // refusals expected
    auto control = ice.addAs<MediaStream::IStreamControlPrx>(new TestStreamControl);
    EXPECT_EQ("video-1", control->createVideoStream(1));
    // Zero lies on the accepted side of the servant's limit.
    EXPECT_EQ("video-0", control->createVideoStream(0));
    try {
        control->createVideoStream(-1);
        FAIL() << "no exception";
    } catch (const MediaStream::MediaStreamException& e) {
        EXPECT_EQ("no encoder available", e.reason);
    }
    try {
        // The same exception type as above takes a different path, because destroyVideoStream does
        // not declare it: the client sees UnknownUserException and can read just the type id, not
        // the reason.
        control->destroyVideoStream("fail");
        FAIL() << "no exception";
    } catch (const Ice::UnknownUserException& e) {
        EXPECT_EQ("::MediaStream::MediaStreamException", e.unknown);
    }
}

TEST(MediaStreamContract, PlaneIdsNameTheStreamObjects)
{
    QxTest::IceTestPair ice;
    // The name given here becomes the category of the stream objects registered in the loop.
    const Ice::ObjectPrx control = ice.add(new TestStreamControl, "control-7");
    // Read as proxy text, this would be the identity x with an endpoint of its own. Used as the
    // name of an identity, it stays a plain string.
    const std::string hostile = "x:tcp -h 198.51.100.7 -p 80";
    for (const std::string& planeId : {std::string("video-1"), hostile, std::string("a/b")}) {
        SCOPED_TRACE(planeId);
        // The braces take the name first and the category second, the reverse of Ice's text form
        // "category/name".
        ice.adapter()->add(new TestVideoSignalingPlane, Ice::Identity{planeId, "control-7"});
        // The prefix is joined without a separator, so "video-1" gives "MediaSourcevideo-1".
        ice.adapter()->add(new TestMediaSource, Ice::Identity{"MediaSource" + planeId, "control-7"});

        const Ice::ObjectPrx plane = senderStreamObject(control, planeId);
        // Equal endpoints show that the plane id had no influence on where the request goes.
        EXPECT_EQ(control->ice_getEndpoints(), plane->ice_getEndpoints());
        EXPECT_EQ((Ice::Identity{planeId, "control-7"}), plane->ice_getIdentity());
        // ice_isA is a real request, so it also proves that the built identity reaches the
        // registered servant.
        EXPECT_TRUE(plane->ice_isA(MediaStream::IVideoSignalingPlane::ice_staticId()));
        const Ice::ObjectPrx source = senderStreamObject(control, "MediaSource" + planeId);
        EXPECT_EQ(control->ice_getEndpoints(), source->ice_getEndpoints());
        EXPECT_TRUE(source->ice_isA(MediaStream::IMediaSource::ice_staticId()));
    }

    // The receiver's own plane: ids that read back as themselves are taken, the
    // hostile one included, since it never becomes proxy text.
    Ice::Identity identity;
    EXPECT_TRUE(receiverPlaneIdentity("video-1", identity));
    EXPECT_EQ((Ice::Identity{"video-1", ""}), identity);
    EXPECT_TRUE(receiverPlaneIdentity(hostile, identity));
    EXPECT_EQ(hostile, identity.name);
    EXPECT_TRUE(receiverPlaneIdentity("a/b", identity));
    // On this side the slash splits the id into category "a" and name "b", while
    // senderStreamObject above keeps "a/b" whole as the name.
    EXPECT_EQ((Ice::Identity{"b", "a"}), identity);
    // The first and third parse to an empty name, the second has one slash too many to parse, and
    // the last two parse but are written back differently: \101 as A, and the quote with a
    // backslash.
    for (const char* refused : {"", "a/b/c", "cat/", "\\101", "x\"y"}) {
        EXPECT_FALSE(receiverPlaneIdentity(refused, identity)) << refused;
    }
}
