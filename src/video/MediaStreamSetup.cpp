/*
 * Takes a session through media set-up: createMediaControl prepares the session's consumer
 * factory, enableMediaStream has that factory create the streams, and startAllStreams passes the
 * start to the process's MediaControl. The steps share the registry rather than members, so
 * enableMediaStream needs the factory to be registered under the session number by then. Failures
 * of the factory calls are not caught here and reach the caller.
 */
#include "video/MediaStreamSetup.h"

#include "app/PropertyAccessors.h"
#include "core/Log.h"
#include "core/RegistryNotFoundException.h"
#include "core/ZindraRegistry.h"
#include "session/CodecSelector.h"
#include "video/MediaControl.h"
#include "video/WindowsReceiverInterrogator.h"

namespace Receiver {

MediaStreamSetup::MediaStreamSetup(ObserverSource observers, MediaStream::ConsumerFactoryBase::AdapterSource adapters)
    : m_observers(std::move(observers)), m_adapters(std::move(adapters))
{
}

MediaStreamSetup::~MediaStreamSetup() = default;

void MediaStreamSetup::createMediaControl(int sessionNumber,
                                          const MediaStream::IStreamControlPrx& streamControl,
                                          std::shared_ptr<const SenderDisplaySize> displaySize,
                                          const SenderCallCut& cut)
{
    // A factory left from an earlier set-up of the same session number goes first, so that the new
    // one does not meet it in the registry.
    removeConsumerFactory(sessionNumber);
    MediaStream::WindowsReceiverInterrogator interrogator(nullptr, m_adapters);
    std::shared_ptr<MediaStream::ConsumerFactoryBase> factory =
        interrogator.createConsumerFactoryWithSenderCapabilities(sessionNumber, streamControl, cut);
    // The display size is handed over before createMediaControl, so the factory already has it
    // during that call.
    factory->setSenderDisplaySize(std::move(displaySize));
    factory->createMediaControl();
}

int MediaStreamSetup::detectConnectionType(int sessionNumber, const std::string& host,
                                           const MediaStream::IStreamControlPrx& streamControl,
                                           const SenderCallCut& cut)
{
    CodecSelector selector(host, streamControl, cut);
    return selector.detectCodecType(sessionNumber);
}

void MediaStreamSetup::enableMediaStream(int sessionNumber, const std::string& host, int port, bool useUdp,
                                         const MediaStream::IStreamControlPrx& streamControl,
                                         const SenderCallCut& cut)
{
    const bool useGpu = getBoolProperty("ImageCodec.UseGPU");
    std::shared_ptr<MediaStream::ConsumerFactoryBase> factory =
        Zindra::ZindraRegistry::instance()->getById<MediaStream::ConsumerFactoryBase>(sessionNumber);
    if (!factory)
        throw Zindra::RegistryNotFoundException(
            Zindra::ZindraRegistry::makeKey(sessionNumber, MediaStream::ConsumerFactoryBase::zindraName()));
    // The transport is chosen before any stream is created. Both branches set it explicitly, so a
    // choice made in an earlier call does not carry over.
    if (useUdp)
        factory->enableKeloTransport();
    else
        factory->disableKeloTransport();
    // Without an observer source the streams get default-constructed observers.
    const StreamObservers observers = m_observers ? m_observers(sessionNumber) : StreamObservers();
    // Video, cursor and notification are created in turn; if one raises, those after it are not
    // created and the earlier ones stay until a teardown.
    factory->createVideoStream(host, port, observers.video, useGpu, sessionNumber, streamControl, cut);
    factory->createCursorStream(host, port, observers.cursor, sessionNumber, streamControl, cut);
    factory->createNotificationStream(host, port, sessionNumber, streamControl, cut);
}

void MediaStreamSetup::startAllStreams(int sessionNumber, const SenderCallCut& cut)
{
    std::shared_ptr<MediaStream::MediaControl> control;
    // The control is looked up without a session number, as one object serves all sessions. A
    // missing one is logged and the start dropped, unlike the missing factory above, which raises.
    if (Zindra::ZindraRegistry::instance()->contains<MediaStream::MediaControl>())
        control = Zindra::ZindraRegistry::instance()->get<MediaStream::MediaControl>();
    if (!control) {
        QX_LOG_ERROR("MediaStreamSetup::startAllStreams - no media control for session " << sessionNumber);
        return;
    }
    control->startAllStreams(sessionNumber, cut);
}

void MediaStreamSetup::removeConsumerFactory(int sessionNumber)
{
    const std::string key =
        Zindra::ZindraRegistry::makeKey(sessionNumber, MediaStream::ConsumerFactoryBase::zindraName());
    // The check makes removal optional, so a session's first set-up passes through here without
    // effect.
    if (Zindra::ZindraRegistry::instance()->contains(key))
        Zindra::ZindraRegistry::instance()->remove(key);
}

} // namespace Receiver
