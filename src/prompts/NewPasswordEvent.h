#pragma once
// Tells a ChangePasswordObject that it is on the GUI thread: show the window.
#include "core/CustomEvent.h"

namespace Receiver {

class NewPasswordEvent : public Utilities::CustomEvent<NewPasswordEvent>
{
};

} // namespace Receiver
