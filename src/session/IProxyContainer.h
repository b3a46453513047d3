#pragma once
// The proxies of one connection to the Sender's interfaces, as the session
// uses them. Made and initialised by authentication; deleting it closes the
// connections to the Sender.
#include <KvrCodec/ICodecIntf.h>
#include <MediaStream/IStreamControl.h>
#include <Sender/IIceSenderLens.h>
#include <Sender/ISenderDisplayIntf.h>
#include <Sender/ISenderIntf.h>

#include "app/SenderCallCut.h"

#include <Ice/Connection.h>

#include <functional>

namespace Receiver {

class IProxyContainer
{
public:
    virtual ~IProxyContainer() = default;
    virtual Sender::ISenderIntfPrx getTwowaySenderPrx() = 0;
    virtual Sender::ISenderIntfPrx getOnewaySenderPrx() = 0;
    virtual Sender::ISenderDisplayIntfPrx getTwowaySenderDisplayPrx() = 0;
    virtual Sender::ISenderDisplayIntfPrx getOnewaySenderDisplayPrx() = 0;
    virtual KvrCodec::ICodecIntfPrx getCodecPrx() = 0;
    // Empty when the Sender has no lens.
    virtual Sender::IIceSenderLensPrx getLensPrx() = 0;
    virtual MediaStream::IStreamControlPrx getStreamControlPrx() = 0;
    // Switches the proxies to the UDP transport and its object adapter; each
    // call it makes to the Sender goes out through the cut (when there is
    // one), whose cancel cuts it, through a router too.
    virtual void initKelo(const SenderCallCut& cut) = 0;
};

} // namespace Receiver
