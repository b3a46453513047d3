#include "core/WinGdiBlankScreen.h"

#include "core/WinGdiBlankScreenException.h"

WinGdiBlankScreen::WinGdiBlankScreen() : m_provider(Platform::createDisplayProvider()) {}

WinGdiBlankScreen::WinGdiBlankScreen(std::shared_ptr<Platform::DisplayProvider> provider)
    : m_provider(std::move(provider))
{
}

WinGdiBlankScreen::~WinGdiBlankScreen() = default;

void WinGdiBlankScreen::blankScreen()
{
    GammaRamp ramp{};
    if (m_alternate != 0)
        ramp[767] = 1;
    m_alternate = m_alternate == 0 ? 1 : 0;
    setGammaRampForAllDisplays(ramp);
}

void WinGdiBlankScreen::restoreScreen()
{
    GammaRamp ramp{};
    for (size_t i = 0; i < 256; ++i) {
        const uint16_t value = static_cast<uint16_t>(i * 256);
        ramp[i] = value;
        ramp[256 + i] = value;
        ramp[512 + i] = value;
    }
    setGammaRampForAllDisplays(ramp);
}

void WinGdiBlankScreen::setGammaRampForAllDisplays(const GammaRamp& ramp)
{
    int displays = 0;
    Platform::DisplayDevice device;
    for (uint32_t index = 0; m_provider->enumDisplayDevice(index, device); ++index) {
        if (device.mirroringDriver || !device.attachedToDesktop)
            continue;
        setGammaRampForDisplay(device.deviceName, ramp);
        ++displays;
    }
    if (displays == 0)
        throw WinGdiBlankScreenException("WinGdiBlankScreen::setGammaRampForAllDisplays: No displays found.");
}

void WinGdiBlankScreen::setGammaRampForDisplay(const std::string& deviceName, const GammaRamp& ramp)
{
    const GammaRamp copy = ramp;
    switch (m_provider->setGammaRamp(deviceName, copy)) {
    case Platform::GammaResult::Ok:
        return;
    case Platform::GammaResult::NoDevice:
        throw WinGdiBlankScreenException("WinGdiBlankScreen::setGammaRampForDisplay: CreateDC failed.");
    case Platform::GammaResult::Failed:
    default:
        throw WinGdiBlankScreenException(
            "WinGdiBlankScreen::setGammaRampForDisplay: SetDeviceGammaRamp failed.");
    }
}
