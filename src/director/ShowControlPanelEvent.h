#pragma once
// Posted to the UI director from any thread; handled on the GUI thread.
#include "core/CustomEvent.h"

namespace Receiver {

class ShowControlPanelEvent : public Utilities::CustomEvent<ShowControlPanelEvent>
{
};

} // namespace Receiver
