#pragma once
// The special key sequence filter over key and mouse messages: only the
// side-specific modifiers, Space and End belong to sequences; in setup mode
// other keys are dropped and their releases reported as setup-mode keys.
#include "input/SpecialKeySequenceFilter.h"
#include "platform/WinMessage.h"

namespace Receiver {

class WinSpecialKeySequenceFilter : public SpecialKeySequenceFilter
{
    Q_OBJECT
public:
    int filterMsg(const MSG& msg);
};

} // namespace Receiver
