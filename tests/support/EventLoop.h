#pragma once
// Helpers for tests that wait for the GUI thread's event loop.
#include <functional>

namespace QxTest {

// Runs the event loop of the calling (GUI) thread until the condition holds or
// the time limit (milliseconds) passes; returns the condition's last value.
bool processEventsUntil(const std::function<bool()>& condition, int timeoutMs = 5000);

} // namespace QxTest
