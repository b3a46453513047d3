#include "program/ProgramDeviceRedirection.h"

#include "input/WinKeybdMouseReceiverSessionIce.h"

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

} // namespace Receiver
