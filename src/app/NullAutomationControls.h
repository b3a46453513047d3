#pragma once
// No automation: the receiver is enabled from the start and serves nobody.
#include "app/AutomationControls.h"

namespace Receiver {

class NullAutomationControls : public AutomationControls
{
public:
    NullAutomationControls();
    ~NullAutomationControls() override;

    // Sets the started flag.
    void signalStarted() override;
    // Returns at once.
    void waitForStart() override;
    void enableReceiverApp(IReceiverApplication* application) override;
    void disableReceiverApp() override;
    // "".
    std::string getProxyString() override;
};

} // namespace Receiver
