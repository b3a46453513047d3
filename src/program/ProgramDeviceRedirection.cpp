#include "program/ProgramDeviceRedirection.h"

#include "clipboard/ClipboardDeviceSessionIntf.h"
#include "clipboard/ClipboardManager.h"
#include "core/Log.h"
#include "input/WinKeybdMouseReceiverSessionIce.h"
#include "usb/WinPhysicalUsbReceiver.h"

namespace Receiver {

void ProgramDeviceRedirection::setCtrlAltDeletePassThrough(const KvrCore::SessionIntfPtr& device, bool on)
{
    auto keybdMouse = KvrKeybdMouse::WinKeybdMouseReceiverSessionIcePtr::dynamicCast(device);
    if (!keybdMouse)
        return;
    if (on)
        keybdMouse->enableCtrlAltDeletePassThrough();
    else
        keybdMouse->disableCtrlAltDeletePassThrough();
}

void ProgramDeviceRedirection::addRemoteClipboard(const KvrCore::SessionIntfPtr& device, int localType)
{
    auto clipboard = KvrClipboard::ClipboardDeviceSessionIntfPtr::dynamicCast(device);
    if (!clipboard) {
        QX_LOG_ERROR("ProgramDeviceRedirection::addRemoteClipboard: "
                     << (device ? device->getSessionName() : std::string("no device session"))
                     << " is no clipboard device session");
        return;
    }
    KvrClipboard::ClipboardManager::instance()->addRemoteClipboard(clipboard, localType);
}

void ProgramDeviceRedirection::enableClipboardEvents(bool on)
{
    KvrClipboard::ClipboardManager::instance()->enableClipboardEvents(on);
}

void ProgramDeviceRedirection::broadcastClipboardFilter(const std::string& filter, const std::string& source)
{
    KvrClipboard::ClipboardManager::instance()->broadcastFilter(filter, source);
}

void ProgramDeviceRedirection::enableUsbSession(bool on, const std::string& sessionId)
{
    KvrUsb::WinPhysicalUsbReceiver::instance().enableConnection(on, sessionId);
}

} // namespace Receiver
