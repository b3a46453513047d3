/*
 * Decides whether an operation should report a failure set up beforehand. Each operation has one
 * slot, guarded by a shared mutex, and an atomic count of armed slots lets check return early
 * while nothing is armed.
 */
#include "platform/ComFaultInjection.h"

#include <array>
#include <atomic>
#include <mutex>

namespace Platform {
namespace {

struct Setting
{
    HRESULT failure = S_OK;
    int successesLeft = 0;
};

constexpr size_t kOperations = static_cast<size_t>(ComOperation::Count);

std::mutex s_settingsLock;
std::array<Setting, kOperations> s_settings;
// Lets the unarmed path skip the lock.
std::atomic<int> s_armedCount{0};

Setting& settingOf(ComOperation operation)
{
    return s_settings[static_cast<size_t>(operation)];
}

} // namespace

void ComFaultInjection::arm(ComOperation operation, HRESULT failure, int after)
{
    if (!FAILED(failure)) {
        // Called before the lock is taken, because disarm locks the same mutex itself.
        disarm(operation);
        return;
    }
    std::lock_guard<std::mutex> lock(s_settingsLock);
    Setting& setting = settingOf(operation);
    // Counts only the change from unarmed to armed; arming twice replaces the setting, and one
    // disarm brings the count back.
    if (!FAILED(setting.failure))
        ++s_armedCount;
    setting.failure = failure;
    setting.successesLeft = after < 0 ? 0 : after;
}

void ComFaultInjection::disarm(ComOperation operation)
{
    std::lock_guard<std::mutex> lock(s_settingsLock);
    Setting& setting = settingOf(operation);
    if (FAILED(setting.failure))
        --s_armedCount;
    setting = Setting{};
}

void ComFaultInjection::disarmAll()
{
    std::lock_guard<std::mutex> lock(s_settingsLock);
    s_settings.fill(Setting{});
    s_armedCount = 0;
}

HRESULT ComFaultInjection::check(ComOperation operation)
{
    if (s_armedCount.load() == 0)
        return S_OK;
    std::lock_guard<std::mutex> lock(s_settingsLock);
    Setting& setting = settingOf(operation);
    if (!FAILED(setting.failure))
        return S_OK;
    // With after = 2 the first two checks pass, and the third and all later ones fail until the
    // slot is disarmed.
    if (setting.successesLeft > 0) {
        --setting.successesLeft;
        return S_OK;
    }
    return setting.failure;
}

} // namespace Platform
