#pragma once
// Waits until a condition holds, testing it again and again (yielding in
// between), at most for the time given: a hang guard, not a timing.
#include <chrono>
#include <thread>

namespace QxTest {

template <class Condition> bool waitUntil(Condition condition, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace QxTest
