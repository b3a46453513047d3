#pragma once
// The keyboard hook's decision for one key event: whether it is handed to the
// hooked windows, and whether the local desktop may see it as well.
#include "input/keybd/KeybdHookRecord.h"

namespace Receiver {

struct KeybdHookVerdict
{
    bool emit = false;   // handed to the hooked windows
    bool passOn = false; // left to the local desktop
};

class KeybdHookProcedure
{
public:
    // focus: some widget of the application has the keyboard focus;
    // alreadyDown: the key was down before the hook took the keyboard.
    static KeybdHookVerdict run(const KeybdHookRecord& record, bool focus, bool alreadyDown);
};

} // namespace Receiver
