// The control channel of a flow: the state machine "Control Channel FSM"
// that opens the flow with a three-way handshake, carries data only while
// ESTABLISHED, sends periodic service reports, resets the peer on garbage
// and closes the flow with FIN / FIN_ACK / ACK after the features drained.
// Every unit that enters a flow through the core passes it first.
//
// Everything here runs under the flow's lock; the channel's timers run with
// the flow locked.
#pragma once

#include "Apu.h"
#include "ControlProtocol.h"
#include "FlowTable.h"
#include "Fsm.h"
#include "Pipeline.h"
#include "Timer.h"

#include <cstdint>

enum keloCcState {
    KELO_CC_UNESTABLISHED = 0,
    KELO_CC_HANDSHAKE_WAIT_FOR_REPLY,
    KELO_CC_HANDSHAKE_WAIT_FOR_ACK,
    KELO_CC_ESTABLISHED,
    KELO_CC_DISCONNECT_CORE_WAIT,
    KELO_CC_DISCONNECT_LAST_ACK,
    KELO_CC_DISCONNECT_FIN_WAIT_1,
    KELO_CC_DISCONNECT_FIN_WAIT_2,
    KELO_CC_DISCONNECT_FIN_WAIT_3,
    KELO_CC_TERMINATED,
    KELO_CC_STATE_COUNT
};

enum keloCcEvent {
    KELO_CC_ENTRY = 0,
    KELO_CC_TRANSPARENT_PACKET,
    KELO_CC_TX_HANDSHAKE,
    KELO_CC_RX_HANDSHAKE_HELLO,
    KELO_CC_RX_HANDSHAKE_REPLY,
    KELO_CC_RX_HANDSHAKE_REPLY_ACK,
    KELO_CC_RX_HANDSHAKE_TIMEOUT,
    KELO_CC_TX_RESET_MESSAGE,
    KELO_CC_RX_RESET_MESSAGE,
    KELO_CC_TX_SERVICE_MESSAGE,
    KELO_CC_RX_SERVICE_MESSAGE,
    KELO_CC_TX_SERVICE_REPORT,
    KELO_CC_RX_SERVICE_REPORT,
    KELO_CC_TX_DATA_PACKET,
    KELO_CC_RX_DATA_PACKET,
    KELO_CC_TX_DISCONNECT,
    KELO_CC_RX_DISCONNECT_FIN,
    KELO_CC_RX_DISCONNECT_FIN_ACK,
    KELO_CC_RX_DISCONNECT_ACK,
    KELO_CC_RX_DISCONNECT_TIMEOUT,
    KELO_CC_EXIT,
    KELO_CC_EVENT_COUNT
};

// Channel flags.
enum : uint32_t {
    KELO_CCF_INCOMPATIBLE = 1u << 0,
    KELO_CCF_LIMIT = 1u << 1,
    KELO_CCF_RESET_SENT = 1u << 2,
    KELO_CCF_RESET_RECEIVED = 1u << 3,
    KELO_CCF_LOCAL_DISCONNECT = 1u << 4,
    KELO_CCF_READY_TO_DISCONNECT = 1u << 5,
    KELO_CCF_GAVE_UP = 1u << 6,
    KELO_CCF_FIN_SENT = 1u << 7,
    KELO_CCF_ACK_RECEIVED = 1u << 8,
    KELO_CCF_FIN_RECEIVED = 1u << 9,
    KELO_CCF_ACK_SENT = 1u << 10,
    KELO_CCF_PEER_FIN_WAITING = 1u << 11,
    KELO_CCF_RESET_MASK = 0xFFFu,
};

struct keloIpqHeaderApi_t;

enum {
    KELO_CC_TRAILER_SIZE = 6,
    KELO_CC_RESPONDER_LIMIT = 3, // REPLY transmissions of an end that did not connect
};

// Argument of the payload-overhead service: a query (each feature adds its
// per-unit header bytes to value) or a notification of the new payload size.
struct keloPayloadOverhead_t
{
    uint32_t query;
    uint32_t value;
};

struct keloControlChannel_t
{
    keloFsmInstance_t* fsm;
    int32_t flowId;
    uint32_t localSecret;
    uint32_t peerSecret;
    const keloIpqHeaderApi_t* header;
    const keloControlProtocolApi_t* protocol;
    keloTimerGroup_t* group;
    keloTimer_t* handshakeTimer;
    keloTimer_t* cleanupTimer;
    keloTimer_t* goodbyeTimer;
    keloTimer_t* reportTimer;
    // Settings (seconds) and counters.
    uint32_t handshakeInterval;
    uint32_t handshakeTransmissions;
    uint32_t handshakeLimit;
    uint32_t cleanupInterval;
    uint32_t goodbyeInterval;
    uint32_t disconnectTransmissions;
    uint32_t disconnectLimit;
    uint32_t ingressChecks;
    uint32_t ingressCheckLimit;
    uint32_t reportPeriod;
    uint64_t reportSequence;
    keloCapList_t* localCaps;
    uint8_t localCapsBuilt;
    uint32_t flags;
    // Data units dropped for a wrong channel secret.
    uint32_t secretMismatches;
};

bool controlChannelKeepReady(keloFlowContext_t* flow);
bool initControlChannelTimers(keloFlowContext_t* flow, keloControlChannel_t* channel);
// The core's entry: true when the unit was consumed (or freed).
bool controlChannelProcess(keloCallContext_t* context, keloApu_t* unit);
void controlChannelDestroy(keloFlowContext_t* flow);
bool controlChannelIsUnestablished(keloFlowContext_t* flow);
// Fires an event on the flow's channel; the state after it.
int32_t kelo_controlChannelFire(keloCallContext_t* context, uint32_t event, void* data);
keloControlChannel_t* kelo_controlChannelOf(keloFlowContext_t* flow);
int32_t kelo_controlChannelState(keloFlowContext_t* flow);
const char* kelo_controlChannelStateName(int32_t state);
// New random local secret, peer secret 0, flags 0-11 cleared, defaults.
void kelo_controlChannelResetSettings(keloControlChannel_t* channel);

// Disconnect readiness and the clean-up walk (features call these).
bool pipelineDisconnectBusy(keloCallContext_t* context, bool* giveUp, uint32_t reason);
void pipelineDisconnectContinue(keloCallContext_t* context);

// Registers log categories 6 to 9 and plugs the channel into the core.
int kelo_controlChannelModuleStart();
