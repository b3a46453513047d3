// Touch on a connected display view, through the view's real input system
// (source filter, gesture states, mapping controller, gesture factory and
// responses), reaches the scripted Sender's keyboard/mouse session: a
// one-finger tap as a move, a left press and a left release at the remote
// point the zoom calculator gives for the touched view point, a drag as a
// press, moves and a release under the finger.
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

namespace {

using namespace Receiver;
using Strings = std::vector<std::string>;

constexpr int kSession = 62;

class QuietDirector : public IInputSystemDirector, public Zindra::ZindraObjectT<QuietDirector>
{
public:
    ZINDRA_NAME("UIDirector")
    void slotQuasiKey(int) override {}
    void slotQuasiMode(bool) override {}
    void setVirtualMouseChecked(bool) override {}
};

class TouchToSender : public ::testing::Test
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
        viewSession = std::make_unique<QxTest::KeybdMouseViewSession>(kSession, session);
        view = std::make_unique<DisplayView>(viewSession.get(), nullptr, "displayView", &model, &settings, nullptr);
        const QxInputTest::ConnectedViewInput input(*view, kSession, session);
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
    QxTest::ScriptedSender sender{QxTest::IceProperties{{"Ice.ThreadPool.Server.Serialize", "1"}}};
    Ice::CommunicatorPtr communicator;
    KvrKeybdMouse::WinKeybdMouseReceiverSessionIcePtr session;
    std::shared_ptr<QuietDirector> director;
    DisplayModel model;
    std::unique_ptr<QxTest::KeybdMouseViewSession> viewSession;
    QxInputTest::UnsetViewSettings settings;
    std::unique_ptr<DisplayView> view;
    std::shared_ptr<InputSystemFacade> facade;
    std::shared_ptr<ZoomCalculator> zoom;
    // Qt keeps its input devices registered for the whole program: one.
    static QPointingDevice* touchScreen()
    {
        static QPointingDevice* device = QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen);
        return device;
    }
};

TEST_F(TouchToSender, AOneFingerTapClicksAtTheTouchedPoint)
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

TEST_F(TouchToSender, AOneFingerDragInAScrolledWindowPressesMovesAndReleasesWhereAMouseWould)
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

} // namespace
