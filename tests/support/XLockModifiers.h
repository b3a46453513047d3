#pragma once
// The X server's Caps and Num Lock and its locked layout group, which it keeps from earlier runs and
// other programs on the shared display, for tests that type keys.
#include <string>

namespace QxTest {

// Switches Caps Lock and Num Lock off on the display of DISPLAY; "" when
// both are off, else why not.
std::string switchLocksOff();

// Locks the keyboard's layout group (0 the first layout) on the display of
// DISPLAY; "" when it is locked, else why not.
std::string lockLayoutGroup(int group);

} // namespace QxTest
