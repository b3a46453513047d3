#pragma once
// Asks the GUI thread to save the settings to a file named by an automation client.
#include "core/CustomEvent.h"

class SavePropertiesEvent : public Utilities::CustomEvent<SavePropertiesEvent>
{
};
