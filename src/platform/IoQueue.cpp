/*
 * Hands requests from callers to a driver while cancels may arrive on other threads. Whoever
 * removes a request from the waiting list under the queue's mutex, be it takeNext, purge or the
 * cancel routine, decides what happens to it next. Requests are completed, and cancel routines
 * installed, only after that mutex is released, because both can run code that locks it again.
 */
#include "platform/IoQueue.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <vector>

namespace Platform {

// Shared, so that a cancel routine running while the queue is destroyed can keep the mutex and
// list alive until it ends.
struct IoQueue::State
{
    std::mutex mutex;
    std::deque<std::shared_ptr<IoRequest>> waiting;
    size_t held = 0;
    bool purged = false;
};

namespace {

void armCancel(const std::shared_ptr<IoQueue::State>& state, const std::shared_ptr<IoRequest>& request)
{
    // Weak references avoid a cycle: the request owns this routine, and the queue's list owns the
    // request.
    std::weak_ptr<IoQueue::State> weakState = state;
    std::weak_ptr<IoRequest> weakRequest = request;
    request->setCancelRoutine([weakState, weakRequest] {
        std::shared_ptr<IoQueue::State> queue = weakState.lock();
        std::shared_ptr<IoRequest> cancelled = weakRequest.lock();
        if (!queue || !cancelled)
            return;
        bool found = false;
        {
            std::lock_guard<std::mutex> lock(queue->mutex);
            auto it = std::find(queue->waiting.begin(), queue->waiting.end(), cancelled);
            if (it != queue->waiting.end()) {
                queue->waiting.erase(it);
                found = true;
            }
        }
        // Not found means that takeNext or purge already removed the request, and completing it is
        // no longer this routine's task.
        if (found)
            cancelled->complete(kStatusCancelled, 0);
    });
}

} // namespace

IoQueue::IoQueue() : m_state(std::make_shared<State>()) {}

IoQueue::~IoQueue()
{
    purge();
}

NtStatus IoQueue::add(const std::shared_ptr<IoRequest>& request)
{
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (m_state->purged)
            return kStatusInvalidDeviceState;
        m_state->waiting.push_back(request);
    }
    // Arming comes after the unlock: for a request already cancelled, setCancelRoutine runs the
    // routine at once, and that locks the same mutex.
    armCancel(m_state, request);
    return kStatusSuccess;
}

std::shared_ptr<IoRequest> IoQueue::takeNext()
{
    std::vector<std::shared_ptr<IoRequest>> cancelled;
    std::shared_ptr<IoRequest> taken;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        while (!taken && !m_state->waiting.empty()) {
            std::shared_ptr<IoRequest> request = m_state->waiting.front();
            m_state->waiting.pop_front();
            // False means that a cancel was requested and no routine is left to withdraw, so the
            // driver must not get this request.
            if (request->clearCancelRoutine()) {
                ++m_state->held;
                taken = request;
            } else {
                // A cancel is under way: its routine finds the request gone
                // and leaves it alone, so it is completed here.
                cancelled.push_back(request);
            }
        }
    }
    for (const std::shared_ptr<IoRequest>& request : cancelled)
        request->complete(kStatusCancelled, 0);
    return taken;
}

void IoQueue::putBackFirst(const std::shared_ptr<IoRequest>& request)
{
    bool refused;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (m_state->held > 0)
            --m_state->held;
        // A request held during a purge was not in the list then, so it is cancelled here when it
        // comes back.
        refused = m_state->purged;
        if (!refused)
            m_state->waiting.push_front(request);
    }
    if (refused)
        request->complete(kStatusCancelled, 0);
    else
        armCancel(m_state, request);
}

void IoQueue::finished(const std::shared_ptr<IoRequest>&)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (m_state->held > 0)
        --m_state->held;
}

void IoQueue::purge()
{
    std::deque<std::shared_ptr<IoRequest>> waiting;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->purged = true;
        // Emptying the list under the lock makes a concurrent cancel routine find nothing, and
        // lets the completions below run unlocked.
        waiting.swap(m_state->waiting);
    }
    for (const std::shared_ptr<IoRequest>& request : waiting) {
        // The result doesn't matter here: the request is completed as cancelled either way.
        request->clearCancelRoutine();
        request->complete(kStatusCancelled, 0);
    }
}

size_t IoQueue::waitingCount() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->waiting.size();
}

size_t IoQueue::heldCount() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->held;
}

} // namespace Platform
