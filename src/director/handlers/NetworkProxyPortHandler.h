#pragma once
// The handler of the setting "Network.ProxyPort".
#include "director/UIDirectorHandlerString.h"

namespace Receiver {

class NetworkProxyPortHandler : public UIDirectorHandlerString
{
public:
    static constexpr const char* kKey = "Network.ProxyPort";

    explicit NetworkProxyPortHandler(UIDirector* owner);

    void updateUi(QString value) override;
    void updateProperty(QString value) override;
};

} // namespace Receiver
