#pragma once
// One thread's message queue: the messages posted to it, the messages other
// threads have sent to it and wait on, its quit request, and an eventfd that
// is readable while something may wait, so that its owner can poll for
// messages together with other descriptors.
#include "platform/WinMessage.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace Platform {

class ThreadMessageQueue
{
public:
    // A message handed from one thread to another, and its answer.
    struct SentMessage
    {
        MSG msg;
        std::shared_ptr<ThreadMessageQueue> sender;
        // Guarded by the sender's queue lock.
        bool done = false;
        bool delivered = false;
        int64_t result = 0;
    };

    explicit ThreadMessageQueue(uint32_t threadId);
    ~ThreadMessageQueue();
    ThreadMessageQueue(const ThreadMessageQueue&) = delete;
    ThreadMessageQueue& operator=(const ThreadMessageQueue&) = delete;

    uint32_t threadId() const { return m_threadId; }
    // The descriptor that turns readable when something arrives; -1 when
    // no eventfd could be made (the waits then poll in short rounds).
    int wakeDescriptor() const { return m_eventFd; }
    // Empties the wake descriptor; called by the owner before it looks.
    void drainWake();
    // Makes the owner's wait look again, with nothing queued.
    void wake();

    // False once the owning thread has ended.
    bool post(const MSG& msg);
    void postQuit(int32_t exitCode);
    bool send(const std::shared_ptr<SentMessage>& message);

    // The oldest sent message not yet run, or null.
    std::shared_ptr<SentMessage> takeSent();
    // The oldest posted message that passes the filter (see PeekMessageW),
    // then the quit request when nothing else is posted.
    bool takePosted(MSG* out, HWND window, uint32_t filterMin, uint32_t filterMax, bool remove);
    bool hasPostedOrQuit();
    // Drops posted messages for a window that is gone.
    void dropFor(HWND window);

    // Completes a message this queue's thread has sent: wakes the sender.
    void complete(SentMessage& message, bool delivered, int64_t result);
    // Waits on this (the sender's) queue until the message is done, another
    // thread sends to this one, or the deadline passes. False on time-out.
    bool waitForAnswer(SentMessage& message, bool hasDeadline,
                       std::chrono::steady_clock::time_point deadline);
    bool isDone(SentMessage& message);

    bool hasEnded();
    // The thread has ended: nothing more is queued, and every message sent
    // to it is answered with 0.
    void end();

    // The owner thread's extra input (set and used by the owner only).
    int inputDescriptor = -1;
    std::function<bool()> onInputReadable;

private:
    void wakeLocked();

    const uint32_t m_threadId;
    int m_eventFd = -1;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<MSG> m_posted;
    std::deque<std::shared_ptr<SentMessage>> m_sent;
    bool m_quit = false;
    int32_t m_quitCode = 0;
    bool m_ended = false;
};

} // namespace Platform
