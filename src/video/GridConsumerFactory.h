#pragma once
// The consumer factory of the grid pipeline: the unsliced graph of the base,
// and a sliced graph with one source output group per slice and a
// reassembler that follows each slice's geometry.
#include "video/ConsumerFactoryBase.h"

namespace MediaStream {

class GridConsumerFactory : public ConsumerFactoryBase
{
public:
    explicit GridConsumerFactory(AdapterSource adapters);
    ~GridConsumerFactory() override;

    static std::shared_ptr<GridConsumerFactory> create(int32_t sessionId, AdapterSource adapters = AdapterSource());

protected:
    Muvra::Task* createDecoder(Muvra::Task* producer, const std::string& streamId, const std::string& sourceGroup,
                               const std::string& sourcePin) override;
    Muvra::Task* createSource(const std::string& streamId, int32_t sessionId, uint32_t slices,
                              Muvra::Task* reassembler) override;
    using ConsumerFactoryBase::createSource;
    Muvra::Task* createReassembler(const std::string& streamId, uint32_t slices) override;
    void createSlicedMediaPipeline(const std::string& streamId, std::shared_ptr<IVideoStreamObserver> observer,
                                   int32_t sessionId, uint32_t slices) override;
    void createUnslicedMediaPipeline(const std::string& streamId, std::shared_ptr<IVideoStreamObserver> observer,
                                     int32_t sessionId) override;

private:
    void createGridDecodeSlice(const std::string& streamId, const std::string& suffix, Muvra::Task* source,
                               Muvra::Task* reassembler);
};

} // namespace MediaStream
