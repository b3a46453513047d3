#pragma once
// The smart-card filter on pcsc-lite: the first reader the service lists gets
// the filter (later ones none), and a thread stands in for the local
// resource manager: it keeps one card-presence wait pending through the
// filter, so the filter's card flag follows the card and the control
// device's presence waiters are answered. The reader vanishing or the
// service going away is the reader's surprise removal.
#include "drivers/smartcard/FilterDriver.h"
#include "drivers/smartcard/PcscReader.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace SmartcardFilter {

class PcscFilterHost
{
public:
    explicit PcscFilterHost(
        Platform::DeviceNamespace& deviceNamespace = Platform::DeviceNamespace::instance());
    ~PcscFilterHost();
    PcscFilterHost(const PcscFilterHost&) = delete;
    PcscFilterHost& operator=(const PcscFilterHost&) = delete;

    // Attaches to the first reader; false without the service or a reader.
    bool start();
    void stop();
    std::shared_ptr<FilterDevice> filter() const;
    // The reader was removed (the watcher saw it go, or the service).
    bool removed() const { return m_removed.load(); }

private:
    void watch();

    FilterDriver m_driver;
    std::shared_ptr<PcscReader> m_reader;
    std::shared_ptr<FilterDevice> m_filter;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_removed{false};
    std::thread m_watcher;
};

} // namespace SmartcardFilter
