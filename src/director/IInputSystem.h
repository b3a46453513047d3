#pragma once
// One session's input pipeline as the UI director drives it.
#include <string>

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

    // The hot-key settings. GUI thread.
    virtual void enableKeyRepeat() = 0;
    virtual void disableKeyRepeat() = 0;
    // Whether the first key of a special key sequence also reaches the Sender.
    virtual void enableSendFirstKey() = 0;
    virtual void disableSendFirstKey() = 0;
    // Installs the special key sequence under the id, replacing one the id
    // already has (0 the setup-mode sequence, 1 and 2 the Ctrl-Alt-End ones).
    virtual void addSpecialKeySequence(const std::string& text, int id) = 0;
    virtual void removeSpecialKeySequence(int id) = 0;
};

} // namespace Receiver
