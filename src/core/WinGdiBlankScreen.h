#pragma once
// Makes every active local display black by loading a gamma ramp of zeros into
// it, without changing the desktop, and loads a linear ramp again afterwards.
#include "platform/DisplayProvider.h"

#include <cstdint>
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
    // blue entry is 1; both show black.
    void blankScreen();
    // Entry i of each colour is i * 256.
    void restoreScreen();
    // Raises WinGdiBlankScreenException at the first display that fails, or
    // when there is no active display.
    void setGammaRampForAllDisplays(const GammaRamp& ramp);
    void setGammaRampForDisplay(const std::string& deviceName, const GammaRamp& ramp);

private:
    int32_t m_alternate = 0;
    std::shared_ptr<Platform::DisplayProvider> m_provider;
};
