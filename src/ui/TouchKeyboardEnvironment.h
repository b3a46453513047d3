#pragma once
// What the touch-aware entry widgets ask: whether the touch interface is on
// (the registry's TouchPreference; no touch when none is registered) and which
// on-screen keyboard to start and close (the program's launcher). Tests install
// their own preference and a recording keyboard. GUI thread only.
#include "ui/IVirtualKeyboard.h"

#include <memory>

namespace Receiver {

class TouchPreference;

class TouchKeyboardEnvironment
{
public:
    // True when the touch interface is on.
    static bool isTouchEnabled();
    // The keyboard the widgets start and close.
    static IVirtualKeyboard& keyboard();

    // Replaces the preference and the keyboard; a null argument restores the
    // default of that one.
    static void install(std::shared_ptr<TouchPreference> preference,
                        std::shared_ptr<IVirtualKeyboard> keyboard);
    static void reset();

private:
    static std::shared_ptr<TouchPreference>& installedPreference();
    static std::shared_ptr<IVirtualKeyboard>& installedKeyboard();
};

} // namespace Receiver
