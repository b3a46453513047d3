#pragma once
// The life of a receiver that serves automation objects: each object of the
// server holds the server-process count while it exists, and the last one
// gone stops the receiver.
#include "platform/ComResult.h"

namespace Receiver {

// Takes back one from the server-process count (CoReleaseServerProcess); at
// 0 stops the receiver (stopApplication). The count after the change.
ULONG releaseServerProcess();
// Begins the receiver's orderly stop through the application given to the
// class factory, once for that application, and frees a start-up that still
// waits for Start (nothing else would: the stop needs the GUI thread). Does
// nothing without an application.
void stopApplication();

} // namespace Receiver
