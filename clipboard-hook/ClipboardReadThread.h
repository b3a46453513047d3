#pragma once
// The hook library's read thread: clipboard reads queued by callers run on it
// one after the other, each opening the clipboard without a window, reading
// a copy of the format's bytes into a block of the caller's and closing the
// clipboard again. A caller waits for its own read only so long; a read it no longer
// waits for frees its copy itself.
#include "platform/GlobalMemory.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace KvrClipboardHook {

class ClipboardReadThread
{
public:
    // The library's read thread (made on first use).
    static ClipboardReadThread& instance();
    ~ClipboardReadThread();
    ClipboardReadThread(const ClipboardReadThread&) = delete;
    ClipboardReadThread& operator=(const ClipboardReadThread&) = delete;

    // Starts the thread; its handle, the running one's when it runs
    // already; 0 when it cannot be started.
    uintptr_t start();
    // Ends the thread: callers still waiting get null at once, queued reads
    // are dropped, the read under way finishes first. False when it was not
    // running.
    bool stop();
    // A copy of the format's bytes, which the caller frees; null when the
    // thread does not run, the read finds nothing, or it has not ended
    // within `bound`.
    HGLOBAL read(uint32_t format, std::chrono::milliseconds bound);

private:
    ClipboardReadThread() = default;

    struct Request
    {
        uint32_t format = 0;
        bool finished = false;
        // The caller no longer waits: the thread frees the copy.
        bool abandoned = false;
        HGLOBAL copy = nullptr;
    };

    void run();
    static HGLOBAL copyFromClipboard(uint32_t format);

    // Start and stop one at a time.
    std::mutex m_lifeMutex;
    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_finished;
    std::deque<std::shared_ptr<Request>> m_queue;
    std::shared_ptr<Request> m_current;
    std::thread m_thread;
    bool m_running = false;
    bool m_stopping = false;
    uintptr_t m_handle = 0;
    uintptr_t m_lastHandle = 0;
};

} // namespace KvrClipboardHook
