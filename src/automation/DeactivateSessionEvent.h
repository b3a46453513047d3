#pragma once
// Asks the GUI thread to have the director forget an automation client's session.
#include "core/CustomEvent.h"

class DeactivateSessionEvent : public Utilities::CustomEvent<DeactivateSessionEvent>
{
};
