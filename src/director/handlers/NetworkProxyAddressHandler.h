#pragma once
// The handler of the setting "Network.ProxyAddress".
#include "director/UIDirectorHandlerString.h"

namespace Receiver {

class NetworkProxyAddressHandler : public UIDirectorHandlerString
{
public:
    static constexpr const char* kKey = "Network.ProxyAddress";

    explicit NetworkProxyAddressHandler(UIDirector* owner);
};

} // namespace Receiver
