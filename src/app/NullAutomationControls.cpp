/*
 * Fills the automation interface with calls that do nothing, so callers need no special case:
 * waitForStart never blocks, and only signalStarted changes any state.
 */
#include "app/NullAutomationControls.h"

namespace Receiver {

NullAutomationControls::NullAutomationControls() = default;

NullAutomationControls::~NullAutomationControls() = default;

void NullAutomationControls::signalStarted()
{
    setStarted(true);
}

void NullAutomationControls::waitForStart() {}

void NullAutomationControls::enableReceiverApp(IReceiverApplication* /*application*/) {}

void NullAutomationControls::disableReceiverApp() {}

std::string NullAutomationControls::getProxyString()
{
    return std::string();
}

} // namespace Receiver
