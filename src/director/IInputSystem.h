#pragma once
// One session's input pipeline as the UI director drives it.
namespace Receiver {

class IInputSystem
{
public:
    virtual ~IInputSystem() = default;
    virtual void handleConnectionOk() = 0;
    virtual void handleConnectionWarning() = 0;
    // The session ended: input state reset.
    virtual void handleDisconnected() = 0;
    // Installs a fresh gesture-mapping adapter built from the stored mapping.
    virtual void reloadGestureMapping() = 0;
    virtual void enterSetupMode() = 0;
    virtual void leaveSetupMode() = 0;
    // Key-up for every held key, then suspended.
    virtual void releaseHeldKeys() = 0;
    // Key-down again for every key still held.
    virtual void restoreHeldKeys() = 0;
    // False when nothing could be sent (no keyboard/mouse device session).
    virtual bool sendCtrlAltDel() = 0;
};

} // namespace Receiver
