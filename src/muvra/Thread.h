#pragma once
// Named threads of the framework. A Thread runs its routine from the
// constructor on; whatever the routine throws is caught, written to the
// thread's log and reported, and the thread ends normally. Names are unique
// among running threads.
//
// Each thread has its own log file, "<name>.txt" (characters other than
// letters, digits, "-", "." and "_" become "_"), created when the thread first
// logs; other threads write to "NonThread.txt". With log files switched off,
// lines go to the registered LogListeners instead.
#include "muvra/LogListener.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Tolm {

class Thread
{
public:
    typedef void (*Routine)(void* argument);

    // Creates and starts the thread; returns after the new thread has entered
    // itself in the thread table. Throws a std::string for an empty or
    // duplicate name or when the thread cannot be created.
    Thread(const std::string& name, Routine routine, void* argument);
    // The owner joins first; a thread whose routine still runs is reported
    // and waited for.
    virtual ~Thread();

    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Waits until the routine has returned (at once if it has).
    void join();
    // Whether the routine still runs.
    bool isRunning() const;
    // "<kind>: <text>" of the exception that ended the routine; empty otherwise.
    std::string getExceptionText() const;

    // Levels 0 (highest) to 6 (idle), 3 normal, 4 below normal; applied as the
    // thread's nice value (a refused raise is ignored). A level above 6 is only
    // recorded. Throws once the routine has returned.
    void setPriority(unsigned level);
    // Applies the processor mask (bit n = processor n); a refusal is printed
    // and otherwise ignored. Throws once the routine has returned.
    void setAffinityMask(uint32_t mask);
    // true (the default): exception and destruction reports go to the standard
    // error stream and the trace log; false: to the standard output.
    void setMessageBoxReports(bool on);

    // Formats one text (cut to 4999 characters) and writes it, as it is, for
    // the calling thread.
    static void logf(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // As logf, then prints the text on the standard output.
    static void plogf(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // The calling thread's Thread, or null for other threads.
    static Thread* current();

    static void addLogListener(LogListener* listener);
    static void removeLogListener(LogListener* listener);
    // The file-log switch (on at start): log files, or the listeners.
    static void enableLogFiles();
    static void disableLogFiles();
    // The calling thread's log stops flushing after each write.
    static void setNoLogFlush();

private:
    static void* startRoutine(void* self);
    static void write(const char* text, const char* overflowText, bool overflow);
    void report(const char* title, const std::string& text);

    std::string m_name;
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace Tolm
