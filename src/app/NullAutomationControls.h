#pragma once
// No automation: the receiver is enabled from the start and serves nobody.
#include "app/AutomationControls.h"

namespace Receiver {

class NullAutomationControls : public AutomationControls
{
public:
    NullAutomationControls();
    ~NullAutomationControls() override;

    void enable() override;
    // Returns at once.
    void waitForEnable() override;
    void start(IReceiverApplication* application) override;
    void disable() override;
    // "".
    std::string getProxyString() override;
};

} // namespace Receiver
