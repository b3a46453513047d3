/*
 * Answers false for every pen event without reading it or using the facade.
 */
#include "input/PenInputDisabled.h"

namespace Receiver {

bool PenInputDisabled::handlePenEvent(const PenEvent&)
{
    return false;
}

} // namespace Receiver
