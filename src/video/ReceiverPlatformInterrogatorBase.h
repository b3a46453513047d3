#pragma once
#include "MediaStream/IStreamControl.h"

#include <cstdint>
#include <memory>

namespace MediaStream {

class ConsumerFactoryBase;

// Chooses a session's receive pipeline and creates its consumer factory.
class ReceiverPlatformInterrogatorBase
{
public:
    virtual std::shared_ptr<ConsumerFactoryBase> createConsumerFactoryWithSenderCapabilities(
        int32_t sessionId, IStreamControlPrx streamControl) = 0;
    virtual ~ReceiverPlatformInterrogatorBase() = default;
};

} // namespace MediaStream
