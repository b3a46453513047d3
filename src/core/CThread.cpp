#include "core/CThread.h"

#include "core/CThreadExitException.h"
#include "core/Log.h"

#include <exception>
#include <system_error>

CThread::CThread() = default;

namespace {

// Waits for a thread its owner left running; a thread that destroys its own
// object cannot wait for itself and goes on alone.
void joinLeftThread(std::thread& thread)
{
    if (!thread.joinable())
        return;
    if (thread.get_id() == std::this_thread::get_id()) {
        QX_LOG_WARN("CThread::~CThread: the thread destroys its own object; it is left to end on its own");
        thread.detach();
        return;
    }
    QX_LOG_WARN("CThread::~CThread: the thread was not joined; waiting for it to end");
    thread.join();
}

} // namespace

CThread::~CThread()
{
    for (auto& thread : m_replaced)
        joinLeftThread(thread);
    joinLeftThread(m_thread);
}

CThread::Handle CThread::start()
{
    if (m_thread.joinable()) {
        // A second start leaves the earlier thread running; the destructor
        // waits for it.
        m_replaced.push_back(std::move(m_thread));
    }
    m_exitCode.store(0);
    try {
        m_thread = std::thread(&CThread::threadMain, this);
    } catch (const std::system_error& e) {
        QX_LOG_ERROR("CThread::start: " << e.what());
        return Handle{};
    }
    m_handle = m_thread.native_handle();
    return m_handle;
}

void CThread::join()
{
    for (auto& thread : m_replaced)
        thread.join();
    m_replaced.clear();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

bool CThread::isStarted() const
{
    return m_handle != Handle{};
}

void CThread::runThread()
{
    run();
    throw CThreadExitException(0);
}

void CThread::threadMain()
{
    uint32_t exitCode = 0;
    try {
        runThread();
    } catch (const CThreadExitException& e) {
        exitCode = e.getExitCode();
    } catch (const std::exception& e) {
        QX_LOG_ERROR("CThread::threadMain: unexpected exception: " << e.what());
    } catch (...) {
        QX_LOG_ERROR("CThread::threadMain: unexpected exception");
    }
    m_exitCode.store(exitCode);
}
