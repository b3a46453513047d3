#pragma once
// Default state machine: a concrete machine overrides changeState with its own transitions.
#include "core/IStateMachine.h"

namespace Utilities {

class StateMachine : public virtual IStateMachine
{
public:
    StateMachine();
    ~StateMachine() override;

    // Throws Utilities::Exception ("Not implemented").
    void changeState(IState* state) override;
};

} // namespace Utilities
