#pragma once
// The process-wide diagnostic log. Every subsystem writes through the global
// object `traceLog`, from any thread. Entries carry a timestamp and an optional
// process/thread prefix and go to an optional call-back and an optional file,
// which can be limited in size and then moved to "<name>.old".
//
// Call sites test the level before they build a line; the QX_LOG_* macros of
// core/Log.h do that and write one UTF-8 line.
//
// The constructor is constexpr so that the global object is initialised before
// any dynamic initialisation: code that logs from the static initialisers of
// other translation units finds a ready log (level INFO, no destination).
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>

enum TraceLevel : int {
    TRACE_NONE = 0,
    TRACE_FATAL = 1,
    TRACE_ERROR = 2,
    TRACE_WARN = 3,
    TRACE_INFO = 4,
    TRACE_DEBUG = 5,
};

class TraceLog
{
public:
    typedef void (*Callback)(TraceLog& log);

    // Open modes.
    enum OpenMode : int {
        ModeStderr = 1,   // the standard error stream; no path
        ModeTruncate = 2, // file truncated at open
        ModeAppend = 3,   // file appended, no limit (or no destination with a null path)
        ModeRotate = 4,   // file appended with a size limit and rotation to ".old"
    };

    // Entries are at most this many characters (without the terminator).
    static const int kMaxEntry = 1023;

    // useStderr 1: entries go to the standard error stream.
    explicit constexpr TraceLog(int useStderr = 0) noexcept : m_toStderr(useStderr == 1) {}
    TraceLog(const char* path, int mode, int sizeKB);
    ~TraceLog();

    TraceLog(const TraceLog&) = delete;
    TraceLog& operator=(const TraceLog&) = delete;

    // printf-style entry; the text carries its own line end.
    void write(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // One already built UTF-8 line (with its line end).
    void writeLine(const std::string& line);
    // One wide line, written as UTF-8.
    void writeLine(const std::wstring& line);

    // Opens a destination; a null path with ModeAppend closes the file and
    // leaves no destination. Never closes the standard error stream.
    // ModeRotate with a size of 0 KB or less appends without a limit.
    void open(const char* path, int mode, int sizeKB);

    void setCallback(Callback callback);
    void setDateMode(int mode);
    void setTimeMode(int mode);
    void setIdMode(int mode);

    int getLevel() const { return m_level.load(std::memory_order_relaxed); }
    void setLevel(int level) { m_level.store(level, std::memory_order_relaxed); }
    bool isEnabled(int level) const { return getLevel() >= level; }

    // The entry last formatted (read by the call-back).
    const char* getEntry() const { return m_entry; }

    // Replaces the source of local time and of the ids in entries (tests).
    // Null restores the system's.
    typedef void (*ClockSource)(std::tm& localTime, int& milliseconds);
    typedef void (*IdSource)(uint32_t& processId, uint32_t& threadId);
    void setClockSource(ClockSource source);
    void setIdSource(IdSource source);

private:
    bool hasDestination() const { return m_callback != nullptr || destination() != nullptr; }
    std::FILE* destination() const { return m_toStderr ? stderr : m_file; }
    void writeEntry(const char* text, size_t length);
    void rotate();
    bool setRotationNames(const char* path, int sizeKB);
    const char* formatTimestamp();
    const char* formatIdPrefix();
    void closeFile();

    char m_entry[kMaxEntry + 1] = {};
    Callback m_callback = nullptr;
    int m_dateMode = 0;
    int m_timeMode = 0;
    int m_idMode = 3;
    std::FILE* m_file = nullptr;
    bool m_toStderr = false; // the destination is the standard error stream
    std::recursive_mutex m_lock;
    char m_timestamp[32] = {};
    char m_idPrefix[32] = {};
    char m_text[kMaxEntry + 1] = {}; // the caller's formatted text
    std::unique_ptr<char[]> m_fileName;
    std::unique_ptr<char[]> m_oldFileName;
    int m_openMode = ModeAppend;
    int64_t m_sizeLimit = 0;
    int64_t m_bytesWritten = 0;
    std::atomic<int> m_level{TRACE_INFO};
    ClockSource m_clockSource = nullptr;
    IdSource m_idSource = nullptr;
};

// The one trace log of the process: level INFO, no destination until the log
// settings open a file.
extern TraceLog traceLog;
