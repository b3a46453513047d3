/*
 * Passes a message on to the base exception, or builds it without one.
 */
#include "core/PluginException.h"

namespace KvrPlugin {

PluginException::PluginException() = default;
PluginException::PluginException(const std::string& message) : Exception(message) {}
PluginException::~PluginException() = default;

} // namespace KvrPlugin
