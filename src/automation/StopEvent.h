#pragma once
// Carries an automation client's Stop to the GUI thread (its type is not examined).
#include "core/CustomEvent.h"

class StopEvent : public Utilities::CustomEvent<StopEvent>
{
};
