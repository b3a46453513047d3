/*
 * Keeps the window classes, the windows and one message queue per thread, and carries messages to
 * the thread that owns a window. Window procedures run only on that thread and with m_mutex
 * released, so they may call back into the model. A posted message waits in the owner's queue
 * until peekMessage takes it. A sent one runs when the owner peeks, waits for input or waits for
 * an answer of its own, and the result goes back through the sender's queue. m_mutex guards the
 * maps and the counters for handles and atoms.
 */
#include "platform/MessageModel.h"

#include "platform/WinError.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace Platform {
namespace {

// Ends the thread's part of the model when the thread ends.
struct ThreadQueueHolder
{
    // The model's thread map holds only weak pointers, so this reference keeps the queue alive
    // while its thread runs.
    std::shared_ptr<ThreadMessageQueue> queue;
    ~ThreadQueueHolder()
    {
        if (queue)
            MessageModel::instance().threadEnded(queue);
    }
};

thread_local ThreadQueueHolder t_queueHolder;

// Without an eventfd the waits look at the queue in rounds of this length.
const int kFallbackPollMs = 10;

} // namespace

MessageModel& MessageModel::instance()
{
    // Never destroyed: threads may still end after static destruction began.
    static MessageModel* const model = new MessageModel();
    return *model;
}

std::shared_ptr<ThreadMessageQueue> MessageModel::currentQueue()
{
    // Needs no lock, as the holder belongs to this thread alone.
    if (!t_queueHolder.queue) {
        auto queue = std::make_shared<ThreadMessageQueue>(static_cast<uint32_t>(::gettid()));
        std::lock_guard<std::mutex> lock(m_mutex);
        // Assigning replaces an old entry if the system has given this thread id out before.
        m_queues[queue->threadId()] = queue;
        t_queueHolder.queue = queue;
    }
    return t_queueHolder.queue;
}

std::shared_ptr<ThreadMessageQueue> MessageModel::queueOf(uint32_t threadId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_queues.find(threadId);
    // Also null when the entry is there but its queue has already been freed.
    return it == m_queues.end() ? nullptr : it->second.lock();
}

void MessageModel::threadEnded(const std::shared_ptr<ThreadMessageQueue>& queue)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_windows.begin(); it != m_windows.end();) {
            if (it->second.queue == queue)
                it = m_windows.erase(it);
            else
                ++it;
        }
        auto it = m_queues.find(queue->threadId());
        // A thread id can be reused, so the entry goes only if it still stands for this queue.
        if (it != m_queues.end() && it->second.lock() == queue)
            m_queues.erase(it);
    }
    // Comes after the lookups are closed off; a thread that fetched the queue earlier is turned
    // away by the queue itself.
    queue->end();
}

ATOM MessageModel::registerClass(const WNDCLASSW& windowClass)
{
    if (!windowClass.lpszClassName || !*windowClass.lpszClassName || !windowClass.lpfnWndProc) {
        setLastError(kErrorInvalidParameter);
        return 0;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    auto inserted = m_classes.emplace(std::u16string(windowClass.lpszClassName), windowClass);
    if (!inserted.second) {
        setLastError(kErrorClassAlreadyExists);
        return 0;
    }
    inserted.first->second.lpszClassName = nullptr; // the key holds the name
    inserted.first->second.lpszMenuName = nullptr;
    // Atoms count up from 0xC000 and stay at 0xFFFF, since wrapping round would give 0, the
    // failure value.
    return m_nextAtom == 0xFFFF ? m_nextAtom : m_nextAtom++;
}

HWND MessageModel::createWindow(const char16_t* className, HWND parent)
{
    if (parent != nullptr && parent != HWND_MESSAGE) {
        setLastError(kErrorInvalidWindowHandle);
        return nullptr;
    }
    auto queue = currentQueue();
    HWND window = nullptr;
    WNDPROC proc = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A null class name ends up as an unknown class instead of reaching the string
        // constructor.
        auto cls = className ? m_classes.find(std::u16string(className)) : m_classes.end();
        if (cls == m_classes.end()) {
            setLastError(kErrorCannotFindWindowClass);
            return nullptr;
        }
        proc = cls->second.lpfnWndProc;
        // The first handle is 0x10010, the next 0x10020. Handles are not given out again, so an
        // old one does not come to name a newer window.
        m_nextHandle += 0x10;
        window = reinterpret_cast<HWND>(m_nextHandle);
        // Entered before WM_CREATE runs, so the procedure can already post to its own window.
        m_windows[window] = Window{proc, queue->threadId(), queue, false};
    }
    if (proc(window, WM_CREATE, 0, 0) == -1) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_windows.erase(window);
        }
        // Removes what was queued for the window while its procedure was refusing creation.
        queue->dropFor(window);
        setLastError(kErrorInvalidWindowHandle);
        return nullptr;
    }
    return window;
}

bool MessageModel::destroyWindow(HWND window)
{
    auto queue = currentQueue();
    WNDPROC proc = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_windows.find(window);
        // A WM_DESTROY handler that destroys its window again fails here, so the procedure gets
        // the message once.
        if (it == m_windows.end() || it->second.destroying) {
            setLastError(kErrorInvalidWindowHandle);
            return false;
        }
        if (it->second.queue != queue) {
            setLastError(kErrorAccessDenied);
            return false;
        }
        // From now on isWindow denies the window and posts to it fail, but the entry stays until
        // WM_DESTROY is done, so sends and dispatches still find the procedure.
        it->second.destroying = true;
        proc = it->second.proc;
    }
    // The window is gone however its procedure leaves WM_DESTROY.
    struct Remove
    {
        MessageModel& model;
        HWND window;
        ThreadMessageQueue& queue;
        ~Remove()
        {
            {
                std::lock_guard<std::mutex> lock(model.m_mutex);
                model.m_windows.erase(window);
            }
            queue.dropFor(window);
        }
    } remove{*this, window, *queue};
    proc(window, WM_DESTROY, 0, 0);
    return true;
}

bool MessageModel::isWindow(HWND window)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_windows.find(window);
    return it != m_windows.end() && !it->second.destroying;
}

uint32_t MessageModel::windowThread(HWND window)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_windows.find(window);
    return it == m_windows.end() ? 0 : it->second.threadId;
}

WNDPROC MessageModel::ownProcedure(HWND window)
{
    auto queue = currentQueue();
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_windows.find(window);
    if (it == m_windows.end() || it->second.queue != queue)
        return nullptr;
    return it->second.proc;
}

bool MessageModel::postMessage(HWND window, const MSG& msg)
{
    // Without a window the message goes to the calling thread's own queue.
    if (!window)
        return currentQueue()->post(msg);
    std::shared_ptr<ThreadMessageQueue> queue;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_windows.find(window);
        if (it != m_windows.end() && !it->second.destroying)
            queue = it->second.queue;
    }
    // The post can still fail after a good lookup, when the owning thread ends in between.
    if (!queue || !queue->post(msg)) {
        setLastError(kErrorInvalidWindowHandle);
        return false;
    }
    return true;
}

bool MessageModel::wakeThread(uint32_t threadId)
{
    auto queue = queueOf(threadId);
    if (!queue) {
        setLastError(kErrorInvalidThreadId);
        return false;
    }
    queue->wake();
    return true;
}

bool MessageModel::postThreadMessage(uint32_t threadId, const MSG& msg)
{
    auto queue = queueOf(threadId);
    if (!queue || !queue->post(msg)) {
        setLastError(kErrorInvalidThreadId);
        return false;
    }
    return true;
}

void MessageModel::runSentMessages(ThreadMessageQueue& queue)
{
    // Messages are taken one at a time, so those that arrive while a procedure runs are handled in
    // the same call.
    while (auto sent = queue.takeSent()) {
        WNDPROC proc = ownProcedure(sent->msg.hwnd);
        // The window went away after the send. The sender must still be answered, or it would wait
        // until its timeout, or for good without one.
        if (!proc) {
            sent->sender->complete(*sent, false, 0);
            continue;
        }
        LRESULT result = 0;
        try {
            result = proc(sent->msg.hwnd, sent->msg.message, sent->msg.wParam, sent->msg.lParam);
        } catch (...) {
            // The sender is released; the exception stays with this thread.
            sent->sender->complete(*sent, false, 0);
            throw;
        }
        sent->sender->complete(*sent, true, result);
    }
}

bool MessageModel::peekMessage(MSG* msg, HWND window, uint32_t filterMin, uint32_t filterMax, uint32_t removeFlags)
{
    if (!msg) {
        setLastError(kErrorInvalidParameter);
        return false;
    }
    auto queue = currentQueue();
    // Sent messages run before the posted ones are looked at, even when the peek then finds
    // nothing.
    runSentMessages(*queue);
    return queue->takePosted(msg, window, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0);
}

LRESULT MessageModel::dispatchMessage(const MSG& msg)
{
    if (!msg.hwnd)
        return 0;
    // A window of another thread counts as invalid here, which keeps procedures on their own
    // thread.
    WNDPROC proc = ownProcedure(msg.hwnd);
    if (!proc) {
        setLastError(kErrorInvalidWindowHandle);
        return 0;
    }
    return proc(msg.hwnd, msg.message, msg.wParam, msg.lParam);
}

LRESULT MessageModel::sendMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam, bool hasTimeout,
                                  uint32_t timeoutMs, bool* ok)
{
    *ok = false;
    // Fixed at entry, so time spent running other threads' messages counts against the timeout.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto self = currentQueue();
    std::shared_ptr<ThreadMessageQueue> target;
    WNDPROC proc = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_windows.find(window);
        if (it != m_windows.end()) {
            target = it->second.queue;
            proc = it->second.proc;
        }
    }
    if (!target) {
        setLastError(kErrorInvalidWindowHandle);
        return 0;
    }
    // A send within the thread is a direct call; queued, it would wait for itself. The timeout
    // does not bound it.
    if (target == self) {
        *ok = true;
        return proc(window, message, wParam, lParam);
    }
    // Shared, because after a timeout the receiving thread may still hold the message and complete
    // it.
    auto sent = std::make_shared<ThreadMessageQueue::SentMessage>();
    sent->msg.hwnd = window;
    sent->msg.message = message;
    sent->msg.wParam = wParam;
    sent->msg.lParam = lParam;
    sent->sender = self;
    if (!target->send(sent)) {
        setLastError(kErrorInvalidWindowHandle);
        return 0;
    }
    target.reset();
    while (!self->isDone(*sent)) {
        // Messages sent to this thread meanwhile run here, so two threads
        // that send to each other both get their answers.
        runSentMessages(*self);
        // The second isDone keeps an answer that arrived just as the time ran out.
        if (!self->waitForAnswer(*sent, hasTimeout, deadline) && !self->isDone(*sent)) {
            setLastError(kErrorTimeout);
            return 0;
        }
    }
    // Answered without a result: the window was gone or its procedure threw.
    if (!sent->delivered) {
        setLastError(kErrorInvalidWindowHandle);
        return 0;
    }
    *ok = true;
    return sent->result;
}

uint32_t MessageModel::waitForInput(uint32_t count, const int* descriptors, bool waitAll, uint32_t milliseconds)
{
    // Waiting for all descriptors is not supported. With at most 63 of them, the index that
    // reports a message is at most 63.
    if ((waitAll && count > 0) || (count > 0 && !descriptors) || count > 63) {
        setLastError(kErrorInvalidParameter);
        return WAIT_FAILED;
    }
    auto queue = currentQueue();
    const bool infinite = milliseconds == INFINITE;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(infinite ? 0 : milliseconds);
    std::vector<pollfd> polled;
    // On the first round the timeout check is passed over, so a wait of 0 ms still polls once.
    for (bool first = true;; first = false) {
        runSentMessages(*queue);
        // Tested before the descriptors, so a posted message wins when both are ready. With two
        // descriptors the result is WAIT_OBJECT_0 + 2.
        if (queue->hasPostedOrQuit())
            return WAIT_OBJECT_0 + count;
        int timeout = -1;
        if (!infinite) {
            // Rounded up: with 0.4 ms left, rounding down would end the wait early.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 && !first)
                return WAIT_TIMEOUT;
            // poll takes an int, so one round is capped at 1 << 30 ms; a longer wait goes on in
            // the next round.
            timeout = left.count() > 0 ? static_cast<int>(std::min<int64_t>(left.count(), 1 << 30)) : 0;
        }
        if (queue->wakeDescriptor() < 0 && (timeout < 0 || timeout > kFallbackPollMs))
            timeout = kFallbackPollMs;

        polled.clear();
        for (uint32_t i = 0; i < count; ++i)
            polled.push_back(pollfd{descriptors[i], POLLIN, 0});
        const size_t wakeIndex = polled.size();
        // poll ignores entries with a negative descriptor, so a missing wake or input descriptor
        // needs no case of its own.
        polled.push_back(pollfd{queue->wakeDescriptor(), POLLIN, 0});
        const size_t inputIndex = polled.size();
        polled.push_back(pollfd{queue->inputDescriptor, POLLIN, 0});

        const int ready = ::poll(polled.data(), polled.size(), timeout);
        if (ready < 0) {
            // The deadline is absolute, so starting over after a signal does not lengthen the
            // wait.
            if (errno == EINTR)
                continue;
            setLastErrorFromErrno(errno);
            return WAIT_FAILED;
        }
        for (uint32_t i = 0; i < count; ++i) {
            if (polled[i].revents & POLLNVAL) {
                setLastError(kErrorInvalidHandle);
                return WAIT_FAILED;
            }
            // Hang-ups and errors count as ready too, and the lowest index wins.
            if (polled[i].revents)
                return WAIT_OBJECT_0 + i;
        }
        // A wake-up also makes the input source look: another thread may
        // have read its events into the source's own queue.
        const bool woken = polled[wakeIndex].revents != 0;
        // Left undrained, the descriptor would make the next poll return at once. What was posted
        // is found at the top of the loop.
        if (woken)
            queue->drainWake();
        if (polled[inputIndex].revents || (woken && queue->onInputReadable)) {
            if (polled[inputIndex].revents & POLLNVAL) {
                setLastError(kErrorInvalidHandle);
                return WAIT_FAILED;
            }
            // Failing here avoids a busy loop on a descriptor that stays readable with nobody to
            // read it.
            if (!queue->onInputReadable || !queue->onInputReadable()) {
                setLastError(kErrorBrokenPipe);
                return WAIT_FAILED;
            }
        }
    }
}

} // namespace Platform
