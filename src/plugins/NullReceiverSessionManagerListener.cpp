/*
 * Ignores the creation and the end of sessions without reading their ids.
 */
#include "plugins/NullReceiverSessionManagerListener.h"

namespace KvrPlugin {

void NullReceiverSessionManagerListener::onSessionCreated(const std::string&) {}

void NullReceiverSessionManagerListener::onSessionDestroyed(const std::string&) {}

} // namespace KvrPlugin
