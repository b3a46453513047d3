#pragma once
// Makes every active local display black by loading a gamma ramp of zeros into
// it, without changing the desktop, and loads each display's own ramp (the one
// it showed before it was blanked) again afterwards.
#include "platform/DisplayProvider.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

class WinGdiBlankScreen
{
public:
    typedef Platform::GammaRamp GammaRamp;

    // The displays of the X server.
    WinGdiBlankScreen();
    // The displays of the given provider.
    explicit WinGdiBlankScreen(std::shared_ptr<Platform::DisplayProvider> provider);
    ~WinGdiBlankScreen();

    // Successive calls alternate between the all-zero ramp and one whose last
    // blue entry is 1; both show black. The ramp each display showed before
    // its first blanking is kept for restoreScreen.
    void blankScreen();
    // Loads into each display the ramp kept for it, or the linear one (entry i
    // of each colour is i * 256) when none could be kept.
    void restoreScreen();
    // Every active display gets the ramp, also when one of them fails; the
    // first failure is raised (WinGdiBlankScreenException) once all were
    // tried, as is the lack of any active display.
    void setGammaRampForAllDisplays(const GammaRamp& ramp);
    void setGammaRampForDisplay(const std::string& deviceName, const GammaRamp& ramp);

private:
    // Loads into every active display the ramp rampFor gives for it, calling
    // loaded after each display that took it; raises as above.
    void setRamps(const std::function<const GammaRamp&(const std::string&)>& rampFor,
                  const std::function<void(const std::string&)>& loaded);

    int32_t m_alternate = 0;
    std::shared_ptr<Platform::DisplayProvider> m_provider;
    std::map<std::string, GammaRamp> m_ownRamps; // by device name, from blanking until restored
};
