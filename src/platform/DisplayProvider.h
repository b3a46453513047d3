#pragma once
// The local display devices as the receiver's display code asks for them:
// devices in enumeration order with their state, the current mode of a device,
// the bounding rectangle of the desktop and the gamma ramp of a device.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace Platform {

struct DisplayDevice
{
    std::string deviceName;         // the output's name
    std::string deviceId;           // "PCI\VEN_xxxx&DEV_yyyy" of its adapter; empty when unknown
    bool attachedToDesktop = false; // the output shows part of the desktop
    bool mirroringDriver = false;   // a mirror driver entry (none on this system)
};

struct DisplaySettings
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t orientation = 0; // 0 none, 1 90 degrees, 2 180 degrees, 3 270 degrees
};

struct VirtualScreen
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// 256 red, 256 green, then 256 blue values.
typedef std::array<uint16_t, 768> GammaRamp;

// The linear ramp: entry i of each colour is i * 256.
GammaRamp linearGammaRamp();

enum class GammaResult {
    Ok,
    NoDevice, // the device cannot be opened
    Failed,   // the device refused the ramp
};

class DisplayProvider
{
public:
    virtual ~DisplayProvider();
    // The device at an index; false past the last one.
    virtual bool enumDisplayDevice(uint32_t index, DisplayDevice& device) = 0;
    // The current mode of a device; false when it has none.
    virtual bool currentSettings(const std::string& deviceName, DisplaySettings& settings) = 0;
    virtual VirtualScreen virtualScreen() = 0;
    virtual GammaResult setGammaRamp(const std::string& deviceName, const GammaRamp& ramp) = 0;
    // The ramp a device shows now; Failed (the default) when it cannot be read.
    virtual GammaResult getGammaRamp(const std::string& deviceName, GammaRamp& ramp);
};

// The displays of the X server named by DISPLAY (XRandR); without a display
// it lists no devices.
std::shared_ptr<DisplayProvider> createDisplayProvider();

} // namespace Platform
