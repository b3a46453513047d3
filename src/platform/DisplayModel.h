#pragma once
// A display provider whose devices, modes and gamma answers are set by hand:
// the stand-in for real displays in tests.
#include "platform/DisplayProvider.h"

#include <map>
#include <mutex>
#include <vector>

namespace Platform {

class DisplayModel : public DisplayProvider
{
public:
    struct Entry
    {
        DisplayDevice device;
        bool hasSettings = true;
        DisplaySettings settings;
        GammaResult gammaResult = GammaResult::Ok; // the answer to setting and reading a ramp
        GammaRamp gamma = linearGammaRamp();       // the ramp shown now
    };

    // A device; its settings are used when it is attached.
    void addDevice(const Entry& entry);
    void setVirtualScreen(const VirtualScreen& screen);

    // Every ramp set, in order, with its device name.
    std::vector<std::pair<std::string, GammaRamp>> gammaCalls() const;

    bool enumDisplayDevice(uint32_t index, DisplayDevice& device) override;
    bool currentSettings(const std::string& deviceName, DisplaySettings& settings) override;
    VirtualScreen virtualScreen() override;
    GammaResult setGammaRamp(const std::string& deviceName, const GammaRamp& ramp) override;
    GammaResult getGammaRamp(const std::string& deviceName, GammaRamp& ramp) override;

private:
    Entry* find(const std::string& deviceName);

    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
    VirtualScreen m_virtualScreen;
    std::vector<std::pair<std::string, GammaRamp>> m_gammaCalls;
};

} // namespace Platform
