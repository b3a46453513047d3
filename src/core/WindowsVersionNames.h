#pragma once
// Display names of Windows versions, keyed by the version text (the major and
// the minor version number joined by a point). Process-wide constants, ready
// before the program's entry function runs.
#include <map>
#include <string>

namespace Utilities {

// The table: "5.0" "Windows 2000", "5.1" and "5.2" "Windows XP", "6.0" "Windows
// Vista", "6.1" "Windows 7", "6.2" "Windows 8", "6.3" "Windows 8.1", "6.4"
// "Windows 10".
const std::map<std::string, std::string>& windowsVersionNames();

// The display name of a version: its table entry, or "Windows " and the version
// text for a version the table does not hold.
std::string windowsDisplayName(const std::string& version);

// Entries the software facts test against.
extern const char* const kWindowsXPVersion;    // "5.1"
extern const char* const kWindowsVistaVersion; // "6.0"
extern const char* const kWindowsXPName;       // "Windows XP"
extern const char* const kWindows2000Name;     // "Windows 2000"

} // namespace Utilities
