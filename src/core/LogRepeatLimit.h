#pragma once
// Bounds one log line that a peer can repeat at will (a dropped rectangle, a
// failed decode, a clipboard switch): the first lines are written as they
// come; after them, at most one line per interval is written, carrying the
// count of the lines left out since the last one written. A flush (the
// destructor makes one) writes the count of the lines left out since then, so
// that none goes unreported. So a Sender that sends ten thousand bad
// rectangles a second costs the log a few lines, and the log keeps its
// start-up and connect lines.
//
//   LogRepeatLimit m_droppedLog{TRACE_WARN, "ReceiverImpl::processImage: dropping rectangles"};
//   QX_LOG_LIMITED(m_droppedLog, "ReceiverImpl::processImage: dropping rectangle " << x << "," << y);
//
// One object per call site and peer (a member of the servant that writes the
// line); QX_LOG_REPEATED below makes one of the call site's own for the
// whole process, and a Scope makes one current for the work a thread does
// for one peer. Any thread: the count has its own lock, the line is written
// after it.
#include "core/Log.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

class LogRepeatLimit
{
public:
    typedef std::chrono::steady_clock Clock;
    typedef std::function<Clock::time_point()> ClockSource;

    static const int kDefaultFirstLines = 5;
    static constexpr std::chrono::seconds kDefaultInterval{10};

    // What admit() says of one line.
    struct Decision
    {
        bool write = false;   // write this line
        uint64_t leftOut = 0; // lines left out before it, to be named with it
    };

    // level: the TraceLevel of the line; what: the call site and the kind of
    // line, for the flush's summary. A null clock is the steady clock.
    LogRepeatLimit(int level, const char* what, int firstLines = kDefaultFirstLines,
                   Clock::duration interval = kDefaultInterval, ClockSource clock = ClockSource());
    ~LogRepeatLimit();

    LogRepeatLimit(const LogRepeatLimit&) = delete;
    LogRepeatLimit& operator=(const LogRepeatLimit&) = delete;

    int level() const { return m_level; }
    // The level's tag, as the QX_LOG_* macros write it.
    const char* tag() const;

    // Counts one line and says whether it is written.
    Decision admit();
    // Writes the count of the lines left out since the last one written, if
    // any, as one line, and starts the interval afresh.
    void flush();
    // The lines left out since the last one written (tests).
    uint64_t leftOut() const;

    // Makes a limit the current one of the thread while it lives, for lines
    // written deep inside work that the thread does for one peer (the
    // decoders, on the workers of a session's decoder pool): see
    // QX_LOG_IN_CURRENT_LIMIT. Scopes nest.
    class Scope
    {
    public:
        explicit Scope(LogRepeatLimit& limit);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        LogRepeatLimit* const m_previous;
    };
    // The thread's current limit; null outside every scope.
    static LogRepeatLimit* current();

private:
    Clock::time_point now() const;

    const int m_level;
    const char* const m_what;
    const int m_firstLines;
    const Clock::duration m_interval;
    const ClockSource m_clock;

    mutable std::mutex m_mutex;
    int m_written = 0;             // of the first lines
    uint64_t m_leftOut = 0;        // since the last line written
    Clock::time_point m_lastWrite; // of the last line written
};

// Writes the line through the limit, which holds its level; the line is built
// only when the limit lets it through, and then names the lines left out
// before it.
#define QX_LOG_LIMITED(limit, expr)                                                                          \
    do {                                                                                                     \
        ::LogRepeatLimit& qx_log_limit_ = (limit);                                                           \
        if (::traceLog.isEnabled(qx_log_limit_.level())) {                                                   \
            const ::LogRepeatLimit::Decision qx_log_decision_ = qx_log_limit_.admit();                       \
            if (qx_log_decision_.write) {                                                                    \
                std::ostringstream qx_log_line_;                                                             \
                qx_log_line_ << qx_log_limit_.tag() << expr;                                                 \
                if (qx_log_decision_.leftOut != 0)                                                           \
                    qx_log_line_ << " (" << qx_log_decision_.leftOut                                         \
                                 << " more such lines left out before this one)";                            \
                qx_log_line_ << '\n';                                                                        \
                ::traceLog.writeLine(qx_log_line_.str());                                                    \
            }                                                                                                \
        }                                                                                                    \
    } while (0)

// Through the thread's current limit (LogRepeatLimit::Scope), at its level,
// when there is one; otherwise as `plain` (QX_LOG_ERROR...) writes it.
//
//   QX_LOG_IN_CURRENT_LIMIT(QX_LOG_ERROR, "NcDecoder::decode: Could not perform NC decoding");
#define QX_LOG_IN_CURRENT_LIMIT(plain, expr)                                                                 \
    do {                                                                                                     \
        if (::LogRepeatLimit* qx_log_current_limit_ = ::LogRepeatLimit::current())                           \
            QX_LOG_LIMITED(*qx_log_current_limit_, expr);                                                    \
        else                                                                                                 \
            plain(expr);                                                                                     \
    } while (0)

// The same, through a limit of the call site's own that lives as long as the
// process: for lines written where no object lasts as long as the peer (a
// decoder made afresh at each change of codec, a device session the Sender
// can open again).
//
//   QX_LOG_REPEATED(TRACE_ERROR, "NcDecoder::decode: failed rectangles", "NcDecoder::decode: ...");
#define QX_LOG_REPEATED(level, what, expr)                                                                   \
    do {                                                                                                     \
        static ::LogRepeatLimit qx_log_site_limit_(level, what);                                             \
        QX_LOG_LIMITED(qx_log_site_limit_, expr);                                                            \
    } while (0)
