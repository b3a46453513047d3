/*
 * Refuses every transition, so a machine without its own changeState fails at the first call.
 */
#include "core/StateMachine.h"

#include "core/Exception.h"

namespace Utilities {

StateMachine::StateMachine() = default;

StateMachine::~StateMachine() = default;

void StateMachine::changeState(IState* /*state*/)
{
    throw Exception("Not implemented");
}

} // namespace Utilities
