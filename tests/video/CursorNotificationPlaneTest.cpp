// The cursor and notification planes over Ice on loopback.
#include "RecordingDisplayModel.h"

#include "core/LogCapture.h"
#include "core/ZindraRegistry.h"
#include "support/IceTestSupport.h"
#include "video/CursorStreamAdapter.h"
#include "video/IDisplayMessage.h"
#include "video/IceCursorMediaPlaneSink.h"
#include "video/IceNotificationPlaneSink.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace VideoKit;

namespace {

// Drives the cursor and notification sinks through Ice proxies and checks what comes out behind
// them. Each test creates a sink on the server adapter under an identity, builds a client proxy
// for the same identity and calls through it, while recording objects turn what they receive into
// strings. Results are read straight after the proxy calls return, so the tests count on each call
// having been handled by then. All sinks use this one session number, which works only because the
// fixture empties the registry between tests.
constexpr int32_t kCursorNotificationPlaneSession = 17;

class RecordingCursorObserver : public MediaStream::ICursorStreamObserver
{
public:
    // Several observers share one vector, so its order shows the order among them. The vector is
    // held by reference and must stay alive while calls can still arrive.
    RecordingCursorObserver(std::vector<std::string>& calls, std::string name) : calls(calls), name(std::move(name)) {}
    void onCursorPosition(int16_t x, int16_t y) override
    {
        calls.push_back(name + " position " + std::to_string(x) + "," + std::to_string(y));
    }
    void onCursorShape(const Cursors::ICursorShapeData& shape) override
    {
        // The last number is the byte count of the image, so a truncated shape shows up: 32x32 at
        // four bytes a pixel gives "32x32 4096".
        calls.push_back(name + " shape " + std::to_string(shape.width) + "x" + std::to_string(shape.height) + " " +
                        std::to_string(shape.primaryImage.data.size()));
    }
    std::vector<std::string>& calls;
    std::string name;
};

class RecordingDirector : public Utilities::IDisplayMessage, public Zindra::ZindraObjectT<RecordingDirector>
{
public:
    // The test never hands the director to the sink; it only creates it, so the sink has to find
    // it by other means.
    ZINDRA_NAME("UIDirector")
    void show(int reason, const std::string& message) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        shown.push_back(std::to_string(reason) + ":" + message);
    }
    std::mutex mutex;
    std::vector<std::string> shown;
};

class PlaneTest : public ::testing::Test
{
protected:
    // The registry is a singleton and outlives the fixture. Without this, a sink left under
    // session 17 could make the next test's create throw.
    void TearDown() override { Zindra::ZindraRegistry::instance()->removeAll(); }
    template <typename Prx> Prx plane(const std::string& id)
    {
        // The proxy is built on the server's adapter, then moved to the client side so that calls
        // cross the connection. An unchecked cast makes no remote call of its own.
        return Prx::uncheckedCast(ice.toClient(ice.adapter()->createProxy(Ice::stringToIdentity(id))));
    }
    QxTest::IceTestPair ice;
};

Cursors::ICursorShapeData shapeOf(short width, short height)
{
    Cursors::ICursorShapeData shape{};
    shape.width = width;
    shape.height = height;
    shape.primaryImage.data.assign(size_t(width) * size_t(height) * 4, 0x7F);
    return shape;
}

} // namespace

TEST_F(PlaneTest, CursorCallsReachTheStreamObserversInNameOrderUnchanged)
{
    QxTest::LogCapture log;
    auto sink = MediaStream::IceCursorMediaPlaneSink::create(ice.adapter(), kCursorNotificationPlaneSession,
                                                             "cursor/plane-17");
    auto prx = plane<MediaStream::ICursorMediaPlanePrx>("cursor/plane-17");
    // Must neither fail nor be kept for later: the expected list below has no "1,2".
    prx->sendPosition(1, 2); // nobody listens yet
    std::vector<std::string> calls;
    sink->registerObserver("b", std::make_shared<RecordingCursorObserver>(calls, "b"));
    sink->registerObserver("a", std::make_shared<RecordingCursorObserver>(calls, "a"));
    // A taken name is refused and the first observer stays: no "second" line may appear. As "b"
    // was registered before "a", the expected order also proves sorting by name.
    sink->registerObserver("a", std::make_shared<RecordingCursorObserver>(calls, "second"));
    EXPECT_TRUE(log.contains("IceCursorMediaPlaneSink::registerObserver - duplicated observer name (a ) "));
    prx->sendData(shapeOf(32, 32));
    // A negative value and the largest int16_t show that sign and range survive the transfer.
    prx->sendPosition(-5, 32767);
    EXPECT_EQ(calls, (std::vector<std::string>{"a shape 32x32 4096", "b shape 32x32 4096", "a position -5,32767",
                                               "b position -5,32767"}));
    sink->prepareForDelete();
    // Calling it twice is allowed. The first call removes the sink's own observer, the second
    // finds none, hence exactly one log line.
    sink->prepareForDelete();
    EXPECT_EQ(log.count("IceCursorMediaPlane::unregisterObserver - observer name not found (IceCursorMediaPlaneSink ) "),
              1u);
    calls.clear();
    // The proxy call still succeeds after prepareForDelete, but reaches no observer.
    prx->sendPosition(3, 4);
    EXPECT_TRUE(calls.empty());
}

TEST_F(PlaneTest, CursorCallsReachTheDisplayModelThroughTheSessionAdapter)
{
    AdapterSession session;
    auto sink = MediaStream::IceCursorMediaPlaneSink::create(ice.adapter(), kCursorNotificationPlaneSession,
                                                             "cursorplane");
    sink->registerObserver("cursorplane", std::make_shared<Receiver::CursorStreamAdapter>(&session));
    auto prx = plane<MediaStream::ICursorMediaPlanePrx>("cursorplane");
    prx->sendData(shapeOf(16, 8));
    prx->sendPosition(10, 20);
    EXPECT_EQ(session.model.calls(), (std::vector<std::string>{"postCursorShape 16x8", "setCursorPosition 10,20,0,0"}));
    sink->prepareForDelete();
}

TEST_F(PlaneTest, ASinkOutlivingItsAdapterGoesQuietly)
{
    QxTest::LogCapture log;
    auto sink = MediaStream::IceCursorMediaPlaneSink::create(ice.adapter(), kCursorNotificationPlaneSession,
                                                             "cursorplane");
    sink->prepareForDelete();
    sink.reset();
    // The order is the point: the test's reference goes first, then the adapter, then the
    // registry's contents. A sink still held by the registry is thus destroyed when its adapter is
    // already gone.
    ice.adapter()->destroy();
    Zindra::ZindraRegistry::instance()->removeAll();
    EXPECT_TRUE(log.contains("IceCursorMediaPlaneSink::dtor - "));
}

TEST_F(PlaneTest, NotificationsReachTheDirectorUnchanged)
{
    QxTest::LogCapture log;
    auto sink = MediaStream::IceNotificationPlaneSink::create(ice.adapter(), kCursorNotificationPlaneSession,
                                                              "notifications-17");
    auto prx = plane<MediaStream::INotificationPlanePrx>("notifications-17");
    prx->notify(3, "no director yet");
    EXPECT_TRUE(log.contains("IceNotificationPlaneSink::notify - "));
    // The sink is older than the director and is not told of it, yet the next messages arrive, so
    // its target is not fixed at creation. The earlier message is logged and lost, not delivered
    // late.
    auto director = RecordingDirector::create(new RecordingDirector);
    prx->notify(0, "");
    prx->notify(-7, "Sender says \"hello\"");
    EXPECT_EQ(director->shown, (std::vector<std::string>{"0:", "-7:Sender says \"hello\""}));
    sink->prepareForDelete();
    prx->notify(1, "after");
    EXPECT_EQ(director->shown.size(), 2u);
    sink->prepareForDelete();
    EXPECT_TRUE(log.contains(
        "IceNotificationPlane::unregisterObserver - observer name not found (IceNotificationPlaneSink) "));
    // The identity is new but the session is the same, and that alone makes create throw, even
    // after prepareForDelete.
    EXPECT_ANY_THROW(MediaStream::IceNotificationPlaneSink::create(
        ice.adapter(), kCursorNotificationPlaneSession, "notifications-x"));
}
