#include "session/NullMediaStreamSetup.h"

namespace Receiver {

void NullMediaStreamSetup::createMediaControl(int, const MediaStream::IStreamControlPrx&,
                                              std::shared_ptr<const SenderDisplaySize>)
{
}

int NullMediaStreamSetup::detectConnectionType(int, const std::string&, const MediaStream::IStreamControlPrx&)
{
    return 0;
}

void NullMediaStreamSetup::enableMediaStream(int, const std::string&, int, bool, const MediaStream::IStreamControlPrx&)
{
}

void NullMediaStreamSetup::startAllStreams(int, const SenderCallCut&)
{
}

void NullMediaStreamSetup::removeConsumerFactory(int)
{
}

} // namespace Receiver
