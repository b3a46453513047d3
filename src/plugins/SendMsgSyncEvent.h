#pragma once
// Makes a SendMsgSyncObject run on the GUI thread.
#include "core/CustomEvent.h"

namespace Receiver {

class SendMsgSyncEvent : public Utilities::CustomEvent<SendMsgSyncEvent>
{
};

} // namespace Receiver
