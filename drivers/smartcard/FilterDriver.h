#pragma once
// The smart-card filter driver: the first reader added gets the filter and
// its control device, which is added to the device namespace as "kvrscctl";
// later readers run without a filter. The driver's parameters are read from
// the registry model: SenderPowerControl (non-zero: local card-power requests
// are refused) and Security (logged; an in-process device has no access list
// to apply).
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

    // A reader appeared. The first one gets a filter (filter set); a later
    // one gets none and success. A failure is returned and no later reader
    // gets a filter either.
    Platform::NtStatus deviceAdd(std::shared_ptr<LowerTarget> reader, std::shared_ptr<FilterDevice>& filter);
    // The filtered reader went away.
    void surpriseRemoval();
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
