/*
 * Binds a property key to overrides that show and store a string; the control's enabled state is
 * not overridden.
 */
#pragma once
// The handler of the setting "Network.ProxyAddress".
#include "director/UIDirectorHandlerString.h"

namespace Receiver {

class NetworkProxyAddressHandler : public UIDirectorHandlerString
{
public:
    static constexpr const char* kKey = "Network.ProxyAddress";

    explicit NetworkProxyAddressHandler(UIDirector* owner);

    void updateUi(QString value) override;
    void updateProperty(QString value) override;
};

} // namespace Receiver
