#pragma once
// The handler of the setting "Network.ProxyEnabled".
#include "director/UIDirectorHandlerBool.h"

namespace Receiver {

class NetworkProxyEnabledHandler : public UIDirectorHandlerBool
{
public:
    static constexpr const char* kKey = "Network.ProxyEnabled";

    explicit NetworkProxyEnabledHandler(UIDirector* owner);

    void updateUi(bool value) override;
    void updateProperty(bool value) override;
};

} // namespace Receiver
