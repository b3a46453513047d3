#pragma once
// Asks the GUI thread to make a control-panel object for an automation client.
#include "core/CustomEvent.h"

class CreateControlPanelEvent : public Utilities::CustomEvent<CreateControlPanelEvent>
{
};
