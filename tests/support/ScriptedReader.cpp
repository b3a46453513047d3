/*
 * Queues requests from send and answers them later on the caller's thread, first in, first out.
 * One mutex guards the queue and the refusal status.
 */
#include "support/ScriptedReader.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

Platform::NtStatus ScriptedReader::send(const std::shared_ptr<Platform::IoRequest>& request,
                                        Completion completion)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A refused request is not queued, so its completion is never called from here.
    if (m_refuse != Platform::kStatusSuccess)
        return m_refuse;
    m_pending.push_back(Pending{request, std::move(completion)});
    m_sent.notify_all();
    return Platform::kStatusSuccess;
}

void ScriptedReader::refuseWith(Platform::NtStatus status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_refuse = status;
}

size_t ScriptedReader::pendingCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pending.size();
}

std::shared_ptr<Platform::IoRequest> ScriptedReader::oldest() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pending.empty() ? nullptr : m_pending.front().request;
}

void ScriptedReader::completeOldest(Platform::NtStatus status, const std::vector<uint8_t>& data,
                                    size_t information)
{
    Pending pending;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_pending.empty())
            throw std::logic_error("ScriptedReader: no request to complete");
        pending = m_pending.front();
        m_pending.pop_front();
    }
    uint8_t* out = nullptr;
    size_t length = 0;
    // Copies no more than the buffer holds: 10 bytes of data for a 4-byte buffer copies 4, yet
    // information is reported as given.
    if (!data.empty() && pending.request->retrieveOutputBuffer(1, out, length) == Platform::kStatusSuccess)
        std::memcpy(out, data.data(), std::min(length, data.size()));
    // Runs unlocked because a completion may send the next request, which takes the same mutex.
    pending.completion(status, information);
}

void ScriptedReader::completeOldest(Platform::NtStatus status, const std::vector<uint8_t>& data)
{
    completeOldest(status, data, data.size());
}

void ScriptedReader::completeOldestWhenSent(Platform::NtStatus status, const std::vector<uint8_t>& data)
{
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_sent.wait(lock, [this] { return !m_pending.empty(); });
    }
    // The lock is released by now, so no other thread may be completing requests, or the queue
    // could be empty again and this would throw.
    completeOldest(status, data);
}
