#pragma once
// What codec selection needs of a session's media consumer factory, found in
// the Zindra registry under the session id and "ConsumerFactoryBase".
#include "app/SenderCallCut.h"
#include "core/ZindraObject.h"

#include <MediaStream/IStreamControl.h>

#include <string>

namespace Receiver {

class IConsumerFactoryCapabilities : public Zindra::ZindraObject
{
public:
    static std::string zindraName() { return "ConsumerFactoryBase"; }

    // The Sender's media capabilities; "enctype:NC2;" for a Sender without
    // stream control (a null proxy). The call goes out through the cut.
    virtual std::string getSenderCapabilities(const MediaStream::IStreamControlPrx& control,
                                              const SenderCallCut& cut) = 0;
};

} // namespace Receiver
