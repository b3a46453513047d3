// Per-flow pipelines of features and the feature registry.
//
// A feature class is registered once under a pipeline id (1..63) with a
// weight; every flow has a chain of feature instances in ascending weight
// (registration order among equal weights). Outgoing units pass the chain
// from head to tail, incoming units from tail to head, and past the end of
// the chain go to the packet-queue provider. The pipeline also runs services
// over all features (handshake capabilities, disconnect readiness, ingress
// activity, service events, payload overhead), gives features per-flow
// timers, and lets a feature hold one direction back (its no-advance flag).
//
// Every call runs under the flow's lock.
#pragma once

#include "Apu.h"
#include "FlowTable.h"
#include "Timer.h"

#include <cstdint>

struct keloCallContext_t;
struct keloFeatureInstance_t;
struct keloFeatureDescriptor_t;
struct keloPipelineTimer_t;

enum {
    KELO_DIR_EGRESS = 0,
    KELO_DIR_INGRESS = 1,
};

// Descriptor flag bits.
enum {
    KELO_FEATURE_KEEP_OPTIONAL = 1u << 0,      // stays as optional when negotiation drops it
    KELO_FEATURE_NO_HANDSHAKE = 1u << 1,       // the default capability entry is used
    KELO_FEATURE_NO_DISCONNECT = 1u << 2,      // no part in disconnect readiness
    KELO_FEATURE_NO_SERVICE_EVENTS = 1u << 3,  // no part in service events
    KELO_FEATURE_HOLDS_EGRESS = 1u << 4,       // may set egress no-advance
    KELO_FEATURE_HOLDS_INGRESS = 1u << 5,      // may set ingress no-advance
    KELO_FEATURE_NO_INGRESS_ACTIVITY = 1u << 6 // no part in the ingress-activity check
};

// Service kinds of a call context.
enum {
    KELO_SERVICE_NONE = 0,
    KELO_SERVICE_HANDSHAKE = 1,
    KELO_SERVICE_DISCONNECT = 2,
    KELO_SERVICE_INGRESS_ACTIVITY = 3,
    KELO_SERVICE_EVENTS = 4,
    KELO_SERVICE_EGRESS_UNIT = 5,
    KELO_SERVICE_INGRESS_UNIT = 6,
    KELO_SERVICE_TIMER = 7,
    KELO_SERVICE_SELF_TEST = 8,
    KELO_SERVICE_PAYLOAD_OVERHEAD = 9,
};

// Client events of a flow (the client callback's event code).
enum {
    KELO_EVENT_UNESTABLISHED = 0,
    KELO_EVENT_ESTABLISHED = 1,
    KELO_EVENT_HANDSHAKE_FAILED = 2,
    KELO_EVENT_DISCONNECTING = 3,
    KELO_EVENT_TERMINATED = 4,
    KELO_EVENT_BLOCKED = 5,
    KELO_EVENT_UNBLOCKED = 6,
};

// A service handler answers 1 to let the walk go on to the next feature.
typedef int (*keloFeatureService_t)(keloCallContext_t* context, void* arguments);
typedef void (*keloFeatureUnitHandler_t)(keloCallContext_t* context, keloApu_t* unit);

struct keloFeatureDescriptor_t
{
    const char* name;    // set at registration
    uint32_t pipelineId; // set at registration
    uint8_t publicId;
    uint8_t lowestVersion;
    uint8_t highestVersion;
    uint32_t flags;
    uint32_t flags2; // carried, never tested
    bool (*classInitialize)(keloFeatureDescriptor_t* descriptor);
    void (*classUninitialize)(keloFeatureDescriptor_t* descriptor);
    // Returns the feature's per-flow context; null fails the instance.
    void* (*create)(keloFlowContext_t* flow, keloFeatureInstance_t* instance);
    void (*destroy)(keloFlowContext_t* flow, void* featureContext);
    // Without a unit handler a unit passes on unchanged.
    keloFeatureUnitHandler_t egress;
    keloFeatureUnitHandler_t ingress;
    keloFeatureService_t handshake;
    keloFeatureService_t disconnectReadiness;
    keloFeatureService_t ingressActivity;
    keloFeatureService_t serviceEvent;
    void (*timer)(keloCallContext_t* context, keloPipelineTimer_t* timer, uint32_t value);
    keloFeatureService_t selfTest;
    keloFeatureService_t payloadOverhead;
};

// A FIFO of units linked through their feature links.
struct keloApuList_t
{
    keloApu_t* head;
    keloApu_t* tail;
    uint32_t count;
};

struct keloFeatureInstance_t
{
    keloFeatureDescriptor_t* descriptor;
    void* featureContext;
    keloApuList_t input[2]; // by direction
    uint8_t noAdvance[2];
    uint8_t role;       // 1 required, 0 optional
    uint8_t negotiated; // bit 0 required by the peer, bit 1 non-public
    uint8_t lowestVersion;
    uint8_t highestVersion;
    uint8_t agreedVersion;
    keloFeatureInstance_t* nextGate[2]; // nearest downstream instance that can hold the direction
    keloFeatureInstance_t* previous;
    keloFeatureInstance_t* next;
};

struct keloPipelineContext_t
{
    uint64_t requiredMask;
    uint64_t nonPublicMask;
    uint64_t optionalMask;
    keloFeatureInstance_t* gate[2];
    keloFeatureInstance_t* busyFeature;
    uint32_t busyReason;
    keloFeatureInstance_t* head;
    keloFeatureInstance_t* tail;
};

struct keloCallContext_t
{
    uint32_t direction;
    keloFlowContext_t* flow;
    uint32_t serviceKind;
    keloPipelineContext_t* pipeline;
    keloFeatureInstance_t* current;
    uint8_t drop;
    keloApuList_t output[2]; // egress and ingress output lists
};

struct keloPipelineTimer_t
{
    keloTimer_t* timer;
    uint8_t pump;
    int32_t flowId;
    uint32_t direction;
    uint32_t value;
    keloFeatureInstance_t* instance;
};

// Registry.
int registerPipelineFeature(uint32_t pipelineId, const char* name, uint32_t weight,
                            keloFeatureDescriptor_t* descriptor);
void unregisterPipelineFeature();
void list_descriptors();
// Mask of the registered pipeline ids (bit = id).
uint64_t kelo_pipelineRegisteredMask();
// The registered descriptor of a pipeline id or public id, or null.
keloFeatureDescriptor_t* kelo_pipelineDescriptor(uint32_t pipelineId);
keloFeatureDescriptor_t* kelo_pipelineDescriptorByPublicId(uint8_t publicId);

// Per-flow pipeline.
int pipelineInitializeDefaultPipeline(keloFlowContext_t* flow);
int pipelineConfigure(keloFlowContext_t* flow, uint64_t requiredMask, uint64_t optionalMask);
int pipelineUninitializePipeline(keloFlowContext_t* flow);
bool prepareContext(keloCallContext_t* context, uint32_t direction, keloFlowContext_t* flow);
// The instance of a pipeline id in a flow's chain, or null.
keloFeatureInstance_t* kelo_pipelineInstance(keloPipelineContext_t* pipeline, uint32_t pipelineId);

// Unit entry (service kind 5 or 6): the unit enters the first feature of its
// direction, that direction is pumped, its output goes to the packet queue,
// then the opposite direction is pumped.
void pipelineProcessUnit(keloCallContext_t* context, keloApu_t* unit);
// Pumps one direction from an instance (null: its first instance) and hands
// the output to the packet queue.
void pipelinePump(keloCallContext_t* context, uint32_t direction, keloFeatureInstance_t* from);

// Services for features.
void pipelineForwardEgress(keloCallContext_t* context, keloApu_t* unit);
void pipelineForwardIngress(keloCallContext_t* context, keloApu_t* unit);
bool pipelineCanForward(keloCallContext_t* context, uint32_t direction);
bool setNoAdvance(keloCallContext_t* context, uint32_t direction, bool on);
// Whether a direction is held back at its gate.
bool kelo_pipelineIsBlocked(keloPipelineContext_t* pipeline, uint32_t direction);

// Lock operations of a timer group whose callbacks run with a flow locked
// (cookie: the flow id).
void* kelo_lockFlowOfGroup(void* cookie);
void kelo_unlockFlowOfGroup(void* lockHandle);

keloTimerGroup_t* pipelineCreateTimerGroup(keloCallContext_t* context, uint32_t timeUnit);
void pipelineDestroyTimerGroup(keloTimerGroup_t* group);
keloPipelineTimer_t* pipelineCreateTimer(keloCallContext_t* context, keloTimerGroup_t* group, uint8_t periodic);
bool pipelineArmTimer(keloCallContext_t* context, keloPipelineTimer_t* timer, uint32_t direction,
                      uint64_t interval, uint32_t secondValue, uint8_t pump, uint32_t featureValue);
bool pipelineDisarmTimer(keloCallContext_t* context, keloPipelineTimer_t* timer);
bool pipelineDestroyTimer(keloCallContext_t* context, keloPipelineTimer_t* timer);

// Walks the features in the context's direction order while each answers 1:
// a feature whose flags hold mask, or that has no handler for the kind, runs
// the default action (or answers 1 without one). Stops at the first other
// answer, leaving that feature current; returns the last answer.
int pipelineService(keloCallContext_t* context, uint32_t kind, uint32_t mask, keloFeatureService_t defaultAction,
                    void* arguments);

// Hands a direction's output list to the packet-queue provider and empties it.
void enqueueIntoPacketQueue(keloCallContext_t* context, uint32_t direction);

// Tells the flow's client of an event (values may be null).
void kelo_notifyClient(keloFlowContext_t* flow, uint32_t event, int32_t first, int32_t second, bool withValues);

// The pipeline module ("module_pipeline", log category 2 "PIPELN"): registers
// the feature table and lists it.
int kelo_pipelineModuleStart();
