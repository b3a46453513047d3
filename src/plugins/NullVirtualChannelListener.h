#pragma once
// A channel's listener until a plug-in adds its own: does nothing, and leaves
// a synchronous reply exactly as the caller passed it.
#include "plugins/IVirtualChannelListener.h"

namespace KvrPlugin {

class NullVirtualChannelListener : public IVirtualChannelListener
{
public:
    void onReadyToSend() override;
    void onMsgAsync(const std::vector<char>& message) override;
    void onMsgSync(const std::vector<char>& message, std::vector<char>& reply) override;
};

} // namespace KvrPlugin
