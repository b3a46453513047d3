#pragma once
// Decides, for a gesture whose response ran, whether the user sees its icon:
// a gesture mapped to a key sequence gets a passing notice, one mapped to a
// toggleable action switches its sticky notice on and off. Gestures without
// a name in the mapping (pinch, coarse tap) or without a mapped action get
// none. One for the process, kept in the object registry.
#include "core/ZindraObjectT.h"
#include "input/IGestureNotifications.h"

#include <map>
#include <string>
#include <vector>

namespace Receiver {

class GestureNotificationController : public IGestureNotifications,
                                      public Zindra::ZindraObjectT<GestureNotificationController>
{
public:
    ZINDRA_NAME("GestureNotificationController")

    GestureNotificationController();

    // Never throws: a missing mapping or director is logged and shows nothing.
    void gestureTriggered(int gestureId) override;
    // Switches the sticky notices off in the order they were switched on.
    void dismissGestureNotifications() override;

    // The gesture ids whose sticky notice is on, oldest first.
    const std::vector<int>& stickyIds() const { return m_stickyIds; }
    // The mapping's name of a gesture id, empty for ids without one.
    std::string gestureName(int gestureId) const;

private:
    std::vector<int> m_stickyIds;
    std::map<int, std::string> m_gestureNames;
    bool m_missingFacadeReported = false;
};

} // namespace Receiver
