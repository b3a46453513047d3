#pragma once
// Makes a plug-in session's, channel's or window's listener work object run on the GUI thread.
#include "core/CustomEvent.h"

namespace Receiver {

class AddListenerEvent : public Utilities::CustomEvent<AddListenerEvent>
{
};

} // namespace Receiver
