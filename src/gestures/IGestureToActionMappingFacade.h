#pragma once
// What the input system reads of the user's gesture-to-action mapping. The
// object registry holds the mapping under "GestureToActionMappingFacade".
// Lookups never fail: a gesture that is not there is the empty record, and
// a gesture without a usable mapping answers the action named "Empty".
#include "gestures/Action.h"
#include "gestures/Gesture.h"

#include <string>
#include <vector>

namespace Receiver {

class IGestureToActionMappingFacade
{
public:
    // The registry name of the mapping.
    static constexpr const char* registryName = "GestureToActionMappingFacade";

    // What getMappedAction answers when nothing usable is mapped.
    static Action emptyAction()
    {
        Action empty;
        empty.name = "Empty";
        return empty;
    }

    virtual ~IGestureToActionMappingFacade() = default;

    // Every gesture, in the order of the configuration.
    virtual std::vector<Gesture> listGestures() const = 0;
    // The first gesture of that name, else one with empty name and type and
    // no fingers.
    virtual Gesture getGesture(const std::string& name) const = 0;
    // The action the named gesture is mapped to, else emptyAction().
    virtual Action getMappedAction(const std::string& gestureName) const = 0;
};

} // namespace Receiver
