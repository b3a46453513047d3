#pragma once
// The session's way to its media streams (consumer factory, codec selector
// and media control) for one session number.
#include "app/SenderCallCut.h"

#include <MediaStream/IStreamControl.h>

#include <memory>
#include <string>

namespace Receiver {

class SenderDisplaySize;

class IMediaStreamSetup
{
public:
    virtual ~IMediaStreamSetup() = default;
    // Builds and registers the session's consumer factory and media control;
    // the frames the factory's pipelines join from slices stay within the
    // Sender's announced display size (followed as it changes). The calls to
    // the Sender of this, detectConnectionType and enableMediaStream go out
    // through the cut, whose cancel cuts them, through a router too.
    virtual void createMediaControl(int sessionNumber, const MediaStream::IStreamControlPrx& streamControl,
                                    std::shared_ptr<const SenderDisplaySize> displaySize,
                                    const SenderCallCut& cut) = 0;
    // 0 legacy image updates, 1 media streams.
    virtual int detectConnectionType(int sessionNumber, const std::string& host,
                                     const MediaStream::IStreamControlPrx& streamControl,
                                     const SenderCallCut& cut) = 0;
    // Creates the video, cursor and notification streams in this order.
    virtual void enableMediaStream(int sessionNumber, const std::string& host, int port, bool useUdp,
                                   const MediaStream::IStreamControlPrx& streamControl, const SenderCallCut& cut) = 0;
    // The Sender's calls go out through the cut, which the session's cancel
    // cuts.
    virtual void startAllStreams(int sessionNumber, const SenderCallCut& cut) = 0;
    virtual void removeConsumerFactory(int sessionNumber) = 0;
};

} // namespace Receiver
