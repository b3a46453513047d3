/*
 * Translates version texts into display names through one shared table. The table is built on the
 * first call, and s_namesReady makes that call during static initialisation.
 */
#include "core/WindowsVersionNames.h"

namespace Utilities {

const char* const kWindowsXPVersion = "5.1";
const char* const kWindowsVistaVersion = "6.0";
const char* const kWindowsXPName = "Windows XP";
const char* const kWindows2000Name = "Windows 2000";

const std::map<std::string, std::string>& windowsVersionNames()
{
    // A function-local static, so another static initialiser that asks earlier still gets a filled
    // table.
    static const std::map<std::string, std::string> names = {
        {"5.0", "Windows 2000"}, {"5.1", "Windows XP"}, {"5.2", "Windows XP"},  {"6.0", "Windows Vista"},
        {"6.1", "Windows 7"},    {"6.2", "Windows 8"},  {"6.3", "Windows 8.1"}, {"6.4", "Windows 10"},
    };
    return names;
}

std::string windowsDisplayName(const std::string& version)
{
    const auto& names = windowsVersionNames();
    const auto it = names.find(version);
    // "6.1" gives "Windows 7", while "10.0" is not in the table and gives "Windows 10.0".
    return it != names.end() ? it->second : "Windows " + version;
}

namespace {
// Built during static initialisation so that the table is ready before main.
const bool s_namesReady = !windowsVersionNames().empty();
} // namespace

} // namespace Utilities
