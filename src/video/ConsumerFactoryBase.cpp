/*
 * Opens video, cursor and notification streams at a Sender and builds the graph that decodes the
 * video. Opening a stream asks the Sender for a stream id through the control proxy, creates sinks
 * for that id on the object adapter and records the stream in MediaControl. Video also connects
 * the Sender's media source, then links tasks from source through decoder to renderer, with a
 * converter in the unsliced graph and a reassembler in the sliced one. The building methods pass
 * state through m_tasks, m_decodersSideBySide and m_geometryLock without a lock, so builds on one
 * factory must not overlap.
 */
#include "video/ConsumerFactoryBase.h"

#include "MediaStream/IMediaSource.h"
#include "MediaStream/MediaStreamException.h"
#include "app/IceFacade.h"
#include "app/KeloTransport.h"
#include "app/PropertyAccessors.h"
#include "codecs/ImageConverter.h"
#include "codecs/UMCVideoDecompressor.h"
#include "core/Log.h"
#include "core/PeerText.h"
#include "core/RegistryNotFoundException.h"
#include "core/ZindraRegistry.h"
#include "muvra/Framework.h"
#include "video/FrameReassembler.h"
#include "video/IceCursorMediaPlaneSink.h"
#include "video/IceCursorSignalingPlaneSink.h"
#include "video/IceNotificationPlaneSink.h"
#include "video/IceNotificationSignalingPlaneSink.h"
#include "video/IceVideoMediaPlaneSink.h"
#include "video/IceVideoSignalingPlaneSink.h"
#include "video/MediaControl.h"
#include "video/MuvraMediaConsumer.h"
#include "video/MuvraVideoSource.h"
#include "video/SlicePlacement.h"
#include "video/SlicedVideoSourceAdapter.h"
#include "video/VideoRendererAdapter.h"
#include "video/VideoSourceAdapter.h"

#include <algorithm>
#include <mutex>
#include <sstream>
#include <thread>

namespace MediaStream {

namespace {

// Turns an absent MediaControl into the same exception type the stream methods already catch for
// registry lookups, so they need no null test of their own.
std::shared_ptr<MediaControl> mediaControl()
{
    std::shared_ptr<MediaControl> control = Zindra::ZindraRegistry::instance()->get<MediaControl>();
    if (!control)
        throw Zindra::RegistryNotFoundException("MediaControl");
    return control;
}

// Uses the exception's stream output, which for Ice exceptions carries more detail than what(),
// and passes it through PeerText before it reaches a log line.
std::string textOf(const IceUtil::Exception& e)
{
    std::ostringstream text;
    text << e;
    return Utilities::PeerText(text.str()).str();
}

} // namespace

ConsumerFactoryBase::ConsumerFactoryBase(AdapterSource adapters) : m_adapters(std::move(adapters)) {}

ConsumerFactoryBase::~ConsumerFactoryBase() = default;

ConsumerFactoryBase::AdapterSource ConsumerFactoryBase::facadeAdapters()
{
    // The facade is looked up at each call and not when the function is made, so a factory can be
    // constructed before the adapters are needed and gets whichever adapter the facade returns at
    // that moment.
    return [](bool kelo) {
        Receiver::IceFacade* facade = Receiver::IceFacade::instance();
        return kelo ? facade->getKeloAdapter() : facade->getAdapter();
    };
}

void ConsumerFactoryBase::createMediaControl()
{
    QX_LOG_DEBUG("ConsumerFactoryBase::createMediaControl");
    auto* registry = Zindra::ZindraRegistry::instance();
    // Makes repeated calls harmless: a MediaControl that is already registered stays, along with
    // the streams recorded in it.
    if (registry->contains<MediaControl>())
        return;
    try {
        MediaControl::create(new MediaControl);
    } catch (const Zindra::RegistryNotFoundException& e) {
        QX_LOG_DEBUG("ConsumerFactoryBase::createMediaControl " << e.what());
    }
}

void ConsumerFactoryBase::enableKeloTransport()
{
    // The flag is read afresh by getObjectAdapter, endpointWord and createStringifiedProxy. One
    // stream's setup calls them several times, so switch the transport before opening a stream and
    // not during it; proxies already built keep their endpoint.
    m_keloTransport = true;
}

void ConsumerFactoryBase::disableKeloTransport()
{
    m_keloTransport = false;
}

void ConsumerFactoryBase::setSenderDisplaySize(std::shared_ptr<const Receiver::SenderDisplaySize> displaySize)
{
    // Read when createReassembler runs, so it has to be set before a sliced pipeline is built. The
    // unsliced pipeline does not use it.
    m_senderDisplaySize = std::move(displaySize);
}

Ice::ObjectAdapterPtr ConsumerFactoryBase::getObjectAdapter()
{
    return m_adapters(m_keloTransport);
}

std::string ConsumerFactoryBase::endpointWord() const
{
    // The word goes into the endpoint that streamProxy has Ice parse, so it must name a transport
    // known to the communicator of the adapter chosen by the same flag.
    return m_keloTransport ? Receiver::KeloTransport::getTransportWord() : std::string("ssl");
}

std::string ConsumerFactoryBase::createStringifiedProxy(const std::string& category, const std::string& name,
                                                        const std::string& host, int port)
{
    std::ostringstream text;
    // Category "C", name "S", host "h" and port 5000 give "C/S:ssl -h h -p 5000". Nothing is
    // escaped here, so the text suits a log line, while streamProxy sets the identity separately.
    text << category << "/" << name << (m_keloTransport ? ":kelossl -h " : ":ssl -h ") << host << " -p " << port;
    QX_LOG_DEBUG("ConsumerFactoryBase::createStringifiedProxy - created proxy: " << text.str());
    return text.str();
}

int ConsumerFactoryBase::sessionTimeout(const Ice::ObjectPrx& control)
{
    // Ice reports -1 for a proxy without an invocation time-out of its own. That, a null proxy,
    // zero and any other negative value all fall back to the property, while a control set to
    // 20000 yields 20000.
    const int timeout = control ? control->ice_getInvocationTimeout() : -1;
    return timeout > 0 ? timeout : Receiver::getIntProperty("Network.Timeout.Error");
}

Ice::ObjectPrx ConsumerFactoryBase::streamProxy(const std::string& category, const std::string& name,
                                                const std::string& host, int port, int sessionTimeout)
{
    // Called for its debug line only; the returned text is not used.
    createStringifiedProxy(category, name, host, port);
    Ice::Identity identity;
    identity.category = category;
    identity.name = name;
    // The stream id comes from the Sender, so the identity is checked before use: it must have a
    // name and must survive being written as text and parsed back unchanged. Otherwise
    // std::invalid_argument leaves through the calling create method.
    if (name.empty() || Ice::stringToIdentity(Ice::identityToString(identity)) != identity)
        throw std::invalid_argument("stream object \"" + name + "\" is not an Ice identity of its own");
    Ice::CommunicatorPtr communicator = getObjectAdapter()->getCommunicator();
    std::ostringstream endpoint;
    // "stream" is only a placeholder, since Ice cannot parse an endpoint without an identity.
    // ice_identity then puts in the real one, so special characters in a category or name never
    // pass through the proxy parser.
    endpoint << "stream:" << endpointWord() << " -h " << host << " -p " << port;
    Ice::ObjectPrx proxy = communicator->stringToProxy(endpoint.str())->ice_identity(identity);
    // Behind a router only the call time-out: the calls keep to the router
    // session's connection.
    if (sessionTimeout > 0)
        proxy = Receiver::IceFacade::withSenderTimeout(proxy, sessionTimeout);
    return proxy;
}

std::string ConsumerFactoryBase::createVideoStream(const std::string& host, int port,
                                                   std::shared_ptr<IVideoStreamObserver> observer, bool useGpu,
                                                   int32_t sessionId, IStreamControlPrx control,
                                                   const Receiver::SenderCallCut& cut)
{
    QX_LOG_DEBUG("ConsumerFactoryBase::createVideoStream - hostAddress=" << host << " port=" << port
                                                                         << (useGpu ? " , asking GPU encoding"
                                                                                    : " , asking CPU encoding"));
    // Read before the next line replaces the control's time-out. The 30000 ms there apply to the
    // calls made on this control from now on, while the stream's own proxies get the session's
    // value.
    const int timeout = sessionTimeout(control);
    control = IStreamControlPrx::uncheckedCast(control->ice_twoway()->ice_invocationTimeout(30000));
    std::string streamId;
    try {
        const int encoding = useGpu ? 1 : 0;
        // The remote call is given as a begin half and an end half, which lets cut run it
        // asynchronously. The id it returns names the sinks, the proxies and the tasks below.
        streamId = cut.call(
            control, [&](const Ice::CallbackPtr& done) { return control->begin_createVideoStream(encoding, done); },
            [&](const Ice::AsyncResultPtr& call) { return control->end_createVideoStream(call); });
    } catch (const MediaStreamException& e) {
        QX_LOG_ERROR("ConsumerFactoryBase::createVideoStream: unable to connect to Sender. Error: " << textOf(e));
        throw;
    } catch (const std::string& text) {
        QX_LOG_ERROR("ConsumerFactoryBase::createVideoStream: unable to connect to Sender. Error: " << text);
        throw;
    }
    Ice::ObjectAdapterPtr adapter = getObjectAdapter();
    // The media sink is created before connectMediaSource, so it is there when the Sender is told
    // to connect.
    IceVideoMediaPlaneSink::create(adapter, sessionId, streamId);
    QX_LOG_DEBUG("ConsumerFactoryBase::createVideoStream - adapter: " << adapter->getName());
    QX_LOG_DEBUG("ConsumerFactoryBase::createVideoStream - proxy= " << control->ice_toString());
    // The control's identity name serves as the category of the stream's objects: a control named
    // "C" and a stream "7" give C/7 for signaling and C/MediaSource7 for media.
    const std::string category = control->ice_getIdentity().name;
    IceVideoSignalingPlaneSink::create(adapter, sessionId,
                                       streamProxy(category, streamId, host, port, timeout));
    // An Ice failure here leaves the method before any pipeline is built. The sinks created above
    // are not undone on that path.
    connectMediaSource(control, streamId, host, port, timeout, cut);
    try {
        createMediaPipeline(streamId, observer, sessionId, 1);
        std::shared_ptr<MediaControl> media = mediaControl();
        media->addVideoStream(sessionId, streamId);
        media->addStreamControl(sessionId, control);
    } catch (const std::string& text) {
        // A pipeline failure of these two kinds is logged and the stream id is still returned,
        // because the stream already exists at the Sender. A returned id therefore does not prove
        // that a pipeline was built.
        QX_LOG_ERROR("ConsumerFactoryBase::createVideoStream: failed to create media pipeline. Error: " << text);
    } catch (const Zindra::RegistryNotFoundException& e) {
        QX_LOG_ERROR("ConsumerFactoryBase::createVideoStream: " << e.what());
    }
    return streamId;
}

std::string ConsumerFactoryBase::createCursorStream(const std::string& host, int port,
                                                    std::shared_ptr<ICursorStreamObserver> observer,
                                                    int32_t sessionId, IStreamControlPrx control,
                                                    const Receiver::SenderCallCut& cut)
{
    QX_LOG_DEBUG("ConsumerFactoryBase::createCursorStream");
    // An exception from the remote call goes straight to the caller; at that point nothing has
    // been created on the adapter.
    const std::string streamId =
        cut.call(control, [&](const Ice::CallbackPtr& done) { return control->begin_createCursorStream(done); },
                 [&](const Ice::AsyncResultPtr& call) { return control->end_createCursorStream(call); });
    Ice::ObjectPrx plane =
        streamProxy(control->ice_getIdentity().name, streamId, host, port, sessionTimeout(control));
    Ice::ObjectAdapterPtr adapter = getObjectAdapter();
    IceCursorSignalingPlaneSink::create(adapter, sessionId, plane);
    IceCursorMediaPlaneSink::create(adapter, sessionId, streamId);
    try {
        // The lookup needs the media sink created just above. If it or MediaControl is not found,
        // the error is logged and the id is returned all the same.
        Zindra::ZindraRegistry::instance()->getById<IceCursorMediaPlaneSink>(sessionId)->registerObserver(streamId,
                                                                                                         observer);
        mediaControl()->addCursorStream(sessionId, streamId);
    } catch (const Zindra::RegistryNotFoundException& e) {
        QX_LOG_ERROR("ConsumerFactoryBase::createCursorStream: " << e.what());
    }
    return streamId;
}

std::string ConsumerFactoryBase::createNotificationStream(const std::string& host, int port, int32_t sessionId,
                                                          IStreamControlPrx control,
                                                          const Receiver::SenderCallCut& cut)
{
    QX_LOG_DEBUG("ConsumerFactoryBase::createNotificationStream");
    // The call returns a stream id, so the proxy must be twoway; Ice cannot deliver a result over
    // a oneway or batch proxy.
    control = IStreamControlPrx::uncheckedCast(control->ice_twoway());
    const std::string streamId = cut.call(
        control, [&](const Ice::CallbackPtr& done) { return control->begin_createNotificationStream(done); },
        [&](const Ice::AsyncResultPtr& call) { return control->end_createNotificationStream(call); });
    // Built before either sink is created, so an id that streamProxy refuses leaves no sink
    // behind.
    Ice::ObjectPrx plane =
        streamProxy(control->ice_getIdentity().name, streamId, host, port, sessionTimeout(control));
    Ice::ObjectAdapterPtr adapter = getObjectAdapter();
    IceNotificationSignalingPlaneSink::create(adapter, sessionId, plane);
    IceNotificationPlaneSink::create(adapter, sessionId, streamId);
    try {
        mediaControl()->addNotificationStream(sessionId, streamId);
    } catch (const Zindra::RegistryNotFoundException& e) {
        QX_LOG_ERROR("ConsumerFactoryBase::createNotificationStream: " << e.what());
    }
    return streamId;
}

void ConsumerFactoryBase::connectMediaSource(IStreamControlPrx control, const std::string& streamId,
                                             const std::string& host, int port, int timeout,
                                             const Receiver::SenderCallCut& cut)
{
    const std::string category = control->ice_getIdentity().name;
    QX_LOG_DEBUG("ConsumerFactoryBase::connectMediaSource: media source object proxy - "
                 << createStringifiedProxy(category, "MediaSource" + streamId, host, port));
    try {
        Ice::ObjectAdapterPtr adapter = getObjectAdapter();
        // The media source is reached over a connection named "MediaPlaneConnection", set apart
        // from the one that carries the control calls.
        Ice::ObjectPrx base = Receiver::IceFacade::onOwnConnection(
            streamProxy(category, "MediaSource" + streamId, host, port, timeout), "MediaPlaneConnection");
        const bool isSource = cut.call(
            base,
            [&](const Ice::CallbackPtr& done) { return base->begin_ice_isA(IMediaSource::ice_staticId(), done); },
            [&](const Ice::AsyncResultPtr& call) { return base->end_ice_isA(call); });
        // An object of another type ends the method quietly and createVideoStream goes on to build
        // the pipeline; only exceptions make it give up.
        if (!isSource) {
            QX_LOG_DEBUG("ConsumerFactoryBase::connectMediaSource: MediaSource proxy cast failed");
            return;
        }
        const IMediaSourcePrx source = IMediaSourcePrx::uncheckedCast(base->ice_twoway());
        // The connection is opened explicitly because the adapter must be attached before
        // begin_connect. With the adapter set, Ice can dispatch the Sender's calls that arrive on
        // this same connection.
        const Ice::ConnectionPtr connection = cut.open(source);
        // A routed connection is the router's, served by the router-bound
        // adapter already.
        if (!source->ice_getRouter())
            connection->setAdapter(adapter);
        cut.call(source, [&](const Ice::CallbackPtr& done) { return source->begin_connect(done); },
                 [&](const Ice::AsyncResultPtr& call) { source->end_connect(call); });
    } catch (const IceUtil::Exception& e) {
        QX_LOG_DEBUG("ConsumerFactoryBase::connectMediaSource: MediaSource connect failed - " << textOf(e));
        throw;
    }
}

std::string ConsumerFactoryBase::getSenderCapabilities(const IStreamControlPrx& control,
                                                       const Receiver::SenderCallCut& cut)
{
    std::string capabilities;
    try {
        // A null control takes the same path as a missing object, through the NullHandleException
        // handler below.
        if (!control)
            throw IceUtil::NullHandleException(__FILE__, __LINE__);
        capabilities =
            cut.call(control, [&](const Ice::CallbackPtr& done) { return control->begin_getCapabilities(done); },
                     [&](const Ice::AsyncResultPtr& call) { return control->end_getCapabilities(call); });
    } catch (const Ice::ObjectNotExistException&) {
        // This handler must stand before the one for Ice::Exception, its base class, which would
        // otherwise catch it. A Sender without the object gets the fixed legacy capabilities,
        // while other Ice failures leave the text empty, so callers must cope with an empty
        // result.
        QX_LOG_DEBUG("ConsumerFactoryBase::getSenderCapabilities: Ice::ObjectNotExistException. Attempting to "
                     "connect to a legacy Sender");
        capabilities = "enctype:NC2;";
    } catch (const IceUtil::NullHandleException&) {
        QX_LOG_DEBUG("ConsumerFactoryBase::getSenderCapabilities: IceUtil::NullHandleException. Attempting to "
                     "connect to a legacy Sender");
        capabilities = "enctype:NC2;";
    } catch (const Ice::Exception& e) {
        QX_LOG_DEBUG("ConsumerFactoryBase::getSenderCapabilities: Ice::Exception " << textOf(e));
    }
    QX_LOG_DEBUG("ConsumerFactoryBase::getSenderCapabilities - " << Utilities::PeerText(capabilities));
    return capabilities;
}

void ConsumerFactoryBase::recreateVideoStream(const std::string& streamId, int32_t sessionId, int32_t slices)
{
    QX_LOG_DEBUG("ConsumerFactoryBase::recreateVideoStream");
    auto* registry = Zindra::ZindraRegistry::instance();
    try {
        std::shared_ptr<MuvraMediaConsumer> old = registry->getById<MuvraMediaConsumer>(sessionId);
        if (!old)
            throw Zindra::RegistryNotFoundException(Zindra::ZindraRegistry::makeKey(sessionId, "MuvraMediaConsumer"));
        // The old consumer is stopped and its observer fetched before the registry entries go, as
        // the new pipeline has to deliver to the same observer. Dropping the local pointer
        // afterwards keeps this method from holding the old consumer alive past its removal.
        old->stop();
        std::shared_ptr<IVideoStreamObserver> observer = old->getVideoRendererAdapterObserver();
        old.reset();
        registry->removeById<MuvraVideoSource>(sessionId);
        registry->removeById<MuvraMediaConsumer>(sessionId);
        // Negative counts become 0 and so give the unsliced pipeline. Without the clamp, -1 would
        // turn into 4294967295 as a uint32_t and ask for that many slices.
        createMediaPipeline(streamId, observer, sessionId, uint32_t(std::max(slices, 0)));
        // Looked up again because createMediaPipeline registers a new consumer under the same
        // session id; unlike the first build, this one is started here.
        std::shared_ptr<MuvraMediaConsumer> consumer = registry->getById<MuvraMediaConsumer>(sessionId);
        if (consumer)
            consumer->start();
    } catch (const Zindra::RegistryNotFoundException& e) {
        QX_LOG_ERROR("ConsumerFactoryBase::recreateVideoStream: " << e.what());
    }
}

// ---- pipelines ----

int ConsumerFactoryBase::decodePipelineThreads(int threadSetting, int sessionCount)
{
    // A setting other than zero is used as it is or refused; zero means derive the count from the
    // sessions. The refusal is thrown as a std::string, which createMediaPipeline lets through and
    // createVideoStream logs.
    if (threadSetting != 0) {
        if (threadSetting < 0 || threadSetting > kMaxDecodeThreads)
            throw std::string("ConsumerFactoryBase::initMuvra: " + std::to_string(threadSetting) +
                              " decode pipeline threads are outside 1 to 100.");
        return threadSetting;
    }
    // Eight threads a session up to the limit: 3 sessions give 24, 12 give 96, and 13 would give
    // 104 but are held to 100. A count of zero or less gives 8.
    if (sessionCount > 0)
        return std::min(8 * sessionCount, int(kMaxDecodeThreads));
    return 8;
}

int ConsumerFactoryBase::getDecodePipelineThreads()
{
    return decodePipelineThreads(Receiver::getIntProperty("ImageCodec.DecodePipeline.Threads"),
                                 Receiver::getIntProperty("Session.NumSessions"));
}

void ConsumerFactoryBase::initMuvra()
{
    QX_LOG_DEBUG("ConsumerFactoryBase::initMuvra");
    // Worked out on every build, so a setting out of range fails later builds too, although only
    // the first successful run of the block below puts the count to use.
    const int threads = getDecodePipelineThreads();
    // The framework is shared by every session: it is begun and given its
    // thread count once per process, so that one session's build does not
    // change the graphs of the others.
    static std::once_flag once;
    // If begin or setNumThreads throws, call_once leaves the flag unset and the next build tries
    // again.
    std::call_once(once, [threads] {
        Muvra::begin();
        Muvra::setNumThreads(unsigned(threads));
    });
    Muvra::setInputPinQueueMax(1);
    Muvra::setMemoryManagerOption(2);
}

void ConsumerFactoryBase::createMediaPipeline(const std::string& streamId,
                                              std::shared_ptr<IVideoStreamObserver> observer, int32_t sessionId,
                                              uint32_t slices)
{
    try {
        // Counts of 0 and 1 both mean an undivided picture, so slicing starts at 2.
        if (slices < 2) {
            QX_LOG_DEBUG("ConsumerFactoryBase::createMediaPipeline - slices=" << slices
                                                                              << " , creating unsliced media pipeline");
            createUnslicedMediaPipeline(streamId, observer, sessionId);
        } else {
            QX_LOG_DEBUG("ConsumerFactoryBase::createMediaPipeline - slices=" << slices
                                                                              << " , creating sliced media pipeline");
            createSlicedMediaPipeline(streamId, observer, sessionId, slices);
        }
    } catch (const Zindra::RegistryNotFoundException& e) {
        QX_LOG_ERROR("ConsumerFactoryBase::createMediaPipeline: " << e.what());
        // Rethrown so the caller does not go on as if a pipeline existed: createVideoStream skips
        // recording the stream, and recreateVideoStream skips the start.
        throw;
    }
}

void ConsumerFactoryBase::createUnslicedMediaPipeline(const std::string& streamId,
                                                      std::shared_ptr<IVideoStreamObserver> observer,
                                                      int32_t sessionId)
{
    QX_LOG_DEBUG("ConsumerFactoryBase::createUnslicedMediaPipeline");
    // Registered first because createSource looks it up by session id to attach its adapter.
    MuvraVideoSource::createById(sessionId, new MuvraVideoSource);
    // The stage methods append what they create to m_tasks, and the full list goes to
    // MuvraMediaConsumer at the end. Without clearing it, tasks of an earlier pipeline would be
    // handed over again.
    m_tasks.clear();
    m_decodersSideBySide = 1;
    // Has to run before createDecoder, since buildDecoder reads the framework's thread count.
    initMuvra();
    Muvra::Task* source = createSource(streamId, sessionId);
    Muvra::Task* renderer = createRendererAdapter(streamId, observer);
    Muvra::Task* decoder = createDecoder(source, streamId, "out", "video");
    Muvra::Task* converter = createImageConverterStage(decoder, streamId, "0");
    Muvra::connect(converter, "out", "image", "image", "in", renderer);
    MuvraMediaConsumer::create(m_tasks, sessionId);
}

void ConsumerFactoryBase::createSlicedMediaPipeline(const std::string& streamId,
                                                    std::shared_ptr<IVideoStreamObserver> observer,
                                                    int32_t sessionId, uint32_t slices)
{
    QX_LOG_DEBUG("ConsumerFactoryBase::createSlicedMediaPipeline: " << slices << " slices");
    // The lambda captures by reference, which holds because buildSlicedPipeline calls it before
    // returning and does not keep it.
    buildSlicedPipeline(streamId, observer, sessionId, slices,
                        [&](const std::string& suffix, Muvra::Task* source, Muvra::Task* reassembler) {
                            createDecodeSlice(streamId, suffix, source, reassembler);
                        });
}

// Builds the parts that do not depend on how a slice is decoded and leaves the stretch between
// source and reassembler to decodeSlice, called once per slice with the suffixes "0", "1" and so
// on.
void ConsumerFactoryBase::buildSlicedPipeline(const std::string& streamId,
                                              std::shared_ptr<IVideoStreamObserver> observer, int32_t sessionId,
                                              uint32_t slices, const DecodeSlice& decodeSlice)
{
    MuvraVideoSource::createById(sessionId, new MuvraVideoSource);
    m_tasks.clear();
    // A new lock for each pipeline, shared by its source adapter and its reassembler. Making it
    // here, before either is created, keeps this pipeline from sharing the lock of an earlier one.
    m_geometryLock = std::make_shared<Tolm::Mutex>();
    // Tells buildDecoder how many decoders divide the threads. The minimum is taken as unsigned,
    // so a very large slice count cannot turn negative in the conversion to int.
    m_decodersSideBySide = int(std::min<uint32_t>(slices, uint32_t(kMaxDecodeThreads)));
    initMuvra();
    // Comes before the source, which registers the reassembler as its geometry observer while
    // being created.
    Muvra::Task* reassembler = createReassembler(streamId, slices);
    Muvra::Task* source = createSource(streamId, sessionId, slices, reassembler);
    Muvra::Task* renderer = createRendererAdapter(streamId, observer);
    for (uint32_t i = 0; i < slices; ++i)
        decodeSlice(std::to_string(i), source, reassembler);
    Muvra::connect(reassembler, "out", "image", "image", "in", renderer);
    MuvraMediaConsumer::create(m_tasks, sessionId);
}

Muvra::Task* ConsumerFactoryBase::createSource(const std::string& streamId, int32_t sessionId)
{
    QX_LOG_DEBUG("ConsumerFactoryBase::createSource - StreamId=" << streamId);
    auto* adapter = new VideoSourceAdapter("videosourceadapter" + streamId);
    m_tasks.push_back(adapter);
    std::shared_ptr<MuvraVideoSource> source = Zindra::ZindraRegistry::instance()->getById<MuvraVideoSource>(sessionId);
    source->registerObserver("VideoSourceAdapter", adapter);
    return adapter;
}

std::shared_ptr<Tolm::Mutex> ConsumerFactoryBase::geometryLock()
{
    // Makes a lock on first use, so the stage methods also work when they are called without
    // buildSlicedPipeline having set one.
    if (!m_geometryLock)
        m_geometryLock = std::make_shared<Tolm::Mutex>();
    return m_geometryLock;
}

Muvra::Task* ConsumerFactoryBase::createSource(const std::string& streamId, int32_t sessionId, uint32_t slices,
                                               Muvra::Task* reassembler)
{
    QX_LOG_DEBUG("ConsumerFactoryBase::createSource - StreamId=" << streamId << " number of slices=" << slices);
    // Gives null when the reassembler does not implement IFrameGeometryObserver; the source is
    // then built without a geometry observer instead of failing.
    auto* frames = dynamic_cast<IFrameGeometryObserver*>(reassembler);
    auto* adapter = new SlicedVideoSourceAdapter("vidadp" + streamId, int32_t(slices), geometryLock());
    m_tasks.push_back(adapter);
    std::shared_ptr<MuvraVideoSource> source = Zindra::ZindraRegistry::instance()->getById<MuvraVideoSource>(sessionId);
    source->registerObserver("SlicedVideoSourceAdapter", adapter);
    if (frames)
        adapter->addGeometryObserver(frames);
    return adapter;
}

Muvra::Task* ConsumerFactoryBase::createRendererAdapter(const std::string& streamId,
                                                        std::shared_ptr<IVideoStreamObserver> observer)
{
    QX_LOG_DEBUG("ConsumerFactoryBase::createRendererAdapter - StreamId=" << streamId);
    auto* renderer = new VideoRendererAdapter("vidrend" + streamId);
    m_tasks.push_back(renderer);
    // Frames leave the graph here: the observer passed to createVideoStream, or the one saved by
    // recreateVideoStream, is attached to the renderer.
    renderer->registerObserver("DisplayModelAdapter", observer);
    return renderer;
}

Muvra::Task* ConsumerFactoryBase::createReassembler(const std::string& streamId, uint32_t slices)
{
    QX_LOG_DEBUG("ConsumerFactoryBase::createReassembler - StreamId=" << streamId);
    // Must receive the same lock and slice count as the SlicedVideoSourceAdapter of this pipeline,
    // since the two work on the same frames.
    auto* reassembler = new FrameReassembler("framereassembler" + streamId, int32_t(slices), geometryLock(),
                                             m_senderDisplaySize);
    m_tasks.push_back(reassembler);
    return reassembler;
}

Muvra::Task* ConsumerFactoryBase::createDecoder(Muvra::Task* producer, const std::string& streamId,
                                                const std::string& sourceGroup, const std::string& sourcePin)
{
    QX_LOG_DEBUG("ConsumerFactoryBase::createDecoder - StreamId=" << streamId << ", source group=" << sourceGroup
                                                                  << ", source pin=" << sourcePin);
    return buildDecoder(producer, streamId, sourceGroup, sourcePin);
}

Muvra::Task* ConsumerFactoryBase::buildDecoder(Muvra::Task* producer, const std::string& streamId,
                                               const std::string& sourceGroup, const std::string& sourcePin)
{
    auto* decoder = new UMCVideoDecompressor("umcdecoder" + streamId);
    decoder->setCodec(0);
    // The share depends on the framework's threads, the decoders running side by side and the
    // processor count. hardware_concurrency may return 0 when the count is unknown, so threadsFor
    // has to accept that.
    decoder->setNumThreads(UMCVideoDecompressor::threadsFor(int(Muvra::getNumThreads()), m_decodersSideBySide,
                                                            std::thread::hardware_concurrency()));
    m_tasks.push_back(decoder);
    // The source pin chooses what this decoder gets: "video" in the unsliced graph, "video0",
    // "video1" and so on in the sliced one.
    Muvra::connect(producer, sourceGroup, sourcePin, "video", "in", decoder);
    return decoder;
}

Muvra::Task* ConsumerFactoryBase::createImageConverterStage(Muvra::Task* producer, const std::string& streamId,
                                                            const std::string& suffix)
{
    QX_LOG_DEBUG("ConsumerFactoryBase::createImageConverterStage - streamId=" << streamId);
    auto* converter = new ImageConverter("imgconverterbgra" + streamId + suffix);
    // The output is limited to the frame format that SlicePlacement names. The unsliced graph
    // needs this stage between decoder and renderer, whereas sliced decoders connect directly to
    // the reassembler.
    converter->setFormats({SlicePlacement::frameFormat()});
    m_tasks.push_back(converter);
    Muvra::connect(producer, "out", "image", "image", "in", converter);
    return converter;
}

void ConsumerFactoryBase::createDecodeSlice(const std::string& streamId, const std::string& suffix,
                                            Muvra::Task* source, Muvra::Task* reassembler)
{
    QX_LOG_DEBUG("ConsumerFactoryBase::createDecodeSlice - streamId=" << suffix);
    // The suffix goes into both the task name and the pin. For stream "7" and slice 2 the decoder
    // is "umcdecoder72", fed from pin "video2", and its picture enters the reassembler at
    // "image2", so the slice number stays the same from end to end.
    Muvra::Task* decoder = createDecoder(source, streamId + suffix, "out", "video" + suffix);
    Muvra::connect(decoder, "out", "image", "image" + suffix, "in", reassembler);
}

} // namespace MediaStream
