#pragma once
// Asks the GUI thread to load the settings from a file named by an automation client.
#include "core/CustomEvent.h"

class LoadPropertiesEvent : public Utilities::CustomEvent<LoadPropertiesEvent>
{
};
