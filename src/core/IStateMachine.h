#pragma once
// Interface of a state machine.

namespace Utilities {

class IState;

class IStateMachine
{
public:
    virtual ~IStateMachine() = default;

    // Switches to the given state (not owned).
    virtual void changeState(IState* state) = 0;
};

} // namespace Utilities
