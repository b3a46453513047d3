#pragma once
// A reader of pcsc-lite below the filter. Requests run in order on the
// reader's own thread, so a send returns once the request is queued; card
// presence waits run on a second thread, so a pending wait holds up nothing.
// The card is used shared while present; card power and protocol changes
// reconnect. Eject, swallow and confiscate are not supported.
#include "drivers/smartcard/LowerTarget.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace SmartcardFilter {

class PcscReader : public LowerTarget
{
public:
    // The smart-card service answers (a context can be established).
    static bool serviceAvailable();
    // The readers the service lists now, in its order (empty without the service).
    static std::vector<std::string> readers();

    explicit PcscReader(std::string readerName);
    ~PcscReader() override;
    PcscReader(const PcscReader&) = delete;
    PcscReader& operator=(const PcscReader&) = delete;

    // Starts the reader's threads; false when the service cannot be reached.
    bool start();
    // Waiting presence requests complete with STATUS_CANCELLED, queued ones
    // with STATUS_DEVICE_REMOVED; later sends are refused so.
    void stop();
    const std::string& name() const { return m_name; }

    Platform::NtStatus send(const std::shared_ptr<Platform::IoRequest>& request,
                            Completion completion) override;

private:
    struct Pending
    {
        std::shared_ptr<Platform::IoRequest> request;
        Completion completion;
    };

    void runRequests();
    void runPresence();
    void execute(Pending& pending);
    Platform::NtStatus waitPresence(uint32_t code);
    Platform::NtStatus connectCard();
    void disconnectCard();
    Platform::NtStatus transmit(Platform::IoRequest& request, size_t& information);
    Platform::NtStatus power(Platform::IoRequest& request, size_t& information);
    Platform::NtStatus setProtocol(Platform::IoRequest& request, size_t& information);
    Platform::NtStatus getAttribute(Platform::IoRequest& request, size_t& information);
    Platform::NtStatus setAttribute(Platform::IoRequest& request);
    Platform::NtStatus getState(Platform::IoRequest& request, size_t& information);

    const std::string m_name;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Pending> m_requests;
    std::deque<Pending> m_presence;
    bool m_running = false;
    bool m_stopping = false;
    std::thread m_requestThread;
    std::thread m_presenceThread;

    // Owned by the request thread.
    intptr_t m_context = 0;
    intptr_t m_card = 0;
    unsigned long m_protocol = 0;
    // The presence thread's context; cancelled from stop().
    intptr_t m_presenceContext = 0;
    bool m_hasPresenceContext = false;
};

} // namespace SmartcardFilter
