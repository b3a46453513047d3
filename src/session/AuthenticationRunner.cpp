#include "session/AuthenticationRunner.h"

#include "core/Log.h"
#include "core/PeerText.h"

namespace Receiver {

namespace {

// The result of a runner that was never started.
AuthenticationResult neverStarted()
{
    AuthenticationResult none;
    none.code = 1;
    return none;
}

} // namespace

AuthenticationRunner::AuthenticationRunner() = default;

AuthenticationRunner::~AuthenticationRunner()
{
    joinThread();
}

void AuthenticationRunner::joinThread()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Another caller joining meanwhile is waited for, without the lock.
    m_threadChanged.wait(lock, [this] { return !m_joining; });
    if (!m_thread.joinable())
        return;
    std::thread running = std::move(m_thread);
    m_joining = true;
    lock.unlock();
    running.join();
    lock.lock();
    m_joining = false;
    m_threadChanged.notify_all();
}

void AuthenticationRunner::start(const std::string& host, int port)
{
    // An authentication still running is one whose connect has given up on
    // it: the cancel ends whatever it waits on (the Sender's calls, a prompt,
    // a message), also what it waits on the GUI thread for, which may be the
    // caller.
    bool running = false;
    {
        std::lock_guard<std::mutex> lock(m_resultMutex);
        running = m_started && !m_ended;
    }
    if (running)
        cancel();
    joinThread();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cancelled = false;
    {
        std::lock_guard<std::mutex> resultLock(m_resultMutex);
        m_started = true;
        m_ended = false;
        m_result = AuthenticationResult();
    }
    m_thread = std::thread(&AuthenticationRunner::run, this, host, port);
}

void AuthenticationRunner::run(const std::string& host, int port)
{
    AuthenticationResult result;
    try {
        result = authenticate(host, port);
    } catch (const std::exception& e) {
        QX_LOG_ERROR("AuthenticationThread::run: " << Utilities::PeerText(e.what()));
        result.code = 1;
    } catch (...) {
        QX_LOG_ERROR("AuthenticationThread::run: Unhandled exception.");
        result.code = 1;
    }
    {
        std::lock_guard<std::mutex> lock(m_resultMutex);
        m_result = result;
        m_ended = true;
    }
    m_resultChanged.notify_all();
}

AuthenticationResult AuthenticationRunner::reauthenticate(const std::string&, int, const std::string&)
{
    AuthenticationResult result;
    result.code = 1;
    return result;
}

void AuthenticationRunner::cancel()
{
    m_cancelled = true;
    // A wait for the result looks at the flag again; the lock orders the
    // wake-up after its look.
    {
        std::lock_guard<std::mutex> lock(m_resultMutex);
    }
    m_resultChanged.notify_all();
    cancelPending();
}

AuthenticationResult AuthenticationRunner::join()
{
    joinThread();
    std::lock_guard<std::mutex> resultLock(m_resultMutex);
    if (!m_started)
        return neverStarted();
    return m_result;
}

std::optional<AuthenticationResult> AuthenticationRunner::joinUnlessCancelled()
{
    std::unique_lock<std::mutex> lock(m_resultMutex);
    m_resultChanged.wait(lock, [this] { return !m_started || m_ended || m_cancelled; });
    if (!m_started)
        return neverStarted();
    if (!m_ended)
        return std::nullopt;
    return m_result;
}

} // namespace Receiver
