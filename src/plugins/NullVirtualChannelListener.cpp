/*
 * Ignores readiness and messages; onMsgSync returns normally, so its caller sees no failure.
 */
#include "plugins/NullVirtualChannelListener.h"

namespace KvrPlugin {

void NullVirtualChannelListener::onReadyToSend() {}

void NullVirtualChannelListener::onMsgAsync(const std::vector<char>&) {}

void NullVirtualChannelListener::onMsgSync(const std::vector<char>&, std::vector<char>&) {}

} // namespace KvrPlugin
