// The library's log file "keloSocketLog.txt": written only when the file
// already exists in the current directory, opened for appending; the first
// line after opening is a line of asterisks. While the file does not exist,
// lines are dropped without a look at the file system; the look is repeated
// at most once a second.
#pragma once

#include <cstdint>

// Writes "(<thread id>) LOG: <text>".
void kelo_logFileWrite(const char* text);
// Closes the file (the next line looks for it again).
void kelo_logFileClose();

// Tests only: the monotonic clock in milliseconds that spaces the looks for
// a missing file (null: CLOCK_MONOTONIC).
void kelo_logFileSetClock(int64_t (*milliseconds)());
