#pragma once
// A session's clipboard sub-session as the UI director and its handlers use it.
#include <string>

namespace Receiver {

class IClipboardSubSession
{
public:
    virtual ~IClipboardSubSession() = default;
    virtual void setEnabled(bool on) = 0;
    virtual void setFilter(const std::string& filter) = 0;
};

} // namespace Receiver
