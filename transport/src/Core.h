// The core: starts and stops the library, creates and deletes flows (one per
// connection), starts a flow's handshake and orderly close, takes outgoing
// and incoming units into a flow, and reads and writes the global and
// per-flow configuration and statistics trees.
//
// Every unit that enters a flow passes the flow's control channel first; the
// control channel plugs itself in with kelo_coreSetControlChannel. Without
// one, no flow can be made ready: connects and closes answer 5 and units are
// refused.
#pragma once

#include "Apu.h"
#include "CoreOsif.h"
#include "Dtree.h"
#include "FlowTable.h"
#include "Pipeline.h"

#include <cstdint>

// What the core asks of a flow's control channel. Every call runs under the
// flow's lock.
struct keloCoreControlChannel_t
{
    // Makes the flow's channel when it has none; false when it cannot.
    bool (*keepReady)(keloFlowContext_t* flow);
    // True without a channel or in UNESTABLISHED.
    bool (*isUnestablished)(keloFlowContext_t* flow);
    // Starts the handshake of an UNESTABLISHED channel (retries 0: the
    // default limit); nothing in any other state.
    void (*connect)(keloCallContext_t* context, uint32_t retries);
    // Starts the orderly close of a channel past UNESTABLISHED.
    void (*disconnect)(keloCallContext_t* context, uint32_t retries);
    // Passes a unit through the channel: false when the unit is data the
    // pipeline takes, true when the channel consumed (or freed) it.
    bool (*process)(keloCallContext_t* context, keloApu_t* unit);
    // The flow-destroy step of the channel.
    void (*destroy)(keloFlowContext_t* flow);
};
void kelo_coreSetControlChannel(const keloCoreControlChannel_t* channel);

int coreInitialize(const keloCoreOsif_t* osif);
int coreShutdown();
bool kelo_coreIsInitialized();

int32_t coreCreateFlow(keloDtreeHandle_t* handle, void* clientCookie, keloFlowClientCallback_t clientCallback);
bool coreDeleteFlow(int32_t flowId);
int connectFlow(int32_t flowId, uint32_t retries);
int disconnectFlow(int32_t flowId, uint32_t retries);
bool coreFlowIsUnestablished(int32_t flowId);

int coreCanProcessEgress(int32_t flowId, bool lockHeld);
int coreCanProcessIngress(int32_t flowId, bool lockHeld);
int coreProcessEgressAPU(int32_t flowId, bool lockHeld, keloApu_t* unit);
int coreProcessIngressAPU(int32_t flowId, bool lockHeld, keloApu_t* unit);

int coreGetGlobalConfiguration(keloDtreeHandle_t* handle);
int coreSetGlobalConfiguration(keloDtreeHandle_t* handle);
int coreGetGlobalStatistics(keloDtreeHandle_t* handle);
int coreGetFlowConfiguration(int32_t flowId, keloDtreeHandle_t* handle);
int coreSetFlowConfiguration(int32_t flowId, keloDtreeHandle_t* handle);
int coreGetFlowStatistics(int32_t flowId, keloDtreeHandle_t* handle);

// The flow-destroy step: the control channel, the pipeline, the statistics
// instance.
void kelo_coreDestroyFlow(keloFlowContext_t* flow);
