#pragma once
#include "MediaStream/IStreamControl.h"
#include "app/SenderCallCut.h"

#include <cstdint>
#include <memory>

namespace MediaStream {

class ConsumerFactoryBase;

// Chooses a session's receive pipeline and creates its consumer factory;
// the Sender is asked through the cut, whose cancel cuts the calls.
class ReceiverPlatformInterrogatorBase
{
public:
    virtual std::shared_ptr<ConsumerFactoryBase> createConsumerFactoryWithSenderCapabilities(
        int32_t sessionId, IStreamControlPrx streamControl,
        const Receiver::SenderCallCut& cut = Receiver::SenderCallCut()) = 0;
    virtual ~ReceiverPlatformInterrogatorBase() = default;
};

} // namespace MediaStream
