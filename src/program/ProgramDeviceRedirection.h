#pragma once
// The program's device redirection: the keyboard/mouse device session lets
// Ctrl+Alt+Delete through or not, as the setting asks, and the clipboard
// operations go to the process-wide clipboard manager, and the USB switch to
// the process's USB receiver. Smart cards are not redirected yet: their
// operations stay those of the null redirection (nothing done, smart cards
// not supported).
#include "session/NullDeviceRedirection.h"

namespace Receiver {

class ProgramDeviceRedirection : public NullDeviceRedirection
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
};

} // namespace Receiver
