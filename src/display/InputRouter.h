#pragma once
// The input controllers of one view, filled by the input system's router
// operator under the writer lock. The view reads each slot under the reader
// lock and calls the controller only when present, without holding the lock:
// a controller may switch the slots while it handles an event.
#include "display/IViewGestureController.h"
#include "display/IViewInputSourceFilter.h"
#include "display/IViewKeyboardController.h"
#include "display/IViewMouseController.h"

#include <memory>
#include <mutex>
#include <shared_mutex>

class QTabletEvent;

namespace Receiver {

class InputRouter
{
public:
    // Offers a native message to the source filter, the mouse controller and
    // the keyboard controller in this order, each only while no earlier one
    // consumed it; answers whether one did (its result is in *result).
    bool winEvent(MSG* message, intptr_t* result);
    // Pen events reach no pen controller: pen input is not forwarded.
    void penEvent(QTabletEvent* event);

    template <typename T> std::shared_ptr<T> read(const std::shared_ptr<T>& slot)
    {
        std::shared_lock<std::shared_mutex> reading(lock);
        return slot;
    }
    template <typename T, typename U> void write(std::shared_ptr<T>& slot, std::shared_ptr<U> controller)
    {
        std::unique_lock<std::shared_mutex> writing(lock);
        slot = std::move(controller);
    }

    std::shared_mutex lock;
    std::shared_ptr<IViewKeyboardController> keyboard;
    std::shared_ptr<IViewMouseController> mouse;
    std::shared_ptr<void> pen;
    std::shared_ptr<IViewInputSourceFilter> filter;
    std::shared_ptr<IViewGestureController> gesture;
};

} // namespace Receiver
