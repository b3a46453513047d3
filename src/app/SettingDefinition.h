#pragma once
// The table of the receiver's settings: every key that the settings store
// registers when it is made, with its type, default and whether it has a lock
// companion (the key followed by ".IsMutable"). Keys are short names; the
// store puts "Qxreceiver." in front.
#include <string>
#include <vector>

namespace Receiver {

struct SettingDefinition
{
    std::string shortName;
    int type; // Utilities::Property::ValueType
    std::string defaultValue;
    bool hasLock;
};

// The default of Log.Filename: the user's home folder (as Qt reports it),
// "/kvremote/qxreceiver/qx.log", in UTF-8.
std::string makeDefaultLogFileName();

// The 87 settings of the receiver, in table order. The default of
// Log.Filename is made from the user's home folder at the time of the call.
std::vector<SettingDefinition> getSettingDefinitions();

} // namespace Receiver
