#pragma once
// The program's device redirection: the keyboard/mouse device session lets
// Ctrl+Alt+Delete through or not, as the setting asks, and the clipboard
// operations go to the process-wide clipboard manager, and the USB switch to
// the process's USB receiver. Smart cards are redirected when the smart-card
// service answers: the program then runs the smart-card filter on the
// service's first reader, and on the first reader listed then whenever that
// one goes or none was there; the smart-card device sessions open the
// filter's control device.
#include "session/IDeviceRedirection.h"

#include <memory>
#include <mutex>

namespace SmartcardFilter {
class PcscFilterHost;
}

namespace Receiver {

class ProgramDeviceRedirection : public IDeviceRedirection
{
public:
    // Nothing for a device that is no keyboard/mouse device session.
    void setCtrlAltDeletePassThrough(const KvrCore::SessionIntfPtr& device, bool on) override;
    // A device session of another kind gives an ERROR line and adds nothing.
    void addRemoteClipboard(const KvrCore::SessionIntfPtr& device, int localType) override;
    void enableClipboardEvents(bool on) override;
    void broadcastClipboardFilter(const std::string& filter, const std::string& source) override;
    // The USB device session with that id becomes the current one (when it
    // is registered) and redirection is switched on or off.
    void enableUsbSession(bool on, const std::string& sessionId) override;

    ProgramDeviceRedirection();
    ~ProgramDeviceRedirection() override;
    // The smart-card service answers (no ERROR line when it does not).
    bool isSmartcardSupported() override;
    // Starts or stops a smart-card device session; another kind of device
    // session gives an ERROR line.
    void startSmartcard(const KvrCore::SessionIntfPtr& device) override;
    void stopSmartcard(const KvrCore::SessionIntfPtr& device) override;
    // The smart-card filter, started only when the service answers; stopped
    // when the program's devices go.
    void startSmartcardFilter();
    void stopSmartcardFilter();

private:
    std::mutex m_smartcardMutex;
    std::unique_ptr<SmartcardFilter::PcscFilterHost> m_smartcardFilter;
};

} // namespace Receiver
