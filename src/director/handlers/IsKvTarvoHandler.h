#pragma once
// The handler of the setting "Network.KvTarvo.Enabled".
#include "director/UIDirectorHandlerBool.h"

namespace Receiver {

class IsKvTarvoHandler : public UIDirectorHandlerBool
{
public:
    static constexpr const char* kKey = "Network.KvTarvo.Enabled";

    explicit IsKvTarvoHandler(UIDirector* owner);
};

} // namespace Receiver
