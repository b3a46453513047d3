/*
 * Runs state machines from constant tables: an instance points at its definition and carries the
 * current and previous state and event. fsmFireEvent picks the row for state and event and runs
 * its actions, which may redirect the next state. On a real change, with entryExit set, it then
 * runs the old state's EXIT row, records the new state and runs that state's ENTRY row.
 * fsmSetState makes the same change without an event row. Nothing here locks, so callers must
 * serialise the calls on one instance.
 */
#include "Fsm.h"

#include "ApiRegistry.h"
#include "Log.h"
#include "Mempool.h"

namespace {

// Rows lie state by state: with 5 events, state 2 and event 3 give index 2 * 5 + 3 = 13. There is
// no range check here, so both values must be valid already.
const keloFsmRow_t* rowOf(const keloFsmDefinition_t* definition, int32_t state, int32_t event)
{
    return &definition
                ->table[static_cast<uint32_t>(state) * definition->eventCount + static_cast<uint32_t>(event)];
}

bool validState(const keloFsmDefinition_t* definition, int32_t state)
{
    return state >= 0 && static_cast<uint32_t>(state) < definition->stateCount;
}

bool validEvent(const keloFsmDefinition_t* definition, int32_t event)
{
    return event >= 0 && static_cast<uint32_t>(event) < definition->eventCount;
}

// With 4 events this is event 3. fsmCreateInstance refuses fewer than 2 events, so EXIT cannot
// coincide with ENTRY, event 0.
int32_t exitEvent(const keloFsmDefinition_t* definition)
{
    return static_cast<int32_t>(definition->eventCount) - 1;
}

const char* nameOf(const char* const* names, uint32_t count, int32_t index)
{
    if (names == nullptr || index < 0 || static_cast<uint32_t>(index) >= count || names[index] == nullptr) {
        return "?";
    }
    return names[index];
}

// An invalid state is logged and leaves both fields untouched. Recording the current state again
// still counts: staying in state 2 makes previousState 2 as well.
bool recordState(keloFsmInstance_t* instance, int32_t state)
{
    const keloFsmDefinition_t* definition = instance->definition;
    if (!validState(definition, state)) {
        kelo_log(KELO_LOGCAT_FSM, KELO_LOG_ERROR, "FSM id %p: invalid state transition %s(%u) -> (%u)\n",
                 instance->id, nameOf(definition->stateNames, definition->stateCount, instance->state),
                 static_cast<unsigned>(instance->state), static_cast<unsigned>(state));
        return false;
    }
    instance->previousState = instance->state;
    instance->state = state;
    return true;
}

bool recordEvent(keloFsmInstance_t* instance, int32_t event)
{
    const keloFsmDefinition_t* definition = instance->definition;
    if (!validEvent(definition, event)) {
        kelo_log(KELO_LOGCAT_FSM, KELO_LOG_ERROR, "FSM id %p: invalid event transition %s(%u) -> (%u)\n",
                 instance->id, nameOf(definition->eventNames, definition->eventCount, instance->event),
                 static_cast<unsigned>(instance->event), static_cast<unsigned>(event));
        return false;
    }
    instance->previousEvent = instance->event;
    instance->event = event;
    return true;
}

// Each action gets the same nextState pointer, so a later action sees a redirect made by an
// earlier one. The results are ORed together, which lets the caller test for KELO_FSM_FAILURE
// whichever action returned it.
uint32_t runRow(keloFsmInstance_t* instance, int32_t state, int32_t event, int32_t* nextState, void* context,
                void* data)
{
    const keloFsmRow_t* row = rowOf(instance->definition, state, event);
    uint32_t result = 0;
    for (keloFsmAction_t action : row->actions) {
        if (action == nullptr) {
            break;
        }
        uint32_t actionResult = action(instance, state, event, nextState, context, data);
        result |= actionResult;
        // A failed action ends the row too: what follows it relies on it.
        if (actionResult & (KELO_FSM_STOP | KELO_FSM_FAILURE)) {
            break;
        }
    }
    return result;
}

const keloFsmApi_t g_fsmApiTable = {
    fsmCreateInstance, fsmDestroyInstance, fsmGetState, fsmSetState, fsmGetPreviousEvent, fsmFireEvent,
};

} // namespace

const keloFsmApi_t* kelo_fsmApi = nullptr;

keloFsmInstance_t* fsmCreateInstance(const void* id, const keloFsmDefinition_t* definition, uint8_t entryExit)
{
    if (definition == nullptr) {
        kelo_log(KELO_LOGCAT_FSM, KELO_LOG_ERROR, "fsmCreateInstance: id %p, fsm definition is NULL!\n", id);
        return nullptr;
    }
    // A definition without states, or without its ENTRY and EXIT events,
    // cannot be run.
    if (definition->stateCount == 0 || definition->eventCount < 2 || definition->table == nullptr) {
        kelo_log(KELO_LOGCAT_FSM, KELO_LOG_ERROR,
                 "fsmCreateInstance: id %p, fsm definition '%s' is incomplete!\n", id,
                 definition->name != nullptr ? definition->name : "");
        return nullptr;
    }
    keloFsmInstance_t* instance =
        static_cast<keloFsmInstance_t*>(kelo_memAlloc(sizeof(keloFsmInstance_t), 1));
    if (instance == nullptr) {
        kelo_log(KELO_LOGCAT_FSM, KELO_LOG_ERROR,
                 "fsmCreateInstance: id %p, failed to allocate an instance of FSM '%s'!\n", id,
                 definition->name != nullptr ? definition->name : "");
        return nullptr;
    }
    // State and event are not assigned here: they start at 0 from the zero-filled allocation. The
    // ENTRY row of state 0 is not run at creation.
    instance->id = id;
    instance->definition = definition;
    instance->entryExit = entryExit ? 1 : 0;
    return instance;
}

void fsmDestroyInstance(keloFsmInstance_t* instance)
{
    kelo_memFree(instance);
}

int32_t fsmGetState(const keloFsmInstance_t* instance)
{
    return instance != nullptr ? instance->state : -1;
}

int32_t fsmGetPreviousEvent(const keloFsmInstance_t* instance)
{
    return instance != nullptr ? instance->previousEvent : -1;
}

int32_t fsmSetState(void* context, keloFsmInstance_t* instance, int32_t state)
{
    if (instance == nullptr) {
        return -1;
    }
    const keloFsmDefinition_t* definition = instance->definition;
    // With -1 the target equals the current state, so no EXIT or ENTRY row runs and only
    // previousState changes.
    int32_t target = state == -1 ? instance->state : state;
    if (instance->entryExit && target != instance->state && validState(definition, target)) {
        // An EXIT action can redirect the change through target, which is why recordState checks
        // the value again before ENTRY may run.
        runRow(instance, instance->state, exitEvent(definition), &target, context, nullptr);
        if (recordState(instance, target)) {
            recordEvent(instance, 0);
            // ENTRY actions get a scratch copy, so a next state they write there is dropped.
            int32_t ignored = instance->state;
            runRow(instance, instance->state, 0, &ignored, context, nullptr);
        }
        return instance->state;
    }
    recordState(instance, target);
    return instance->state;
}

int32_t fsmFireEvent(void* context, keloFsmInstance_t* instance, int32_t event, void* data)
{
    if (instance == nullptr) {
        return -1;
    }
    const keloFsmDefinition_t* definition = instance->definition;
    int32_t state = instance->state;
    // An event outside the definition has no row.
    if (!recordEvent(instance, event)) {
        return instance->state;
    }
    int32_t next = rowOf(definition, state, event)->nextState;
    // Resolved before the actions run, so they see a real state number in nextState and not -1.
    if (next == -1) {
        next = state;
    }
    uint32_t result = runRow(instance, state, event, &next, context, data);
    bool failed = (result & KELO_FSM_FAILURE) != 0;
    // A next state outside the definition is refused like a failed row.
    if (!failed && !validState(definition, next)) {
        recordState(instance, next); // logs the invalid transition
        failed = true;
    }
    // A transition to the same state runs neither EXIT nor ENTRY. A failed row or a refused next
    // state skips both too, so no state is left halfway.
    bool change = instance->entryExit && next != state && !failed;
    if (change) {
        runRow(instance, state, exitEvent(definition), &next, context, nullptr);
        if (!validState(definition, next)) {
            recordState(instance, next);
            return instance->state;
        }
        // An EXIT action may have set next back to the old state; then there is no change left and
        // the ENTRY row is skipped.
        change = next != state;
    }
    // Recording event 0 moves the fired event into previousEvent: firing event 3 ends with event 0
    // and previousEvent 3. After a failure this is skipped, so event stays 3 and
    // fsmGetPreviousEvent still gives the event before it.
    if (!failed) {
        recordState(instance, next);
        recordEvent(instance, 0);
    }
    if (change) {
        int32_t ignored = instance->state;
        // Runs after recordState, so an ENTRY action that calls fsmGetState gets the new state.
        // EXIT and ENTRY actions receive null data, not the data of the fired event, and must not
        // rely on it.
        runRow(instance, instance->state, 0, &ignored, context, nullptr);
    }
    return instance->state;
}

int kelo_fsmProviderStart()
{
    kelo_logDefineCategory(KELO_LOGCAT_FSM, "   FSM", KELO_LOG_DEBUG, 1, 0);
    kelo_fsmApi = &g_fsmApiTable;
    kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_DEBUG, "fsm_api_provider %p initialized\n",
             static_cast<const void*>(&g_fsmApiTable));
    int rc = registerApiProvider(KELO_API_FSM, "fsm_api_provider", const_cast<keloFsmApi_t*>(&g_fsmApiTable),
                                 [](void*) { kelo_fsmApi = nullptr; });
    if (rc != KELO_OK) {
        // Withdraws the pointer published above, so a failed start does not leave the API looking
        // available.
        kelo_fsmApi = nullptr;
    }
    return rc;
}
