#pragma once
// printf-style formatting into a std::string; every error message of the
// framework and its operating-system layer is built with it.
#include <string>

// A null or empty format gives an empty string. A text of 5000 characters or
// more comes back cut to its first 4999 characters, and a format error line is
// written to the calling thread's log. Never throws for an over-long text.
std::string stringf(const char* format, ...) __attribute__((format(printf, 1, 2)));
