// Table-driven finite state machines. A definition names its states and
// events and gives, for every state and event, the next state and up to eight
// actions. Event 0 is every state's ENTRY event, the last event its EXIT
// event.
#pragma once

#include <cstdint>

struct keloFsmInstance_t;

enum : uint32_t {
    KELO_FSM_STOP = 0x20000000u,    // no further actions of the row run
    KELO_FSM_FAILURE = 0x80000000u, // as STOP, and no state change, no EXIT or ENTRY
};

enum { KELO_FSM_MAX_ACTIONS = 8 };

typedef uint32_t (*keloFsmAction_t)(keloFsmInstance_t* instance, int32_t state, int32_t event,
                                    int32_t* nextState, void* context, void* data);

struct keloFsmRow_t
{
    int32_t nextState;                             // -1: stay
    keloFsmAction_t actions[KELO_FSM_MAX_ACTIONS]; // the first null ends the row
};

struct keloFsmDefinition_t
{
    const char* name;
    uint32_t stateCount;
    const char* const* stateNames;
    uint32_t eventCount; // at least 2: ENTRY and EXIT
    const char* const* eventNames;
    const keloFsmRow_t* table; // stateCount x eventCount rows, by state
};

struct keloFsmInstance_t
{
    const void* id; // the owner, for log lines
    const keloFsmDefinition_t* definition;
    uint8_t entryExit;
    int32_t previousState;
    int32_t previousEvent;
    int32_t state;
    int32_t event;
};

keloFsmInstance_t* fsmCreateInstance(const void* id, const keloFsmDefinition_t* definition,
                                     uint8_t entryExit);
void fsmDestroyInstance(keloFsmInstance_t* instance);
int32_t fsmGetState(const keloFsmInstance_t* instance);
// state -1: the current state
int32_t fsmSetState(void* context, keloFsmInstance_t* instance, int32_t state);
int32_t fsmGetPreviousEvent(const keloFsmInstance_t* instance);
// The state after the event.
int32_t fsmFireEvent(void* context, keloFsmInstance_t* instance, int32_t event, void* data);

// FSM provider (API id 8, "fsm_api_provider").
struct keloFsmApi_t
{
    keloFsmInstance_t* (*createInstance)(const void* id, const keloFsmDefinition_t* definition,
                                         uint8_t entryExit);
    void (*destroyInstance)(keloFsmInstance_t* instance);
    int32_t (*getState)(const keloFsmInstance_t* instance);
    int32_t (*setState)(void* context, keloFsmInstance_t* instance, int32_t state);
    int32_t (*getPreviousEvent)(const keloFsmInstance_t* instance);
    int32_t (*fireEvent)(void* context, keloFsmInstance_t* instance, int32_t event, void* data);
};

extern const keloFsmApi_t* kelo_fsmApi;

// Registers "fsm_api_provider".
int kelo_fsmProviderStart();
