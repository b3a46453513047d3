// The library's log file "keloSocketLog.txt": written only when the file
// already exists in the current directory (the check is repeated for every
// line until it opens), opened for appending; the first line after opening is
// a line of asterisks.
#pragma once

// Writes "(<thread id>) LOG: <text>".
void kelo_logFileWrite(const char* text);
// Closes the file (the next line looks for it again).
void kelo_logFileClose();
