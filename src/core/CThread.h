#pragma once
// A thread object with a virtual run. start() runs runThread() -> run() on a
// new thread; the thread ends with exit code 0 when run returns, with the code
// of a CThreadExitException that leaves it, and with 0 for any other exception
// (which is logged). The exit code is kept for the owner after the thread ended.
//
// The owner starts and joins the thread; the object must outlive its thread.
// A thread the owner did not join (also one left running by a second start) is
// waited for by the destructor, with a warning in the log: it never goes on
// running on a destroyed object.
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

class CThread
{
public:
    typedef std::thread::native_handle_type Handle;

    CThread();
    virtual ~CThread();

    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Starts the thread; returns its handle, null when it could not be created.
    virtual Handle start();
    // Waits without a time limit for the started thread (and any earlier one a
    // second start left running) to end. Does nothing when no thread is running
    // unjoined. isStarted stays true afterwards.
    virtual void join();
    virtual bool isStarted() const;
    // Calls run, then ends the thread with exit code 0.
    virtual void runThread();
    virtual void run() = 0;

    // The exit code of the last thread that ended (0 before that).
    uint32_t getExitCode() const { return m_exitCode.load(); }

private:
    void threadMain();

    std::thread m_thread;
    std::vector<std::thread> m_replaced; // earlier threads of a second start, not joined yet
    Handle m_handle{};
    std::atomic<uint32_t> m_exitCode{0};
};
