#pragma once
// The smart-card device session as its servant sees it: the Sender's reader
// requests.
#include "session/DeviceSessionIntf.h"

#include <Ice/BuiltinSequences.h>

namespace Smartcard {

class SmartcardReceiverSessionIntf : public virtual KvrCore::DeviceSessionIntf
{
public:
    virtual void deviceRequest(const Ice::ByteSeq& request) = 0;
};

typedef IceUtil::Handle<SmartcardReceiverSessionIntf> SmartcardReceiverSessionIntfPtr;

} // namespace Smartcard
