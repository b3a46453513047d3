// The core OS interface: the ten operations through which the core and the
// providers reach the log file, memory, random numbers, the clock and locks.
// The core keeps the table it was started with; the built-in table is the
// library's own (log file "keloSocketLog.txt", malloc, getrandom,
// CLOCK_MONOTONIC, reader-writer locks).
#pragma once

#include <cstddef>
#include <cstdint>

struct keloCoreOsif_t
{
    // Writes one log line (the text usually ends with a line feed).
    void (*writeLog)(const char* text);
    void* (*allocate)(size_t length);
    void (*free)(void* memory);
    // Cryptographically strong random 32-bit number.
    uint32_t (*random32)();
    // Clock in seconds and in microseconds (monotonic: callers only use
    // differences).
    int64_t (*clockSeconds)();
    uint64_t (*clockMicroseconds)();
    // Reader-writer lock: created with a name and a shared-allowed flag;
    // locked shared when asked and allowed, else exclusive. 0 on success.
    int (*lockCreate)(const char* name, int sharedAllowed, void** outLock);
    int (*lockDestroy)(void* lock);
    int (*lockAcquire)(void* lock, int shared);
    int (*lockRelease)(void* lock);
};

// The built-in table.
extern const keloCoreOsif_t kelo_builtinCoreOsif;

// The table in use (the built-in one until another is set).
const keloCoreOsif_t* kelo_coreOsif();
// Keeps the caller's table (null restores the built-in one).
void kelo_setCoreOsif(const keloCoreOsif_t* osif);

// Registers the table in use as "core_osif_api_provider".
int kelo_coreOsifProviderStart();
