#include "drivers/smartcard/PcscFilterHost.h"

#include "core/Log.h"
#include "drivers/smartcard/SmartcardCodes.h"

namespace SmartcardFilter {

using Platform::IoRequest;
using Platform::NtStatus;

PcscFilterHost::PcscFilterHost(Platform::DeviceNamespace& deviceNamespace) : m_driver(deviceNamespace) {}

PcscFilterHost::~PcscFilterHost()
{
    stop();
}

bool PcscFilterHost::start()
{
    if (m_reader)
        return false;
    const std::vector<std::string> names = PcscReader::readers();
    if (names.empty()) {
        QX_LOG_INFO("PcscFilterHost::start - no smart-card reader");
        return false;
    }
    std::shared_ptr<PcscReader> reader = std::make_shared<PcscReader>(names.front());
    if (!reader->start())
        return false;
    std::shared_ptr<FilterDevice> added;
    const NtStatus status = m_driver.deviceAdd(reader, added);
    if (status != Platform::kStatusSuccess || !added) {
        QX_LOG_ERROR("PcscFilterHost::start - the filter was not added: 0x" << std::hex << status);
        reader->stop();
        return false;
    }
    // Later readers run without the filter.
    for (size_t i = 1; i < names.size(); ++i) {
        std::shared_ptr<FilterDevice> none;
        m_driver.deviceAdd(std::make_shared<PcscReader>(names[i]), none);
    }
    QX_LOG_INFO("PcscFilterHost::start - filtering reader \"" << names.front() << "\"");
    m_reader = reader;
    m_filter = added;
    m_watcher = std::thread(&PcscFilterHost::watch, this);
    return true;
}

void PcscFilterHost::stop()
{
    if (!m_reader)
        return;
    m_stopping = true;
    m_reader->stop(); // ends the pending presence wait
    if (m_watcher.joinable())
        m_watcher.join();
}

std::shared_ptr<FilterDevice> PcscFilterHost::filter() const
{
    return m_filter;
}

void PcscFilterHost::watch()
{
    try {
        while (!m_stopping.load()) {
            const uint32_t code =
                m_filter->cardPresent() ? kIoctlSmartcardIsAbsent : kIoctlSmartcardIsPresent;
            std::shared_ptr<IoRequest> request = IoRequest::deviceControl(code, {}, 0);
            m_filter->ioDeviceControl(request);
            request->waitCompleted();
            const NtStatus status = request->status();
            if (status == Platform::kStatusSuccess)
                continue;
            if (m_stopping.load() || status == Platform::kStatusCancelled)
                break;
            QX_LOG_WARN("PcscFilterHost::watch - the reader went away: 0x" << std::hex << status);
            m_removed = true;
            m_driver.surpriseRemoval();
            break;
        }
    } catch (const std::exception& e) {
        QX_LOG_ERROR("PcscFilterHost::watch - " << e.what());
    } catch (...) {
        QX_LOG_ERROR("PcscFilterHost::watch - unknown exception");
    }
}

} // namespace SmartcardFilter
