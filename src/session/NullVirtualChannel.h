#pragma once
// The channel a device session holds while no plug-in has taken it: drops
// listeners and messages, leaves replies as the caller passed them, is never
// ready and has no listener.
#include "plugins/IVirtualChannel.h"

namespace KvrPlugin {

class NullVirtualChannel : public IVirtualChannel
{
public:
    void addListener(boost::shared_ptr<IVirtualChannelListener> listener) override;
    std::string getId() override;
    std::string getType() override;
    bool isReadyToSend() const override;
    void sendMsgAsync(const std::vector<char>& message) override;
    void sendMsgSync(const std::vector<char>& message, std::vector<char>& reply) override;
    void doSendMsgAsync(const std::vector<char>& message) override;
    void doSendMsgSync(const std::vector<char>& message, std::vector<char>& reply) override;
    void doReadyToSend() override;
    bool hasListener() override;
};

} // namespace KvrPlugin
