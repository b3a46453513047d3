#pragma once
// The smart-card filter driver: the first reader added gets the filter and
// its control device, which is added to the device namespace as "kvrscctl";
// readers added while it has them run without a filter, and once the
// filtered reader's device is removed, the next reader added gets it. The
// driver's parameters are read from the registry model: SenderPowerControl
// (non-zero: local card-power requests are refused) and Security (logged; an
// in-process device has no access list to apply).
#include "drivers/smartcard/FilterDevice.h"
#include "platform/DeviceNamespace.h"

#include <memory>
#include <mutex>
#include <string>

namespace SmartcardFilter {

class FilterDriver
{
public:
    explicit FilterDriver(Platform::DeviceNamespace& deviceNamespace = Platform::DeviceNamespace::instance());
    ~FilterDriver();
    FilterDriver(const FilterDriver&) = delete;
    FilterDriver& operator=(const FilterDriver&) = delete;

    // HKEY_LOCAL_MACHINE key of the driver's parameters.
    static const char16_t* parametersKey();
    static const char* defaultSecurity();

    // A reader appeared. The first one gets a filter (filter set); one added
    // while a reader has the filter gets none and success. A failure is
    // returned and no later reader gets a filter either.
    Platform::NtStatus deviceAdd(std::shared_ptr<LowerTarget> reader, std::shared_ptr<FilterDevice>& filter);
    // The filtered reader went away.
    void surpriseRemoval();
    // The filtered reader's device is gone: its filter is removed as on a
    // surprise removal, the control device leaves the namespace (open files
    // keep it and get STATUS_DEVICE_REMOVED), and the next reader added
    // gets the filter.
    void removeDevice();
    std::shared_ptr<FilterDevice> filter() const;

    // The control device's security descriptor: the Security value (a
    // string), else the default. Logged only: an in-process device has no
    // access list to apply.
    static std::string readSecurity();

private:
    static bool readPowerControl();

    Platform::DeviceNamespace& m_namespace;
    mutable std::mutex m_mutex;
    bool m_filterAdded = false;
    std::shared_ptr<FilterDevice> m_filter;
};

} // namespace SmartcardFilter
