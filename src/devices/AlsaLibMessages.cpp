/*
 * Redirects the sound library's error messages into the program's log through a handler that
 * formats each message and writes it as one DEBUG entry.
 */
#include "devices/AlsaLibMessages.h"

#include "core/Log.h"

#include <alsa/asoundlib.h>

#include <cstdarg>
#include <cstdio>

namespace KvrAudio {

namespace {

// As the library's own handler words it, in the log.
__attribute__((format(printf, 5, 6))) void logAlsaLibMessage(const char* file, int line, const char* function,
                                                             int error, const char* format, ...)
{
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    // Text beyond 511 characters is cut off; the result is still terminated.
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    // Error 0 means the message carries no error code, so no snd_strerror text is added.
    if (error != 0) {
        QX_LOG_DEBUG("ALSA lib " << (file ? file : "") << ":" << line << ":(" << (function ? function : "") << ") "
                                 << text << ": " << snd_strerror(error));
    } else {
        QX_LOG_DEBUG("ALSA lib " << (file ? file : "") << ":" << line << ":(" << (function ? function : "") << ") "
                                 << text);
    }
}

} // namespace

void sendAlsaLibMessagesToLog()
{
    snd_lib_error_set_handler(&logAlsaLibMessage);
}

} // namespace KvrAudio
