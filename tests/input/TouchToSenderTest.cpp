// Touch on a connected display view, through the view's real input system
// (source filter, gesture states, mapping controller, gesture factory and
// responses), reaches the scripted Sender's keyboard/mouse session: a
// one-finger tap as a move, a left press and a left release at the remote
// point the zoom calculator gives for the touched view point, a drag as a
// press, moves and a release under the finger. Two fingers pan and a pinch
// zooms the view without sending anything, three fingers turn the wheel, four
// fingers switch to the virtual mouse, and a mouse click right after touch is
// dropped.
#include "app/SettingsTestSupport.h"
#include "core/ZindraObjectT.h"
#include "display/DisplayModel.h"
#include "display/DisplayView.h"
#include "display/IDisplayViewSettings.h"
#include "display/InputRouter.h"
#include "display/ZoomCalculator.h"
#include "input/IInputSystemDirector.h"
#include "input/InputSystemFacade.h"
#include "input/InputSystemFactory.h"
#include "input/InputSystemToIceTransportAdapter.h"
#include "input/InputSystemToQtAdapter.h"
#include "input/WinKeybdMouseReceiverSessionIce.h"
#include "ConnectedViewInput.h"
#include "InputDoubles.h"
#include "support/EventLoop.h"
#include "support/IceTestSupport.h"
#include "support/KeybdMouseViewSession.h"
#include "support/ScriptedSender.h"
#include "support/SteppedGestureClock.h"

#include <QPointingDevice>
#include <QTest>

#include <mutex>
#include <shared_mutex>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using namespace Receiver;
using Strings = std::vector<std::string>;

constexpr int kTouchSession = 62;

// Keeps the virtual-mouse states the input system shows (GUI thread only).
class QuietDirector : public IInputSystemDirector, public Zindra::ZindraObjectT<QuietDirector>
{
public:
    ZINDRA_NAME("UIDirector")
    void slotQuasiKey(int) override {}
    void slotQuasiMode(bool) override {}
    void setVirtualMouseChecked(bool checked) override { virtualMouse.push_back(checked); }

    std::vector<bool> virtualMouse;
};

enum class Phase { Press, Move, Release };

// Qt finds the widget under a gesture's hot spot through the X server: on a
// shared display another program's window could stand there, so these cases
// take the screen to themselves.
class TouchToSenderOnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Zindra::ZindraRegistry::instance()->removeAll();
        communicator = QxTest::makeIceCommunicator();
        session = KvrKeybdMouse::WinKeybdMouseReceiverSessionIce::create(communicator, nullptr);
        QxInputTest::connectToSender(session, communicator, sender);
        director = QuietDirector::create(new QuietDirector);

        model.setResolution(640, 480);
        viewSession = std::make_unique<QxTest::KeybdMouseViewSession>(kTouchSession, session);
        view = std::make_unique<DisplayView>(viewSession.get(), nullptr, "displayView", &model, &settings, nullptr);
        const QxInputTest::ConnectedViewInput input(*view, kTouchSession, session);
        facade = input.facade;
        zoom = input.zoom;

        // Away from the screen origin, so that a screen point and a view
        // point differ.
        view->setGeometry(200, 150, 640, 480);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        QCoreApplication::processEvents();
        sender.inputLog().clear();
    }
    void TearDown() override
    {
        view.reset();
        facade.reset();
        zoom.reset();
        QxInputTest::closeSenderConnection(session, sender, communicator);
    }

    QxAppTest::TempHome home;
    QxAppTest::FreshSingletonStore store;
    QxTest::SteppedGestureClock clock;
    // The Sender traces the messages it receives into a file of the home.
    const std::string senderTrace = home.path().toStdString() + "/sender-protocol.log";
    QxTest::ScriptedSender sender{QxTest::IceProperties{
        {"Ice.ThreadPool.Server.Serialize", "1"}, {"Ice.Trace.Protocol", "1"}, {"Ice.LogFile", senderTrace}}};
    Ice::CommunicatorPtr communicator;
    KvrKeybdMouse::WinKeybdMouseReceiverSessionIcePtr session;
    std::shared_ptr<QuietDirector> director;
    DisplayModel model;
    std::unique_ptr<QxTest::KeybdMouseViewSession> viewSession;
    QxInputTest::UnsetViewSettings settings;
    std::unique_ptr<DisplayView> view;
    std::shared_ptr<InputSystemFacade> facade;
    std::shared_ptr<ZoomCalculator> zoom;
    // One touch event in which every finger of `points` (finger i at
    // points[i]) is pressed, moves or is released.
    void fingers(Phase phase, const std::vector<QPoint>& points)
    {
        QTest::QTouchEventWidgetSequence sequence = QTest::touchEvent(view.get(), touchScreen());
        for (int i = 0; i < static_cast<int>(points.size()); ++i) {
            if (phase == Phase::Press)
                sequence.press(i, points[i]);
            else if (phase == Phase::Move)
                sequence.move(i, points[i]);
            else
                sequence.release(i, points[i]);
        }
    }
    // The fingers rest at `start`, then all move by `step` `steps` times, 20 ms
    // apart, and lift; the first move comes 60 ms after the press.
    void panFingers(const std::vector<QPoint>& start, QPoint step, int steps)
    {
        std::vector<QPoint> points = start;
        fingers(Phase::Press, points);
        clock.advanceMs(40);
        for (int i = 0; i < steps; ++i) {
            clock.advanceMs(20);
            for (QPoint& point : points)
                point += step;
            fingers(Phase::Move, points);
        }
        clock.advanceMs(20);
        fingers(Phase::Release, points);
    }
    // A one-finger tap at the view point; touch then goes quiet for a second.
    void tap(QPoint point)
    {
        fingers(Phase::Press, {point});
        clock.advanceMs(50);
        fingers(Phase::Release, {point});
        clock.advanceMs(1000);
    }
    // The Sender's records before those of a closing one-finger tap at the
    // view point (100, 60): what the gestures before it sent.
    Strings recordsBeforeATap()
    {
        Utilities::Pixel::Point remote(100, 60);
        zoom->mapToRemote(remote);
        const std::string at = std::to_string(remote.x) + " " + std::to_string(remote.y);
        const Strings tapRecords = {"mouse move " + at + " none", "mouse press " + at + " left",
                                    "mouse release " + at + " left"};
        tap(QPoint(100, 60));
        Strings texts = QxInputTest::awaitInputRecords(sender, tapRecords.back());
        EXPECT_TRUE(texts.size() >= tapRecords.size() &&
                    std::equal(tapRecords.begin(), tapRecords.end(), texts.end() - tapRecords.size()))
            << "the closing tap did not arrive: " << ::testing::PrintToString(texts);
        if (texts.size() >= tapRecords.size())
            texts.resize(texts.size() - tapRecords.size());
        return texts;
    }
    // What the Sender's protocol trace holds from byte `from` on.
    std::string senderTraceFrom(std::size_t from) const
    {
        std::ifstream file(senderTrace);
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        return from < text.size() ? text.substr(from) : std::string();
    }
    static std::size_t count(const std::string& text, const std::string& what)
    {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos;
             at = text.find(what, at + what.size()))
            ++n;
        return n;
    }
    // The zoom calculator's origin as "x y".
    std::string origin() const
    {
        const Utilities::Pixel::Point p = zoom->origin();
        return std::to_string(p.x) + " " + std::to_string(p.y);
    }

    // Qt keeps its input devices registered for the whole program: one.
    static QPointingDevice* touchScreen()
    {
        static QPointingDevice* device = QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen);
        return device;
    }
};

TEST_F(TouchToSenderOnScreen, AOneFingerTapClicksAtTheTouchedPoint)
{
    // At zoom 2.0 the view point (100, 60) shows the remote point (50, 30).
    const QPoint point(100, 60);
    QTest::touchEvent(view.get(), touchScreen()).press(0, point);
    clock.advanceMs(50);
    QTest::touchEvent(view.get(), touchScreen()).release(0, point);
    const Strings texts = QxInputTest::awaitInputRecords(sender, "mouse release 50 30 left");
    const Strings expected = {"mouse move 50 30 none", "mouse press 50 30 left", "mouse release 50 30 left"};
    EXPECT_EQ(expected, texts);
}

TEST_F(TouchToSenderOnScreen, ATapsMoveLeftPressAndLeftReleaseReachTheSenderTogetherInOneMessage)
{
    // One message costs the Sender one read and one dispatch round, not
    // three: the three calls go as one batch, in their order.
    const std::size_t before = senderTraceFrom(0).size();
    tap(QPoint(100, 60));
    const Strings expected = {"mouse move 50 30 none", "mouse press 50 30 left", "mouse release 50 30 left"};
    EXPECT_EQ(expected, QxInputTest::awaitInputRecords(sender, "mouse release 50 30 left"));
    const std::string trace = senderTraceFrom(before);
    EXPECT_EQ(3u, count(trace, "operation = handleMouseEvent")) << trace;
    EXPECT_EQ(1u, count(trace, "received batch request")) << trace;
    EXPECT_EQ(1u, count(trace, "number of requests = 3")) << trace;
}

TEST_F(TouchToSenderOnScreen, AOneFingerDragInAScrolledWindowPressesMovesAndReleasesWhereAMouseWould)
{
    // The view in a scrolled window: the window's viewport shows it from
    // (30, 20) on, as a scroll area does by moving the view, and the window
    // passes its scroll bars on to the gesture controller.
    QWidget viewport;
    viewport.setGeometry(200, 150, 320, 240);
    view->setParent(&viewport);
    // The fixture owns the view: it leaves the viewport before the viewport goes.
    struct Unparent
    {
        QWidget* widget;
        ~Unparent() { widget->setParent(nullptr); }
    } unparent{view.get()};
    view->move(-30, -20);
    viewport.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewport));
    {
        std::shared_ptr<InputRouter> controllers = view->inputControllers();
        std::shared_lock<std::shared_mutex> lock(controllers->lock);
        ASSERT_TRUE(controllers->gesture);
        controllers->gesture->scrollOffset(30, 20);
    }
    // Rest, then move: the left button goes down where the drag is
    // recognised, follows the finger and comes up where it last was. At
    // zoom 2.0 the view points (120, 60) and (140, 80) show the remote
    // points (60, 30) and (70, 40), whatever the scrolling.
    QTest::touchEvent(view.get(), touchScreen()).press(0, QPoint(100, 60));
    clock.advanceMs(450);
    QTest::touchEvent(view.get(), touchScreen()).move(0, QPoint(100, 60));
    clock.advanceMs(20);
    QTest::touchEvent(view.get(), touchScreen()).move(0, QPoint(120, 60));
    clock.advanceMs(20);
    QTest::touchEvent(view.get(), touchScreen()).move(0, QPoint(140, 80));
    clock.advanceMs(20);
    QTest::touchEvent(view.get(), touchScreen()).release(0, QPoint(140, 80));
    // Only the mouse: the view taking the focus in its new window sends the lock keys' states.
    const auto mouseOnly = [](const std::string& text) { return text.rfind("mouse ", 0) == 0; };
    const Strings texts = QxInputTest::awaitInputRecords(sender, "mouse release 70 40 left", mouseOnly);
    // Direct touch keeps no button state: its moves carry none.
    const Strings expected = {"mouse move 60 30 none", "mouse press 60 30 left", "mouse move 70 40 none",
                              "mouse release 70 40 left"};
    EXPECT_EQ(expected, texts);

    // A mouse click at the same view point, once touch has gone quiet,
    // reaches the same remote point.
    sender.inputLog().clear();
    clock.advanceMs(1500);
    QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(140, 80));
    const Strings clicked = QxInputTest::awaitInputRecords(sender, "mouse release 70 40 left");
    ASSERT_FALSE(clicked.empty());
    EXPECT_EQ("mouse release 70 40 left", clicked.back());
}

TEST_F(TouchToSenderOnScreen, TwoFingersPanTheViewAndAPinchZoomsItWithoutSendingInput)
{
    // The view shows the remote desktop from (100, 100) on, so that it can
    // pan either way.
    ASSERT_TRUE(zoom->setScale(2.0, Utilities::Pixel::Point(100, 100)));

    // Two fingers rest, then move 10 view pixels right three times: the
    // first move starts the pan, each later one moves the view's origin by
    // 5 remote pixels against the fingers.
    panFingers({QPoint(200, 200), QPoint(260, 200)}, QPoint(10, 0), 3);
    EXPECT_EQ("90 100", origin());
    // And down twice: the origin moves up once.
    panFingers({QPoint(200, 200), QPoint(260, 200)}, QPoint(0, 10), 2);
    EXPECT_EQ("90 95", origin());
    clock.advanceMs(1000);

    // Two fingers 100 px apart spread to 152, which makes them a pinch, then
    // close to 140, which starts it, and spread to 150: the view zooms from
    // 2.0 by 150 / 100 around the point between them, which keeps showing
    // the same remote point.
    const QPoint centre(300, 240);
    Utilities::Pixel::Point before(centre.x(), centre.y());
    zoom->mapToRemote(before);
    for (const int half : {50, 76, 70, 75}) {
        const std::vector<QPoint> points = {centre - QPoint(half, 0), centre + QPoint(half, 0)};
        fingers(half == 50 ? Phase::Press : Phase::Move, points);
        clock.advanceMs(50);
    }
    fingers(Phase::Release, {centre - QPoint(75, 0), centre + QPoint(75, 0)});
    clock.advanceMs(1000);
    EXPECT_DOUBLE_EQ(3.0, zoom->scale());
    Utilities::Pixel::Point after(centre.x(), centre.y());
    zoom->mapToRemote(after);
    EXPECT_NEAR(before.x, after.x, 1);
    EXPECT_NEAR(before.y, after.y, 1);

    // None of it reached the Sender.
    EXPECT_EQ(Strings(), recordsBeforeATap());
}

TEST_F(TouchToSenderOnScreen, ThreeFingersPanningUpTurnTheWheelAtTheFingers)
{
    // Three fingers rest, then move 10 view pixels up twice: the first move
    // starts the pan, the second turns the wheel by 4 units a pixel at the
    // remote point under the first finger, toward the user, so that the
    // remote content follows the fingers up.
    panFingers({QPoint(200, 300), QPoint(240, 300), QPoint(280, 300)}, QPoint(0, -10), 2);
    const Strings expected = {"wheel 100 140 -40"};
    EXPECT_EQ(expected, recordsBeforeATap());
}

TEST_F(TouchToSenderOnScreen, AFourFingerTapSwitchesToTheVirtualMouseWhereOneFingerMovesTheCursorAndATapClicksThere)
{
    model.setCursorPosition(50, 40);
    const std::vector<QPoint> four = {QPoint(100, 100), QPoint(150, 100), QPoint(200, 100), QPoint(250, 100)};
    fingers(Phase::Press, four);
    clock.advanceMs(50);
    fingers(Phase::Release, four);
    clock.advanceMs(1000);
    QxTest::processEventsUntil([&] { return !director->virtualMouse.empty(); }, 60000);
    ASSERT_EQ(std::vector<bool>{true}, director->virtualMouse);

    // One finger far from the cursor moves 20 view pixels right twice: at
    // zoom 2.0 the cursor follows by 10 remote pixels a step from where it
    // was, and never back. A tap elsewhere then clicks at the cursor.
    panFingers({QPoint(400, 300)}, QPoint(20, 0), 2);
    clock.advanceMs(1000);
    fingers(Phase::Press, {QPoint(500, 400)});
    clock.advanceMs(50);
    fingers(Phase::Release, {QPoint(500, 400)});
    Strings all;
    QxTest::processEventsUntil(
        [&] {
            all = sender.inputLog().texts();
            return !all.empty() && all.back().rfind("mouse release ", 0) == 0;
        },
        60000);
    ASSERT_GE(all.size(), 4u) << ::testing::PrintToString(all);
    EXPECT_EQ("mouse move 60 40 none", all[0]);
    EXPECT_EQ("mouse move 70 40 none", all[1]);
    int lastX = 0;
    for (size_t i = 0; i + 2 < all.size(); ++i) {
        int x = 0;
        ASSERT_EQ(1, std::sscanf(all[i].c_str(), "mouse move %d 40 none", &x)) << ::testing::PrintToString(all);
        EXPECT_GE(x, lastX) << ::testing::PrintToString(all);
        lastX = x;
    }
    const std::string at = std::to_string(lastX) + " 40 left";
    EXPECT_EQ("mouse press " + at, all[all.size() - 2]);
    EXPECT_EQ("mouse release " + at, all.back());
}

TEST_F(TouchToSenderOnScreen, AMouseClickRightAfterTouchIsDroppedAndOneAfterTheDelayPasses)
{
    struct Case
    {
        int afterTouchMs;
        bool passes;
    };
    const Case cases[] = {{500, false}, {1000, false}, {1500, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.afterTouchMs);
        clock.advanceMs(2000);
        fingers(Phase::Press, {QPoint(100, 60)});
        clock.advanceMs(50);
        fingers(Phase::Release, {QPoint(100, 60)});
        ASSERT_FALSE(QxInputTest::awaitInputRecords(sender, "mouse release 50 30 left").empty());
        sender.inputLog().clear();
        clock.advanceMs(c.afterTouchMs);
        QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 200));
        // A click once touch has long gone quiet closes the case: the
        // Sender gets it after whatever the first click sent.
        clock.advanceMs(2000);
        QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(400, 300));
        const Strings texts = QxInputTest::awaitInputRecords(sender, "mouse release 200 150 left");
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ("mouse release 200 150 left", texts.back());
        const bool firstClickArrived =
            std::find(texts.begin(), texts.end(), "mouse release 150 100 left") != texts.end();
        EXPECT_EQ(c.passes, firstClickArrived);
        sender.inputLog().clear();
    }
}

} // namespace
