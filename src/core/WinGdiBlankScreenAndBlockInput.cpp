/*
 * Makes blanking depend on one machine-wide registry value; a key that cannot be opened, a failed
 * read and a wrong byte all end in the same exception.
 */
#include "core/WinGdiBlankScreenAndBlockInput.h"

#include "core/WinGdiBlankScreenException.h"
#include "platform/RegistryModel.h"

void WinGdiBlankScreenAndBlockInput::setupForBlankMode()
{
    auto& registry = Platform::RegistryModel::instance();
    Platform::RegKey key = 0;
    bool passed = false;
    if (registry.openKey(Platform::kHkeyLocalMachine, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ICM",
                         Platform::kKeyRead | Platform::kKeyWow64_64Key, key) == 0) {
        uint8_t value = 0;
        // There is room for one byte only, so a longer value fails the query.
        uint32_t size = 1;
        passed = registry.queryValue(key, u"GdiIcmGammaRange", nullptr, &value, &size) == 0 && value == 0xFF;
        registry.closeKey(key);
    }
    if (!passed)
        throw WinGdiBlankScreenException(
            "WinGdiBlankScreenAndBlockInput::setupForBlankMode: Gamma registry value not set or incorrect.");
}
