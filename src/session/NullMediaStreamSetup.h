/*
 * Lets a session run through its media stream steps with no video subsystem behind them. The
 * methods keep no state, so they may be called in any order, repeatedly or from several threads.
 */
#pragma once
// Stands in for the video subsystem: always legacy image updates, no streams.
#include "session/IMediaStreamSetup.h"

namespace Receiver {

// Because detectConnectionType returns a constant, the outcome does not depend on the session
// number, host or stream control passed in.
class NullMediaStreamSetup : public IMediaStreamSetup
{
public:
    void createMediaControl(int sessionNumber, const MediaStream::IStreamControlPrx& streamControl,
                            std::shared_ptr<const SenderDisplaySize> displaySize, const SenderCallCut& cut) override;
    int detectConnectionType(int sessionNumber, const std::string& host,
                             const MediaStream::IStreamControlPrx& streamControl, const SenderCallCut& cut) override;
    void enableMediaStream(int sessionNumber, const std::string& host, int port, bool useUdp,
                           const MediaStream::IStreamControlPrx& streamControl, const SenderCallCut& cut) override;
    void startAllStreams(int sessionNumber, const SenderCallCut& cut) override;
    void removeConsumerFactory(int sessionNumber) override;
};

} // namespace Receiver
