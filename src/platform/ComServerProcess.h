#pragma once
// The server-process count: how many objects and locks keep a component
// server's process serving. Objects of the server add one when made and
// take it back when destroyed; when the count falls to 0 the class objects
// of the process are suspended (CoCreateInstance no longer finds them) and
// the server is expected to end. Safe from any thread.
#include "platform/ComResult.h"

// The count after adding one.
ULONG CoAddRefServerProcess();
// The count after taking one back (never below 0); at 0 every class object
// of the process is suspended.
ULONG CoReleaseServerProcess();

namespace Platform {

class ComServerProcess
{
public:
    // The count now. For tests.
    static ULONG count();
};

} // namespace Platform
