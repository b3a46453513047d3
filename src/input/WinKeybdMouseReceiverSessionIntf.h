#pragma once
// What the input system asks of the keyboard/mouse device session: one entry
// for key and mouse messages, and the local lock states.
#include "platform/WinMessage.h"
#include "session/DeviceSessionIntf.h"

namespace KvrKeybdMouse {

class WinKeybdMouseReceiverSessionIntf : public virtual KvrCore::DeviceSessionIntf
{
public:
    // True when the message was taken (sent, swallowed or dropped on purpose).
    virtual bool handleMsg(const MSG& msg) = 0;
    virtual bool getCapsLockState() = 0;
    virtual bool getNumLockState() = 0;
    virtual bool getScrollLockState() = 0;
    virtual void setCapsLockState(bool on) = 0;
    virtual void setNumLockState(bool on) = 0;
    virtual void setScrollLockState(bool on) = 0;
};

typedef IceUtil::Handle<WinKeybdMouseReceiverSessionIntf> WinKeybdMouseReceiverSessionIntfPtr;

} // namespace KvrKeybdMouse
