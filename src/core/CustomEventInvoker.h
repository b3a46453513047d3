#pragma once
// Hands events to the GUI thread: runs them at once when the caller is the GUI
// thread, posts them there from any other thread.
class QObject;
class QEvent;

namespace Utilities {

// Records the calling thread as the GUI thread. The program entry calls it as
// its first step, on the thread that later runs the Qt event loop.
void initMainThreadId();
// Whether the calling thread is the recorded GUI thread (the Qt application's
// thread when none was recorded).
bool isMainThread();

class CustomEventInvoker {
public:
    // Takes ownership of the event. Moves the receiver to the GUI thread when it
    // lives on the calling thread; on the GUI thread delivers the event at once
    // and deletes it, elsewhere posts it (Qt deletes it after handling).
    static void invoke(QObject* receiver, QEvent* event);
};

} // namespace Utilities
