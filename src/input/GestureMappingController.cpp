/*
 * Connects Qt's gesture recognition to the responses of one gesture state. Recognizers are
 * registered under gesture ids and grabbed on the view; an incoming event then goes through
 * gestureEvent, which picks the gestures of highest priority, turns their Qt types back into ids
 * and runs the response stored for id and state. Responses get a shared context that leads back to
 * this controller, through which they can record the cursor or ask the owner to switch the virtual
 * mouse.
 */
#include "input/GestureMappingController.h"

#include "core/Log.h"
#include "input/GestureMappingState.h"
#include "input/InputSystemFacade.h"

#include <QCoreApplication>
#include <QGesture>
#include <QGestureEvent>
#include <QGestureRecognizer>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <exception>
#include <utility>

namespace Receiver {

namespace {

// A gesture's "priority" property, -1 when it holds no value.
int priorityOf(const QGesture* gesture)
{
    // An unset property gives an invalid variant. A value that is set but can't be converted to a
    // number counts as 0, which still beats -1.
    const QVariant value = gesture->property("priority");
    return value.isValid() ? value.toInt() : -1;
}

// Holds the messages of one response together while it runs, so that they
// reach the Sender in one piece (a tap's move, press and release).
class ResponseSendBatch
{
public:
    explicit ResponseSendBatch(std::shared_ptr<InputSystemFacade> facade) : m_facade(std::move(facade))
    {
        if (m_facade)
            m_facade->beginSendBatch();
    }
    // Runs on a normal return and on an exception alike, so each begin gets its end.
    ~ResponseSendBatch()
    {
        if (m_facade)
            m_facade->endSendBatch();
    }
    // A copy would end the same batch twice.
    ResponseSendBatch(const ResponseSendBatch&) = delete;
    ResponseSendBatch& operator=(const ResponseSendBatch&) = delete;

private:
    // Holds its own reference, so the facade outlasts the batch whatever the response releases.
    std::shared_ptr<InputSystemFacade> m_facade;
};

} // namespace

GestureMappingController::GestureMappingController(std::shared_ptr<InputSystemFacade> facade, QWidget* widget,
                                                   GestureMappingState* owner)
    : m_inputSystemFacade(std::move(facade)), m_widget(widget), m_owner(owner)
{
    m_responseContext.inputSystem = m_inputSystemFacade;
    // The context holds a plain pointer to this object, so responses must not use it after the
    // controller is gone.
    m_responseContext.controller = this;
    m_responseContext.view = widget;
}

// Unregisters nothing by itself: the owning states do that in their destructors, while the
// controller still exists.
GestureMappingController::~GestureMappingController() = default;

void GestureMappingController::registerRecognizer(int gestureId, QGestureRecognizer* recognizer)
{
    if (!recognizer) {
        QX_LOG_DEBUG("GestureMappingController::registerRecognizer: no recognizer for " << gestureId);
        return;
    }
    if (findGestureType(gestureId) != noGestureType) {
        QX_LOG_DEBUG("GestureMappingController::registerRecognizer: " << gestureId << " already has one");
        // The caller has given the recognizer away, so a rejected one is deleted here. Keeping one
        // recognizer per id is also what makes findGestureType unambiguous.
        delete recognizer;
        return;
    }
    // Qt picks the type at run time, and events carry that type rather than the gesture id. If Qt
    // returned 260 for id 28, events of type 260 would be looked up as 28, and findGestureType(28)
    // would give 260.
    const int type = static_cast<int>(QGestureRecognizer::registerRecognizer(recognizer));
    m_recognizerIds[type] = gestureId;
    m_recognizers[type] = recognizer;
    QX_LOG_DEBUG("GestureMappingController::registerRecognizer: " << type << "->" << gestureId);
}

void GestureMappingController::unregisterRecognizer(int gestureId)
{
    const int type = findGestureType(gestureId);
    if (type != noGestureType) {
        // The view lets go first, because releaseRecognizer deletes the recognizer on the
        // understanding that no view still grabs its type.
        if (m_widget)
            m_widget->ungrabGesture(static_cast<Qt::GestureType>(type));
        releaseRecognizer(type);
        m_recognizerIds.erase(type);
    }
    // Done even when the id had no recognizer. This clears the id's responses for all states, so a
    // caller that still wants the id must set them again.
    m_responses.erase(gestureId);
    QX_LOG_DEBUG("GestureMappingController::unregisterRecognizer: " << gestureId);
}

void GestureMappingController::releaseRecognizer(int gestureType)
{
    const auto found = m_recognizers.find(gestureType);
    if (found == m_recognizers.end())
        return;
    // The map entry is dropped before either way out, so no pointer to a deleted recognizer stays
    // behind.
    QGestureRecognizer* recognizer = found->second;
    m_recognizers.erase(found);
    // Without the application Qt's gesture manager has gone and deleted
    // every recognizer registered with it.
    if (!QCoreApplication::instance())
        return;
    // Only this controller's view grabbed the type, and its ungrabbing (or
    // its end) took the type's gestures away: Qt now forgets the recognizer
    // without deleting it, so it is deleted here.
    QGestureRecognizer::unregisterRecognizer(static_cast<Qt::GestureType>(gestureType));
    delete recognizer;
}

void GestureMappingController::activateRecognizer(int gestureType)
{
    QX_LOG_DEBUG("GestureMappingController::activateRecognizer: " << gestureType);
    // Grabbing is what makes Qt deliver the gesture to the view; registering alone does not.
    if (m_widget && gestureType != noGestureType)
        m_widget->grabGesture(static_cast<Qt::GestureType>(gestureType), Qt::GestureFlags());
}

void GestureMappingController::deactivateRecognizer(int gestureType)
{
    QX_LOG_DEBUG("GestureMappingController::deactivateRecognizer: " << gestureType);
    if (m_widget && gestureType != noGestureType)
        m_widget->ungrabGesture(static_cast<Qt::GestureType>(gestureType));
}

void GestureMappingController::activateRecognizers()
{
    for (const auto& entry : m_recognizerIds)
        activateRecognizer(entry.first);
}

void GestureMappingController::deactivateRecognizers()
{
    // The recognizers stay registered with their ids and responses, so activateRecognizers can
    // grab them again without creating new ones.
    for (const auto& entry : m_recognizerIds)
        deactivateRecognizer(entry.first);
}

int GestureMappingController::findGestureType(int gestureId) const
{
    for (const auto& entry : m_recognizerIds)
        if (entry.second == gestureId)
            return entry.first;
    return noGestureType;
}

void GestureMappingController::setResponse(int gestureId, Qt::GestureState state,
                                           std::shared_ptr<IGestureResponse> response)
{
    // Creates the id's row when needed and replaces an earlier response for that state. A null
    // response has the same effect as no entry, since dispatchGesture tests the pointer.
    m_responses[gestureId][static_cast<int>(state)] = std::move(response);
}

std::shared_ptr<IGestureResponse> GestureMappingController::response(int gestureId,
                                                                     Qt::GestureState state) const
{
    // Uses find because indexing would add empty rows to the table, which a const method can't do.
    const auto id = m_responses.find(gestureId);
    if (id == m_responses.end())
        return nullptr;
    const auto entry = id->second.find(static_cast<int>(state));
    return entry == id->second.end() ? nullptr : entry->second;
}

bool GestureMappingController::gestureEvent(QGestureEvent* event, const Utilities::Pixel::Point& cursor)
{
    // Stored before any response runs, so that recordCursorPosition copies the point belonging to
    // this event.
    m_cursorPoint = cursor;
    if (!event)
        return false;
    bool handled = false;
    for (QGesture* gesture : selectGestures(event)) {
        // A response may have switched the active gesture state.
        if (!m_active)
            break;
        // Types this controller did not register are left as they are, neither accepted nor
        // ignored.
        const auto type = m_recognizerIds.find(static_cast<int>(gesture->gestureType()));
        if (type == m_recognizerIds.end())
            continue;
        const bool taken = dispatchGesture(gesture, type->second);
        // The answer is given per gesture, so one event can have some gestures accepted and others
        // ignored, while the return value tells whether at least one was taken.
        if (taken)
            event->accept(gesture);
        else
            event->ignore(gesture);
        handled = handled || taken;
    }
    return handled;
}

QList<QGesture*> GestureMappingController::selectGestures(QGestureEvent* event) const
{
    const QList<QGesture*> active = event->activeGestures();
    // With priorities 2, 5, 5 and one unset, highest becomes 5 and the two gestures with 5 are
    // returned in their original order. If none has a priority, highest stays -1 and the whole
    // list is used.
    int highest = -1;
    for (const QGesture* gesture : active)
        highest = std::max(highest, priorityOf(gesture));
    if (highest == -1)
        return active;
    QList<QGesture*> selected;
    for (QGesture* gesture : active)
        if (priorityOf(gesture) == highest)
            selected.append(gesture);
    return selected;
}

bool GestureMappingController::dispatchGesture(QGesture* gesture, int gestureId)
{
    // The shared pointer keeps the response alive while it runs, even if it causes its own table
    // entry to be replaced or erased.
    const std::shared_ptr<IGestureResponse> found = response(gestureId, gesture->state());
    if (!found)
        return false;
    const bool result = executeResponse(gesture, *found);
    // A Qt event handler must not throw: whatever fails here is logged.
    try {
        // Reported for each response that was found, also when it returned false or threw, but not
        // for states without a response.
        if (m_inputSystemFacade)
            m_inputSystemFacade->gestureTriggered(gestureId);
    } catch (const std::exception& e) {
        QX_LOG_ERROR("GestureMappingController::dispatchGesture: " << e.what());
    }
    return result;
}

bool GestureMappingController::executeResponse(QGesture* gesture, IGestureResponse& response)
{
    m_responseContext.view = m_widget;
    try {
        // Declared inside the try block, so the batch is closed before the catch logs, and on
        // success before dispatchGesture reports the trigger.
        const ResponseSendBatch batch(m_responseContext.inputSystem);
        return response.execute(gesture, &m_responseContext);
    } catch (const std::exception& e) {
        QX_LOG_ERROR("GestureMappingController::executeResponse: " << e.what());
        return false;
    }
}

void GestureMappingController::changeVirtualMouseState()
{
    // Passes a response's request on to the state that owns this controller, which knows the mode
    // to switch to; without an owner nothing happens.
    if (m_owner)
        m_owner->changeVirtualMouseState();
}

void GestureMappingController::recordCursorPosition()
{
    // Keeps a fixed point while m_cursorPoint moves on with each event: recorded at (100, 50), it
    // stays so when the next event brings (120, 50), until it is recorded again.
    m_responseContext.cursorPosition = m_cursorPoint;
}

} // namespace Receiver
