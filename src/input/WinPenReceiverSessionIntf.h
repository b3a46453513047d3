#pragma once
// The pen device session as the session code holds it: a device session that
// carries no pen data of its own.
#include "session/DeviceSessionIntf.h"

namespace KvrPen {

class WinPenReceiverSessionIntf : public virtual KvrCore::DeviceSessionIntf
{
};

typedef IceUtil::Handle<WinPenReceiverSessionIntf> WinPenReceiverSessionIntfPtr;

} // namespace KvrPen
