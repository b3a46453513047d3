#pragma once
// The consumer factory of the software pipeline: the base graphs unchanged.
#include "video/ConsumerFactoryBase.h"

namespace MediaStream {

class UmcConsumerFactory : public ConsumerFactoryBase
{
public:
    explicit UmcConsumerFactory(AdapterSource adapters);
    ~UmcConsumerFactory() override;

    // Registers a new factory under the session id (the facade's adapters
    // unless others are given); a session that has one already is refused.
    static std::shared_ptr<UmcConsumerFactory> create(int32_t sessionId, AdapterSource adapters = AdapterSource());

protected:
    Muvra::Task* createDecoder(Muvra::Task* producer, const std::string& streamId, const std::string& sourceGroup,
                               const std::string& sourcePin) override;
};

} // namespace MediaStream
