// The gesture tests feed touch through Qt's own input queue and look only at
// what the recognizers make of it: they need no display. On a shared X
// display a new window's position can still be settling when the first
// touch arrives, which loses the touch, so they run offscreen unless the
// caller chose a platform. Set before the test entry creates the application.
#include <cstdlib>

namespace {

const int g_gestureTestsRunOffscreen = setenv("QT_QPA_PLATFORM", "offscreen", 0);

} // namespace
