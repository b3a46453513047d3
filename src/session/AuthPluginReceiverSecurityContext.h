#pragma once
// Authenticates a user name and password through an authenticator plug-in
// of the Sender, chosen by name.
#include "session/ReceiverSecurityContext.h"

namespace SecurityNS {

class AuthPluginReceiverSecurityContext : public ReceiverSecurityContext
{
public:
    AuthPluginReceiverSecurityContext(const std::string& hostname, const ISenderSecurityIntfPrx& proxy, const std::string& pluginName);
    ~AuthPluginReceiverSecurityContext() override;

    void openContext() override;
    void authenticateFirst() override;
    void authenticateSecond() override;
    void authenticateUserNamePassword(const std::string& user, const std::string& password);

private:
    const std::string m_pluginName;
};

} // namespace SecurityNS
