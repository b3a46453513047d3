#pragma once
// A session's consumer factory: asks the Sender's stream control for the
// video, cursor and notification streams, serves their planes on the
// session's adapter, makes the proxies of the Sender's signaling planes and
// media source, and builds the video media graph (whole frames, or one
// decoder per slice) for each stream generation. Codec selection reaches it
// as the session's IConsumerFactoryCapabilities.
#include "MediaStream/IStreamControl.h"
#include "core/ZindraObjectT.h"
#include "muvra/Mutex.h"
#include "session/IConsumerFactoryCapabilities.h"
#include "session/SenderDisplaySize.h"
#include "video/ICursorStreamObserver.h"
#include "video/IVideoStreamObserver.h"

#include <Ice/Ice.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Muvra {
class Task;
}

namespace MediaStream {

class ConsumerFactoryBase : public Zindra::ZindraObjectT<ConsumerFactoryBase>,
                            public Receiver::IConsumerFactoryCapabilities
{
public:
    ZINDRA_NAME("ConsumerFactoryBase")

    // The session's object adapter: the kelo one when asked, else the plain one.
    using AdapterSource = std::function<Ice::ObjectAdapterPtr(bool kelo)>;

    // The most scheduler threads the media graph runs.
    static constexpr int kMaxDecodeThreads = 100;

    explicit ConsumerFactoryBase(AdapterSource adapters);
    // The Ice facade's plain and kelo adapters.
    static AdapterSource facadeAdapters();
    ~ConsumerFactoryBase() override;

    virtual void createMediaControl();
    // Each stream's calls to the Sender go out through the cut, whose cancel
    // cuts them, through a router too.
    virtual std::string createVideoStream(const std::string& host, int port,
                                          std::shared_ptr<IVideoStreamObserver> observer, bool useGpu,
                                          int32_t sessionId, IStreamControlPrx control,
                                          const Receiver::SenderCallCut& cut = Receiver::SenderCallCut());
    virtual std::string createCursorStream(const std::string& host, int port,
                                           std::shared_ptr<ICursorStreamObserver> observer, int32_t sessionId,
                                           IStreamControlPrx control,
                                           const Receiver::SenderCallCut& cut = Receiver::SenderCallCut());
    virtual std::string createNotificationStream(const std::string& host, int port, int32_t sessionId,
                                                 IStreamControlPrx control,
                                                 const Receiver::SenderCallCut& cut = Receiver::SenderCallCut());
    // Codec selection finds the factory under the same registry key.
    std::string getSenderCapabilities(const IStreamControlPrx& control, const Receiver::SenderCallCut& cut) override;
    virtual void recreateVideoStream(const std::string& streamId, int32_t sessionId, int32_t slices);
    virtual void enableKeloTransport();
    virtual void disableKeloTransport();
    // The Sender's announced display size, which bounds the frames the
    // sliced and grid pipelines built from now on join; none leaves only
    // the reassemblers' own limit.
    void setSenderDisplaySize(std::shared_ptr<const Receiver::SenderDisplaySize> displaySize);

    // The text form of a stream proxy: category/name:kelossl -h host -p port
    // (":ssl -h " without the kelo transport). For the log only: the proxies
    // themselves are made by streamProxy.
    std::string createStringifiedProxy(const std::string& category, const std::string& name,
                                       const std::string& host, int port);
    // timeout: the session's (sessionTimeout), for the Sender's media source.
    void connectMediaSource(IStreamControlPrx control, const std::string& streamId, const std::string& host,
                            int port, int timeout, const Receiver::SenderCallCut& cut = Receiver::SenderCallCut());
    Ice::ObjectAdapterPtr getObjectAdapter();

    // Pipelines.
    void createMediaPipeline(const std::string& streamId, std::shared_ptr<IVideoStreamObserver> observer,
                             int32_t sessionId, uint32_t slices);
    void initMuvra();
    // The scheduler threads: "ImageCodec.DecodePipeline.Threads" when set
    // (refused above kMaxDecodeThreads), else 8 per "Session.NumSessions"
    // (8 without it), at most kMaxDecodeThreads.
    static int getDecodePipelineThreads();
    static int decodePipelineThreads(int threadSetting, int sessionCount);

    const std::vector<Muvra::Task*>& tasks() const { return m_tasks; }

protected:
    virtual Muvra::Task* createDecoder(Muvra::Task* producer, const std::string& streamId,
                                       const std::string& sourceGroup, const std::string& sourcePin);
    virtual Muvra::Task* createImageConverterStage(Muvra::Task* producer, const std::string& streamId,
                                                   const std::string& suffix);
    virtual Muvra::Task* createSource(const std::string& streamId, int32_t sessionId);
    virtual Muvra::Task* createSource(const std::string& streamId, int32_t sessionId, uint32_t slices,
                                      Muvra::Task* reassembler);
    virtual Muvra::Task* createRendererAdapter(const std::string& streamId,
                                               std::shared_ptr<IVideoStreamObserver> observer);
    virtual Muvra::Task* createReassembler(const std::string& streamId, uint32_t slices);
    virtual void createSlicedMediaPipeline(const std::string& streamId,
                                           std::shared_ptr<IVideoStreamObserver> observer, int32_t sessionId,
                                           uint32_t slices);
    virtual void createUnslicedMediaPipeline(const std::string& streamId,
                                             std::shared_ptr<IVideoStreamObserver> observer, int32_t sessionId);
    void createDecodeSlice(const std::string& streamId, const std::string& suffix, Muvra::Task* source,
                           Muvra::Task* reassembler);

    // The decoder task "umcdecoder" + streamId fed by the producer's group
    // and pin (what createDecoder does after its log line), with the decoder
    // threads UMCVideoDecompressor::threadsFor gives for the scheduler's
    // threads and the pipeline's decoders.
    Muvra::Task* buildDecoder(Muvra::Task* producer, const std::string& streamId, const std::string& sourceGroup,
                              const std::string& sourcePin);
    // The sliced graph: video source, reassembler, source, renderer, one
    // decodeSlice(suffix, source, reassembler) per slice, consumer.
    using DecodeSlice = std::function<void(const std::string&, Muvra::Task*, Muvra::Task*)>;
    void buildSlicedPipeline(const std::string& streamId, std::shared_ptr<IVideoStreamObserver> observer,
                             int32_t sessionId, uint32_t slices, const DecodeSlice& decodeSlice);

    // The endpoint word of the Sender's stream server: the facade's kelo
    // transport word over the kelo transport, else "ssl".
    virtual std::string endpointWord() const;
    // A proxy to the Sender's object category/name at host and port: the
    // identity is set whole, the endpoint apart; a name that does not read
    // back as the same identity is refused (std::invalid_argument). It
    // carries the session's time-out (sessionTimeout) as connection and
    // invocation time-out, so that a Sender that never answers a stream
    // call cannot hold its caller for ever.
    Ice::ObjectPrx streamProxy(const std::string& category, const std::string& name, const std::string& host,
                               int port, int sessionTimeout);
    // The session's time-out in milliseconds: the invocation time-out of its
    // stream-control proxy, else "Network.Timeout.Error".
    static int sessionTimeout(const Ice::ObjectPrx& control);

    // The geometry lock of the current build (made on first use).
    std::shared_ptr<Tolm::Mutex> geometryLock();

    bool m_keloTransport = false;
    // The slice-geometry lock of the sliced graph being built: its source
    // adapter and reassembler each hold it, so it lives as long as they do,
    // whatever becomes of the factory. Each build makes a new one.
    std::shared_ptr<Tolm::Mutex> m_geometryLock;
    // The decoders of the pipeline being built that run side by side: one per
    // slice stream.
    int m_decodersSideBySide = 1;
    std::vector<Muvra::Task*> m_tasks;
    std::shared_ptr<const Receiver::SenderDisplaySize> m_senderDisplaySize;

private:
    AdapterSource m_adapters;
};

} // namespace MediaStream
