/*
 * Holds a list of display devices in memory and answers display queries and gamma calls from it.
 * addDevice and setVirtualScreen fill in the state that the other methods read, and gamma ramps
 * that are accepted are both stored and logged. Each public method takes m_mutex for its whole run
 * and hands results out as copies.
 */
#include "platform/DisplayModel.h"

namespace Platform {

void DisplayModel::addDevice(const Entry& entry)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.push_back(entry);
}

void DisplayModel::setVirtualScreen(const VirtualScreen& screen)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_virtualScreen = screen;
}

std::vector<std::pair<std::string, GammaRamp>> DisplayModel::gammaCalls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_gammaCalls;
}

// Takes no lock itself, so the caller must hold m_mutex. The pointer is good only under that lock,
// since addDevice may move the entries; with duplicate names the first added wins.
DisplayModel::Entry* DisplayModel::find(const std::string& deviceName)
{
    for (auto& entry : m_entries)
        if (entry.device.deviceName == deviceName)
            return &entry;
    return nullptr;
}

// Indexes count from 0 in the order of adding, so a caller can go up until false; device is then
// left untouched.
bool DisplayModel::enumDisplayDevice(uint32_t index, DisplayDevice& device)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (index >= m_entries.size())
        return false;
    device = m_entries[index].device;
    return true;
}

bool DisplayModel::currentSettings(const std::string& deviceName, DisplaySettings& settings)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const Entry* entry = find(deviceName);
    if (!entry || !entry->hasSettings)
        return false;
    settings = entry->settings;
    return true;
}

VirtualScreen DisplayModel::virtualScreen()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_virtualScreen;
}

GammaResult DisplayModel::setGammaRamp(const std::string& deviceName, const GammaRamp& ramp)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Entry* entry = find(deviceName);
    if (!entry)
        return GammaResult::NoDevice;
    // The entry's preset result decides the outcome: anything but Ok is returned as it is, with no
    // ramp stored or logged.
    if (entry->gammaResult == GammaResult::Ok) {
        m_gammaCalls.emplace_back(deviceName, ramp);
        entry->gamma = ramp;
    }
    return entry->gammaResult;
}

GammaResult DisplayModel::getGammaRamp(const std::string& deviceName, GammaRamp& ramp)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const Entry* entry = find(deviceName);
    if (!entry)
        return GammaResult::NoDevice;
    // On any other result the caller's ramp stays as it was.
    if (entry->gammaResult == GammaResult::Ok)
        ramp = entry->gamma;
    return entry->gammaResult;
}

} // namespace Platform
