/*
 * Builds and registers a consumer factory whose decoder step logs the call and then defers to the
 * base class.
 */
#include "video/UmcConsumerFactory.h"

#include "core/Log.h"

namespace MediaStream {

UmcConsumerFactory::UmcConsumerFactory(AdapterSource adapters) : ConsumerFactoryBase(std::move(adapters))
{
    QX_LOG_DEBUG("UmcConsumerFactory - ctor");
}

UmcConsumerFactory::~UmcConsumerFactory()
{
    QX_LOG_DEBUG("UmcConsumerFactory - dtor");
}

std::shared_ptr<UmcConsumerFactory> UmcConsumerFactory::create(int32_t sessionId, AdapterSource adapters)
{
    // An adapter source that tests false, such as the default argument, is replaced before the
    // constructor moves it on.
    if (!adapters)
        adapters = facadeAdapters();
    // The static cast below is unchecked: it relies on createById handing back the very object
    // made here.
    std::shared_ptr<ConsumerFactoryBase> factory = createById(sessionId, new UmcConsumerFactory(std::move(adapters)));
    return std::static_pointer_cast<UmcConsumerFactory>(factory);
}

Muvra::Task* UmcConsumerFactory::createDecoder(Muvra::Task* producer, const std::string& streamId,
                                               const std::string& sourceGroup, const std::string& sourcePin)
{
    QX_LOG_DEBUG("UmcConsumerFactory::createDecoder");
    return ConsumerFactoryBase::createDecoder(producer, streamId, sourceGroup, sourcePin);
}

} // namespace MediaStream
