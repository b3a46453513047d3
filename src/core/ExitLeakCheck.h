#pragma once

namespace Utilities {

// In a build with the leak checker, checks for leaks now instead of after the
// static destructors. Qt ends some threads of its own only then (the D-Bus
// connection thread that the accessibility bridge starts, for one), and such
// a thread can still be finishing while Qt drops the key that would release
// its per-thread data, which then looks leaked. Called at the end of main,
// once every object of the program is gone; after it, nothing is checked
// again. Does nothing in other builds.
class ExitLeakCheck
{
public:
    static void runNow();
};

} // namespace Utilities
