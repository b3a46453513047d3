#pragma once
// Pen input while the connection is in warning: nothing is passed on.
#include "input/PenController.h"

namespace Receiver {

class PenInputDisabled : public PenController
{
public:
    using PenController::PenController;

    bool handlePenEvent(const PenEvent& event) override;
};

} // namespace Receiver
