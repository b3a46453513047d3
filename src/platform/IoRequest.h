#pragma once
// One request to an in-process device: its kind, control code, input bytes
// and output buffer, completed exactly once with a status and an information
// value (the bytes returned). The buffers are the request's own and live as
// long as it does. While a queue holds a request it can be cancelled: the
// queue's cancel routine then completes it.
#include "platform/NtStatus.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Platform {

class IoRequest
{
public:
    enum Kind { kDeviceControl, kRead, kWrite, kOther };
    typedef std::function<void(IoRequest&)> Completion;
    typedef std::function<void()> CancelRoutine;

    IoRequest(Kind kind, uint32_t controlCode, std::vector<uint8_t> input, size_t outputLength);
    IoRequest(const IoRequest&) = delete;
    IoRequest& operator=(const IoRequest&) = delete;

    static std::shared_ptr<IoRequest> deviceControl(uint32_t code, std::vector<uint8_t> input,
                                                    size_t outputLength);

    Kind kind() const { return m_kind; }
    uint32_t controlCode() const { return m_controlCode; }

    // The input bytes, when at least min of them (and at least one) were
    // passed; else STATUS_BUFFER_TOO_SMALL.
    NtStatus retrieveInputBuffer(size_t min, const uint8_t*& data, size_t& length) const;
    // The output buffer, when it holds at least min bytes (and at least one);
    // else STATUS_BUFFER_TOO_SMALL.
    NtStatus retrieveOutputBuffer(size_t min, uint8_t*& data, size_t& length);
    size_t inputLength() const { return m_input.size(); }
    size_t outputLength() const { return m_output.size(); }
    const uint8_t* outputData() const { return m_output.data(); }

    // Called once, on the completing thread, when the request completes.
    void setCompletion(Completion completion);
    // Completes the request; false (and nothing done) when it was completed before.
    bool complete(NtStatus status, size_t information = 0);
    bool isCompleted() const;
    NtStatus status() const;
    size_t information() const;
    // The output bytes the completion reported (information, at most the buffer).
    std::vector<uint8_t> returnedBytes() const;
    // Waits until the request is completed (test and client use).
    void waitCompleted() const;
    // The same, giving up after the time given; true once completed.
    bool waitCompletedFor(std::chrono::milliseconds limit) const;

    // A queue that holds the request sets its cancel routine; cancel() runs it
    // once (outside the request's lock). Clearing returns false when a cancel
    // already took the routine.
    void setCancelRoutine(CancelRoutine routine);
    bool clearCancelRoutine();
    void cancel();
    bool isCancelRequested() const;

private:
    const Kind m_kind;
    const uint32_t m_controlCode;
    const std::vector<uint8_t> m_input;
    std::vector<uint8_t> m_output;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_completedCondition;
    Completion m_completion;
    CancelRoutine m_cancelRoutine;
    bool m_cancelRequested = false;
    bool m_completed = false;
    NtStatus m_status = kStatusSuccess;
    size_t m_information = 0;
};

} // namespace Platform
