// The state-machine engine's transitions: actions, the stop and failure bits,
// ENTRY and EXIT rows, and states and events outside the definition.
#include "InfraTestSupport.h"

#include "Fsm.h"

#include <string>
#include <vector>

using KeloTest::CapturedLog;

namespace {

// Drives the state-machine engine through a small table of three states and seven events and
// compares the resulting state, the previous event and the order of the actions. The actions
// append their names to a shared trace, which is cleared before each measured step. Transitions
// are made by firing events or by setting the state directly, with ENTRY and EXIT rows switched on
// or off per instance. Rejected states, events and definitions are also checked through the
// captured log.
enum State { A, B, C, STATE_COUNT };
// The order matters: the table has one row per state and event, at state * EVENT_COUNT + event. B
// with FAIL is 1 * 7 + 2 = 9, the toNowhere row. A new event needs a row in each state and a name
// in kEventNames at the same position.
enum Event { ENTRY, GO, FAIL, STOP_TO_C, STAY_THEN_C, STAY, EXIT, EVENT_COUNT };

// Names of the actions run so far, in order. The actions are plain functions without a fixture
// object, so the trace is global.
std::vector<std::string> g_fsmTrace;

// Defines an action that records its name, plus ":" and the text when data is given, and then runs
// the body. Recording comes first, so an action that fails or stops still shows in the trace. Data
// must point to a std::string, because the action casts it back.
#define FSM_TEST_ACTION(name, body)                                                                          \
    uint32_t name(keloFsmInstance_t*, int32_t, int32_t, int32_t* next, void*, void* data)                    \
    {                                                                                                        \
        (void)next;                                                                                          \
        g_fsmTrace.push_back(std::string(#name) +                                                            \
                             (data ? ":" + *static_cast<std::string*>(data) : std::string()));               \
        body;                                                                                                \
    }

// Returning 0 lets the row continue, while the failure and stop bits end it. An action may write
// next to override the row's target, as toC and changeToC do. The action called never stands
// behind fail and toC, so its absence from the trace shows that the row ended early.
FSM_TEST_ACTION(go, return 0)
FSM_TEST_ACTION(fail, return KELO_FSM_FAILURE)
FSM_TEST_ACTION(toC, *next = C; return KELO_FSM_STOP)
FSM_TEST_ACTION(never, return 0)
FSM_TEST_ACTION(changeToC, *next = C; return 0)
FSM_TEST_ACTION(stay, return 0)
FSM_TEST_ACTION(exitA, return 0)
FSM_TEST_ACTION(exitB, return 0)
FSM_TEST_ACTION(entryA, return 0)
FSM_TEST_ACTION(entryB, return 0)
FSM_TEST_ACTION(entryC, return 0)
FSM_TEST_ACTION(toNowhere, *next = 7; return 0)

#define FSM_TEST_ROW(next, ...)                                                                              \
    {                                                                                                        \
        next,                                                                                                \
        {                                                                                                    \
            __VA_ARGS__                                                                                      \
        }                                                                                                    \
    }
const keloFsmRow_t kTable[STATE_COUNT * EVENT_COUNT] = {
    // A
    FSM_TEST_ROW(-1, entryA),
    FSM_TEST_ROW(B, go),
    FSM_TEST_ROW(B, fail, never),
    FSM_TEST_ROW(B, toC, never),
    FSM_TEST_ROW(-1, changeToC),
    FSM_TEST_ROW(-1, stay),
    FSM_TEST_ROW(-1, exitA),
    // B
    FSM_TEST_ROW(-1, entryB),
    FSM_TEST_ROW(A, go),
    FSM_TEST_ROW(-1, toNowhere),
    FSM_TEST_ROW(-1),
    FSM_TEST_ROW(-1),
    FSM_TEST_ROW(-1, stay),
    FSM_TEST_ROW(-1, exitB),
    // C
    FSM_TEST_ROW(-1, entryC),
    FSM_TEST_ROW(A),
    FSM_TEST_ROW(-1),
    FSM_TEST_ROW(-1),
    FSM_TEST_ROW(-1),
    FSM_TEST_ROW(-1),
    FSM_TEST_ROW(-1),
};
// Indexed by the enum values; the expected log texts, such as B(1), pair these names with the
// numbers.
const char* const kStateNames[] = {"A", "B", "C"};
const char* const kEventNames[] = {"ENTRY", "GO", "FAIL", "STOP_TO_C", "STAY_THEN_C", "STAY", "EXIT"};
const keloFsmDefinition_t kDefinition = {"test", STATE_COUNT, kStateNames, EVENT_COUNT, kEventNames, kTable};

class FsmTest : public KeloTest::InfraFixture
{
protected:
    void SetUp() override
    {
        InfraFixture::SetUp();
        ASSERT_EQ(KELO_OK, kelo_fsmProviderStart());
        // Opens the category at verbose level, since the tests look for the engine's messages in
        // the captured log.
        kelo_logDefineCategory(KELO_LOGCAT_FSM, "   FSM", KELO_LOG_VERBOSE, 1, 1);
        g_fsmTrace.clear();
    }
};

struct TransitionCase
{
    const char* label;
    uint8_t entryExit;
    int32_t from;
    int32_t event;
    int32_t expectedState;
    std::vector<std::string> expectedTrace;
    // A failed or rejected event leaves this at its old value: ENTRY for a fresh instance, or the
    // GO put in by the test.
    int32_t expectedPreviousEvent; // after the event
};

TEST_F(FsmTest, TransitionTable)
{
    // Take the stop case: the row targets B, but toC writes C and stops, so never is skipped and
    // the state becomes C. Then exitA and entryC run. They appear without ":d", because EXIT and
    // ENTRY actions get no data. From C, GO shows entryA alone, as C has no exit action.
    const TransitionCase cases[] = {
        {"plain change runs action, EXIT, ENTRY", 1, A, GO, B, {"go:d", "exitA", "entryB"}, GO},
        {"without ENTRY/EXIT only the action", 0, A, GO, B, {"go:d"}, GO},
        {"stop bit ends the row, its state wins",
         1,
         A,
         STOP_TO_C,
         C,
         {"toC:d", "exitA", "entryC"},
         STOP_TO_C},
        {"failure ends the row and keeps the state, no EXIT or ENTRY", 1, A, FAIL, A, {"fail:d"}, ENTRY},
        {"stay row whose action changes state",
         1,
         A,
         STAY_THEN_C,
         C,
         {"changeToC:d", "exitA", "entryC"},
         STAY_THEN_C},
        {"stay row", 1, A, STAY, A, {"stay:d"}, STAY},
        {"row without actions", 1, C, GO, A, {"entryA"}, GO},
        {"action naming a state outside the definition", 1, B, FAIL, B, {"toNowhere:d"}, GO},
    };
    for (const TransitionCase& c : cases) {
        SCOPED_TRACE(c.label);
        keloFsmInstance_t* fsm = kelo_fsmApi->createInstance(this, &kDefinition, c.entryExit);
        ASSERT_NE(nullptr, fsm);
        EXPECT_EQ(A, kelo_fsmApi->getState(fsm));
        if (c.from != A) {
            // Written directly, so that reaching the start state runs no actions and leaves no
            // event behind.
            fsm->state = c.from;
        }
        if (c.from == B) {
            // A fresh instance has ENTRY as its previous event. With GO in place, the rejected
            // change from B can be seen to keep the earlier event.
            fsm->event = GO; // as after a GO into B
        }
        // Drops what the previous case recorded.
        g_fsmTrace.clear();
        std::string data = "d";
        EXPECT_EQ(c.expectedState, kelo_fsmApi->fireEvent(nullptr, fsm, c.event, &data));
        EXPECT_EQ(c.expectedState, kelo_fsmApi->getState(fsm));
        EXPECT_EQ(c.expectedTrace, g_fsmTrace);
        EXPECT_EQ(c.expectedPreviousEvent, kelo_fsmApi->getPreviousEvent(fsm));
        kelo_fsmApi->destroyInstance(fsm);
    }
    // Left by the last case, where toNowhere names state 7 although the definition ends at 2. The
    // target has no name, so just its number is printed.
    EXPECT_TRUE(CapturedLog::instance().contains("invalid state transition B(1) -> (7)"));
}

TEST_F(FsmTest, EventsOutsideTheDefinitionChangeNothing)
{
    keloFsmInstance_t* fsm = fsmCreateInstance(this, &kDefinition, 1);
    ASSERT_NE(nullptr, fsm);
    // EVENT_COUNT is 7, the first value past the end; the others lie below and far above the
    // range. The state stays A and no action runs.
    for (int32_t event : {int32_t{EVENT_COUNT}, int32_t{-2}, int32_t{1000}}) {
        EXPECT_EQ(A, fsmFireEvent(nullptr, fsm, event, nullptr));
    }
    EXPECT_TRUE(g_fsmTrace.empty());
    // The message gives the previous event, ENTRY on a new instance, followed by the refused one.
    EXPECT_TRUE(CapturedLog::instance().contains("invalid event transition ENTRY(0) -> (7)"));
    fsmDestroyInstance(fsm);
}

TEST_F(FsmTest, SetStateRunsExitAndEntryOnlyOnAChange)
{
    keloFsmInstance_t* fsm = fsmCreateInstance(this, &kDefinition, 1);
    ASSERT_NE(nullptr, fsm);
    // Setting the state runs the EXIT row of A and the ENTRY row of B, but no event row, so no
    // other action appears in the trace.
    EXPECT_EQ(B, fsmSetState(nullptr, fsm, B));
    EXPECT_EQ((std::vector<std::string>{"exitA", "entryB"}), g_fsmTrace);
    g_fsmTrace.clear();
    // Both -1 and 9 are outside states 0 to 2; the instance stays in B and runs nothing.
    EXPECT_EQ(B, fsmSetState(nullptr, fsm, -1));
    EXPECT_EQ(B, fsmSetState(nullptr, fsm, 9));
    EXPECT_TRUE(g_fsmTrace.empty());
    fsmDestroyInstance(fsm);

    // With the last argument 0 the state still changes to C, but exitA and entryC are left out.
    keloFsmInstance_t* quiet = fsmCreateInstance(this, &kDefinition, 0);
    EXPECT_EQ(C, fsmSetState(nullptr, quiet, C));
    EXPECT_TRUE(g_fsmTrace.empty());
    fsmDestroyInstance(quiet);

    // A missing definition gives no instance and a log message, so there is nothing to destroy.
    EXPECT_EQ(nullptr, fsmCreateInstance(this, nullptr, 1));
    EXPECT_TRUE(CapturedLog::instance().contains("fsm definition is NULL!"));
}

} // namespace
