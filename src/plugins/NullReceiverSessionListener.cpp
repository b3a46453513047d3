/*
 * Ignores connection and channel notifications alike; the ids are left unnamed because nothing
 * here reads them.
 */
#include "plugins/NullReceiverSessionListener.h"

namespace KvrPlugin {

void NullReceiverSessionListener::onConnected() {}

void NullReceiverSessionListener::onDisconnected() {}

void NullReceiverSessionListener::onVirtualChannelCreated(const std::string&, const std::string&) {}

void NullReceiverSessionListener::onVirtualChannelDestroyed(const std::string&) {}

} // namespace KvrPlugin
