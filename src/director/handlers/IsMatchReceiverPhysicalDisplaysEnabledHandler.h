#pragma once
// The handler of the setting "IsMatchReceiverPhysicalDisplaysEnabled".
#include "director/UIDirectorHandlerBool.h"

namespace Receiver {

class IsMatchReceiverPhysicalDisplaysEnabledHandler : public UIDirectorHandlerBool
{
public:
    static constexpr const char* kKey = "IsMatchReceiverPhysicalDisplaysEnabled";

    explicit IsMatchReceiverPhysicalDisplaysEnabledHandler(UIDirector* owner);
};

} // namespace Receiver
