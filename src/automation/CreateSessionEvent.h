#pragma once
// Asks the GUI thread to make a session object for an automation client.
#include "core/CustomEvent.h"

class CreateSessionEvent : public Utilities::CustomEvent<CreateSessionEvent>
{
};
