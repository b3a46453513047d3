#pragma once
// The plug-in host's failure: process, cryptography, shared-memory,
// registration and adapter failures, and a thread that cannot join the
// component layer. Built without a message when the detail is in the log
// already.
#include "core/Exception.h"

namespace KvrPlugin {

class PluginException : public Utilities::Exception
{
public:
    PluginException();
    explicit PluginException(const std::string& message);
    ~PluginException() override;
};

} // namespace KvrPlugin
