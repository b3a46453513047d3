#pragma once
// The display views' settings in the program's settings store: "#" in a key
// is the session id; a setting that cannot be read counts as false or 0.
#include "display/IDisplayViewSettings.h"

namespace Receiver {

class ProgramViewSettings : public IDisplayViewSettings
{
public:
    bool boolValue(const std::string& key, int sessionId) const override;
    int intValue(const std::string& key, int sessionId) const override;
    void setIntValue(const std::string& key, int sessionId, int value) override;
    bool touchPreference() const override;

    // "Session.#.Hostname" and 3 give "Session.3.Hostname".
    static std::string keyOf(const std::string& key, int sessionId);
};

} // namespace Receiver
