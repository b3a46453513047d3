#include "core/CThread.h"

#include "core/CThreadExitException.h"
#include "core/Log.h"

#include <exception>
#include <system_error>

CThread::CThread() = default;

CThread::~CThread()
{
    // Never waits: a thread that was not joined goes on on its own.
    if (m_thread.joinable()) {
        m_thread.detach();
    }
}

CThread::Handle CThread::start()
{
    if (m_thread.joinable()) {
        // A second start leaves the earlier thread running on its own.
        m_thread.detach();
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
