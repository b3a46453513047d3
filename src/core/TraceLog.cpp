#include "core/TraceLog.h"

#include "core/Utf8.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Opens a log file for writing, never through a symbolic link; a new file is
// readable by its owner only.
std::FILE* openLogFile(const char* path, bool truncate)
{
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (truncate ? O_TRUNC : O_APPEND);
    const int fd = ::open(path, flags, 0600);
    if (fd < 0)
        return nullptr;
    std::FILE* file = ::fdopen(fd, truncate ? "w" : "a");
    if (!file)
        ::close(fd);
    return file;
}

} // namespace

// The global log must be ready before any dynamic initialisation runs.
#if defined(__clang__)
#define QX_CONSTINIT [[clang::require_constant_initialization]]
#elif defined(__GNUC__) && __GNUC__ >= 10
#define QX_CONSTINIT __constinit
#else
#define QX_CONSTINIT
#endif

QX_CONSTINIT TraceLog traceLog(0);

namespace {

typedef std::lock_guard<std::recursive_mutex> Guard;

// Length of the line end that closes the text: "\r\n", "\n" or none.
size_t lineEndLength(const char* text, size_t length)
{
    if (length == 0 || text[length - 1] != '\n')
        return 0;
    return (length >= 2 && text[length - 2] == '\r') ? 2 : 1;
}

// Moves a cut position back to the start of a UTF-8 sequence, so that a cut
// never leaves half a character behind.
size_t utf8Boundary(const char* text, size_t cut)
{
    for (int steps = 0; steps < 3 && cut > 0; ++steps) {
        if ((static_cast<unsigned char>(text[cut]) & 0xC0) != 0x80)
            break;
        --cut;
    }
    return cut;
}

// Appends to a terminated buffer; output that does not fit is cut.
__attribute__((format(printf, 4, 5))) void appendf(char* buffer, size_t size, size_t& used,
                                                   const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(buffer + used, size - used, format, args);
    va_end(args);
    if (length > 0)
        used = std::min(size - 1, used + static_cast<size_t>(length));
}

void systemClock(std::tm& localTime, int& milliseconds)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    localtime_r(&now.tv_sec, &localTime);
    milliseconds = static_cast<int>(now.tv_nsec / 1000000);
}

void systemIds(uint32_t& processId, uint32_t& threadId)
{
    processId = static_cast<uint32_t>(getpid());
    threadId = static_cast<uint32_t>(gettid());
}

} // namespace

TraceLog::TraceLog(const char* path, int mode, int sizeKB) : TraceLog(0)
{
    open(path, mode, sizeKB);
}

TraceLog::~TraceLog()
{
    try {
        Guard guard(m_lock);
        closeFile();
        m_openMode = ModeAppend;
        m_callback = nullptr;
        m_fileName.reset();
        m_oldFileName.reset();
    } catch (...) {
        // The lock could not be taken; nobody else can be using a log that is
        // being destroyed, so close the file without it. The log cannot
        // report its own failure.
        closeFile();
    }
}

void TraceLog::write(const char* format, ...)
{
    Guard guard(m_lock);
    if (!hasDestination())
        return;

    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(m_text, sizeof m_text, format, args);
    va_end(args);

    if (length < 0) {
        m_text[0] = 0;
        writeEntry(m_text, 0);
    } else if (length <= kMaxEntry) {
        writeEntry(m_text, static_cast<size_t>(length));
    } else {
        // Too long: the entry is cut, but it keeps the text's line end, which
        // only the whole text shows. Rare, so the whole text is formatted once more.
        std::unique_ptr<char[]> whole(new (std::nothrow) char[static_cast<size_t>(length) + 1]);
        if (whole) {
            std::vsnprintf(whole.get(), static_cast<size_t>(length) + 1, format, again);
            writeEntry(whole.get(), static_cast<size_t>(length));
        } else {
            writeEntry(m_text, kMaxEntry);
        }
    }
    va_end(again);
}

void TraceLog::writeLine(const std::string& line)
{
    Guard guard(m_lock);
    if (!hasDestination())
        return;
    writeEntry(line.data(), line.size());
}

void TraceLog::writeLine(const std::wstring& line)
{
    writeLine(Utilities::wideToUtf8(line));
}

// Called with the lock held and a destination present.
void TraceLog::writeEntry(const char* text, size_t length)
{
    const char* timestamp = formatTimestamp();
    const char* idPrefix = formatIdPrefix();
    int head = std::snprintf(m_entry, sizeof m_entry, "%s %s", timestamp, idPrefix);
    if (head < 0)
        head = 0;
    const size_t room = static_cast<size_t>(kMaxEntry - head); // head is below 64 characters

    size_t size = static_cast<size_t>(head);
    if (length <= room) {
        std::memcpy(m_entry + size, text, length);
        size += length;
    } else {
        const size_t lineEnd = lineEndLength(text, length);
        const size_t kept = utf8Boundary(text, room - lineEnd);
        std::memcpy(m_entry + size, text, kept);
        size += kept;
        std::memcpy(m_entry + size, text + length - lineEnd, lineEnd);
        size += lineEnd;
    }
    m_entry[size] = 0;

    if (m_callback)
        m_callback(*this);

    std::FILE* file = destination();
    if (!file)
        return;
    const size_t written = std::fwrite(m_entry, 1, size, file);
    if (written > 0)
        m_bytesWritten += static_cast<int64_t>(written);
    std::fflush(file);
    if (m_openMode == ModeRotate && m_bytesWritten >= m_sizeLimit)
        rotate();
}

void TraceLog::open(const char* path, int mode, int sizeKB)
{
    Guard guard(m_lock);
    closeFile();
    m_openMode = mode;
    m_bytesWritten = 0;

    if (mode == ModeStderr) {
        m_toStderr = true;
        return;
    }
    if (!path)
        return;

    // A limit of nothing (or less) would rotate after every entry: append
    // without a limit instead.
    if (mode == ModeRotate && (sizeKB <= 0 || !setRotationNames(path, sizeKB)))
        m_openMode = ModeAppend;

    switch (m_openMode) {
    case ModeTruncate:
        m_file = openLogFile(path, true);
        break;
    case ModeAppend:
        m_file = openLogFile(path, false);
        break;
    case ModeRotate:
        m_file = openLogFile(path, false);
        if (m_file && fseeko(m_file, 0, SEEK_END) == 0) {
            const off_t size = ftello(m_file);
            m_bytesWritten = size > 0 ? static_cast<int64_t>(size) : 0;
            if (m_bytesWritten > m_sizeLimit)
                rotate();
        }
        break;
    default:
        break;
    }
}

// Called with the lock held, in ModeRotate.
void TraceLog::rotate()
{
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
    std::remove(m_oldFileName.get()); // there may be none
    // When the rename fails, writing goes on in the same file.
    std::rename(m_fileName.get(), m_oldFileName.get());
    m_file = openLogFile(m_fileName.get(), false);
    m_bytesWritten = 0;
}

bool TraceLog::setRotationNames(const char* path, int sizeKB)
{
    static const char kSuffix[] = ".old";
    const size_t length = std::strlen(path);
    m_fileName.reset(new (std::nothrow) char[length + 1]);
    m_oldFileName.reset(new (std::nothrow) char[length + sizeof kSuffix]);
    if (!m_fileName || !m_oldFileName)
        return false;
    std::memcpy(m_fileName.get(), path, length + 1);
    std::memcpy(m_oldFileName.get(), path, length);
    std::memcpy(m_oldFileName.get() + length, kSuffix, sizeof kSuffix);
    m_sizeLimit = static_cast<int64_t>(sizeKB) * 1024;
    return true;
}

const char* TraceLog::formatTimestamp()
{
    std::tm time{};
    int milliseconds = 0;
    (m_clockSource ? m_clockSource : systemClock)(time, milliseconds);

    const int month = time.tm_mon + 1;
    const int year = time.tm_year + 1900;
    size_t used = 0;
    m_timestamp[0] = 0;
    switch (m_dateMode) {
    case 0:
        appendf(m_timestamp, sizeof m_timestamp, used, "%02d-%02d-%02d", month, time.tm_mday, year % 100);
        break;
    case 1:
        appendf(m_timestamp, sizeof m_timestamp, used, "%02d-%02d-%04d", month, time.tm_mday, year);
        break;
    case 2:
        appendf(m_timestamp, sizeof m_timestamp, used, "%02d-%02d", month, time.tm_mday);
        break;
    default:
        break;
    }
    const char* blank = used > 0 ? " " : "";
    switch (m_timeMode) {
    case 0:
        appendf(m_timestamp, sizeof m_timestamp, used, "%s%02d:%02d:%02d", blank, time.tm_hour, time.tm_min,
                time.tm_sec);
        break;
    case 1:
        appendf(m_timestamp, sizeof m_timestamp, used, "%s%02d:%02d:%02d.%03d", blank, time.tm_hour,
                time.tm_min, time.tm_sec, milliseconds);
        break;
    default:
        break;
    }
    return m_timestamp;
}

const char* TraceLog::formatIdPrefix()
{
    uint32_t processId = 0;
    uint32_t threadId = 0;
    if (m_idMode >= 0 && m_idMode <= 2)
        (m_idSource ? m_idSource : systemIds)(processId, threadId);
    switch (m_idMode) {
    case 0:
        std::snprintf(m_idPrefix, sizeof m_idPrefix, "%u ", processId);
        break;
    case 1:
        std::snprintf(m_idPrefix, sizeof m_idPrefix, "(%4u) ", threadId);
        break;
    case 2:
        std::snprintf(m_idPrefix, sizeof m_idPrefix, "%u(%4u) ", processId, threadId);
        break;
    default:
        m_idPrefix[0] = 0;
        break;
    }
    return m_idPrefix;
}

void TraceLog::closeFile()
{
    if (m_toStderr) {
        m_toStderr = false; // the standard error stream is never closed
    } else if (m_file) {
        std::fclose(m_file);
    }
    m_file = nullptr;
}

void TraceLog::setCallback(Callback callback)
{
    Guard guard(m_lock);
    m_callback = callback;
}

void TraceLog::setDateMode(int mode)
{
    Guard guard(m_lock);
    m_dateMode = mode;
}

void TraceLog::setTimeMode(int mode)
{
    Guard guard(m_lock);
    m_timeMode = mode;
}

void TraceLog::setIdMode(int mode)
{
    Guard guard(m_lock);
    m_idMode = mode;
}

void TraceLog::setClockSource(ClockSource source)
{
    Guard guard(m_lock);
    m_clockSource = source;
}

void TraceLog::setIdSource(IdSource source)
{
    Guard guard(m_lock);
    m_idSource = source;
}
