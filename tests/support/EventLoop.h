#pragma once
// Helpers for tests that wait for the GUI thread's event loop.
#include <functional>

namespace QxTest {

// Runs the event loop of the calling (GUI) thread until the condition holds or
// the time limit (milliseconds) passes; returns the condition's last value.
// The limit is a hang guard, not a timing: a wait that passes ends as soon as
// the condition holds, so the default is long enough for a busy machine under
// ThreadSanitizer. A caller that expects the condition never to hold gives
// the window it means explicitly.
bool processEventsUntil(const std::function<bool()>& condition, int timeoutMs = 60000);

} // namespace QxTest
