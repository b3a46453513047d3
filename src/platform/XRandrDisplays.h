#pragma once
// The displays of an X server through XRandR, on a connection of this object's
// own: every output is a display device, attached when it drives a CRTC; gamma
// ramps go to the output's CRTC. The adapter id comes from the primary DRM
// card's PCI vendor and device numbers in /sys/class/drm.
#include "platform/DisplayProvider.h"

#include <functional>
#include <mutex>
#include <vector>

typedef struct _XDisplay Display;

namespace Platform {

class XRandrDisplays : public DisplayProvider
{
public:
    // Connects to the display named by DISPLAY; without one no device is listed.
    XRandrDisplays();
    // Connects to the named display.
    explicit XRandrDisplays(const std::string& displayName);
    ~XRandrDisplays() override;

    XRandrDisplays(const XRandrDisplays&) = delete;
    XRandrDisplays& operator=(const XRandrDisplays&) = delete;

    bool enumDisplayDevice(uint32_t index, DisplayDevice& device) override;
    bool currentSettings(const std::string& deviceName, DisplaySettings& settings) override;
    VirtualScreen virtualScreen() override;
    // The server's ramp may have another length than 256: values between
    // entries are interpolated linearly, both ways.
    GammaResult setGammaRamp(const std::string& deviceName, const GammaRamp& ramp) override;
    GammaResult getGammaRamp(const std::string& deviceName, GammaRamp& ramp) override;

    // "PCI\VEN_xxxx&DEV_yyyy" of the primary DRM card under a sysfs folder
    // (normally /sys/class/drm); empty when there is none.
    static std::string adapterIdFromSysfs(const std::string& drmFolder);

private:
    struct Output
    {
        std::string name;
        unsigned long crtc = 0;
        bool attached = false;
        DisplaySettings settings;
    };
    // The outputs as the server reports them now.
    std::vector<Output> outputs();
    // Calls use with the CRTC an attached output drives and the length of its
    // gamma ramp, under an error trap: NoDevice without such an output, Failed
    // when the CRTC has no ramp, use fails or the server refused a request.
    GammaResult withCrtcGamma(const std::string& deviceName,
                              const std::function<bool(unsigned long crtc, int size)>& use);

    std::mutex m_mutex;
    Display* m_display = nullptr;
    std::string m_adapterId;
};

} // namespace Platform
