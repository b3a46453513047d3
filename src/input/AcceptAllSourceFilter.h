#pragma once
// The input source filter of a view while touch input is not told apart from
// mouse input: it swallows no message and takes every mouse event.
#include "display/IViewInputSourceFilter.h"

namespace Receiver {

class AcceptAllSourceFilter : public IViewInputSourceFilter
{
public:
    bool winEvent(MSG*, intptr_t*) override { return false; }
    bool acceptMouseEvent() override { return true; }
};

} // namespace Receiver
