/*
 * Supplies the grid pipeline's own tasks to the graph building of the base class. In the sliced
 * graph the source adapter has one output group per slice, each slice gets its own decoder, and
 * the decoders' images meet again in one reassembler. Slice geometry takes a shorter way: the
 * adapter holds a pointer to the reassembler and calls it directly, so the reassembler has to
 * exist before the source is made. Decoders and the unsliced graph come from the base unchanged.
 */
#include "video/GridConsumerFactory.h"

#include "core/Log.h"
#include "core/ZindraRegistry.h"
#include "muvra/Framework.h"
#include "video/GridReassembler.h"
#include "video/GridSourceAdapter.h"
#include "video/MuvraVideoSource.h"

namespace MediaStream {

GridConsumerFactory::GridConsumerFactory(AdapterSource adapters) : ConsumerFactoryBase(std::move(adapters))
{
    QX_LOG_DEBUG("GridConsumerFactory - ctor");
}

GridConsumerFactory::~GridConsumerFactory()
{
    QX_LOG_DEBUG("GridConsumerFactory - dtor");
}

std::shared_ptr<GridConsumerFactory> GridConsumerFactory::create(int32_t sessionId, AdapterSource adapters)
{
    // The default argument is an empty source, so it has to be replaced before the constructor
    // moves it into the base.
    if (!adapters)
        adapters = facadeAdapters();
    // The cast below is unchecked and holds only while createById gives back the very object made
    // here.
    std::shared_ptr<ConsumerFactoryBase> factory = createById(sessionId, new GridConsumerFactory(std::move(adapters)));
    return std::static_pointer_cast<GridConsumerFactory>(factory);
}

Muvra::Task* GridConsumerFactory::createDecoder(Muvra::Task* producer, const std::string& streamId,
                                                const std::string& sourceGroup, const std::string& sourcePin)
{
    QX_LOG_DEBUG("GridConsumerFactory::createDecoder - StreamId=" << streamId << ", source group=" << sourceGroup
                                                                  << ", source pin=" << sourcePin);
    return buildDecoder(producer, streamId, sourceGroup, sourcePin);
}

Muvra::Task* GridConsumerFactory::createSource(const std::string& streamId, int32_t sessionId, uint32_t slices,
                                               Muvra::Task* reassembler)
{
    QX_LOG_DEBUG("GridConsumerFactory::createSource - StreamId=" << streamId << " number of slices=" << slices);
    auto* adapter = new GridSourceAdapter("vidadp" + streamId, int32_t(slices));
    m_tasks.push_back(adapter);
    // The session's MuvraVideoSource has to be in the registry by now, since the result is used at
    // once. From here on the adapter receives the payloads of the stream.
    Zindra::ZindraRegistry::instance()->getById<MuvraVideoSource>(sessionId)->registerObserver("SlicedGridSourceAdapter",
                                                                                              adapter);
    // A null or different reassembler gives null here; the adapter then still queues slices but
    // reports no geometry.
    adapter->setReassembler(dynamic_cast<GridReassembler*>(reassembler));
    return adapter;
}

Muvra::Task* GridConsumerFactory::createReassembler(const std::string& streamId, uint32_t slices)
{
    QX_LOG_DEBUG("GridConsumerFactory::createReassembler - StreamId=" << streamId);
    auto* reassembler =
        new GridReassembler("gridreassembler" + streamId, int32_t(slices), m_senderDisplaySize);
    m_tasks.push_back(reassembler);
    return reassembler;
}

void GridConsumerFactory::createUnslicedMediaPipeline(const std::string& streamId,
                                                      std::shared_ptr<IVideoStreamObserver> observer,
                                                      int32_t sessionId)
{
    ConsumerFactoryBase::createUnslicedMediaPipeline(streamId, observer, sessionId);
}

void GridConsumerFactory::createSlicedMediaPipeline(const std::string& streamId,
                                                    std::shared_ptr<IVideoStreamObserver> observer,
                                                    int32_t sessionId, uint32_t slices)
{
    QX_LOG_DEBUG("GridConsumerFactory::createSlicedMediaPipeline: " << slices << " slices");
    // The lambda captures the arguments by reference, so it may only be called before this method
    // returns, not kept.
    buildSlicedPipeline(streamId, observer, sessionId, slices,
                        [&](const std::string& suffix, Muvra::Task* source, Muvra::Task* reassembler) {
                            createGridDecodeSlice(streamId, suffix, source, reassembler);
                        });
}

void GridConsumerFactory::createGridDecodeSlice(const std::string& streamId, const std::string& suffix,
                                                Muvra::Task* source, Muvra::Task* reassembler)
{
    QX_LOG_DEBUG("GridConsumerFactory::createDecodeSlice - streamId=" << suffix);
    // The suffix has to be the slice index in decimal: for "0" the decoder reads the adapter's
    // group "out0", pin "video", and feeds the reassembler's pin "image0".
    Muvra::Task* decoder = createDecoder(source, streamId + suffix, "out" + suffix, "video");
    // The output side is named group first, the input side pin first: group "out", pin "image"
    // into pin "image0" of group "in".
    Muvra::connect(decoder, "out", "image", "image" + suffix, "in", reassembler);
}

} // namespace MediaStream
