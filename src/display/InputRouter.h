#pragma once
// The input controllers of one view, filled by the input system. The
// reader/writer lock is the input system's; the view reads the slots on the
// GUI thread and calls each controller only when present.
#include "display/IViewGestureController.h"
#include "display/IViewInputSourceFilter.h"
#include "display/IViewKeyboardController.h"
#include "display/IViewMouseController.h"

#include <memory>
#include <shared_mutex>

namespace Receiver {

class InputRouter
{
public:
    std::shared_mutex lock;
    std::shared_ptr<IViewKeyboardController> keyboard;
    std::shared_ptr<IViewMouseController> mouse;
    std::shared_ptr<void> pen;
    std::shared_ptr<IViewInputSourceFilter> filter;
    std::shared_ptr<IViewGestureController> gesture;
};

} // namespace Receiver
