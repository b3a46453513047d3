#pragma once
// The program's automation servers: the component server's registration
// switches and its making, and the making of the Ice server.
#include "app/IAutomationServerFactory.h"

namespace Receiver {

class AutomationServerFactory : public IAutomationServerFactory
{
public:
    AutomationServerFactory();
    ~AutomationServerFactory() override;

    bool registerComServer() override;
    bool unregisterComServer() override;
    bool enterRegisteredComServerFolder() override;
    AutomationControls* createComServer() override;

    AutomationControls* createIceServer() override;
};

} // namespace Receiver
