/*
 * Maps gesture ids to display names and uses the name to find the action a gesture is mapped to. A
 * triggered gesture passes from the name table to the mapping facade and then to the notification
 * director, and a miss at any step ends it silently or with a log line. Toggleable actions keep
 * their state in the list of sticky ids, which triggering and dismissing both change.
 */
#include "input/GestureNotificationController.h"

#include "core/Log.h"
#include "gestures/IGestureToActionMappingFacade.h"
#include "input/IGestureNotificationDirector.h"

#include <algorithm>
#include <exception>
#include <memory>

namespace Receiver {

namespace {

const char* const kDirector = "UIDirector";

// The kind words of the gesture names, by the first gesture id of the kind
// and the id step from one finger count to the next.
struct NameRow
{
    int firstId;
    int step;
    const char* kind;
};

// The first four kinds take four consecutive ids each, 0 to 15. The swipes interleave: ids 16 to
// 20 are the five one-finger kinds, 21 to 25 the two-finger kinds, and so on up to 35.
const NameRow kNameRows[] = {
    {0, 1, "Tap"},         {4, 1, "Pan"},        {8, 1, "Press"},       {12, 1, "Drag"},
    {16, 5, "SwipeLeft"},  {17, 5, "SwipeRight"}, {18, 5, "SwipeUp"},    {19, 5, "SwipeDown"},
    {20, 5, "SwipeAny"},
};

std::shared_ptr<IGestureNotificationDirector> director()
{
    return Zindra::ZindraRegistry::instance()->get<IGestureNotificationDirector>(kDirector);
}

} // namespace

GestureNotificationController::GestureNotificationController()
{
    for (const NameRow& row : kNameRows) {
        // For SwipeLeft with three fingers the id is 16 + 2 * 5 = 26, stored as "3-Finger
        // SwipeLeft".
        for (int fingers = 1; fingers <= 4; ++fingers)
            m_gestureNames[row.firstId + (fingers - 1) * row.step] =
                std::to_string(fingers) + "-Finger " + row.kind;
    }
    // The stored spelling of the one-finger horizontal swipe.
    m_gestureNames[20] = "1-Finger SwypeAny";
}

std::string GestureNotificationController::gestureName(int gestureId) const
{
    const auto it = m_gestureNames.find(gestureId);
    return it == m_gestureNames.end() ? std::string() : it->second;
}

void GestureNotificationController::gestureTriggered(int gestureId)
{
    const std::string name = gestureName(gestureId);
    if (name.empty())
        return;
    try {
        Zindra::ZindraRegistry* registry = Zindra::ZindraRegistry::instance();
        if (!registry->contains(IGestureToActionMappingFacade::registryName)) {
            // Reported once: every gesture would say it again.
            if (!m_missingFacadeReported)
                QX_LOG_ERROR("GestureNotificationController::gestureTriggered: no gesture mapping; no notification");
            else
                QX_LOG_DEBUG("GestureNotificationController::gestureTriggered: no gesture mapping");
            m_missingFacadeReported = true;
            return;
        }
        const auto facade =
            registry->get<IGestureToActionMappingFacade>(IGestureToActionMappingFacade::registryName);
        if (!facade)
            return;
        const Gesture gesture = facade->getGesture(name);
        if (gesture.name.empty())
            return;
        const Action action = facade->getMappedAction(gesture.name);
        if (action == IGestureToActionMappingFacade::emptyAction())
            return;
        // The director is fetched before the sticky list is touched, so without one the list keeps
        // its state.
        const auto target = director();
        if (!target)
            return;
        if (!action.isToggleable) {
            target->showGestureNotification(gestureId);
            return;
        }
        // Presence in the list is the toggle state: the first trigger adds the id and shows the
        // notice, the next removes it and hides the notice.
        const auto on = std::find(m_stickyIds.begin(), m_stickyIds.end(), gestureId);
        if (on != m_stickyIds.end()) {
            m_stickyIds.erase(on);
            target->hideStickyGestureNotification(gestureId);
        } else {
            m_stickyIds.push_back(gestureId);
            target->showStickyGestureNotification(gestureId);
        }
    } catch (const std::exception& e) {
        QX_LOG_ERROR("GestureNotificationController::gestureTriggered: " << e.what());
    }
}

void GestureNotificationController::dismissGestureNotifications()
{
    try {
        const auto target = director();
        while (!m_stickyIds.empty()) {
            // The id is copied out because the erase destroys the front element. Erasing on every
            // pass also guarantees that the loop ends when there is no director.
            const int gestureId = m_stickyIds.front();
            m_stickyIds.erase(m_stickyIds.begin());
            if (target)
                target->hideStickyGestureNotification(gestureId);
        }
    } catch (const std::exception& e) {
        // The ids left over are forgotten without a hide call, so the next trigger of such a
        // gesture counts as switching on.
        m_stickyIds.clear();
        QX_LOG_ERROR("GestureNotificationController::dismissGestureNotifications: " << e.what());
    }
}

} // namespace Receiver
