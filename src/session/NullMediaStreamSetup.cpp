/*
 * Answers the media stream calls without contacting the Sender: no control, stream or consumer
 * factory is made, so there is nothing to start or remove.
 */
#include "session/NullMediaStreamSetup.h"

namespace Receiver {

void NullMediaStreamSetup::createMediaControl(int, const MediaStream::IStreamControlPrx&,
                                              std::shared_ptr<const SenderDisplaySize>, const SenderCallCut&)
{
}

int NullMediaStreamSetup::detectConnectionType(int, const std::string&, const MediaStream::IStreamControlPrx&,
                                               const SenderCallCut&)
{
    // The same answer for each host and session; the stream control and the cut go unused.
    return 0;
}

void NullMediaStreamSetup::enableMediaStream(int, const std::string&, int, bool, const MediaStream::IStreamControlPrx&,
                                             const SenderCallCut&)
{
}

void NullMediaStreamSetup::startAllStreams(int, const SenderCallCut&)
{
}

void NullMediaStreamSetup::removeConsumerFactory(int)
{
}

} // namespace Receiver
