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
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_thread.joinable())
        m_thread.join();
}

void AuthenticationRunner::start(const std::string& host, int port)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_thread.joinable())
        m_thread.join();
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
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_thread.joinable())
        m_thread.join();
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
