#pragma once
// Pen input in setup mode: only events of kinds 1 and 2 are passed on.
#include "input/PenController.h"

namespace Receiver {

class PenInputIgnored : public PenController
{
public:
    using PenController::PenController;

    bool handlePenEvent(const PenEvent& event) override;
};

} // namespace Receiver
