#pragma once
// Asks the GUI thread to disconnect an automation client's session.
#include "core/CustomEvent.h"

class DisconnectSessionEvent : public Utilities::CustomEvent<DisconnectSessionEvent>
{
};
