// Profiling contexts and counters (API id 17, "profiling_api_provider").
#pragma once

#include <cstdint>

struct keloProfilingCounter_t;

// Contexts and counters are both linked through their own previous and next fields: a context
// heads its counters with firstCounter, and a counter points back at its context, so either can be
// unlinked without a search.
struct keloProfilingContext_t
{
    const char* name;
    keloProfilingCounter_t* firstCounter;
    keloProfilingContext_t* previous;
    keloProfilingContext_t* next;
};

enum {
    KELO_PROFILING_8BIT = 0,
    KELO_PROFILING_16BIT = 1,
    KELO_PROFILING_32BIT = 2,
    KELO_PROFILING_64BIT = 3,
    KELO_PROFILING_TIMED = 4,
};

struct keloProfilingCounter_t
{
    // Takes one of the KELO_PROFILING_ values and decides how the totals below are read: sample
    // sums, or time and code totals.
    uint32_t kind;
    uint64_t total;     // values; for timed counters the time total
    uint64_t codeTotal; // timed counters
    uint64_t count;
    const char* name;
    keloProfilingContext_t* context;
    void* lock; // optional "profiling_category_lock"
    keloProfilingCounter_t* previous;
    keloProfilingCounter_t* next;
};

struct keloProfilingApi_t
{
    keloProfilingContext_t* (*createContext)(const char* name);
    void (*destroyContext)(keloProfilingContext_t* context);
    keloProfilingCounter_t* (*createCounter)(keloProfilingContext_t* context, uint32_t kind, const char* name,
                                             uint8_t withLock);
    void (*destroyCounter)(keloProfilingCounter_t* counter);
    // The sample is untyped because its width follows the counter's kind, so value has to point at
    // an integer of that width.
    void (*addSample)(keloProfilingCounter_t* counter, const void* value);
    void (*addTimedSample)(keloProfilingCounter_t* counter, uint64_t code, uint64_t time);
    void (*printCounter)(const keloProfilingCounter_t* counter);
};

extern const keloProfilingApi_t kelo_profilingApiTable;

int kelo_profilingProviderStart();
