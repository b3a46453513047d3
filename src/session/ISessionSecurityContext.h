#pragma once
// What the session needs of its security context towards the Sender.
namespace Receiver {

class ISessionSecurityContext
{
public:
    // Deleting the context closes it on the Sender unless the Sender was
    // marked unreachable.
    virtual ~ISessionSecurityContext() = default;
    virtual void clearStoredCredentials() = 0;
    // False: the Sender is gone; closing must not call it.
    virtual void setSenderReachable(bool reachable) = 0;
    // Closes the connection of the context's proxy to the Sender at once, so a
    // call blocked on it fails (cancelling a connect).
    virtual void closeSenderConnection() = 0;
};

} // namespace Receiver
