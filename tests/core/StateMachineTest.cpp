/*
 * Checks that a State answers through the IState interface, that a plain StateMachine refuses
 * changeState by throwing, and that a class reaching IState by two routes contains it once.
 */
#include "core/StateMachine.h"
#include "core/Exception.h"
#include "core/State.h"

#include <gtest/gtest.h>

#include <type_traits>

using namespace Utilities;

namespace {

// A second route to IState next to the one through State.
class Timed : public virtual IState
{
public:
    int ticks = 0;
};

// Needs virtual inheritance of IState on both sides; with two copies the conversion to IState*
// would be ambiguous.
class TimedState : public State, public Timed
{
public:
    TimedState() : State("Timer") {}
};

} // namespace

TEST(StateMachine, StateNameAndDefaultMachine)
{
    State hidden("Hidden");
    IState& state = hidden;
    EXPECT_EQ(state.getName(), "Hidden");
    state.onEnter();
    state.onExit();

    StateMachine plain;
    IStateMachine& machine = plain;
    try {
        machine.changeState(&hidden);
        FAIL() << "changeState did not throw";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Not implemented");
    }
}

TEST(StateMachine, StateIsSharedAlongBothPaths)
{
    static_assert(std::is_convertible_v<TimedState*, IState*>,
                  "one IState, so the conversion is unambiguous");

    TimedState timed;
    IState* viaState = static_cast<State*>(&timed);
    IState* viaTimed = static_cast<Timed*>(&timed);
    EXPECT_EQ(viaState, viaTimed);
    // The name given to State's constructor is read here through the Timed path.
    EXPECT_EQ(viaTimed->getName(), "Timer");
}
