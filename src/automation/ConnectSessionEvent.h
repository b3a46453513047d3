#pragma once
// Asks the GUI thread to connect an automation client's session to a Sender.
#include "core/CustomEvent.h"

class ConnectSessionEvent : public Utilities::CustomEvent<ConnectSessionEvent>
{
};
