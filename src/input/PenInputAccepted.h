#pragma once
// Pen input while connected: every event's data goes to the facade.
#include "input/PenController.h"

namespace Receiver {

class PenInputAccepted : public PenController
{
public:
    using PenController::PenController;

    bool handlePenEvent(const PenEvent& event) override;
};

} // namespace Receiver
