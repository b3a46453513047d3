/*
 * Answers questions about displays by walking the provider's device list afresh on each call, so
 * two calls in a row may see different lists. Two numberings run over that list: a display index
 * counts the devices that are not mirror drivers, an active index only those of them attached to
 * the desktop. Both are turned into a device through findDevice, and failed lookups surface
 * through checkResult as a DisplaysException.
 */
#include "core/WindowsDisplaysInfo.h"

#include "core/DisplaysException.h"
#include "core/Utf8.h"

namespace KvrDisplayInt {

WindowsDisplaysInfo::WindowsDisplaysInfo() : m_provider(Platform::createDisplayProvider()) {}

WindowsDisplaysInfo::WindowsDisplaysInfo(std::shared_ptr<Platform::DisplayProvider> provider)
    : m_provider(std::move(provider))
{
}

WindowsDisplaysInfo::~WindowsDisplaysInfo() = default;

// Takes an int, so the bool conditions handed in by the other methods arrive as 1 or 0.
void WindowsDisplaysInfo::checkResult(int result)
{
    if (result == 0)
        throw DisplaysException("DisplaysException");
}

int WindowsDisplaysInfo::getNumberOfDisplayDevices()
{
    int count = 0;
    Platform::DisplayDevice device;
    for (uint32_t index = 0; m_provider->enumDisplayDevice(index, device); ++index)
        if (!device.mirroringDriver)
            ++count;
    return count;
}

int WindowsDisplaysInfo::getNumberOfActiveDisplays()
{
    int count = 0;
    Platform::DisplayDevice device;
    for (uint32_t index = 0; m_provider->enumDisplayDevice(index, device); ++index)
        if (!device.mirroringDriver && device.attachedToDesktop)
            ++count;
    return count;
}

int WindowsDisplaysInfo::getVirtualScreenWidth()
{
    return m_provider->virtualScreen().width;
}

int WindowsDisplaysInfo::getVirtualScreenHeight()
{
    return m_provider->virtualScreen().height;
}

int WindowsDisplaysInfo::getVirtualScreenLeft()
{
    return m_provider->virtualScreen().left;
}

int WindowsDisplaysInfo::getVirtualScreenTop()
{
    return m_provider->virtualScreen().top;
}

Platform::DisplayDevice WindowsDisplaysInfo::findDevice(int displayIndex)
{
    checkResult(displayIndex >= 0);
    int counted = -1;
    Platform::DisplayDevice device;
    for (uint32_t index = 0;; ++index) {
        // The only way out when the index is too high: the provider runs out of devices and
        // checkResult throws. An override of checkResult that returned on 0 would leave this loop
        // without an end.
        checkResult(m_provider->enumDisplayDevice(index, device));
        if (device.mirroringDriver)
            continue;
        // With a device, a mirror driver and a second device, display index 1 is reached at
        // provider index 2, because the mirror driver does not advance the count.
        if (++counted == displayIndex)
            return device;
    }
}

DisplayInfo WindowsDisplaysInfo::getDisplay(int displayIndex)
{
    const Platform::DisplayDevice device = findDevice(displayIndex);
    DisplayInfo info;
    // A detached display is not an error: the caller gets a default DisplayInfo and the provider
    // is not asked for settings.
    if (!device.attachedToDesktop)
        return info;
    Platform::DisplaySettings settings;
    checkResult(m_provider->currentSettings(device.deviceName, settings));
    info.x = settings.x;
    info.y = settings.y;
    info.width = settings.width;
    info.height = settings.height;
    info.orientation = settings.orientation >= 0 && settings.orientation <= 3 ? settings.orientation : 0;
    info.active = true;
    return info;
}

DisplayInfo WindowsDisplaysInfo::getActiveDisplay(int activeIndex)
{
    checkResult(activeIndex >= 0);
    int displayIndex = -1;
    int active = -1;
    Platform::DisplayDevice device;
    for (uint32_t index = 0;; ++index) {
        checkResult(m_provider->enumDisplayDevice(index, device));
        if (device.mirroringDriver)
            continue;
        ++displayIndex;
        // The active count rises only for attached devices, since && stops before the increment.
        // For one detached and two attached devices, active index 1 gives display index 2.
        // getDisplay then walks the list again with that number.
        if (device.attachedToDesktop && ++active == activeIndex)
            return getDisplay(displayIndex);
    }
}

std::vector<DisplayInfo> WindowsDisplaysInfo::getDisplays()
{
    std::vector<DisplayInfo> displays;
    // The count is taken once; if a display goes away before its turn, getDisplay throws and no
    // partial list is returned.
    const int count = getNumberOfDisplayDevices();
    for (int i = 0; i < count; ++i)
        displays.push_back(getDisplay(i));
    return displays;
}

bool WindowsDisplaysInfo::isDisplayInsideRectangle(int activeIndex, int x, int y, int width, int height)
{
    const DisplayInfo r = getActiveDisplay(activeIndex);
    // The sums are made in 64 bits, so a large x plus width cannot overflow int.
    const int64_t left = x;
    const int64_t right = static_cast<int64_t>(x) + width;
    const int64_t top = y;
    const int64_t bottom = static_cast<int64_t>(y) + height;
    const int64_t displayRight = static_cast<int64_t>(r.x) + r.width;
    const int64_t displayBottom = static_cast<int64_t>(r.y) + r.height;
    return left <= r.x && r.x <= right && left <= displayRight && displayRight <= right && top <= r.y &&
           r.y <= bottom && top <= displayBottom && displayBottom <= bottom;
}

std::wstring WindowsDisplaysInfo::getDisplayDeviceName(int displayIndex)
{
    return Utilities::utf8ToWide(findDevice(displayIndex).deviceName);
}

bool WindowsDisplaysInfo::isNvidia(const Platform::DisplayDevice& device)
{
    // Compares the four characters from offset 8, as in "PCI\VEN_10DE", which is exactly 12 long.
    // The size test comes first because compare throws when the offset lies past the end.
    return device.deviceId.size() >= 12 && device.deviceId.compare(8, 4, "10DE") == 0;
}

bool WindowsDisplaysInfo::areActiveAdaptersNvidia()
{
    Platform::DisplayDevice device;
    for (uint32_t index = 0; m_provider->enumDisplayDevice(index, device); ++index) {
        if (device.mirroringDriver || !device.attachedToDesktop)
            continue;
        if (!isNvidia(device))
            return false;
    }
    // Also the answer when no display is active, as nothing contradicted it.
    return true;
}

bool WindowsDisplaysInfo::areAllAdaptersActiveAndNvidia()
{
    Platform::DisplayDevice device;
    for (uint32_t index = 0; m_provider->enumDisplayDevice(index, device); ++index) {
        if (device.mirroringDriver)
            continue;
        if (!device.attachedToDesktop || !isNvidia(device))
            return false;
    }
    return true;
}

} // namespace KvrDisplayInt
