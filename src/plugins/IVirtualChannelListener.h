#pragma once
// Hears what the Sender's side of a virtual channel sends.
#include <vector>

namespace KvrPlugin {

class IVirtualChannelListener
{
public:
    virtual ~IVirtualChannelListener() = default;
    virtual void onReadyToSend() = 0;
    virtual void onMsgAsync(const std::vector<char>& message) = 0;
    // Leaves its answer in reply.
    virtual void onMsgSync(const std::vector<char>& message, std::vector<char>& reply) = 0;
};

} // namespace KvrPlugin
