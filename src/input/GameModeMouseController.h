#pragma once
// Game mode: raw mouse motion (WM_INPUT) goes to the Sender as relative
// moves and the local cursor is put back in the middle of the view after
// each one; buttons, moves and wheel from Qt go out as usual.
#include "input/MouseInputAccepted.h"

namespace Receiver {

class GameModeMouseController : public MouseInputAccepted
{
public:
    using MouseInputAccepted::MouseInputAccepted;

    bool winEvent(MSG* message, intptr_t* result) override;
};

} // namespace Receiver
