#pragma once
// The handler of the setting "Network.Timeout.Dialog".
#include "director/UIDirectorHandlerInt.h"

namespace Receiver {

class NetworkTimeoutDialogHandler : public UIDirectorHandlerInt
{
public:
    static constexpr const char* kKey = "Network.Timeout.Dialog";

    explicit NetworkTimeoutDialogHandler(UIDirector* owner);
};

} // namespace Receiver
