/*
 * Carries one request's buffers, result and cancel state between the threads that issue, serve and
 * cancel it. The first complete() fixes the result, wakes the waiters and runs the completion
 * callback; later calls change nothing. A cancel is a request, not a result: it sets a flag and
 * runs the installed routine, which has to complete the request itself. One mutex guards the
 * state, and callbacks are moved out and run after it is released, so they can call back into the
 * request.
 */
#include "platform/IoRequest.h"

#include <algorithm>
#include <utility>

namespace Platform {

IoRequest::IoRequest(Kind kind, uint32_t controlCode, std::vector<uint8_t> input, size_t outputLength)
    : m_kind(kind), m_controlCode(controlCode), m_input(std::move(input)), m_output(outputLength, 0)
{
}

std::shared_ptr<IoRequest> IoRequest::deviceControl(uint32_t code, std::vector<uint8_t> input,
                                                    size_t outputLength)
{
    return std::make_shared<IoRequest>(kDeviceControl, code, std::move(input), outputLength);
}

NtStatus IoRequest::retrieveInputBuffer(size_t min, const uint8_t*& data, size_t& length) const
{
    data = nullptr;
    length = 0;
    // An empty buffer is refused even when min is 0, so success always gives at least one byte.
    if (m_input.empty() || m_input.size() < min)
        return kStatusBufferTooSmall;
    data = m_input.data();
    length = m_input.size();
    return kStatusSuccess;
}

NtStatus IoRequest::retrieveOutputBuffer(size_t min, uint8_t*& data, size_t& length)
{
    data = nullptr;
    length = 0;
    if (m_output.empty() || m_output.size() < min)
        return kStatusBufferTooSmall;
    data = m_output.data();
    length = m_output.size();
    return kStatusSuccess;
}

// Has to be set before the request completes: complete() takes the callback once, and one set
// later is not called.
void IoRequest::setCompletion(Completion completion)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_completion = std::move(completion);
}

bool IoRequest::complete(NtStatus status, size_t information)
{
    Completion completion;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Completion can be tried from several threads; the first wins and the others get false.
        if (m_completed)
            return false;
        m_completed = true;
        m_status = status;
        m_information = information;
        // Dropping the routine means a cancel after completion has nothing to run.
        m_cancelRoutine = nullptr;
        completion = std::move(m_completion);
        m_completion = nullptr;
    }
    m_completedCondition.notify_all();
    if (completion)
        completion(*this);
    return true;
}

bool IoRequest::isCompleted() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_completed;
}

NtStatus IoRequest::status() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_status;
}

size_t IoRequest::information() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_information;
}

std::vector<uint8_t> IoRequest::returnedBytes() const
{
    size_t count;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The count may exceed the buffer: with information 10 and 4 output bytes, 4 are returned.
        count = std::min(m_information, m_output.size());
    }
    return std::vector<uint8_t>(m_output.begin(), m_output.begin() + static_cast<std::ptrdiff_t>(count));
}

void IoRequest::waitCompleted() const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate covers spurious wake-ups and a request completed before the wait began.
    m_completedCondition.wait(lock, [this] { return m_completed; });
}

bool IoRequest::waitCompletedFor(std::chrono::milliseconds limit) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_completedCondition.wait_for(lock, limit, [this] { return m_completed; });
}

void IoRequest::setCancelRoutine(CancelRoutine routine)
{
    bool cancelNow = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_completed)
            return;
        m_cancelRoutine = std::move(routine);
        // A cancel that came before any routine was installed is remembered in the flag and
        // delivered now, after the unlock, since cancel() takes the mutex.
        cancelNow = m_cancelRequested;
    }
    if (cancelNow)
        cancel();
}

bool IoRequest::clearCancelRoutine()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // With no routine installed, the flag tells the cases apart: true if nobody has cancelled,
    // false if a cancel has already taken the routine or came before one was set.
    if (!m_cancelRoutine)
        return !m_cancelRequested;
    m_cancelRoutine = nullptr;
    return true;
}

void IoRequest::cancel()
{
    CancelRoutine routine;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cancelRequested = true;
        // Taking the routine under the lock makes it run once at most, even when two threads
        // cancel together, and settles the race with clearCancelRoutine.
        routine = std::move(m_cancelRoutine);
        m_cancelRoutine = nullptr;
    }
    if (routine)
        routine();
}

bool IoRequest::isCancelRequested() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cancelRequested;
}

} // namespace Platform
