/*
 * Gives the filter to the first reader added and lets further readers run without one. Adding
 * reads the power rule from the registry, builds the filter with its control device, registers the
 * device's name and only then publishes the filter. Removal takes the filter out under the
 * driver's lock, shuts it down outside that lock and frees the name, after which another reader
 * can be filtered.
 */
#include "drivers/smartcard/FilterDriver.h"

#include "core/Log.h"
#include "drivers/smartcard/ControlDevice.h"
#include "drivers/smartcard/SmartcardCodes.h"
#include "platform/RegistryModel.h"

#include <utility>
#include <vector>

namespace SmartcardFilter {

FilterDriver::FilterDriver(Platform::DeviceNamespace& deviceNamespace) : m_namespace(deviceNamespace) {}

FilterDriver::~FilterDriver()
{
    std::shared_ptr<FilterDevice> added = filter();
    if (added) {
        if (std::shared_ptr<ControlDevice> control = added->controlDevice())
            m_namespace.remove(kControlDeviceName, control.get());
    }
}

const char16_t* FilterDriver::parametersKey()
{
    return u"SYSTEM\\CurrentControlSet\\Services\\kvrscflt\\Parameters";
}

const char* FilterDriver::defaultSecurity()
{
    // A protected access list: full access for the local system, read, write and execute for
    // administrators, read and write for authenticated users.
    return "D:P(A;;GA;;;SY)(A;;GRGWGX;;;BA)(A;;GRGW;;;AU)";
}

// A missing key or value, a wrong type or a wrong size all read as false, which lets local card
// power through.
bool FilterDriver::readPowerControl()
{
    Platform::RegistryModel& registry = Platform::RegistryModel::instance();
    Platform::RegKey key = 0;
    if (registry.openKey(Platform::kHkeyLocalMachine, parametersKey(), Platform::kKeyRead, key) != 0)
        return false;
    uint32_t type = 0;
    uint8_t data[4] = {};
    // Holds the buffer's capacity going in and the value's length coming out, hence the check for
    // exactly 4 bytes afterwards.
    uint32_t size = sizeof(data);
    const int32_t result = registry.queryValue(key, u"SenderPowerControl", &type, data, &size);
    registry.closeKey(key);
    if (result != 0 || type != Platform::kRegDword || size != sizeof(data))
        return false;
    return readU32(data) != 0;
}

std::string FilterDriver::readSecurity()
{
    Platform::RegistryModel& registry = Platform::RegistryModel::instance();
    Platform::RegKey key = 0;
    if (registry.openKey(Platform::kHkeyLocalMachine, parametersKey(), Platform::kKeyRead, key) != 0)
        return defaultSecurity();
    uint32_t type = 0;
    std::vector<uint8_t> data(512);
    uint32_t size = static_cast<uint32_t>(data.size());
    const int32_t result = registry.queryValue(key, u"Security", &type, data.data(), &size);
    registry.closeKey(key);
    if (result != 0 || type != Platform::kRegSz)
        return defaultSecurity();
    // UTF-16LE up to its terminator; the descriptor language is ASCII.
    std::string text;
    // Takes whole two-byte units only: with size 5 the units at 0 and 2 are read and the odd last
    // byte is ignored.
    for (uint32_t i = 0; i + 1 < size; i += 2) {
        // Low byte first: 0x44 0x00 gives 'D'. A character outside ASCII becomes '?' below.
        const char16_t c = char16_t(data[i] | data[i + 1] << 8);
        if (c == 0)
            break;
        text.push_back(c < 0x80 ? char(c) : '?');
    }
    return text;
}

Platform::NtStatus FilterDriver::deviceAdd(std::shared_ptr<LowerTarget> reader,
                                           std::shared_ptr<FilterDevice>& filter)
{
    // Cleared first, so the caller can tell a reader without a filter: success together with a
    // null filter.
    filter.reset();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_filterAdded) {
        QX_LOG_INFO("FilterDriver::deviceAdd - a further reader runs without the filter");
        return Platform::kStatusSuccess;
    }
    m_filterAdded = true;
    if (!reader)
        return Platform::kStatusInvalidParameter;
    const bool powerControl = readPowerControl();
    std::shared_ptr<FilterDevice> added = std::make_shared<FilterDevice>(std::move(reader), powerControl);
    added->createControlDevice();
    QX_LOG_INFO("FilterDriver::deviceAdd - filter added; local card power "
                << (powerControl ? "refused" : "passed") << "; control device security " << readSecurity());
    const uint32_t named = m_namespace.add(kControlDeviceName, added->controlDevice());
    if (named != 0) {
        QX_LOG_ERROR("FilterDriver::deviceAdd - the control device's name is taken: " << named);
        return Platform::kStatusInsufficientResources;
    }
    // Stored only once the name is registered, so filter() does not hand out a filter whose
    // control device has no name.
    m_filter = added;
    filter = added;
    return Platform::kStatusSuccess;
}

void FilterDriver::surpriseRemoval()
{
    // The filter stays stored and its name registered until removeDevice(), so a reader added in
    // between runs unfiltered.
    std::shared_ptr<FilterDevice> removed = filter();
    if (!removed)
        return;
    QX_LOG_WARN("FilterDriver::surpriseRemoval - the filtered reader went away");
    removed->surpriseRemoval();
}

void FilterDriver::removeDevice()
{
    std::shared_ptr<FilterDevice> removed;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Moved out under the lock, so of two concurrent calls only one does the teardown. The
        // shutdown follows after the lock is released, because it cancels client requests whose
        // completions may run other code.
        removed = std::move(m_filter);
        m_filter.reset();
        if (removed)
            m_filterAdded = false;
    }
    if (!removed)
        return;
    removed->surpriseRemoval();
    if (std::shared_ptr<ControlDevice> control = removed->controlDevice())
        m_namespace.remove(kControlDeviceName, control.get());
    QX_LOG_INFO("FilterDriver::removeDevice - the filter left its reader; the next reader added gets it");
}

std::shared_ptr<FilterDevice> FilterDriver::filter() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_filter;
}

} // namespace SmartcardFilter
