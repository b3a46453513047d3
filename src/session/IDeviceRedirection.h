#pragma once
// What the device sub-session holders need of the device subsystems: the
// clipboard manager, the USB receiver, the keyboard/mouse and smart-card
// device sessions, and the smart-card presence check. The device subsystems
// install theirs; until then the null one stands in.
#include "session/SessionIntf.h"

#include <memory>
#include <string>

namespace Receiver {

class IDeviceRedirection
{
public:
    virtual ~IDeviceRedirection() = default;
    // Clipboard manager: a remote clipboard end for the device session, with
    // the local end of the given type made first when missing.
    virtual void addRemoteClipboard(const KvrCore::SessionIntfPtr& device, int localType) = 0;
    virtual void enableClipboardEvents(bool on) = 0;
    virtual void broadcastClipboardFilter(const std::string& filter, const std::string& source) = 0;
    // USB receiver: makes the connection of the device session with that
    // session id current and switches it on or off towards the USB driver.
    virtual void enableUsbSession(bool on, const std::string& sessionId) = 0;
    // Keyboard/mouse device session: let Ctrl+Alt+Delete through or not.
    virtual void setCtrlAltDeletePassThrough(const KvrCore::SessionIntfPtr& device, bool on) = 0;
    virtual void startSmartcard(const KvrCore::SessionIntfPtr& device) = 0;
    virtual void stopSmartcard(const KvrCore::SessionIntfPtr& device) = 0;
    // Whether smart cards can be redirected on this computer.
    virtual bool isSmartcardSupported() = 0;

    // The process-wide one (the null one until another is installed).
    static std::shared_ptr<IDeviceRedirection> instance();
    static void setInstance(const std::shared_ptr<IDeviceRedirection>& redirection);
};

} // namespace Receiver
