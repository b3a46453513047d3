/*
 * Carries one answer from the thread that asks the client to the thread that waits for it. The
 * state leaves Open once, under the mutex, through answer or cancel, whichever comes first; both
 * wake the waiter. The wait also ends by itself at the deadline or on shutdown, and then cancels
 * the prompt so that a late answer is refused.
 */
#include "automation/PromptRecord.h"

#include "core/CustomEventObject.h"
#include "core/Log.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

namespace Receiver {
namespace {

// Longest pause between two looks at the shutdown switch while waiting.
constexpr std::chrono::milliseconds kPromptWaitRound{80};

bool isPromptOnGuiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

std::shared_ptr<PromptRecord> PromptRecord::raise(std::string eventName, std::chrono::milliseconds timeout)
{
    auto prompt = std::make_shared<PromptRecord>(std::move(eventName), timeout);
    if (isPromptOnGuiThread()) {
        QX_LOG_ERROR("PromptRecord::raise: " << prompt->eventName() << " raised on the GUI thread");
        // The caller still gets a record, and its wait returns false without blocking.
        prompt->cancel("raised on the GUI thread");
    }
    return prompt;
}

PromptRecord::PromptRecord(std::string eventName, std::chrono::milliseconds timeout)
    : m_eventName(std::move(eventName)), m_deadline(std::chrono::steady_clock::now() + timeout)
{
}

bool PromptRecord::answer(const PromptAnswer& answer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_state != State::Open)
        return false;
    m_answer = answer;
    m_state = State::Answered;
    m_changed.notify_all();
    return true;
}

void PromptRecord::cancel(const char* reason)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_state != State::Open)
            return;
        m_state = State::Cancelled;
        m_changed.notify_all();
    }
    QX_LOG_WARN("PromptRecord: " << m_eventName << " cancelled: " << reason);
}

PromptRecord::State PromptRecord::state() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state;
}

bool PromptRecord::wait(PromptAnswer& out)
{
    const char* reason = nullptr;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The state is tested before the deadline, so an answer already stored is returned even
        // when the time is up.
        while (m_state == State::Open) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= m_deadline) {
                reason = "no answer in time";
                break;
            }
            if (Utilities::CustomEventObject::isShutdownStarted()) {
                reason = "the receiver is shutting down";
                break;
            }
            // Shutdown does not signal m_changed, so the sleep is cut into rounds: with 200 ms
            // left it sleeps 80, 80 and then 40.
            m_changed.wait_until(lock, std::min(m_deadline, now + kPromptWaitRound));
        }
        if (m_state == State::Answered) {
            out = m_answer;
            return true;
        }
    }
    // Called with the mutex released, since cancel locks it again and std::mutex is not recursive.
    if (reason)
        cancel(reason);
    return false;
}

} // namespace Receiver
