/*
 * Routes calls from the input system to three receivers: the director and the notification
 * controller, looked up by name in the registry on each call, and the display views held in
 * m_displayViews. focusedView picks the view anew each time, so a change of focus redirects the
 * next call without any bookkeeping here. setDisplayViews has to run first; with an empty list the
 * view calls do nothing and the game mode queries answer false.
 */
#include "input/InputSystemToQtAdapter.h"

#include "core/Log.h"
#include "display/DisplayView.h"
#include "input/GestureNotificationController.h"
#include "input/IGestureNotifications.h"
#include "input/IInputSystemDirector.h"

#include <QCoreApplication>

namespace Receiver {

namespace {

const char* const kInputDirector = "UIDirector";
const char* const kNotifications = "GestureNotificationController";

// Throws the registry's not-found error when no director is registered.
std::shared_ptr<IInputSystemDirector> inputDirector()
{
    return Zindra::ZindraRegistry::instance()->get<IInputSystemDirector>(kInputDirector);
}

} // namespace

DisplayView* InputSystemToQtAdapter::focusedView() const
{
    // Null entries are skipped. The search ends at the first view with focus, and the cast gives
    // null if that widget is not a DisplayView.
    for (QWidget* view : m_displayViews)
        if (view && view->hasFocus())
            return qobject_cast<DisplayView*>(view);
    return nullptr;
}

// Replaces the whole list. The pointers are used later without a check that the widgets still
// exist, so a new list must be set before a listed view is deleted.
void InputSystemToQtAdapter::setDisplayViews(std::vector<QWidget*> views)
{
    m_displayViews = std::move(views);
}

void InputSystemToQtAdapter::handleSetupModeKey(unsigned short key)
{
    if (const auto target = inputDirector())
        target->slotQuasiKey(static_cast<int>(key));
}

void InputSystemToQtAdapter::enterSetupMode()
{
    if (const auto target = inputDirector())
        target->slotQuasiMode(true);
}

void InputSystemToQtAdapter::leaveSetupMode()
{
    if (const auto target = inputDirector())
        target->slotQuasiMode(false);
}

void InputSystemToQtAdapter::updateToggleStates()
{
    // Goes to every view, not just the focused one. Posted events are handled later from the event
    // loop, and Qt deletes them, so each view needs its own heap-allocated event.
    for (QWidget* view : m_displayViews)
        QCoreApplication::postEvent(view, new DisplayView::UpdateToggleStateEvent);
}

bool InputSystemToQtAdapter::enableGameMode()
{
    DisplayView* view = focusedView();
    return view && view->enableGameModeIfAllowed();
}

void InputSystemToQtAdapter::disableGameMode()
{
    if (DisplayView* view = focusedView())
        view->toggleGameMode(false);
}

bool InputSystemToQtAdapter::gameMode() const
{
    const DisplayView* view = focusedView();
    return view && view->gameMode();
}

void InputSystemToQtAdapter::centerCursor()
{
    if (DisplayView* view = focusedView())
        view->centerCursor();
}

void InputSystemToQtAdapter::setVirtualMouseState(bool on)
{
    if (const auto target = inputDirector())
        target->setVirtualMouseChecked(on);
}

void InputSystemToQtAdapter::updateCursor()
{
    if (DisplayView* view = focusedView())
        view->refreshCursor();
}

void InputSystemToQtAdapter::updateView()
{
    if (DisplayView* view = focusedView())
        view->repaintAll();
}

void InputSystemToQtAdapter::gestureTriggered(int gestureId)
{
    Zindra::ZindraRegistry* registry = Zindra::ZindraRegistry::instance();
    // The controller is created on the first gesture. The lookup below goes through the registry
    // again, so it finds a new controller and an existing one the same way.
    if (!registry->contains(kNotifications)) {
        QX_LOG_DEBUG("InputSystemToQtAdapter::gestureTriggered: Had to create the gesture notification controller.");
        GestureNotificationController::create(new GestureNotificationController);
    }
    if (const auto notifications = registry->get<IGestureNotifications>(kNotifications))
        notifications->gestureTriggered(gestureId);
}

void InputSystemToQtAdapter::dismissGestureNotifications()
{
    Zindra::ZindraRegistry* registry = Zindra::ZindraRegistry::instance();
    // With no controller there is nothing to dismiss, so none is created just for this, unlike in
    // gestureTriggered.
    if (!registry->contains(kNotifications))
        return;
    if (const auto notifications = registry->get<IGestureNotifications>(kNotifications))
        notifications->dismissGestureNotifications();
}

void InputSystemToQtAdapter::updateLetterbox()
{
    if (DisplayView* view = focusedView())
        view->applyLetterbox();
}

} // namespace Receiver
