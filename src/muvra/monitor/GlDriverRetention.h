#pragma once

namespace kvGraphics {

// Under the address sanitizer the OpenGL driver stays loaded until the
// process ends: its allocations then stay reachable through its own data,
// where an unloaded driver would leave them to the leak check at exit.
// Elsewhere this does nothing.
struct GlDriverRetention
{
    static void keepLoadedForLeakCheck();
};

} // namespace kvGraphics
