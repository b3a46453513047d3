#pragma once
// Makes a SendMsgAsyncObject run on the GUI thread.
#include "core/CustomEvent.h"

namespace Receiver {

class SendMsgAsyncEvent : public Utilities::CustomEvent<SendMsgAsyncEvent>
{
};

} // namespace Receiver
