#pragma once
// The handler of the setting "Hotkeys.SetupModeSequence".
#include "director/UIDirectorHandlerString.h"

namespace Receiver {

class HotkeysSetupModeSequenceHandler : public UIDirectorHandlerString
{
public:
    static constexpr const char* kKey = "Hotkeys.SetupModeSequence";

    explicit HotkeysSetupModeSequenceHandler(UIDirector* owner);
};

} // namespace Receiver
