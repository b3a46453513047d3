#pragma once
// The settings the display view reads and writes. Per-session keys are given
// with "#" for the session id ("Session.#.RemoteDisplayWindow.X"); settings
// that cannot be read count as false or 0.
#include <string>

namespace Receiver {

class IDisplayViewSettings
{
public:
    virtual ~IDisplayViewSettings() = default;

    virtual bool boolValue(const std::string& key, int sessionId) const = 0;
    virtual int intValue(const std::string& key, int sessionId) const = 0;
    virtual void setIntValue(const std::string& key, int sessionId, int value) = 0;
    // The machine's touch preference.
    virtual bool touchPreference() const = 0;
};

} // namespace Receiver
