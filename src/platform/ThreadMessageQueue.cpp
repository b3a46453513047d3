/*
 * Passes messages between threads through one mutex-guarded queue per thread, with posted and sent
 * messages kept apart. Arrivals signal both an eventfd, for an owner that polls, and a condition
 * variable, for one blocked in waitForAnswer. A sender puts a SentMessage on the receiver's queue
 * with send and waits on its own queue; the answer comes back through complete on the sender's
 * queue. After end, post and send refuse new messages, and sent ones not yet taken are answered as
 * undelivered.
 */
#include "platform/ThreadMessageQueue.h"

#include <cerrno>
#include <sys/eventfd.h>
#include <unistd.h>

namespace Platform {

ThreadMessageQueue::ThreadMessageQueue(uint32_t threadId)
    : m_threadId(threadId), m_eventFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

ThreadMessageQueue::~ThreadMessageQueue()
{
    if (m_eventFd >= 0)
        ::close(m_eventFd);
}

void ThreadMessageQueue::drainWake()
{
    if (m_eventFd < 0)
        return;
    uint64_t count = 0;
    // One read resets the counter to zero however many wakes were added; on a zero counter the
    // non-blocking read fails with EAGAIN, which ends the loop.
    while (::read(m_eventFd, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

void ThreadMessageQueue::wakeLocked()
{
    if (m_eventFd >= 0) {
        const uint64_t one = 1;
        while (::write(m_eventFd, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }
    m_changed.notify_all();
}

void ThreadMessageQueue::wake()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    wakeLocked();
}

bool ThreadMessageQueue::post(const MSG& msg)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_ended)
        return false;
    m_posted.push_back(msg);
    wakeLocked();
    return true;
}

void ThreadMessageQueue::postQuit(int32_t exitCode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Quit is a flag, not a queued message, so a second request made before it is taken just
    // replaces the exit code.
    m_quit = true;
    m_quitCode = exitCode;
    wakeLocked();
}

bool ThreadMessageQueue::send(const std::shared_ptr<SentMessage>& message)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_ended)
        return false;
    m_sent.push_back(message);
    wakeLocked();
    return true;
}

std::shared_ptr<ThreadMessageQueue::SentMessage> ThreadMessageQueue::takeSent()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_sent.empty())
        return nullptr;
    auto message = m_sent.front();
    m_sent.pop_front();
    return message;
}

bool ThreadMessageQueue::takePosted(MSG* out, HWND window, uint32_t filterMin, uint32_t filterMax, bool remove)
{
    // A window of -1 selects only messages posted without a window, while null selects those of
    // every window and of none.
    const HWND threadOnly = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_posted.begin(); it != m_posted.end(); ++it) {
        if (window == threadOnly ? it->hwnd != nullptr : (window != nullptr && it->hwnd != window))
            continue;
        // Two zero bounds mean no filter; otherwise both ends are included, so 0x100 to 0x108
        // passes 0x108 but not 0x109.
        if ((filterMin != 0 || filterMax != 0) && (it->message < filterMin || it->message > filterMax))
            continue;
        *out = *it;
        if (remove)
            m_posted.erase(it);
        return true;
    }
    // A posted message that the filter skipped still holds quit back; once the queue is empty,
    // quit is reported whatever the window and filter.
    if (m_quit && m_posted.empty()) {
        *out = MSG();
        out->message = WM_QUIT;
        // Going through uint32_t avoids sign extension: an exit code of -1 arrives as 0xFFFFFFFF.
        out->wParam = static_cast<WPARAM>(static_cast<uint32_t>(m_quitCode));
        if (remove)
            m_quit = false;
        return true;
    }
    return false;
}

bool ThreadMessageQueue::hasPostedOrQuit()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_posted.empty() || m_quit;
}

void ThreadMessageQueue::dropFor(HWND window)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_posted.begin(); it != m_posted.end();) {
        if (it->hwnd == window)
            it = m_posted.erase(it);
        else
            ++it;
    }
}

void ThreadMessageQueue::complete(SentMessage& message, bool delivered, int64_t result)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    message.done = true;
    message.delivered = delivered;
    message.result = result;
    wakeLocked();
}

bool ThreadMessageQueue::waitForAnswer(SentMessage& message, bool hasDeadline,
                                       std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // A message sent to this thread also ends the wait, so that two threads sending to each other
    // can serve one another instead of blocking forever. A true result therefore does not mean
    // done; isDone tells.
    const auto ready = [&] { return message.done || !m_sent.empty(); };
    if (!hasDeadline) {
        m_changed.wait(lock, ready);
        return true;
    }
    return m_changed.wait_until(lock, deadline, ready);
}

bool ThreadMessageQueue::isDone(SentMessage& message)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return message.done;
}

bool ThreadMessageQueue::hasEnded()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ended;
}

void ThreadMessageQueue::end()
{
    std::deque<std::shared_ptr<SentMessage>> unanswered;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ended = true;
        m_posted.clear();
        unanswered.swap(m_sent);
    }
    // Runs after the lock is released because complete locks the sender's queue, which is this
    // same queue when a thread has sent to itself.
    for (auto& message : unanswered)
        message->sender->complete(*message, false, 0);
}

} // namespace Platform
