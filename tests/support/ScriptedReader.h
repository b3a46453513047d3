#pragma once
// A reader below the filter whose answers the test gives: requests handed to
// it wait until the test completes them, oldest first, on the test's thread.
#include "drivers/smartcard/LowerTarget.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

class ScriptedReader : public SmartcardFilter::LowerTarget
{
public:
    Platform::NtStatus send(const std::shared_ptr<Platform::IoRequest>& request,
                            Completion completion) override;

    // Later sends are refused with this status (success: accepted).
    void refuseWith(Platform::NtStatus status);
    size_t pendingCount() const;
    // The oldest request not yet answered (null when none).
    std::shared_ptr<Platform::IoRequest> oldest() const;
    // Answers the oldest request: data goes into its output buffer (as much as
    // fits) and information is reported as given.
    void completeOldest(Platform::NtStatus status, const std::vector<uint8_t>& data, size_t information);
    void completeOldest(Platform::NtStatus status, const std::vector<uint8_t>& data = {});
    // Waits until a request has been sent, then answers the oldest.
    void completeOldestWhenSent(Platform::NtStatus status, const std::vector<uint8_t>& data);

private:
    struct Pending
    {
        std::shared_ptr<Platform::IoRequest> request;
        Completion completion;
    };

    mutable std::mutex m_mutex;
    std::condition_variable m_sent;
    std::deque<Pending> m_pending;
    Platform::NtStatus m_refuse = Platform::kStatusSuccess;
};
