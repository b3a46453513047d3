/*
 * Drives a mapping controller through the activation cycle of a gesture state and passes gesture
 * events on to it. Derived states fill the response table and register recognizers through two
 * hooks, which run before the controller grabs the gesture types. Requests to switch the virtual
 * mouse leave as events posted to the view.
 */
#include "input/GestureMappingState.h"

#include "display/VirtualMouseEvent.h"
#include "input/IGestureMappingController.h"
#include "gestures/IGestureRecognizerFactory.h"
#include "input/IGestureResponseFactory.h"

#include <QCoreApplication>
#include <QWidget>

namespace Receiver {

GestureMappingState::GestureMappingState(std::shared_ptr<InputSystemFacade> facade, QWidget* widget,
                                         const GestureMappingParts& parts)
    : GestureController(facade, widget)
{
    // A part left out is the program's.
    const GestureMappingParts standard = GestureMappingParts::standard();
    // The maker receives a state whose derived part is not yet constructed, so it may keep the
    // reference but must not call the pure virtual methods.
    if (parts.makeController)
        m_controller = parts.makeController(facade, widget, *this);
    // Also reached when a supplied maker returns null; the other methods use the controller
    // unchecked.
    if (!m_controller)
        m_controller = standard.makeController(facade, widget, *this);
    m_recognizers = parts.recognizers ? parts.recognizers : standard.recognizers;
    m_responses = parts.responses ? parts.responses : standard.responses;
}

GestureMappingState::~GestureMappingState() = default;

void GestureMappingState::onControllerActivated()
{
    createResponses();
    registerMappingRecognizers();
    m_controller->activateRecognizers();
    m_controller->setActive(true);
}

void GestureMappingState::onControllerDeactivated()
{
    m_controller->deactivateRecognizers();
    m_controller->setActive(false);
}

bool GestureMappingState::touchEvent(QEvent*, const Utilities::Pixel::Point&)
{
    return false;
}

bool GestureMappingState::gestureEvent(QGestureEvent* event, const Utilities::Pixel::Point& cursor)
{
    return m_controller->gestureEvent(event, cursor);
}

void GestureMappingState::registerRecognizer(int gestureId, int factoryId)
{
    m_controller->registerRecognizer(gestureId, m_recognizers->createRecognizer(factoryId));
}

void GestureMappingState::setResponse(int gestureId, Qt::GestureState state,
                                      std::shared_ptr<IGestureResponse> response)
{
    m_controller->setResponse(gestureId, state, std::move(response));
}

void GestureMappingState::postVirtualMouseEvent(int value)
{
    // The event queue takes ownership of the posted event. Without a view the request is dropped.
    if (widget())
        QCoreApplication::postEvent(widget(), new VirtualMouseEvent(value != 0));
}

} // namespace Receiver
