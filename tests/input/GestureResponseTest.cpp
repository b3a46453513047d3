// The gesture responses and their factory against a real input system facade
// over a recording transport: which messages each response forges, where a
// hot spot lands on the remote desktop, the virtual cursor, the wheel, sticky
// keys, composites, and a response that cannot reach what it needs.
#include "InputDoubles.h"

#include "app/LogCapture.h"
#include "core/ZindraRegistry.h"
#include "display/ZoomCalculator.h"
#include "input/GestureResponseContext.h"
#include "input/GestureResponseFactory.h"
#include "input/IGestureResponseOwner.h"
#include "input/InputSystemFacade.h"
#include "input/StickyKeyFilter.h"

#include <QGesture>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace QxInputTest;
using namespace Receiver;
using QxAppTest::LogCapture;

constexpr int kSessionId = 7340;

// A sent message as the test compares it.
struct Sent
{
    uint32_t message;
    WPARAM wParam;
    int x;
    int y;
    bool operator==(const Sent& o) const
    {
        return message == o.message && wParam == o.wParam && x == o.x && y == o.y;
    }
};

void PrintTo(const Sent& s, std::ostream* os)
{
    *os << "{0x" << std::hex << s.message << std::dec << " w" << s.wParam << " (" << s.x << "," << s.y
        << ")}";
}

class RecordingOwner : public IGestureResponseOwner
{
public:
    void changeVirtualMouseState() override { calls.push_back("changeVirtualMouseState"); }
    void recordCursorPosition() override
    {
        calls.push_back("recordCursorPosition");
        context->cursorPosition = eventCursor;
    }
    std::vector<std::string> calls;
    GestureResponseContext* context = nullptr;
    Utilities::Pixel::Point eventCursor;
};

class GestureResponseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        transport = std::make_shared<RecordingTransport>(journal);
        facade = std::make_shared<InputSystemFacade>(transport, std::make_shared<RecordingUi>(journal));
        facade->setZoomCalculator(zoom);
        facade->setStickyKeyFilter(std::make_shared<StickyKeyFilter>());
        facade->setSessionId(kSessionId);
        journal->clear();
        context.inputSystem = facade;
        context.controller = &owner;
        owner.context = &context;
    }
    void TearDown() override { Zindra::ZindraRegistry::instance()->removeById<ZoomCalculator>(kSessionId); }

    // The session's zoom calculator in the registry, as the factory keeps it.
    void registerZoom(double scale)
    {
        registered = ZoomCalculator::createById(kSessionId, new ZoomCalculator);
        registered->setFrameSize(1920, 1080);
        registered->setViewportSize(960, 540);
        registered->setScale(scale, Utilities::Pixel::Point(0, 0));
    }

    std::vector<Sent> sent() const
    {
        std::vector<Sent> result;
        for (const MSG& m : transport->messages) {
            EXPECT_EQ(makeLParam(m.pt.x, m.pt.y), m.lParam) << "the point and lParam differ";
            result.push_back({m.message, m.wParam, m.pt.x, m.pt.y});
        }
        return result;
    }
    bool run(const std::shared_ptr<IGestureResponse>& response)
    {
        EXPECT_TRUE(response);
        return response && response->execute(&gesture, &context);
    }

    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    std::shared_ptr<RecordingTransport> transport;
    // 1920x1080 desktop in a 960x540 view at 2.0: a view pixel is half a remote one.
    std::shared_ptr<ZoomCalculator> zoom = zoomCalculator(2.0);
    std::shared_ptr<ZoomCalculator> registered;
    std::shared_ptr<InputSystemFacade> facade;
    RecordingOwner owner;
    GestureResponseContext context;
    QGesture gesture;
    GestureResponseFactory factory;
};

// Each mouse response of the factory forges its messages in order at the hot
// spot: the view's screen position taken off, then the zoom. Left and right buttons carry their own flag, moves
// and the middle button the context's button state.
TEST_F(GestureResponseTest, MouseResponsesForgeTheirMessagesAtTheHotSpotOfAViewOffTheScreenOrigin)
{
    QWidget view;
    view.setGeometry(200, 100, 640, 480);
    context.view = &view;
    context.buttonState = 0x10;
    // View point (50.7, 80.2) -> (50, 80) -> remote (25, 40).
    gesture.setHotSpot(QPointF(250.7, 180.2));
    const int x = 25, y = 40;

    struct Case
    {
        const char* name;
        std::function<GestureResponseFactory::Response()> make;
        std::vector<Sent> expected;
    };
    const std::vector<Case> cases = {
        {"left click",
         [&] { return factory.createLeftClickResponse(); },
         {{WM_MOUSEMOVE, 0x10, x, y}, {WM_LBUTTONDOWN, 1, x, y}, {WM_LBUTTONUP, 1, x, y}}},
        {"right click",
         [&] { return factory.createRightClickResponse(); },
         {{WM_MOUSEMOVE, 0x10, x, y}, {WM_RBUTTONDOWN, 2, x, y}, {WM_RBUTTONUP, 2, x, y}}},
        {"move", [&] { return factory.createMouseMoveResponse(); }, {{WM_MOUSEMOVE, 0x10, x, y}}},
        {"left down", [&] { return factory.createLeftButtonDownResponse(); }, {{WM_LBUTTONDOWN, 1, x, y}}},
        {"left up", [&] { return factory.createLeftButtonUpResponse(); }, {{WM_LBUTTONUP, 1, x, y}}},
        {"right down", [&] { return factory.createRightButtonDownResponse(); }, {{WM_RBUTTONDOWN, 2, x, y}}},
        {"right up", [&] { return factory.createRightButtonUpResponse(); }, {{WM_RBUTTONUP, 2, x, y}}},
        {"middle up", [&] { return factory.createMiddleButtonUpResponse(); }, {{WM_MBUTTONUP, 0x10, x, y}}},
        {"move, left down",
         [&] { return factory.createMoveLeftButtonDownResponse(); },
         {{WM_MOUSEMOVE, 0x10, x, y}, {WM_LBUTTONDOWN, 1, x, y}}},
        {"move, middle down",
         [&] { return factory.createMoveMiddleButtonDownResponse(); },
         {{WM_MOUSEMOVE, 0x10, x, y}, {WM_MBUTTONDOWN, 0x10, x, y}}},
        {"move, right down",
         [&] { return factory.createMoveRightButtonDownResponse(); },
         {{WM_MOUSEMOVE, 0x10, x, y}, {WM_RBUTTONDOWN, 2, x, y}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        transport->messages.clear();
        EXPECT_TRUE(run(c.make()));
        EXPECT_EQ(c.expected, sent());
    }
}

// A refused message stops the rest of the list, and the gesture is not taken.
TEST_F(GestureResponseTest, AMouseResponseStopsAtTheFirstRefusedMessage)
{
    transport->refused = {2};
    EXPECT_FALSE(run(factory.createLeftClickResponse()));
    ASSERT_EQ(2u, transport->messages.size());
    EXPECT_EQ(uint32_t(WM_LBUTTONDOWN), transport->messages.back().message);
}

// The virtual cursor moves by the displacement over the zoom in whole remote
// pixels; fractions add up over calls and the cursor stays at or right of
// and below (0, 0).
TEST_F(GestureResponseTest, TheVirtualCursorMovesByTheDisplacementOverTheZoomInWholePixels)
{
    registerZoom(2.0);
    struct Case
    {
        const char* name;
        Utilities::Pixel::Point start;
        std::vector<QPointF> displacements;
        std::vector<Utilities::Pixel::Point> positions; // after each call
    };
    const std::vector<Case> cases = {
        {"3 px at 2.0: 1.5 rounds to 2", {10, 10}, {{3, 0}}, {{12, 10}}},
        {"1 px twice: 0.5 kept, then 1", {10, 10}, {{1, 0}, {1, 0}}, {{10, 10}, {11, 10}}},
        {"up and left: -1.5 rounds to -2", {10, 10}, {{-3, -3}}, {{8, 8}}},
        {"clamped at 0", {0, 5}, {{-4, 0}, {-4, 0}}, {{0, 5}, {0, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto move = factory.createCursorRelativeMoveResponse();
        context.cursorPosition = c.start;
        for (std::size_t i = 0; i < c.displacements.size(); ++i) {
            transport->messages.clear();
            gesture.setProperty("displacement", c.displacements[i]);
            EXPECT_TRUE(run(move));
            EXPECT_EQ(c.positions[i], context.cursorPosition);
            EXPECT_EQ((std::vector<Sent>{{WM_MOUSEMOVE, 0, c.positions[i].x, c.positions[i].y}}), sent());
        }
    }
}

// A cursor-relative click happens at the virtual cursor, not under the
// finger; the left-button flag of the button state is set between down and up.
TEST_F(GestureResponseTest, CursorRelativeButtonsActAtTheVirtualCursorAndKeepTheLeftButtonState)
{
    registerZoom(1.0);
    gesture.setHotSpot(QPointF(500, 500));
    gesture.setProperty("displacement", QPointF(0, 0));
    context.cursorPosition = Utilities::Pixel::Point(33, 44);

    EXPECT_TRUE(run(factory.createCursorRelativeMouseEventResponse(WM_LBUTTONDOWN)));
    EXPECT_EQ(uint32_t(MK_LBUTTON), context.buttonState);
    EXPECT_TRUE(run(factory.createCursorRelativeMoveResponse()));
    EXPECT_TRUE(run(factory.createCursorRelativeLeftButtonUpResponse()));
    EXPECT_EQ(0u, context.buttonState);
    EXPECT_TRUE(run(factory.createCursorRelativeRightClickResponse()));
    EXPECT_EQ((std::vector<Sent>{{WM_LBUTTONDOWN, 1, 33, 44},
                                 {WM_MOUSEMOVE, MK_LBUTTON, 33, 44},
                                 {WM_LBUTTONUP, 1, 33, 44},
                                 {WM_RBUTTONDOWN, 2, 33, 44},
                                 {WM_RBUTTONUP, 2, 33, 44}}),
              sent());

    // A refused down is not followed by the up, but the flags follow the list.
    transport->messages.clear();
    transport->refused = {journal->size() + 1};
    EXPECT_FALSE(run(factory.createCursorRelativeLeftClickResponse()));
    EXPECT_EQ(1u, transport->messages.size());
    EXPECT_EQ(0u, context.buttonState);
}

// A recorded response first takes the remote cursor of the gesture event as
// the virtual cursor, then acts there.
TEST_F(GestureResponseTest, RecordedResponsesStartAtTheRemoteCursorOfTheEvent)
{
    registerZoom(1.0);
    owner.eventCursor = Utilities::Pixel::Point(300, 200);
    struct Case
    {
        const char* name;
        std::function<GestureResponseFactory::Response()> make;
        Sent expected;
    };
    const std::vector<Case> cases = {
        {"move", [&] { return factory.createRecordedMoveResponse(); }, {WM_MOUSEMOVE, 0, 300, 200}},
        {"left down",
         [&] { return factory.createRecordedLeftButtonDownResponse(); },
         {WM_LBUTTONDOWN, 1, 300, 200}},
        {"middle down",
         [&] { return factory.createRecordedMiddleButtonDownResponse(); },
         {WM_MBUTTONDOWN, 0, 300, 200}},
        {"right down",
         [&] { return factory.createRecordedRightButtonDownResponse(); },
         {WM_RBUTTONDOWN, 2, 300, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        transport->messages.clear();
        owner.calls.clear();
        context.buttonState = 0;
        context.cursorPosition = Utilities::Pixel::Point(1, 1);
        EXPECT_TRUE(run(c.make()));
        EXPECT_EQ(std::vector<std::string>{"recordCursorPosition"}, owner.calls);
        EXPECT_EQ(std::vector<Sent>{c.expected}, sent());
    }
}

// Three fingers turn the wheel by the step per pixel of vertical movement;
// a horizontal movement sends nothing and is not taken.
TEST_F(GestureResponseTest, TheGestureRelativeWheelTurnsByTheStepPerVerticalPixel)
{
    gesture.setHotSpot(QPointF(100, 60)); // remote (50, 30)
    context.buttonState = 0x10008;        // only the low word goes into wParam
    struct Case
    {
        const char* name;
        short step;
        QPointF displacement;
        bool taken;
        int delta;
    };
    const std::vector<Case> cases = {
        {"down 2.7 px, step 4", 4, {0, 2.7}, true, 8},
        {"up 3 px, step 4", 4, {1, -3}, true, -12},
        {"0.9 px: no whole pixel", 4, {0, 0.9}, false, 0},
        {"horizontal", 4, {5, 0}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        transport->messages.clear();
        gesture.setProperty("displacement", c.displacement);
        EXPECT_EQ(c.taken, run(factory.createGestureRelativeWheelEventResponse(c.step)));
        if (!c.taken) {
            EXPECT_TRUE(transport->messages.empty());
            continue;
        }
        const WPARAM wParam = (WPARAM(static_cast<uint16_t>(c.delta)) << 16) | 0x0008;
        EXPECT_EQ((std::vector<Sent>{{WM_MOUSEWHEEL, wParam, 50, 30}}), sent());
    }
}

TEST_F(GestureResponseTest, WheelResponsesTurnByTheirDeltaAtTheHotSpot)
{
    gesture.setHotSpot(QPointF(100, 60)); // remote (50, 30)
    EXPECT_TRUE(run(factory.createWheelEventResponse(120)));
    EXPECT_TRUE(run(factory.createReversedWheelEventResponse(120)));
    EXPECT_EQ((std::vector<Sent>{{WM_MOUSEWHEEL, WPARAM(120) << 16, 50, 30},
                                 {WM_MOUSEWHEEL, WPARAM(uint16_t(-120)) << 16, 50, 30}}),
              sent());
}

// Pan and zoom act on the session's zoom calculator through the facade: the
// pan against the fingers, the pinch about its centre in view coordinates.
TEST_F(GestureResponseTest, PanAndZoomResponsesMoveAndScaleTheView)
{
    QWidget view;
    view.setGeometry(100, 50, 640, 480);
    context.view = &view;
    zoom->setScale(1.0, Utilities::Pixel::Point(400, 300));

    gesture.setProperty("displacement", QPointF(20.9, -10.5));
    EXPECT_TRUE(run(factory.createPanResponse()));
    EXPECT_EQ(Utilities::Pixel::Point(380, 310), zoom->origin());

    // A pinch to 2.0 about screen (180, 130): view point (80, 80) stays on
    // remote (460, 390).
    gesture.setProperty("scaleFactor", 2.0);
    gesture.setProperty("centerPoint", QPointF(180.6, 130.2));
    EXPECT_TRUE(run(factory.createZoomBeginResponse()));
    EXPECT_TRUE(zoom->gestureActive());
    EXPECT_TRUE(run(factory.createZoomResponse()));
    EXPECT_DOUBLE_EQ(2.0, zoom->scale());
    Utilities::Pixel::Point centre(80, 80);
    zoom->mapToRemote(centre);
    EXPECT_EQ(Utilities::Pixel::Point(460, 390), centre);
    EXPECT_TRUE(run(factory.createZoomFinishedResponse()));
    EXPECT_FALSE(zoom->gestureActive());

    // A gesture without the pinch's values zooms nothing.
    QGesture pan;
    LogCapture log;
    EXPECT_FALSE(factory.createZoomResponse()->execute(&pan, &context));
    EXPECT_DOUBLE_EQ(2.0, zoom->scale());
    EXPECT_EQ(1, log.count("ERROR - ZoomResponse::execute"));
}

TEST_F(GestureResponseTest, ControllerResponsesCallTheGestureState)
{
    EXPECT_TRUE(run(factory.createToggleVirtualMouseResponse()));
    EXPECT_TRUE(run(factory.createRecordCursorPositionResponse()));
    EXPECT_EQ((std::vector<std::string>{"changeVirtualMouseState", "recordCursorPosition"}), owner.calls);
}

// A sticky-key response latches its key, then unlatches it, through the
// sticky-key filter; a toggleable action's keys become one sticky response each.
TEST_F(GestureResponseTest, StickyKeysLatchOnTheFirstRunAndUnlatchOnTheSecond)
{
    const auto sticky = factory.createStickyKeyResponses({VK_CONTROL, VK_MENU});
    EXPECT_TRUE(run(sticky));
    EXPECT_EQ((Journal{"transport.handleMsg down 17", "transport.handleMsg down 18"}), *journal);
    for (const MSG& m : transport->messages)
        EXPECT_EQ(LPARAM(1), m.lParam);
    // Latched in the sticky-key filter: losing the focus lets them go up.
    journal->clear();
    facade->suspendStickyKeys();
    facade->resumeStickyKeys();
    EXPECT_EQ((Journal{"transport.handleMsg up 17", "transport.handleMsg up 18",
                       "transport.handleMsg down 17", "transport.handleMsg down 18"}),
              *journal);
    journal->clear();
    transport->messages.clear();
    EXPECT_TRUE(run(sticky));
    EXPECT_EQ((Journal{"transport.handleMsg up 17", "transport.handleMsg up 18"}), *journal);
    for (const MSG& m : transport->messages)
        EXPECT_EQ(LPARAM(0xC0000001), m.lParam);
    // Unlatched: nothing is left to let go.
    journal->clear();
    facade->suspendStickyKeys();
    EXPECT_TRUE(journal->empty());
}

// A user's key sequence presses and releases in the recorded order; a key
// outside 1-254 is left out of it with an ERROR line and never sent.
TEST_F(GestureResponseTest, AKeySequenceRunsInOrderAndLeavesOutKeysThatCannotBeSent)
{
    LogCapture log;
    factory.beginCompositeResponse();
    factory.addKeyPressResponse(VK_CONTROL);
    factory.addKeyPressResponse(0);
    factory.addKeyPressResponse('C');
    factory.addKeyReleaseResponse(255);
    factory.addKeyReleaseResponse('C');
    factory.addKeyReleaseResponse(VK_CONTROL);
    const auto sequence = factory.endCompositeResponse();
    EXPECT_EQ(2, log.count("ERROR - GestureResponseFactory::"));
    EXPECT_TRUE(run(sequence));
    EXPECT_EQ((Journal{"transport.handleMsg down 17", "transport.handleMsg down 67",
                       "transport.handleMsg up 67", "transport.handleMsg up 17"}),
              *journal);

    // Sticky keys alike.
    EXPECT_FALSE(factory.createStickyKeyResponse(300));
    EXPECT_FALSE(factory.createStickyKeyResponse(0));
}

// A composite stops at its first refused child; the one after it does not run.
TEST_F(GestureResponseTest, ACompositeStopsAtItsFirstRefusedChild)
{
    transport->refused = {2};
    factory.beginCompositeResponse();
    factory.addKeyPressResponse('A');
    factory.addKeyPressResponse('B');
    factory.addKeyPressResponse('C');
    EXPECT_FALSE(run(factory.endCompositeResponse()));
    EXPECT_EQ((Journal{"transport.handleMsg down 65", "transport.handleMsg down 66"}), *journal);

    // What is ended is forgotten: without a new begin there is no composite.
    EXPECT_FALSE(factory.endCompositeResponse());
    EXPECT_FALSE(GestureResponseFactory().endCompositeResponse());
}

// Nothing escapes execute into the Qt event handler that runs it: a response
// that cannot reach the session's zoom calculator or an input system logs an
// ERROR line and the gesture is not taken.
TEST_F(GestureResponseTest, AResponseWithoutItsZoomCalculatorOrInputSystemIsNotTakenAndLogged)
{
    LogCapture log;
    const auto cursor = factory.createCursorRelativeLeftClickResponse();
    bool taken = true;
    EXPECT_NO_THROW(taken = run(cursor));
    EXPECT_FALSE(taken);
    EXPECT_EQ(1, log.count("ERROR - CursorRelativeMouseEventResponse::execute"));
    EXPECT_TRUE(transport->messages.empty());

    // Once the calculator is there, the same response works.
    registerZoom(1.0);
    EXPECT_TRUE(run(cursor));

    GestureResponseContext empty;
    EXPECT_FALSE(factory.createLeftClickResponse()->execute(&gesture, &empty));
    EXPECT_FALSE(factory.createLeftClickResponse()->execute(&gesture, nullptr));
    EXPECT_EQ(2, log.count("ERROR - MouseEventResponse::execute: no input system"));
}

} // namespace
