#pragma once
// Reads a window property as the X server holds it.
#include <QWindow>

namespace QxTest {

// The value of a 32-bit cardinal property of the window; -1 when it is absent.
// Sends this program's pending requests first.
long long xCardinalProperty(WId window, const char* name);

} // namespace QxTest
