#pragma once
// The program's device redirection: the keyboard/mouse device session lets
// Ctrl+Alt+Delete through or not, as the setting asks. Clipboard, USB and
// smart cards are not redirected yet: their operations stay those of the
// null redirection (nothing done, smart cards not supported).
#include "session/NullDeviceRedirection.h"

namespace Receiver {

class ProgramDeviceRedirection : public NullDeviceRedirection
{
public:
    // Nothing for a device that is no keyboard/mouse device session.
    void setCtrlAltDeletePassThrough(const KvrCore::SessionIntfPtr& device, bool on) override;
};

} // namespace Receiver
