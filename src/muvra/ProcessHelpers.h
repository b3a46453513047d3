#pragma once
// Process-wide helpers of the framework's operating-system layer.
#include <cstdint>

namespace Tolm {

// Applies the processor mask (bit n = processor n) to every thread of the
// process; a refusal is printed and otherwise ignored.
void setProcessAffinityMask(uint32_t mask);

// The timer resolution is fixed here: the requested period in milliseconds is
// clamped into 1..1000000 and returned; nothing else changes.
uint32_t beginTimerPeriod(uint32_t period);
// Ends a period begun with the same value.
void endTimerPeriod(uint32_t period);

} // namespace Tolm
