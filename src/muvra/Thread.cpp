/*
 * Runs a routine on a POSIX thread, turns whatever it throws into text, and routes each log line
 * to the calling thread's file, a process-wide file or the listeners. The constructor holds the
 * table lock until the new thread has posted the start semaphore; the ending thread then removes
 * its table entry, clears the running flag and releases its joiners through the same semaphore.
 * Logging finds its Thread through that table by OS thread id, so a thread without an entry writes
 * to the process log.
 */
#include "muvra/Thread.h"

#include "core/Log.h"
#include "muvra/Log.h"
#include "muvra/Mutex.h"
#include "muvra/Semaphore.h"
#include "muvra/StringFormat.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>
#include <new>
#include <vector>

namespace Tolm {

namespace {

const int kBufferSize = 5000;

// Process-wide state of the threads and their logs; used until the process
// ends, so threads may still log while static objects are destroyed.
struct Globals
{
    Mutex tableMutex{"unnamed"};
    std::map<uint32_t, Thread*> table; // running threads by OS thread id
    Mutex listenerMutex{"unnamed"};
    std::vector<LogListener*> listeners;
    std::atomic<bool> fileLogs{true};
    Log processLog{"NonThread.txt"};
};

Globals& globals()
{
    static Globals* instance = new Globals;
    return *instance;
}

uint32_t osThreadId()
{
    return static_cast<uint32_t>(::gettid());
}

std::string logFileName(const std::string& threadName)
{
    std::string name = threadName;
    // The cast keeps isalnum within its defined range for bytes above 127. For example, "render
    // 1:a" becomes "render_1_a.txt".
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != '_')
            c = '_';
    }
    return name + ".txt";
}

// Formats into a buffer of kBufferSize characters; a text that fails or does
// not fit is cut to kBufferSize - 1 characters. Returns whether it was cut.
__attribute__((format(printf, 2, 0))) bool formatText(char* buffer, const char* format, va_list arguments)
{
    buffer[0] = '\0';
    if (!format)
        return false;
    int length = std::vsnprintf(buffer, kBufferSize, format, arguments);
    if (length < 0) // the buffer's contents are undefined
        buffer[0] = '\0';
    buffer[kBufferSize - 1] = '\0';
    // vsnprintf returns the length the whole text needs without its terminating null: 4999 still
    // fits, while 5000 loses its last character and counts as cut.
    return length < 0 || length >= kBufferSize;
}

// Nice values of the priority levels 0 (time critical) to 6 (idle).
const int kNiceOfLevel[7] = {-15, -10, -5, 0, 5, 10, 19};

} // namespace

struct Thread::State
{
    explicit State(const std::string& name) : log(logFileName(name)), start(name) {}

    uint32_t osId = 0;
    int priority = 3;
    Routine routine = nullptr;
    void* argument = nullptr;
    bool headerPending = true;
    std::atomic<bool> messageBoxReports{true};
    Log log;
    Thread* owner = nullptr;
    Mutex mutex{"unnamed"}; // guards running, joiners, exceptionText
    // Serves twice: the first post releases the constructor, later posts release the threads
    // waiting in join.
    Semaphore start;
    uint32_t joiners = 0;
    std::string exceptionText;
    pthread_t handle{};
    bool running = false; // the routine has not returned
    bool joined = false;  // the OS thread has been joined
};

Thread::Thread(const std::string& name, Routine routine, void* argument) : m_name(name)
{
    if (name.empty())
        throw std::string("Tolm::Thread: The name is empty.");

    // Held from the name check until the new thread has entered itself, so two constructors cannot
    // both accept the same name.
    Globals& g = globals();
    std::lock_guard<Mutex> tableGuard(g.tableMutex);
    for (const auto& entry : g.table) {
        if (entry.second->m_name == name)
            throw stringf("Tolm::Thread: The name \"%s\" is not unique.", name.c_str());
    }
    try {
        m_state.reset(new State(name));
    } catch (const std::bad_alloc&) {
        throw std::string("Tolm::Thread: Not enough memory for internal state.");
    }
    m_state->routine = routine;
    m_state->argument = argument;
    m_state->owner = this;

    // The new thread needs this mutex to end, so it cannot clear running before the constructor
    // has finished with the state.
    std::lock_guard<Mutex> stateGuard(m_state->mutex);
    m_state->running = true;
    if (pthread_create(&m_state->handle, nullptr, &Thread::startRoutine, this) != 0) {
        m_state->running = false;
        m_state->joined = true;
        throw std::string("Tolm::Thread: Failed to create the thread.");
    }
    // The new thread enters itself in the table while this thread holds the
    // table lock for it.
    m_state->start.wait();
}

Thread::~Thread()
{
    try {
        bool running;
        {
            // Read in a scope of its own, because join below locks the same mutex.
            std::lock_guard<Mutex> guard(m_state->mutex);
            running = m_state->running;
        }
        if (running)
            report("Error", "Tolm::Thread still has a valid object during destruction.");
        if (!m_state->joined) {
            m_state->joined = true;
            if (pthread_equal(m_state->handle, pthread_self())) {
                pthread_detach(m_state->handle);
            } else {
                // Waits for the routine, then for the OS thread to finish its
                // last steps, which still use the state.
                join();
                pthread_join(m_state->handle, nullptr);
            }
        }
    } catch (const std::string& e) {
        QX_LOG_ERROR("Tolm::Thread::~Thread: " << e);
    } catch (...) {
        QX_LOG_ERROR("Tolm::Thread::~Thread: unknown exception");
    }
}

void* Thread::startRoutine(void* parameter)
{
    Thread* self = static_cast<Thread*>(parameter);
    State& state = *self->m_state;
    Globals& g = globals();

    state.osId = osThreadId();
    try {
        g.table[state.osId] = self;
        // The system keeps 15 characters of a thread name; the framework keeps all.
        pthread_setname_np(pthread_self(), self->m_name.substr(0, 15).c_str());
    } catch (...) {
        // Out of memory: the thread runs without a table entry (its lines go
        // to the process log); the creator must be released in any case.
    }
    state.start.post(1);

    const char* kind = nullptr;
    std::string text;
    // A thrown char* also converts to void*, so the const char* handler has to stand before the
    // void* one to keep the text. The void* handler then takes other pointers to non-const objects
    // and records the address as a decimal number. A std::exception matches none of the typed
    // handlers and is reported as unknown, without its text.
    try {
        state.routine(state.argument);
    } catch (const std::string& e) {
        kind = "std::string exception";
        text = e;
    } catch (const char* e) {
        kind = "Const char* exception";
        text = e ? e : "";
    } catch (void* e) {
        kind = "Void* exception";
        text = stringf("%" PRIuPTR, reinterpret_cast<uintptr_t>(e));
    } catch (unsigned int e) {
        kind = "Unsigned int exception";
        text = stringf("%u", e);
    } catch (...) {
        kind = "Unknown exception";
        text = "No description available.";
    }

    try {
        if (kind) {
            // A failure of the thread's own log must not keep the text from getExceptionText and
            // report.
            try {
                state.log("%s: %s", kind, text.c_str());
            } catch (...) {
            }
            {
                std::lock_guard<Mutex> guard(state.mutex);
                state.exceptionText = std::string(kind) + ": " + text;
            }
            self->report(kind, "Thread \"" + self->m_name + "\":\n" + text);
        }

        {
            // The entry goes before running is cleared and the joiners are released, so once join
            // returns the name is free for a new Thread.
            std::lock_guard<Mutex> guard(g.tableMutex);
            g.table.erase(state.osId);
        }

        uint32_t joiners;
        {
            // Clearing running and taking the joiner count under one lock settles each join call:
            // either it is counted here, or it sees running false and returns. With two threads
            // waiting, joiners is 2 and post(2) wakes both.
            std::lock_guard<Mutex> guard(state.mutex);
            state.running = false;
            joiners = state.joiners;
            state.joiners = 0;
        }
        if (joiners != 0)
            state.start.post(joiners);
    } catch (const std::string& e) {
        QX_LOG_ERROR("Tolm::Thread: " << e);
    } catch (...) {
        QX_LOG_ERROR("Tolm::Thread: unknown exception while ending a thread");
    }
    return nullptr;
}

void Thread::report(const char* title, const std::string& text)
{
    if (m_state->messageBoxReports.load()) {
        std::fprintf(stderr, "%s: %s\n", title, text.c_str());
        std::string line = text;
        for (char& c : line) {
            if (c == '\n')
                c = ' ';
        }
        QX_LOG_ERROR("Tolm::Thread: " << title << ": " << line);
    } else {
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
    }
}

// Each caller counts itself before it sleeps and gets one post, so several threads can join
// together. The routine must not join its own Thread, since the post comes only after the routine
// has returned.
void Thread::join()
{
    {
        std::lock_guard<Mutex> guard(m_state->mutex);
        if (!m_state->running)
            return;
        ++m_state->joiners;
    }
    m_state->start.wait();
}

bool Thread::isRunning() const
{
    std::lock_guard<Mutex> guard(m_state->mutex);
    return m_state->running;
}

std::string Thread::getExceptionText() const
{
    std::lock_guard<Mutex> guard(m_state->mutex);
    return m_state->exceptionText;
}

// On Linux, setpriority acts on the single thread whose id it is given. Holding the mutex with
// running set ensures that this thread has not ended and its id has not passed to another. Level 4
// gives nice value 5; level 9 leaves the nice value alone.
void Thread::setPriority(unsigned level)
{
    std::lock_guard<Mutex> guard(m_state->mutex);
    if (!m_state->running)
        throw std::string("Tolm::Thread::setPriority: Thread is already terminated.");
    if (level <= 6) {
        // Raising the priority needs a privilege; a refusal is ignored.
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(m_state->osId), kNiceOfLevel[level]);
    }
    m_state->priority = static_cast<int>(level);
}

void Thread::setAffinityMask(uint32_t mask)
{
    std::lock_guard<Mutex> guard(m_state->mutex);
    if (!m_state->running)
        throw std::string("Tolm::Thread::setAffinityMask: Thread is already terminated.");
    cpu_set_t set;
    CPU_ZERO(&set);
    // Mask 5 (binary 101) selects processors 0 and 2; processors from 32 up cannot be named. Mask
    // 0 gives an empty set, which Linux refuses, so it ends in the printed message.
    for (int cpu = 0; cpu < 32; ++cpu) {
        if (mask & (1u << cpu))
            CPU_SET(cpu, &set);
    }
    if (pthread_setaffinity_np(m_state->handle, sizeof set, &set) != 0) {
        std::printf("Tolm::Thread::setAffinityMask: Error in setting affinity mask.\n");
        std::fflush(stdout);
    }
}

void Thread::setMessageBoxReports(bool on)
{
    m_state->messageBoxReports.store(on);
}

void Thread::logf(const char* format, ...)
{
    char buffer[kBufferSize];
    va_list arguments;
    va_start(arguments, format);
    bool overflow = formatText(buffer, format, arguments);
    va_end(arguments);
    write(buffer, "Tolm::Thread::logf(...): Format error; possibly too many characters.", overflow);
}

void Thread::plogf(const char* format, ...)
{
    char buffer[kBufferSize];
    va_list arguments;
    va_start(arguments, format);
    bool overflow = formatText(buffer, format, arguments);
    va_end(arguments);
    write(buffer, "Tolm::Thread::plogf(...): Format error; possibly too many characters.", overflow);
    std::fputs(buffer, stdout);
    std::fflush(stdout);
}

void Thread::write(const char* text, const char* overflowText, bool overflow)
{
    Globals& g = globals();
    // The note goes to the process log even when log files are switched off, and the cut text is
    // still written below.
    if (overflow)
        g.processLog("%s", overflowText);

    Thread* thread = current();
    if (g.fileLogs.load()) {
        if (thread) {
            State& state = *thread->m_state;
            if (state.headerPending) {
                state.headerPending = false;
                state.log("%s\nLog file for Tolm Thread \"%s\" (OS id = %u)\n", Log::directoryText().c_str(),
                          thread->m_name.c_str(), state.osId);
            }
            state.log("%s", text);
        } else {
            g.processLog("[%u] %s", osThreadId(), text);
        }
        return;
    }

    // Held during the calls, so after removeLogListener returns no other thread is still inside
    // that listener.
    std::lock_guard<Mutex> guard(g.listenerMutex);
    if (g.listeners.empty())
        return;
    std::string line = "MUVRA: ";
    if (thread)
        line += thread->m_name + ", ";
    line += text;
    // One line break at the end is dropped: "ready" with a line break, from thread "w1", arrives
    // as "MUVRA: w1, ready".
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    for (LogListener* listener : g.listeners)
        listener->logLine(line.c_str());
}

Thread* Thread::current()
{
    Globals& g = globals();
    uint32_t id = osThreadId();
    std::lock_guard<Mutex> guard(g.tableMutex);
    auto found = g.table.find(id);
    return found == g.table.end() ? nullptr : found->second;
}

// The list holds bare pointers, so a listener must stay alive until it is removed. Adding it twice
// has no effect, so one removal is enough.
void Thread::addLogListener(LogListener* listener)
{
    if (!listener)
        return;
    Globals& g = globals();
    std::lock_guard<Mutex> guard(g.listenerMutex);
    for (LogListener* present : g.listeners) {
        if (present == listener)
            return;
    }
    g.listeners.push_back(listener);
}

void Thread::removeLogListener(LogListener* listener)
{
    if (!listener)
        return;
    Globals& g = globals();
    std::lock_guard<Mutex> guard(g.listenerMutex);
    for (auto it = g.listeners.begin(); it != g.listeners.end(); ++it) {
        if (*it == listener) {
            g.listeners.erase(it);
            return;
        }
    }
}

void Thread::enableLogFiles()
{
    globals().fileLogs.store(true);
}

void Thread::disableLogFiles()
{
    globals().fileLogs.store(false);
}

// Works only for a thread found in the table; for others the process log keeps its setting and
// receives a note.
void Thread::setNoLogFlush()
{
    Thread* thread = current();
    if (thread)
        thread->m_state->log.setNoFlush();
    else
        globals().processLog("setNoLogFlush: Can't find thread[%u]", osThreadId());
}

} // namespace Tolm
