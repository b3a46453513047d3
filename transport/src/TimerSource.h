// The timer source: one thread that sleeps on a semaphore until a single
// programmed deadline of the monotonic clock and then calls its sink. Its
// clock and waits come from a sample OSIF table (injectable for tests).
#pragma once

#include <cstdint>

struct keloSampleOsifApi_t;

// Called on the source thread with (start time, deadline, now), all in ns.
typedef void (*keloTimerSink_t)(uint64_t start, uint64_t deadline, uint64_t now);

// Timer source provider (API id 4, "timer_source_api_provider").
struct keloTimerSourceApi_t
{
    uint64_t (*now)();
    // A function starts the thread (or replaces the sink); null stops it.
    int (*setSink)(keloTimerSink_t sink);
    void (*disarm)();
    // deadline = start + interval
    void (*arm)(uint64_t start, uint64_t interval);
    void (*wake)();
};

extern const keloTimerSourceApi_t kelo_timerSourceApiTable;

// Prepares the source with the OSIF whose clock, semaphore and thread it
// uses (the library's sample OSIF table when null). The thread starts with
// the first sink.
void kelo_timerSourceInitialize(const keloSampleOsifApi_t* osif);
// Stops the thread if it runs.
void kelo_timerSourceUninitialize();

// Initialises the source and registers it.
int kelo_timerSourceProviderStart(const keloSampleOsifApi_t* osif);
