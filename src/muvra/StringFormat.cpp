#include "muvra/StringFormat.h"

#include "muvra/Thread.h"

#include <cstdarg>
#include <cstdio>

std::string stringf(const char* format, ...)
{
    std::string result;
    if (!format || !*format)
        return result;

    const int kBufferSize = 5000;
    char buffer[kBufferSize];
    buffer[0] = '\0';
    va_list arguments;
    va_start(arguments, format);
    int length = std::vsnprintf(buffer, kBufferSize, format, arguments);
    va_end(arguments);
    if (length < 0 || length >= kBufferSize) {
        // After a failed conversion the buffer's contents are undefined.
        if (length < 0)
            buffer[0] = '\0';
        buffer[kBufferSize - 1] = '\0';
        try {
            Tolm::Thread::logf("stringf: Format error; possibly too many characters.\n");
        } catch (...) {
            // The text is still returned; a log that cannot be written is not
            // the caller's failure.
        }
    }
    result = buffer;
    return result;
}
