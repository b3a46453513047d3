// A display view with the input source filter, offscreen, on the stepped
// gesture clock: touch reaches the input controllers as a touch message and
// makes no mouse input, and mouse input right after touch is dropped.
#include "InputDoubles.h"

#include "display/DisplayModel.h"
#include "display/DisplayView.h"
#include "display/IViewMouseController.h"
#include "display/InputRouter.h"
#include "input/InputSourceFilter.h"
#include "support/SteppedGestureClock.h"

#include <QMouseEvent>
#include <QPointingDevice>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace Receiver;

// Records the native messages it is offered and the Qt events it gets.
class RecordingMouse : public IViewMouseController
{
public:
    bool winEvent(MSG* message, intptr_t*) override
    {
        native.push_back(message->message);
        return false;
    }
    void mouseEvent(QMouseEvent* event, HWND) override
    {
        events.push_back(event->type());
        event->accept();
    }
    void wheelEvent(QWheelEvent* event, HWND) override
    {
        events.push_back(event->type());
        event->accept();
    }
    void syncMouse(int, int) override {}
    std::vector<uint32_t> native;
    std::vector<QEvent::Type> events;
};

class DisplayViewTouchInputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        view.setGeometry(100, 100, 320, 240);
        view.show();
        router->write(router->mouse, mouse);
        router->write(router->filter, filter);
    }
    void touch()
    {
        QTest::touchEvent(&view, device).press(0, QPoint(20, 20));
        QTest::touchEvent(&view, device).move(0, QPoint(24, 22));
        QTest::touchEvent(&view, device).release(0, QPoint(24, 22));
    }

    QxTest::SteppedGestureClock clock;
    DisplayModel model;
    QxInputTest::ConnectedViewSession session;
    QxInputTest::UnsetViewSettings settings;
    DisplayView view{&session, nullptr, "displayView", &model, &settings, nullptr};
    std::shared_ptr<InputRouter> router = view.inputControllers();
    std::shared_ptr<RecordingMouse> mouse = std::make_shared<RecordingMouse>();
    std::shared_ptr<InputSourceFilter> filter = InputSourceFilter::create(std::chrono::seconds(1));
    // Qt keeps its input devices for the whole program: one for all tests.
    QPointingDevice* device = [] {
        static QPointingDevice* touchScreen = QTest::createTouchDevice();
        return touchScreen;
    }();
};

// Each touch event is offered to the controllers as a touch message, and
// Qt makes no mouse event of the sequence.
TEST_F(DisplayViewTouchInputTest, TouchReachesTheControllersAsTouchMessagesAndMakesNoMouseInput)
{
    touch();
    EXPECT_EQ((std::vector<uint32_t>{WM_TOUCH, WM_TOUCH, WM_TOUCH}), mouse->native);
    EXPECT_TRUE(mouse->events.empty());
    EXPECT_TRUE(filter->touchActive());
}

// Mouse input within the delay after touch is dropped before any controller
// sees it; after the delay it goes through as a native message and then as
// the Qt event.
TEST_F(DisplayViewTouchInputTest, MouseInputRightAfterTouchIsDroppedAndAfterTheDelayPasses)
{
    struct Case
    {
        const char* name;
        uint32_t message;
        QEvent::Type type;
        std::function<void(QWidget&)> send;
    };
    const std::vector<Case> cases = {
        {"press", WM_LBUTTONDOWN, QEvent::MouseButtonPress,
         [](QWidget& w) { QTest::mousePress(&w, Qt::LeftButton, {}, QPoint(30, 30)); }},
        {"release", WM_LBUTTONUP, QEvent::MouseButtonRelease,
         [](QWidget& w) { QTest::mouseRelease(&w, Qt::LeftButton, {}, QPoint(30, 30)); }},
        {"move", WM_MOUSEMOVE, QEvent::MouseMove,
         [](QWidget& w) {
             QMouseEvent move(QEvent::MouseMove, QPointF(31, 30), w.mapToGlobal(QPointF(31, 30)),
                              Qt::NoButton, Qt::NoButton, Qt::NoModifier);
             QCoreApplication::sendEvent(&w, &move);
         }},
        {"wheel", WM_MOUSEWHEEL, QEvent::Wheel,
         [](QWidget& w) {
             QWheelEvent wheel(QPointF(30, 30), w.mapToGlobal(QPointF(30, 30)), QPoint(), QPoint(0, 120),
                               Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
             QCoreApplication::sendEvent(&w, &wheel);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        touch();
        mouse->native.clear();
        mouse->events.clear();

        clock.advanceMs(500);
        c.send(view);
        EXPECT_TRUE(mouse->native.empty());
        EXPECT_TRUE(mouse->events.empty());

        clock.advanceMs(1000);
        c.send(view);
        EXPECT_EQ(std::vector<uint32_t>{c.message}, mouse->native);
        EXPECT_EQ(std::vector<QEvent::Type>{c.type}, mouse->events);
    }
}

// Without a source filter in the router a Qt mouse event reaches no mouse
// controller.
TEST_F(DisplayViewTouchInputTest, WithoutASourceFilterMouseEventsAreDropped)
{
    router->write(router->filter, std::shared_ptr<IViewInputSourceFilter>());
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(30, 30));
    EXPECT_EQ(std::vector<uint32_t>{WM_LBUTTONDOWN}, mouse->native);
    EXPECT_TRUE(mouse->events.empty());
}

} // namespace
