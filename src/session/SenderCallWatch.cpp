#include "session/SenderCallWatch.h"

#include "app/IceConnectionClose.h"

#include <IceUtil/Shared.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace Receiver {

// Shared with the completions of the asynchronous calls and the watch
// functions handed out, which may outlive the watch.
class SenderCallWatch::State : public IceUtil::Shared
{
public:
    explicit State(std::string owner) : m_owner(std::move(owner)) {}
    ~State() override
    {
        // The last reference may go on another thread than the last use,
        // through the Ice library's count: taking the lock orders the end
        // after every use, each of which holds it.
        std::lock_guard<std::mutex> lock(m_mutex);
    }

    void cancel()
    {
        Ice::ConnectionPtr watched;
        std::vector<Ice::AsyncResultPtr> sent;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_cancelled = true;
            watched = m_watched;
            sent.swap(m_sent);
        }
        m_changed.notify_all();
        for (const Ice::AsyncResultPtr& call : sent)
            call->cancel();
        Utilities::closeConnectionForcefully(watched, m_owner.c_str());
    }

    bool isCancelled() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_cancelled;
    }

    void reset()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cancelled = false;
        m_watched = nullptr;
    }

    void watch(const Ice::ConnectionPtr& connection)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_watched = connection;
            if (!m_cancelled)
                return;
        }
        Utilities::closeConnectionForcefully(connection, m_owner.c_str());
        throw Ice::ConnectionManuallyClosedException(__FILE__, __LINE__, false);
    }

    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_watched = nullptr;
    }

    void completed(const Ice::AsyncResultPtr&)
    {
        {
            // Ordered with the waiter's look at the call.
            std::lock_guard<std::mutex> lock(m_mutex);
        }
        m_changed.notify_all();
    }

    bool waitFor(const Ice::AsyncResultPtr& call)
    {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [&] { return m_cancelled || call->isCompleted(); });
            // A call waited for at a cut ends as cancelled, whichever the
            // waiter sees first: the cut's cancel or the failure of a
            // connection the cut's owner closes right after it.
            if (!m_cancelled)
                return true;
        }
        call->cancel();
        return false;
    }

    // The completion of a call not waited for: the watch lets go of the
    // call, then the caller's completion takes it, once. A oneway call is
    // done once sent, which Ice tells only through the sent callback (its
    // completion comes only with a failure): there it counts as completed.
    class SentCall : public IceUtil::Shared
    {
    public:
        SentCall(IceUtil::Handle<State> state, Ice::CallbackPtr completed)
            : m_state(std::move(state)), m_completed(std::move(completed))
        {
        }
        void completed(const Ice::AsyncResultPtr& call)
        {
            if (m_done.exchange(true))
                return;
            m_state->forget(call);
            m_completed->completed(call);
        }
        void sent(const Ice::AsyncResultPtr& call)
        {
            if (call->isCompleted())
                completed(call);
        }

    private:
        const IceUtil::Handle<State> m_state;
        const Ice::CallbackPtr m_completed;
        std::atomic<bool> m_done{false};
    };

    // A call not waited for is kept until it completes.
    void send(const SenderCallCut::Begin& begin, const Ice::CallbackPtr& completed)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_cancelled)
                throw Ice::InvocationCanceledException(__FILE__, __LINE__);
        }
        // Started with no lock held; a cancel meanwhile is seen below.
        const Ice::AsyncResultPtr call = begin(Ice::newCallback(
            IceUtil::Handle<SentCall>(new SentCall(this, completed)), &SentCall::completed, &SentCall::sent));
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_cancelled) {
                // A call whose completion ran already is not kept.
                if (!call->isCompleted())
                    m_sent.push_back(call);
                return;
            }
        }
        call->cancel();
    }

    void forget(const Ice::AsyncResultPtr& call)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sent.erase(std::remove(m_sent.begin(), m_sent.end(), call), m_sent.end());
    }

    bool pause(std::chrono::milliseconds time)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return !m_changed.wait_for(lock, time, [this] { return m_cancelled; });
    }

private:
    const std::string m_owner;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_cancelled = false;
    Ice::ConnectionPtr m_watched;
    std::vector<Ice::AsyncResultPtr> m_sent;
};

SenderCallWatch::SenderCallWatch(std::string owner) : m_state(new State(std::move(owner))) {}

SenderCallWatch::~SenderCallWatch() = default;

void SenderCallWatch::cancel()
{
    m_state->cancel();
}

bool SenderCallWatch::isCancelled() const
{
    return m_state->isCancelled();
}

void SenderCallWatch::reset()
{
    m_state->reset();
}

void SenderCallWatch::watch(const Ice::ConnectionPtr& connection)
{
    m_state->watch(connection);
}

void SenderCallWatch::watch(const Ice::ObjectPrx& proxy)
{
    if (!proxy || proxy->ice_getRouter())
        return;
    if (m_state->isCancelled())
        throw Ice::ConnectionManuallyClosedException(__FILE__, __LINE__, false);
    const Ice::AsyncResultPtr opening = proxy->begin_ice_getConnection(completion());
    if (!waitFor(opening))
        throw Ice::ConnectionManuallyClosedException(__FILE__, __LINE__, false);
    m_state->watch(proxy->end_ice_getConnection(opening));
}

std::function<void(const Ice::ConnectionPtr&)> SenderCallWatch::asFunction() const
{
    const IceUtil::Handle<State> state = m_state;
    return [state](const Ice::ConnectionPtr& connection) { state->watch(connection); };
}

SenderCallCut SenderCallWatch::cut() const
{
    const IceUtil::Handle<State> state = m_state;
    return SenderCallCut([state](const Ice::ConnectionPtr& connection) { state->watch(connection); },
                         [state](const SenderCallCut::Begin& begin) {
                             if (state->isCancelled())
                                 throw Ice::InvocationCanceledException(__FILE__, __LINE__);
                             const Ice::AsyncResultPtr call = begin(Ice::newCallback(state, &State::completed));
                             if (!state->waitFor(call))
                                 throw Ice::InvocationCanceledException(__FILE__, __LINE__);
                             return call;
                         },
                         [state](const SenderCallCut::Begin& begin, const Ice::CallbackPtr& completed) {
                             state->send(begin, completed);
                         });
}

void SenderCallWatch::clear()
{
    m_state->clear();
}

Ice::CallbackPtr SenderCallWatch::completion() const
{
    return Ice::newCallback(m_state, &State::completed);
}

bool SenderCallWatch::waitFor(const Ice::AsyncResultPtr& call)
{
    return m_state->waitFor(call);
}

bool SenderCallWatch::pause(std::chrono::milliseconds time)
{
    return m_state->pause(time);
}

} // namespace Receiver
