#pragma once
// Tells a UserDomainPasswordObject that it is on the GUI thread: show the window.
#include "core/CustomEvent.h"

namespace Receiver {

class UserDomainPasswordEvent : public Utilities::CustomEvent<UserDomainPasswordEvent>
{
};

} // namespace Receiver
