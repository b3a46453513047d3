/*
 * Lays the user's mappings over a fixed table of direct-touch recognizers and responses.
 * createResponses fills the table and then lets the mappings overwrite it, while
 * registerMappingRecognizers adds the fixed recognizers once and those of mappings still pending.
 * loadGestures swaps the mappings: with an active controller it rebuilds and grabs at once,
 * otherwise m_mappingsPending leaves the registration for later.
 */
#include "input/GestureInputMappingMode.h"

#include "core/Log.h"
#include "input/IGestureMappingController.h"
#include "input/IGestureMappingProvider.h"
#include "input/IGestureResponseFactory.h"
#include "input/InputSystemFacade.h"

#include <algorithm>
#include <utility>

namespace Receiver {

namespace {

// The direct-touch recognizers in registration order: gesture id and the
// recognizer's id in the gesture factory. A one-finger tap is recognised
// coarsely here.
const std::pair<int, int> kDirectTouchRecognizers[] = {{0, 37},  {1, 1}, {3, 3}, {12, 12}, {13, 13},
                                                       {15, 15}, {5, 5}, {6, 6}, {36, 36}};

// Wheel units per pixel of a three-finger pan.
constexpr short kMappingModeWheelStep = 4;

} // namespace

GestureInputMappingMode::GestureInputMappingMode(std::shared_ptr<InputSystemFacade> facade, QWidget* widget,
                                                 const GestureMappingParts& parts)
    : GestureMappingState(std::move(facade), widget, parts)
{
}

GestureInputMappingMode::~GestureInputMappingMode()
{
    // The fixed ids are registered as one group under this flag; the ids added for mappings are
    // tracked apart and go below.
    if (controller().recognizersRegistered()) {
        for (const auto& recognizer : kDirectTouchRecognizers)
            controller().unregisterRecognizer(recognizer.first);
    }
    unregisterUserMappings();
}

void GestureInputMappingMode::updateVirtualMouseState(bool on)
{
    QX_LOG_DEBUG("GestureInputMappingMode::updateVirtualMouseState");
    // Only a change to on needs work here; GestureInputVirtualMouse handles the change to off.
    if (on)
        facade()->enableVirtualMouse();
}

void GestureInputMappingMode::changeVirtualMouseState()
{
    QX_LOG_DEBUG("GestureInputMappingMode::changeVirtualMouseState");
    // Posts 1 to ask for the virtual mouse, where GestureInputVirtualMouse posts 0 to leave it.
    postVirtualMouseEvent(1);
}

void GestureInputMappingMode::loadGestures(const std::shared_ptr<IGestureMappingProvider>& provider)
{
    QX_LOG_DEBUG("GestureInputMappingMode::loadGestures");
    // The old recognizers go before the list is replaced. Sticky keys are reset because the old
    // mappings' responses, which could toggle them, are being dropped.
    if (!m_userMappings.empty()) {
        unregisterUserMappings();
        if (facade())
            facade()->resetStickyKeys();
    }
    // A null provider means no mappings, which leaves plain direct touch.
    m_userMappings = provider ? provider->getUserMappings() : std::vector<UserMapping>();
    // Stays set while the controller is inactive, so that registerMappingRecognizers picks the new
    // mappings up.
    m_mappingsPending = true;
    if (controller().active()) {
        // The whole table again: the direct-touch responses that the old
        // mappings replaced come back unless a new mapping replaces them.
        createResponses();
        // Registration comes before activation, because activateUserMappings looks up the gesture
        // types that registering creates.
        registerUserMappings();
        activateUserMappings();
    }
}

// The mappings go in last so that they win: one for id 0 replaces the left click stored here for
// the finished state.
void GestureInputMappingMode::createResponses()
{
    IGestureResponseFactory& r = responses();
    setResponse(0, Qt::GestureFinished, r.createLeftClickResponse());
    setResponse(1, Qt::GestureFinished, r.createRightClickResponse());
    setResponse(3, Qt::GestureFinished, r.createToggleVirtualMouseResponse());
    // The drags 12, 13 and 15 split a mouse drag over the gesture's states: press at the start,
    // move on updates, release at the finish.
    setResponse(12, Qt::GestureStarted, r.createMoveLeftButtonDownResponse());
    setResponse(12, Qt::GestureUpdated, r.createMouseMoveResponse());
    setResponse(12, Qt::GestureFinished, r.createLeftButtonUpResponse());
    setResponse(13, Qt::GestureStarted, r.createMoveRightButtonDownResponse());
    setResponse(13, Qt::GestureUpdated, r.createMouseMoveResponse());
    setResponse(13, Qt::GestureFinished, r.createRightButtonUpResponse());
    setResponse(15, Qt::GestureStarted, r.createMoveMiddleButtonDownResponse());
    setResponse(15, Qt::GestureUpdated, r.createMouseMoveResponse());
    setResponse(15, Qt::GestureFinished, r.createMiddleButtonUpResponse());
    // Panning and the wheel act on updates alone; their start and finish have no entry in this
    // table.
    setResponse(5, Qt::GestureUpdated, r.createPanResponse());
    setResponse(6, Qt::GestureUpdated, r.createGestureRelativeWheelEventResponse(kMappingModeWheelStep));
    setResponse(36, Qt::GestureStarted, r.createZoomBeginResponse());
    setResponse(36, Qt::GestureUpdated, r.createZoomResponse());
    setResponse(36, Qt::GestureFinished, r.createZoomFinishedResponse());
    initUserMappingData();
}

void GestureInputMappingMode::initUserMappingData()
{
    QX_LOG_DEBUG("GestureInputMappingMode::initUserMappingData");
    // If two mappings share an id, the later one in the list overwrites the earlier.
    for (const UserMapping& mapping : m_userMappings)
        setResponse(mapping.gestureId, Qt::GestureFinished, mapping.response);
}

void GestureInputMappingMode::registerMappingRecognizers()
{
    QX_LOG_DEBUG("GestureInputMappingMode::registerMappingRecognizers");
    if (!controller().recognizersRegistered()) {
        for (const auto& recognizer : kDirectTouchRecognizers)
            registerRecognizer(recognizer.first, recognizer.second);
        // Must be set before registerUserMappings runs, since hasRecognizer counts the
        // direct-touch ids only when this flag is on.
        controller().setRecognizersRegistered(true);
    }
    if (m_mappingsPending)
        registerUserMappings();
}

void GestureInputMappingMode::registerUserMappings()
{
    QX_LOG_DEBUG("GestureInputMappingMode::registerUserMappings");
    for (const UserMapping& mapping : m_userMappings) {
        QX_LOG_DEBUG("  mapping " << mapping.gestureId);
        // A gesture that already has a recognizer gets no second one: both
        // would report it, and its response would run twice.
        if (hasRecognizer(mapping.gestureId))
            continue;
        // The id serves both as gesture id and as the factory's recognizer id. A mapping for 28
        // gets its own recognizer here, while one for 0 was skipped above and relies on the
        // direct-touch tap.
        registerRecognizer(mapping.gestureId, mapping.gestureId);
        m_userRecognizerIds.push_back(mapping.gestureId);
    }
    m_mappingsPending = false;
}

void GestureInputMappingMode::unregisterUserMappings()
{
    // Only the recognizers registered for the mappings: the direct-touch
    // ones stay with their responses.
    for (int gestureId : m_userRecognizerIds)
        controller().unregisterRecognizer(gestureId);
    m_userRecognizerIds.clear();
}

void GestureInputMappingMode::activateUserMappings()
{
    // Translates each id into the type Qt assigned. An id whose recognizer could not be registered
    // yields noGestureType, which activateRecognizer passes over.
    for (int gestureId : m_userRecognizerIds)
        controller().activateRecognizer(controller().findGestureType(gestureId));
}

bool GestureInputMappingMode::hasRecognizer(int gestureId) const
{
    // Looks in both groups, so a repeated id in the user's list is also caught once its first
    // mapping is registered.
    const bool directTouch =
        controller().recognizersRegistered() &&
        std::any_of(
            std::begin(kDirectTouchRecognizers), std::end(kDirectTouchRecognizers),
            [gestureId](const std::pair<int, int>& recognizer) { return recognizer.first == gestureId; });
    return directTouch || std::find(m_userRecognizerIds.begin(), m_userRecognizerIds.end(), gestureId) !=
                              m_userRecognizerIds.end();
}

} // namespace Receiver
