#pragma once
// The smart-card filter on pcsc-lite. The filter follows the service's
// readers: it attaches to the first reader listed (later ones run without
// it), leaves that reader when it goes, and attaches to the first reader
// listed then, or to the next one that appears. A thread follows the
// service's reader-change notification and lists the readers again on each
// change (and once per round, for a change that leaves the count alone).
// While a reader has the filter, a second thread stands in for the local
// resource manager: it keeps one card-presence wait pending through the
// filter, so the filter's card flag follows the card and the control
// device's presence waiters are answered. The reader vanishing or the
// service going away is the reader's surprise removal; when the service
// comes back, its readers are followed again.
#include "drivers/smartcard/FilterDriver.h"
#include "drivers/smartcard/PcscReader.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace SmartcardFilter {

class PcscFilterHost
{
public:
    explicit PcscFilterHost(
        Platform::DeviceNamespace& deviceNamespace = Platform::DeviceNamespace::instance());
    ~PcscFilterHost();
    PcscFilterHost(const PcscFilterHost&) = delete;
    PcscFilterHost& operator=(const PcscFilterHost&) = delete;

    // Attaches to the first reader listed, if any, and follows the readers;
    // false without the service, or when already started.
    bool start();
    // Stops following; the filter leaves its reader and the control device
    // leaves the namespace.
    void stop();
    // The filter while a reader has it, else null.
    std::shared_ptr<FilterDevice> filter() const;
    // A filtered reader was removed (the watcher or the follower saw it go,
    // or the service).
    bool removed() const { return m_removed.load(); }

private:
    // The filter on one reader, and the thread keeping its presence wait.
    struct Attachment
    {
        std::shared_ptr<PcscReader> reader;
        std::shared_ptr<FilterDevice> filter;
        std::atomic<bool> stopping{false};
        // The reader failed under the presence wait.
        std::atomic<bool> failed{false};
        std::thread watcher;
    };

    void follow();
    // One round of the follower: the readers listed now against the
    // attachment.
    void update(const std::vector<std::string>& names);
    void attach(const std::string& name);
    // The filter leaves its reader; gone: the reader went away.
    void detach(bool gone);
    void watch(Attachment* attachment);
    bool stopping();

    FilterDriver m_driver;
    bool m_started = false;

    // Owned by the thread that starts and stops the host, and by the
    // follower between the two; read by filter() under the lock.
    std::unique_ptr<Attachment> m_attachment;
    // The readers listed when the filter last could not be attached: no
    // new attempt until the list changes.
    std::vector<std::string> m_refusedList;
    bool m_hasRefusedList = false;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::shared_ptr<FilterDevice> m_filter;
    // The follower's service context, cancelled by stop().
    intptr_t m_followContext = 0;
    bool m_hasFollowContext = false;

    std::atomic<bool> m_removed{false};
    std::thread m_follower;
};

} // namespace SmartcardFilter
