/*
 * Runs queued callbacks one at a time on a detached thread, with the queue, the open prompts and
 * the counters in a State that object and thread own jointly. post() appends under the mutex and
 * wakes the thread, which takes the oldest entry, runs it unlocked and then counts it finished.
 * The thread's own reference keeps State alive after the object is gone. Prompts are held weakly
 * beside the queue and cancelled only with the mutex released.
 */
#include "automation/SessionEventSender.h"

#include "automation/PromptRecord.h"
#include "core/Log.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace Receiver {
namespace {

// Counts threads, not objects: one still inside an event outlives its sender and stays counted.
std::atomic<int> g_liveThreads{0};

} // namespace

struct SessionEventSender::State
{
    struct Queued
    {
        Event event;
        const char* name;
    };

    State(std::string ownerName, std::size_t queueCapacity) : owner(std::move(ownerName)), capacity(queueCapacity) {}

    const std::string owner;
    const std::size_t capacity;

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Queued> queue;
    std::vector<std::weak_ptr<PromptRecord>> prompts;
    bool closed = false;
    bool dropping = false;
    std::size_t dropped = 0;
    // One ahead of finished while an event is being sent, equal to it otherwise.
    std::uint64_t started = 0;
    std::uint64_t finished = 0;

    void run()
    {
        for (;;) {
            Queued next;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [this] { return closed || !queue.empty(); });
                if (closed)
                    break;
                next = std::move(queue.front());
                queue.pop_front();
                // Counted under the lock that removes the event, so waitForCurrent() cannot miss
                // one that has just left the queue.
                ++started;
            }
            // An exception leaving a thread's function would terminate the process.
            try {
                next.event();
            } catch (const std::exception& e) {
                QX_LOG_ERROR(owner << "::" << next.name << ": " << e.what());
            } catch (...) {
                QX_LOG_ERROR(owner << "::" << next.name << ": Unexpected exception!");
            }
            // Whatever the event captured goes before the next one starts.
            next.event = nullptr;
            // Counted after the captures are released, so a successful waitForCurrent() also means
            // that they are gone.
            std::lock_guard<std::mutex> lock(mutex);
            ++finished;
            changed.notify_all();
        }
    }

    // Takes the open prompts out for cancelling outside the lock.
    std::vector<std::shared_ptr<PromptRecord>> takePromptsLocked()
    {
        std::vector<std::shared_ptr<PromptRecord>> open;
        for (auto& weak : prompts)
            if (auto prompt = weak.lock())
                open.push_back(std::move(prompt));
        prompts.clear();
        return open;
    }
};

SessionEventSender::SessionEventSender(std::string owner, std::size_t capacity)
    : m_state(std::make_shared<State>(std::move(owner), capacity))
{
    // Counted before the thread exists, so its own decrement cannot come first; the catch below
    // undoes this when no thread could be started.
    g_liveThreads.fetch_add(1);
    std::shared_ptr<State> state = m_state;
    try {
        std::thread([state] {
            state->run();
            g_liveThreads.fetch_sub(1);
        }).detach();
    } catch (...) {
        g_liveThreads.fetch_sub(1);
        throw;
    }
}

SessionEventSender::~SessionEventSender()
{
    close();
}

bool SessionEventSender::post(Event event, const char* name)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (m_state->closed)
        return false;
    // The event being sent has already left the queue: with capacity 256, one may run while 256
    // wait.
    if (m_state->queue.size() >= m_state->capacity) {
        ++m_state->dropped;
        // Set by the first refusal and cleared by the next accepted event: three refusals in a row
        // add 3 to dropped but log one line.
        if (!m_state->dropping) {
            m_state->dropping = true;
            QX_LOG_WARN(m_state->owner << ": event queue full, dropping events from " << name);
        }
        return false;
    }
    m_state->dropping = false;
    m_state->queue.push_back(State::Queued{std::move(event), name});
    m_state->changed.notify_all();
    return true;
}

bool SessionEventSender::postPrompt(const std::shared_ptr<PromptRecord>& prompt, Event event, const char* name)
{
    if (!prompt->isOpen())
        return false;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        auto& prompts = m_state->prompts;
        prompts.erase(std::remove_if(prompts.begin(), prompts.end(),
                                     [](const std::weak_ptr<PromptRecord>& weak) {
                                         auto open = weak.lock();
                                         return !open || !open->isOpen();
                                     }),
                      prompts.end());
        // Registered before its event is queued, so a close() between the two steps still finds
        // the prompt; after an earlier close(), post() refuses and the prompt is cancelled below.
        if (!m_state->closed)
            prompts.push_back(prompt);
    }
    if (post(std::move(event), name))
        return true;
    prompt->cancel("the event could not be queued");
    return false;
}

void SessionEventSender::cancelPrompts(const char* reason)
{
    std::vector<std::shared_ptr<PromptRecord>> open;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        open = m_state->takePromptsLocked();
    }
    for (auto& prompt : open)
        prompt->cancel(reason);
}

void SessionEventSender::close(const char* reason)
{
    std::deque<State::Queued> dropped;
    std::vector<std::shared_ptr<PromptRecord>> open;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        // A second call, such as the destructor's after an explicit close(), finds queue and
        // prompts empty and keeps the first reason.
        m_state->closed = true;
        dropped.swap(m_state->queue);
        open = m_state->takePromptsLocked();
        m_state->changed.notify_all();
    }
    for (auto& prompt : open)
        prompt->cancel(reason);
    // The dropped events' captures go here, outside the lock.
}

bool SessionEventSender::waitForCurrent(std::chrono::milliseconds bound)
{
    std::unique_lock<std::mutex> lock(m_state->mutex);
    // With started 5 and finished 4 this waits for finished to reach 5, ignoring events begun
    // later; with both at 5 it returns at once. Called from inside an event, it can only time out.
    const std::uint64_t target = m_state->started;
    return m_state->changed.wait_for(lock, bound, [this, target] { return m_state->finished >= target; });
}

std::size_t SessionEventSender::dropped() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->dropped;
}

int SessionEventSender::liveThreads()
{
    return g_liveThreads.load();
}

} // namespace Receiver
