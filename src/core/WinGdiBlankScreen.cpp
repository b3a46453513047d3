/*
 * Blanks the displays with gamma ramps that show black and later loads the kept ramps again. Calls
 * that address all displays go through setRamps, which lists the active ones, asks a callback for
 * each one's ramp and hands it to setGammaRampForDisplay. blankScreen fills m_ownRamps inside that
 * callback, so a ramp is read before black replaces it.
 */
#include "core/WinGdiBlankScreen.h"

#include "core/WinGdiBlankScreenException.h"

#include <exception>
#include <vector>

WinGdiBlankScreen::WinGdiBlankScreen() : m_provider(Platform::createDisplayProvider()) {}

WinGdiBlankScreen::WinGdiBlankScreen(std::shared_ptr<Platform::DisplayProvider> provider)
    : m_provider(std::move(provider))
{
}

WinGdiBlankScreen::~WinGdiBlankScreen() = default;

void WinGdiBlankScreen::blankScreen()
{
    GammaRamp ramp{};
    // Index 767 is the last of 3 * 256 entries. The first call sends only zeros, the second a 1
    // here, the third zeros again, so successive ramps differ.
    if (m_alternate != 0)
        ramp[767] = 1;
    m_alternate = m_alternate == 0 ? 1 : 0;
    setRamps(
        [&](const std::string& deviceName) -> const GammaRamp& {
            // A display blanked already shows black: its own ramp is the one kept.
            GammaRamp own{};
            // A failed read stores nothing, and restoreScreen then uses the linear ramp for that
            // display.
            if (m_ownRamps.count(deviceName) == 0 &&
                m_provider->getGammaRamp(deviceName, own) == Platform::GammaResult::Ok)
                m_ownRamps[deviceName] = own;
            return ramp;
        },
        nullptr);
}

void WinGdiBlankScreen::restoreScreen()
{
    const GammaRamp linear = Platform::linearGammaRamp();
    setRamps(
        [&](const std::string& deviceName) -> const GammaRamp& {
            const auto own = m_ownRamps.find(deviceName);
            // The returned reference may point into the map, so the entry must outlive the load.
            // setRamps calls the erasing callback only afterwards, and a display that fails keeps
            // its entry for another attempt.
            return own == m_ownRamps.end() ? linear : own->second;
        },
        [&](const std::string& deviceName) { m_ownRamps.erase(deviceName); });
}

void WinGdiBlankScreen::setGammaRampForAllDisplays(const GammaRamp& ramp)
{
    setRamps([&](const std::string&) -> const GammaRamp& { return ramp; }, nullptr);
}

void WinGdiBlankScreen::setRamps(const std::function<const GammaRamp&(const std::string&)>& rampFor,
                                 const std::function<void(const std::string&)>& loaded)
{
    std::vector<std::string> displays;
    Platform::DisplayDevice device;
    for (uint32_t index = 0; m_provider->enumDisplayDevice(index, device); ++index) {
        if (!device.mirroringDriver && device.attachedToDesktop)
            displays.push_back(device.deviceName);
    }
    if (displays.empty())
        throw WinGdiBlankScreenException("WinGdiBlankScreen::setGammaRampForAllDisplays: No displays found.");
    std::exception_ptr firstFailure;
    for (const auto& name : displays) {
        try {
            setGammaRampForDisplay(name, rampFor(name));
            if (loaded)
                loaded(name);
        } catch (const WinGdiBlankScreenException&) {
            // Later failures are dropped in favour of the first. Exceptions of other types are not
            // caught here and end the loop at once.
            if (!firstFailure)
                firstFailure = std::current_exception();
        }
    }
    if (firstFailure)
        std::rethrow_exception(firstFailure);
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
