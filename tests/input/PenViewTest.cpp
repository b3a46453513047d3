// The display view and pen input: tablet events stay unaccepted and reach no
// pen controller, and the view attaches itself to the registered pen system.
#include "InputDoubles.h"

#include "core/ZindraRegistry.h"
#include "display/DisplayModel.h"
#include "display/DisplayView.h"
#include "display/InputRouter.h"
#include "display/WindowTestSupport.h"
#include "input/InputSystemFacade.h"
#include "input/PenInputAccepted.h"
#include "pen/ReceiverPenSystem.h"

#include <QApplication>
#include <QPointingDevice>
#include <QTabletEvent>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Receiver;

// Notes what a view tells the pen system.
class AttachRecordingPenSystem : public ReceiverPenSystem
{
public:
    // Logs the call by name in the same list as viewFocused below, so that one comparison checks
    // both the calls and their order.
    void attachDisplayView(QWidget* view) override
    {
        attachedView = view;
        calls.push_back("attachDisplayView");
    }
    void viewFocused() override { calls.push_back("viewFocused"); }
    QWidget* attachedView = nullptr;
    std::vector<std::string> calls;
};

class PenViewTest : public ::testing::Test
{
protected:
    // The registry is shared by the whole program, so an entry left by an earlier test is removed
    // before the view is built and could find it.
    PenViewTest()
    {
        Zindra::ZindraRegistry::instance()->remove(ReceiverPenSystem::zindraName());
        model.setResolution(64, 48);
        view = std::make_unique<DisplayView>(&session, nullptr, "displayView", &model, &settings, nullptr);
        view->resize(64, 48);
    }
    ~PenViewTest() override
    {
        // The view goes first, before the registry entry and before the session, model and
        // settings, to which it was given plain pointers.
        view.reset();
        Zindra::ZindraRegistry::instance()->remove(ReceiverPenSystem::zindraName());
    }

    DisplayModel model;
    DisplayTest::NullViewSettings settings;
    DisplayTest::ScriptedWindowSession session{DisplayTest::nextSessionId()};
    std::unique_ptr<DisplayView> view;
};

TEST_F(PenViewTest, TabletEventsStayUnacceptedAndReachNoPenController)
{
    // Transport and UI share one journal, so a single comparison after the stroke covers calls to
    // either.
    auto journal = std::make_shared<QxInputTest::Journal>();
    auto facade =
        std::make_shared<InputSystemFacade>(std::make_shared<QxInputTest::RecordingTransport>(journal),
                                            std::make_shared<QxInputTest::RecordingUi>(journal));
    const std::shared_ptr<InputRouter> router = view->inputControllers();
    // With a real pen controller in the router's pen slot, an empty journal shows that the view
    // forwarded nothing, not that there was nobody to forward to.
    router->write(router->pen, std::make_shared<PenInputAccepted>(facade));

    const QPointingDevice stylus(
        "test stylus", 7, QInputDevice::DeviceType::Stylus, QPointingDevice::PointerType::Pen,
        QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3);
    // A stroke: press, a move with the pen down, release.
    const QEvent::Type types[] = {QEvent::TabletPress, QEvent::TabletMove, QEvent::TabletRelease};
    for (QEvent::Type type : types) {
        SCOPED_TRACE(type);
        const QPointF at(10, 12);
        // The first button argument is the one that changed, the second those still down
        // afterwards: press gives Left and Left, move None and Left, release Left and None.
        QTabletEvent event(type, &stylus, at, view->mapToGlobal(at), 0.5, 0, 0, 0, 0, 0, Qt::NoModifier,
                           type == QEvent::TabletMove ? Qt::NoButton : Qt::LeftButton,
                           type == QEvent::TabletRelease ? Qt::NoButton : Qt::LeftButton);
        QApplication::sendEvent(view.get(), &event);
        EXPECT_FALSE(event.isAccepted());
    }
    EXPECT_EQ(QxInputTest::Journal{}, *journal);
}

TEST_F(PenViewTest, TheViewAttachesToTheRegisteredPenSystemAndKeepsItWeakly)
{
    view->attachPenSystem(); // none registered: nothing happens
    EXPECT_FALSE(view->penSystem());

    auto* recording = new AttachRecordingPenSystem;
    // The shared pointer owns the object from here; the plain pointer stays for reading the fields
    // that only the recording class has.
    std::shared_ptr<ReceiverPenSystem> pen = Zindra::ZindraObjectT<ReceiverPenSystem>::create(recording);
    view->attachPenSystem();
    EXPECT_EQ((std::vector<std::string>{"attachDisplayView", "viewFocused"}), recording->calls);
    EXPECT_EQ(view.get(), recording->attachedView);
    EXPECT_EQ(pen, view->penSystem());

    // Both the registry entry and pen are given up first, so an empty penSystem() shows that the
    // view holds no share of its own. recording must not be used after this.
    Zindra::ZindraRegistry::instance()->remove(ReceiverPenSystem::zindraName());
    pen.reset();
    EXPECT_FALSE(view->penSystem());
}

} // namespace
