#include "input/KeybdMouseCallQueue.h"

#include "core/Log.h"

#include <IceUtil/Shared.h>

#include <climits>
#include <condition_variable>
#include <deque>
#include <exception>
#include <system_error>
#include <utility>

namespace KvrKeybdMouse {

namespace {

// a + b into a, unless the sum leaves the range of a short.
bool addWithin(int& a, int b)
{
    const int sum = a + b;
    if (sum < SHRT_MIN || sum > SHRT_MAX)
        return false;
    a = sum;
    return true;
}

// Merges next into last, the call waiting last, where it may be.
bool merge(KeybdMouseCallQueue::Call& last, const KeybdMouseCallQueue::Call& next)
{
    using Call = KeybdMouseCallQueue::Call;
    if (last.kind != next.kind || last.session.get() != next.session.get() || last.facet.get() != next.facet.get())
        return false;
    switch (next.kind) {
    case Call::Mouse:
        if (last.mouse.eventType != next.mouse.eventType)
            return false;
        if (next.mouse.eventType == MouseMove) {
            last.mouse = next.mouse; // the latest position
            return true;
        }
        if (next.mouse.eventType == MouseRelativeMove) {
            int x = last.mouse.x;
            int y = last.mouse.y;
            if (!addWithin(x, next.mouse.x) || !addWithin(y, next.mouse.y))
                return false;
            last.mouse.x = static_cast<short>(x);
            last.mouse.y = static_cast<short>(y);
            return true;
        }
        return false;
    case Call::Wheel:
    case Call::HorizontalWheel: {
        int delta = last.wheel.delta;
        if (!addWithin(delta, next.wheel.delta))
            return false;
        last.wheel = next.wheel; // the latest position
        last.wheel.delta = delta;
        return true;
    }
    default:
        return false;
    }
}

} // namespace

// Shared by the queue, its thread and the completion of the call in flight,
// which may outlive the queue.
class KeybdMouseCallQueue::State : public IceUtil::Shared
{
public:
    State(Start start, Finish finish) : m_start(std::move(start)), m_finish(std::move(finish)) {}
    ~State() override
    {
        // The last reference may go on an Ice thread, through the Ice
        // library's count: taking the lock orders the end after every use.
        std::lock_guard<std::mutex> lock(m_mutex);
    }

    bool post(Call call)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_waiting.empty() && merge(m_waiting.back(), call))
            return true;
        if (m_waiting.size() >= kMaximumWaiting)
            return false;
        // The thread waits for calls only while none waits.
        const bool wake = m_waiting.empty();
        m_waiting.push_back(std::move(call));
        if (wake)
            m_changed.notify_all();
        return true;
    }

    std::size_t dropWaiting()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::size_t dropped = m_waiting.size();
        m_waiting.clear();
        return dropped;
    }

    std::size_t waiting() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_waiting.size();
    }

    // Whether the thread stopped with a call in flight unsent; once it ended.
    bool unsent() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_unsent;
    }

    // Ends the thread's waits. abandoned: the owner goes on the queue's own
    // thread (its start let go of the last reference), so neither start nor
    // finish runs again.
    void stop(bool abandoned)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        m_abandoned = abandoned;
        m_changed.notify_all();
    }

    void completed(const Ice::AsyncResultPtr&)
    {
        {
            // Ordered with the thread's look at the call.
            std::lock_guard<std::mutex> lock(m_mutex);
        }
        m_changed.notify_all();
    }

    void run()
    {
        try {
            const Ice::CallbackPtr sent = Ice::newCallback(IceUtil::Handle<State>(this), &State::completed);
            while (sendNext(sent)) {
            }
            std::deque<Call> rest;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_abandoned || m_unsent)
                    return;
                rest.swap(m_waiting);
            }
            for (const Call& call : rest)
                m_start(call, nullptr);
        } catch (const std::exception& e) {
            QX_LOG_ERROR("KeybdMouseCallQueue: " << e.what());
        } catch (...) {
            QX_LOG_ERROR("KeybdMouseCallQueue: unexpected exception");
        }
    }

private:
    // Sends the next call and waits until it has been sent; false once
    // stopping.
    bool sendNext(const Ice::CallbackPtr& sent)
    {
        Call call;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stopping || !m_waiting.empty(); });
            if (m_stopping)
                return false;
            call = std::move(m_waiting.front());
            m_waiting.pop_front();
        }
        const Ice::AsyncResultPtr started = m_start(call, sent);
        if (!started)
            return true;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [&] { return m_stopping || started->isCompleted(); });
            if (m_abandoned)
                return false;
            if (!started->isCompleted()) {
                // Stopping: the call in flight stays with Ice.
                m_unsent = true;
                return false;
            }
        }
        m_finish(call, started);
        return true;
    }

    const Start m_start;
    const Finish m_finish;
    mutable std::mutex m_mutex; // a leaf
    std::condition_variable m_changed;
    std::deque<Call> m_waiting;
    bool m_stopping = false;
    bool m_abandoned = false;
    bool m_unsent = false;
};

KeybdMouseCallQueue::KeybdMouseCallQueue(Start start, Finish finish)
    : m_start(std::move(start)), m_finish(std::move(finish))
{
}

KeybdMouseCallQueue::~KeybdMouseCallQueue()
{
    stop();
}

bool KeybdMouseCallQueue::post(Call call)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_state) {
        const IceUtil::Handle<State> state = new State(m_start, m_finish);
        try {
            m_thread = std::thread([state] { state->run(); });
        } catch (const std::system_error& e) {
            QX_LOG_ERROR("KeybdMouseCallQueue: no thread to send on: " << e.what());
            return false;
        }
        m_state = state;
    }
    return m_state->post(std::move(call));
}

std::size_t KeybdMouseCallQueue::dropWaiting()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state ? m_state->dropWaiting() : 0;
}

std::size_t KeybdMouseCallQueue::waiting() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state ? m_state->waiting() : 0;
}

bool KeybdMouseCallQueue::stop()
{
    IceUtil::Handle<State> state;
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        state.swap(m_state);
        thread.swap(m_thread);
    }
    if (!state)
        return false;
    const bool own = thread.get_id() == std::this_thread::get_id();
    state->stop(own);
    if (own) {
        thread.detach();
        return false;
    }
    thread.join();
    return state->unsent();
}

} // namespace KvrKeybdMouse
