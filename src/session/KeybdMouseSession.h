#pragma once
// The keyboard/mouse sub-session of a connected session.
#include "session/DeviceSubSession.h"

#include <QObject>

namespace Receiver {

class KeybdMouseSession : public QObject, public DeviceSubSession
{
    Q_OBJECT
public:
    explicit KeybdMouseSession(IReceiverSession* session);
    ~KeybdMouseSession() override;

    // The device session, with the Ctrl+Alt+Delete pass-through taken from
    // the setting "Hotkeys.IsCtrlAltDeletePassThroughEnabled" at each call.
    KvrCore::SessionIntfPtr getKeybdMouseSession();

public Q_SLOTS:
    void enable(bool on);
};

} // namespace Receiver
