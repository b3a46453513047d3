#include "ClipboardReadThread.h"

#include "platform/WinClipboardApi.h"

#include <system_error>

namespace KvrClipboardHook {

ClipboardReadThread& ClipboardReadThread::instance()
{
    // Made on first use; it goes with the library (at unload or exit),
    // ending a thread still running first.
    static ClipboardReadThread thread;
    return thread;
}

ClipboardReadThread::~ClipboardReadThread()
{
    stop();
}

uintptr_t ClipboardReadThread::start()
{
    std::lock_guard<std::mutex> life(m_lifeMutex);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_running)
        return m_handle;
    m_stopping = false;
    try {
        m_thread = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        return 0;
    }
    m_running = true;
    m_handle = ++m_lastHandle;
    return m_handle;
}

bool ClipboardReadThread::stop()
{
    std::lock_guard<std::mutex> life(m_lifeMutex);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_running)
            return false;
        m_stopping = true;
        // Every caller is released: the read under way and the queued ones
        // are no longer waited for.
        for (auto& request : m_queue)
            request->abandoned = true;
        m_queue.clear();
        if (m_current)
            m_current->abandoned = true;
        m_work.notify_all();
        m_finished.notify_all();
    }
    m_thread.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = false;
    return true;
}

HGLOBAL ClipboardReadThread::read(uint32_t format, std::chrono::milliseconds bound)
{
    auto request = std::make_shared<Request>();
    request->format = format;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_running || m_stopping)
        return nullptr;
    m_queue.push_back(request);
    m_work.notify_one();
    m_finished.wait_for(lock, bound, [&] { return request->finished || request->abandoned; });
    if (request->finished) {
        HGLOBAL copy = request->copy;
        request->copy = nullptr;
        return copy;
    }
    // Given up (or released by stop): the thread frees what it still reads.
    request->abandoned = true;
    return nullptr;
}

void ClipboardReadThread::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_work.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_stopping)
            return;
        std::shared_ptr<Request> request = std::move(m_queue.front());
        m_queue.pop_front();
        if (request->abandoned)
            continue;
        m_current = request;
        lock.unlock();
        HGLOBAL copy = nullptr;
        try {
            copy = copyFromClipboard(request->format);
        } catch (...) {
            // A read that fails (no memory for the bytes) gives nothing; the
            // thread goes on serving.
        }
        lock.lock();
        m_current.reset();
        if (request->abandoned) {
            if (copy)
                Platform::GlobalFree(copy);
            continue;
        }
        request->copy = copy;
        request->finished = true;
        m_finished.notify_all();
    }
}

HGLOBAL ClipboardReadThread::copyFromClipboard(uint32_t format)
{
    if (!Platform::OpenClipboard(nullptr))
        return nullptr;
    // A block of the clipboard lives only until the clipboard is closed
    // (another writer may replace it right after): the copy read here, while
    // it is open, is taken as a block of the caller's own instead.
    HGLOBAL copy = Platform::GetClipboardDataForCaller(format);
    Platform::CloseClipboard();
    return copy;
}

} // namespace KvrClipboardHook
