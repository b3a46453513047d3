#include "app/NullAutomationControls.h"

namespace Receiver {

NullAutomationControls::NullAutomationControls() = default;

NullAutomationControls::~NullAutomationControls() = default;

void NullAutomationControls::enable() {}

void NullAutomationControls::waitForEnable() {}

void NullAutomationControls::start(IReceiverApplication* /*application*/) {}

void NullAutomationControls::disable() {}

std::string NullAutomationControls::getProxyString()
{
    return std::string();
}

} // namespace Receiver
