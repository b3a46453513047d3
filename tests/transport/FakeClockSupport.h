#pragma once
// An injected library clock for the tests of time-driven features: the core
// OS interface with the captured log and a clock the test sets.
#include "InfraTestSupport.h"

#include <atomic>
#include <cstdint>

namespace KeloTest {

class FakeClock
{
public:
    static std::atomic<uint64_t>& micros()
    {
        static std::atomic<uint64_t> value{1000000};
        return value;
    }
    static void setMs(uint64_t ms) { micros() = ms * 1000; }
    static void advanceMs(uint64_t ms) { micros() += ms * 1000; }
    static uint64_t now() { return micros(); }
    static int64_t seconds() { return static_cast<int64_t>(micros() / 1000000); }
    // Captured log and the fake clock.
    static const keloCoreOsif_t* osif()
    {
        static const keloCoreOsif_t table = [] {
            keloCoreOsif_t t = *capturingOsif();
            t.clockMicroseconds = now;
            t.clockSeconds = seconds;
            return t;
        }();
        return &table;
    }
};

} // namespace KeloTest
