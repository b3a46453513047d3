/*
 * Connects the keyboard/mouse device to the DeviceSubSession machinery: the base gets the servant
 * call that creates the device, and the methods here work on what device() then returns.
 */
#include "session/KeybdMouseSession.h"

#include "app/PropertyAccessors.h"
#include "core/Log.h"
#include "session/IDeviceRedirection.h"
#include "session/ReceiverSessionIce.h"

namespace Receiver {

KeybdMouseSession::KeybdMouseSession(IReceiverSession* session)
    : QObject(nullptr), DeviceSubSession(session, "KeybdMouseSession", [](KvrCore::ReceiverSessionIce& servant) {
          return servant.createKeybdMouseDevice();
      })
{
}

KeybdMouseSession::~KeybdMouseSession()
{
    // Runs while the base classes are still whole.
    removeDevice();
}

KvrCore::SessionIntfPtr KeybdMouseSession::getKeybdMouseSession()
{
    QX_LOG_DEBUG("KeybdMouseSession::getKeybdMouseSession");
    // Without a device the setting is not forwarded and the caller gets a null handle.
    if (device())
        IDeviceRedirection::instance()->setCtrlAltDeletePassThrough(
            device(), getBoolProperty("Hotkeys.IsCtrlAltDeletePassThroughEnabled"));
    return device();
}

void KeybdMouseSession::enable(bool on)
{
    enableDevice(on);
}

} // namespace Receiver

#include "moc_KeybdMouseSession.cpp"
