#pragma once
// What the command line needs of the automation servers: the COM server's
// registration switches and the making of the COM or the Ice server. The
// option parser calls it; the server it makes becomes
// AutomationControls::instance().
#include <string>

namespace Receiver {

class AutomationControls;

class IAutomationServerFactory
{
public:
    virtual ~IAutomationServerFactory() = default;

    // Writes or deletes the COM server's registration for this program;
    // false when a registry or type-library step failed.
    virtual bool registerComServer() = 0;
    virtual bool unregisterComServer() = 0;
    // Makes the folder of the registered COM server the current folder;
    // false when that is not possible.
    virtual bool enterRegisteredComServerFolder() = 0;
    // A new COM automation server (the caller owns it); throws on failure.
    virtual AutomationControls* createComServer() = 0;
    // Installs the process-wide factory of the Ice automation application
    // object, then makes a new Ice automation server (the caller owns it);
    // throws on failure.
    virtual AutomationControls* createIceServer() = 0;
};

} // namespace Receiver
