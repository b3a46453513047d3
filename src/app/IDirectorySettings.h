#pragma once
// The settings store of the enterprise directory service as the per-user
// settings archive sees it: the user's settings as a map from storage key to
// value text. The enterprise directory client implements it.
#include <map>
#include <string>

namespace Receiver {

class IDirectorySettings
{
public:
    typedef std::map<std::string, std::string> SettingsMap;

    virtual ~IDirectorySettings() = default;

    // Sends the keys with their default texts; the map is replaced by the
    // service's answer, which is also returned. Service errors are thrown.
    virtual SettingsMap getSettings(SettingsMap& settings) = 0;
    // Stores the given values for the user. Service errors are thrown.
    virtual void setSettings(const SettingsMap& settings) = 0;
};

} // namespace Receiver
