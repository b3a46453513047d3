#pragma once
// A session's media streams on this platform. The receiver interrogator
// chooses the receive pipeline and registers the session's consumer factory,
// which makes sure the process's media control exists; codec selection
// decides between legacy image updates and media streams; the factory then
// creates the video, cursor and notification streams, whose frames and
// cursors go to the observers the session's display model is reached
// through; the media control starts them.
//
//   environment.media = std::make_shared<Receiver::MediaStreamSetup>(
//       [&](int session) { return Receiver::MediaStreamSetup::StreamObservers{video, cursor}; });
#include "session/IMediaStreamSetup.h"
#include "video/ConsumerFactoryBase.h"
#include "video/ICursorStreamObserver.h"
#include "video/IVideoStreamObserver.h"

#include <functional>
#include <memory>
#include <string>

namespace Receiver {

class MediaStreamSetup : public IMediaStreamSetup
{
public:
    struct StreamObservers
    {
        std::shared_ptr<MediaStream::IVideoStreamObserver> video;
        std::shared_ptr<MediaStream::ICursorStreamObserver> cursor;
    };
    // The observers of one session's streams, asked once per enableMediaStream.
    using ObserverSource = std::function<StreamObservers(int sessionNumber)>;

    // adapters: those the streams are served on (the Ice facade's when empty).
    explicit MediaStreamSetup(ObserverSource observers,
                              MediaStream::ConsumerFactoryBase::AdapterSource adapters =
                                  MediaStream::ConsumerFactoryBase::AdapterSource());
    ~MediaStreamSetup() override;

    // A factory left from an earlier connection of the session is replaced.
    void createMediaControl(int sessionNumber, const MediaStream::IStreamControlPrx& streamControl,
                            std::shared_ptr<const SenderDisplaySize> displaySize, const SenderCallCut& cut) override;
    int detectConnectionType(int sessionNumber, const std::string& host,
                             const MediaStream::IStreamControlPrx& streamControl, const SenderCallCut& cut) override;
    // Zindra::RegistryNotFoundException without the session's factory; Ice
    // exceptions of the stream set-up propagate.
    void enableMediaStream(int sessionNumber, const std::string& host, int port, bool useUdp,
                           const MediaStream::IStreamControlPrx& streamControl, const SenderCallCut& cut) override;
    void startAllStreams(int sessionNumber, const SenderCallCut& cut) override;
    void removeConsumerFactory(int sessionNumber) override;

private:
    ObserverSource m_observers;
    MediaStream::ConsumerFactoryBase::AdapterSource m_adapters;
};

} // namespace Receiver
