#include "session/AuthenticationRunner.h"

#include "core/Log.h"
#include "core/PeerText.h"

namespace Receiver {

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
    m_started = true;
    m_cancelled = false;
    m_result = AuthenticationResult();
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
    m_result = result; // read by join only after the thread has ended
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
    cancelPending();
}

AuthenticationResult AuthenticationRunner::join()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_thread.joinable())
        m_thread.join();
    if (!m_started) {
        AuthenticationResult none;
        none.code = 1;
        return none;
    }
    return m_result;
}

} // namespace Receiver
