#pragma once
// The handler of the setting "Network.Timeout.IsGuiEnabled".
#include "director/UIDirectorHandlerBool.h"

namespace Receiver {

class NetworkDisconnectWarningGuiHandler : public UIDirectorHandlerBool
{
public:
    static constexpr const char* kKey = "Network.Timeout.IsGuiEnabled";

    explicit NetworkDisconnectWarningGuiHandler(UIDirector* owner);
};

} // namespace Receiver
