/*
 * Drives the connection of a flow through handshake, data transfer and disconnect with a
 * table-based state machine. Units enter through controlChannelProcess, which turns an incoming
 * one into an event by reading its headers; timers enter through fireFromTimer, which fires an
 * event or resumes the clean-up. The actions of the matching row build replies, set flags and may
 * override the next state, and the flags in keloControlChannel_t carry what one action tells
 * another. A local disconnect first walks the pipeline's features until they are ready or one
 * gives up, then sends the goodbye. The channel must exist before an event is fired.
 */
#include "ControlChannel.h"

#include "ApiRegistry.h"
#include "ApuAttributes.h"
#include "BufferNpu.h"
#include "CoreOsif.h"
#include "Core.h"
#include "IpqAttributes.h"
#include "IpqBaseHeader.h"
#include "IpqHeader.h"
#include "Log.h"
#include "Mempool.h"
#include "PacketQueueProvider.h"

#include <cstdint>

namespace {

const uint32_t kChannelCategory = 6;  // " CONTR"
const uint32_t kChannelHandshake = 7; // "HANDSH"
const uint32_t kChannelService = 8;   // "   SRV"
const uint32_t kFsmCategory = 9; // "CC-FSM"

// Indexed by state, so the order must follow the state enum; kDefinition hands the same array to
// the state machine.
const char* const kStateNames[KELO_CC_STATE_COUNT] = {
    "UNESTABLISHED",         "HANDSHAKE_WAIT_FOR_REPLY", "HANDSHAKE_WAIT_FOR_ACK", "ESTABLISHED",
    "DISCONNECT_CORE_WAIT",  "DISCONNECT_LAST_ACK",      "DISCONNECT_FIN_WAIT_1",  "DISCONNECT_FIN_WAIT_2",
    "DISCONNECT_FIN_WAIT_3", "TERMINATED",
};

// Indexed by event. The classification adds a message kind to the first event of a group, so
// HELLO, REPLY, REPLY_ACK and likewise FIN, FIN_ACK, ACK must stay next to each other in this
// order, in the enum as well as here.
const char* const kEventNames[KELO_CC_EVENT_COUNT] = {
    "ENTRY",
    "TRANSPARENT_PACKET",
    "TX_HANDSHAKE",
    "RX_HANDSHAKE_HELLO",
    "RX_HANDSHAKE_REPLY",
    "RX_HANDSHAKE_REPLY_ACK",
    "RX_HANDSHAKE_TIMEOUT",
    "TX_RESET_MESSAGE",
    "RX_RESET_MESSAGE",
    "TX_SERVICE_MESSAGE",
    "RX_SERVICE_MESSAGE",
    "TX_SERVICE_REPORT",
    "RX_SERVICE_REPORT",
    "TX_DATA_PACKET",
    "RX_DATA_PACKET",
    "TX_DISCONNECT",
    "RX_DISCONNECT_FIN",
    "RX_DISCONNECT_FIN_ACK",
    "RX_DISCONNECT_ACK",
    "RX_DISCONNECT_TIMEOUT",
    "EXIT",
};

keloModule_t g_channelModule = {"control_channel", nullptr};

// Gives the %p arguments of the log calls the plain void pointer they need, whatever the type and
// constness of the object.
void* channelPtr(const void* p)
{
    return const_cast<void*>(p);
}

keloCallContext_t* callOf(void* context)
{
    return static_cast<keloCallContext_t*>(context);
}

// Needs a flow that already has a channel, as the actions use the result unchecked. Code that
// cannot be sure of that uses kelo_controlChannelOf and tests for null.
keloControlChannel_t* controlChannelOf(keloCallContext_t* context)
{
    return static_cast<keloControlChannel_t*>(context->flow->controlChannel);
}

// The range check matters because kelo_controlChannelStateName passes a caller's number straight
// in; anything outside the table gives "?".
const char* stateName(int32_t state)
{
    return state >= 0 && state < KELO_CC_STATE_COUNT ? kStateNames[state] : "?";
}

const char* eventName(int32_t event)
{
    return event >= 0 && event < KELO_CC_EVENT_COUNT ? kEventNames[event] : "?";
}

// Marks the unit of the current event as unwanted. controlChannelProcess reads the mark after the
// event has run and frees the unit there, so an action that refuses a unit must not free it as
// well.
void refuse(keloCallContext_t* context)
{
    context->drop = 1;
}

// Hands a message the channel made to the packet queue (egress).
void send(keloCallContext_t* context, keloApu_t* unit)
{
    // The unit is given away in both cases: without a packet queue provider it is freed here,
    // otherwise it goes to the queue. Callers must not touch it afterwards.
    auto* queues = static_cast<const keloPacketQueueApi_t*>(getApiProvider(KELO_API_PACKET_QUEUE));
    if (queues == nullptr) {
        apuFree(unit);
        return;
    }
    unit->queueNext = nullptr;
    // The last argument is 1 while an outgoing unit is being processed, a service kind that
    // controlChannelProcess sets, and 0 for a message made on another occasion, such as the answer
    // to an incoming unit.
    queues->enqueue(KELO_DIR_EGRESS, context->flow->flowId, context->flow->clientCookie, unit,
                    context->serviceKind == KELO_SERVICE_EGRESS_UNIT ? 1 : 0);
}

// A new unit of the flow with an empty payload and an open header.
keloApu_t* newMessage(keloCallContext_t* context)
{
    keloApu_t* unit = apuAlloc(0);
    if (unit == nullptr) {
        return nullptr;
    }
    // The caller owns the result: it adds its attribute, closes the header and passes the unit to
    // send, or frees it when one of these steps fails. A null result leaves nothing to free.
    if (!apuInsertLayer(unit, context->flow->payloadLayer, context->flow->payloadProtocol) ||
        !openIpqHeader(context, unit)) {
        apuFree(unit);
        return nullptr;
    }
    return unit;
}

// The timer argument is the flow id and not a pointer, so that fireFromTimer can look the flow up
// again and stop quietly when it is gone. Intervals are in seconds, the unit
// initControlChannelTimers gives the group.
void channelArmTimer(keloControlChannel_t* channel, keloTimer_t* timer, uint32_t interval)
{
    if (timer != nullptr && kelo_timerApi != nullptr) {
        kelo_timerApi->arm(timer, interval, 0, reinterpret_cast<void*>(static_cast<intptr_t>(channel->flowId)));
    }
}

void channelDisarmTimer(keloTimer_t* timer)
{
    if (timer != nullptr && kelo_timerApi != nullptr) {
        kelo_timerApi->disarm(timer);
    }
}

// ---- disconnect readiness and clean-up ----

bool featuresReady(keloCallContext_t* context)
{
    // Answers from the READY flag once that is set. While busyFeature is set, a clean-up is
    // already waiting for that feature, so the answer is no without asking the features again.
    keloControlChannel_t* channel = controlChannelOf(context);
    if (channel->flags & KELO_CCF_READY_TO_DISCONNECT) {
        return true;
    }
    if (context->pipeline->busyFeature != nullptr) {
        return false;
    }
    kelo_log(kChannelCategory, KELO_LOG_DEBUG, "flow %p, checking for disconnect readiness...\n", channelPtr(context->flow));
    // The question is put in egress direction whatever the caller is handling. The caller's
    // direction is restored afterwards, because the rest of its work still depends on it.
    const uint32_t direction = context->direction;
    context->direction = KELO_DIR_EGRESS;
    const bool ready = pipelineService(context, KELO_SERVICE_DISCONNECT, KELO_FEATURE_NO_DISCONNECT, nullptr, nullptr) == 1;
    context->direction = direction;
    kelo_log(kChannelCategory, KELO_LOG_DEBUG, "flow %p, is %sready to disconnect...\n", channelPtr(context->flow), ready ? "" : "NOT ");
    if (ready) {
        channel->flags |= KELO_CCF_READY_TO_DISCONNECT;
    } else {
        // Remembers context->current as the place where the features were not ready: runCleanup
        // then starts at busyFeature instead of at the head of the pipeline.
        context->pipeline->busyFeature = context->current;
        context->pipeline->busyReason = 0;
    }
    return ready;
}

// Ends the clean-up. The READY flag stays set, so featuresReady answers yes from now on, and
// GAVE_UP records whether the end was reached without a feature's consent (clean is false).
void readyToDisconnect(keloCallContext_t* context, bool clean)
{
    keloControlChannel_t* channel = controlChannelOf(context);
    channel->flags |= KELO_CCF_READY_TO_DISCONNECT;
    channel->flags &= ~(KELO_CCF_LOCAL_DISCONNECT | KELO_CCF_GAVE_UP);
    if (!clean) {
        channel->flags |= KELO_CCF_GAVE_UP;
    }
    kelo_log(kChannelCategory, KELO_LOG_DEBUG, "flow %p, ready to disconnect...\n", channelPtr(context->flow));
    // While a FIN of the peer is unanswered, the row being run sends the answer itself:
    // checkRemoteFin returns, and generateFinAckOrAck sees the READY flag and sends FIN_ACK. Once
    // our own FIN is out there is nothing left to start. Otherwise TX_DISCONNECT leads to the FIN,
    // for example when a clean-up ends in DISCONNECT_CORE_WAIT.
    if ((channel->flags & (KELO_CCF_FIN_SENT | KELO_CCF_PEER_FIN_WAITING)) == 0) {
        kelo_controlChannelFire(context, KELO_CC_TX_DISCONNECT, nullptr);
    }
}

// Walks disconnect readiness from an instance; true when every feature from
// there on is ready.
bool walkCleanup(keloCallContext_t* context, keloFeatureInstance_t* from, bool ignoreResults)
{
    // Leaves context->current at the instance where it stopped. pipelineDisconnectBusy compares
    // and stores that instance, and runCleanup walks on from it after a give-up, so current must
    // be set before the feature's callback runs.
    context->serviceKind = KELO_SERVICE_DISCONNECT;
    for (keloFeatureInstance_t* instance = from; instance != nullptr; instance = instance->next) {
        context->current = instance;
        const keloFeatureDescriptor_t* descriptor = instance->descriptor;
        // A feature that opted out, or that has no callback, counts as ready.
        if ((descriptor->flags & KELO_FEATURE_NO_DISCONNECT) != 0 || descriptor->disconnectReadiness == nullptr) {
            continue;
        }
        if (descriptor->disconnectReadiness(context, nullptr) != 1 && !ignoreResults) {
            return false;
        }
    }
    return true;
}

// One pass of the clean-up, started by startCleanup and repeated by the clean-up timer. It ends in
// one of three ways. With all features ready, the disconnect goes on. If a feature gave up, the
// rest is walked with the results ignored. If a feature is still busy, the pass just returns, and
// the timer or pipelineDisconnectContinue carries on later.
void runCleanup(keloCallContext_t* context)
{
    keloControlChannel_t* channel = controlChannelOf(context);
    keloFeatureInstance_t* from = context->pipeline->busyFeature != nullptr ? context->pipeline->busyFeature
                                                                             : context->pipeline->head;
    kelo_log(kChannelCategory, KELO_LOG_DEBUG, "flow %p, (re)initiating disconnect cleanup, starting with busy feature '%s'...\n",
             channelPtr(context->flow), from != nullptr ? from->descriptor->name : "none");
    // Cleared before the walk so that the test below sees only a give-up from this pass, as
    // pipelineDisconnectBusy sets it.
    channel->flags &= ~KELO_CCF_GAVE_UP;
    if (walkCleanup(context, from, false)) {
        context->pipeline->busyFeature = nullptr;
        readyToDisconnect(context, true);
        return;
    }
    if (channel->flags & KELO_CCF_GAVE_UP) {
        // Starts at the feature that gave up, which is asked once more, and runs to the end, so
        // that the features behind it still get their call.
        walkCleanup(context, context->current, true);
        context->pipeline->busyFeature = nullptr;
        readyToDisconnect(context, false);
    }
}

void startCleanup(keloCallContext_t* context)
{
    keloControlChannel_t* channel = controlChannelOf(context);
    // The flag makes the notice go out once per clean-up: a second disconnect request while a
    // feature is busy finds it set and only runs another pass. readyToDisconnect clears it.
    if ((channel->flags & KELO_CCF_LOCAL_DISCONNECT) == 0) {
        channel->flags |= KELO_CCF_LOCAL_DISCONNECT;
        kelo_log(kChannelCategory, KELO_LOG_INFO, "flow %p, notifying the client of local disconnect request\n",
                 channelPtr(context->flow));
        kelo_notifyClient(context->flow, KELO_EVENT_DISCONNECTING, 0, 0, false);
    }
    runCleanup(context);
}

// ---- actions ----

#define CC_ACTION(name)                                                                                                \
    uint32_t name(keloFsmInstance_t* instance, int32_t state, int32_t event, int32_t* nextState, void* ctx, void* data)
// The actions share one signature so that they fit in kTable. An action may still use the
// arguments named here; the casts only quiet the warnings about those it does not use. ctx is not
// listed because the actions read it.
#define CC_UNUSED_ACTION_ARGS                                                                                          \
    (void)instance;                                                                                                    \
    (void)state;                                                                                                       \
    (void)event;                                                                                                       \
    (void)nextState;                                                                                                   \
    (void)data

// Stands last in the ENTRY row of UNESTABLISHED, because unblockConnectFlow before it still needs
// INCOMPATIBLE to tell the client the reason. After that the flag is removed, so that a later
// handshake does not begin with the old verdict.
CC_ACTION(enterUnestablishedState)
{
    CC_UNUSED_ACTION_ARGS;
    keloCallContext_t* context = callOf(ctx);
    kelo_log(kChannelCategory, KELO_LOG_DEBUG, "flow %p [%s, %s], %s other %p, channel %p...\n", channelPtr(context->flow),
             stateName(state), eventName(event), "enterUnestablishedState", data, channelPtr(controlChannelOf(context)));
    controlChannelOf(context)->flags &= ~KELO_CCF_INCOMPATIBLE;
    return 0;
}

// Reports the outcome of a connect to the client. On a return to UNESTABLISHED the number tells
// why: 3 for an incompatible peer, 2 for the retransmission limit, 1 for neither. Incompatibility
// wins when both flags are set. Without a client callback there is nobody to tell.
void unblockConnect(keloCallContext_t* context, int32_t next)
{
    keloFlowContext_t* flow = context->flow;
    if (flow->clientCallback == nullptr) {
        return;
    }
    keloControlChannel_t* channel = controlChannelOf(context);
    if (next == KELO_CC_ESTABLISHED) {
        // payloadSize is up to date here because computePayloadSize stands before
        // unblockConnectFlow in the ENTRY row of ESTABLISHED.
        kelo_notifyClient(flow, KELO_EVENT_ESTABLISHED, 0, static_cast<int32_t>(flow->payloadSize), true);
    } else if (next == KELO_CC_UNESTABLISHED) {
        if (channel->flags & KELO_CCF_INCOMPATIBLE) {
            kelo_notifyClient(flow, KELO_EVENT_HANDSHAKE_FAILED, 3, 0, true);
        } else if (channel->flags & KELO_CCF_LIMIT) {
            kelo_notifyClient(flow, KELO_EVENT_HANDSHAKE_FAILED, 2, 0, true);
        } else {
            kelo_log(kChannelCategory, KELO_LOG_DEBUG, "flow %p unblockConnectFlow, newState UNEST, !incompat\n", channelPtr(flow));
            kelo_notifyClient(flow, KELO_EVENT_UNESTABLISHED, 1, 0, true);
        }
    } else {
        kelo_log(kChannelCategory, KELO_LOG_DEBUG, "flow %p unblockConnectFlow, newState=%u\n", channelPtr(flow),
                 static_cast<unsigned>(next));
        kelo_notifyClient(flow, KELO_EVENT_UNESTABLISHED, 0, 0, false);
    }
}

CC_ACTION(unblockConnectFlow)
{
    CC_UNUSED_ACTION_ARGS;
    // As an ENTRY action the new state is the current one.
    unblockConnect(callOf(ctx), event == KELO_CC_ENTRY ? state : *nextState);
    return 0;
}

// Serves the HELLO row of UNESTABLISHED. A failed negotiation in handleHello puts nextState back
// to the state the flow is already in, and the client hears of it from here. When the handshake
// goes on, nothing is reported yet.
CC_ACTION(unblockConnectFlowIfUnestablished)
{
    CC_UNUSED_ACTION_ARGS;
    if (*nextState == KELO_CC_UNESTABLISHED) {
        unblockConnect(callOf(ctx), *nextState);
    }
    return 0;
}

// In TERMINATED the value 2 says that the LIMIT flag is set, as disconnectTimeout leaves it when
// it runs out of tries; 0 stands for other endings, such as a completed goodbye or a reset.
CC_ACTION(unblockDisconnectFlow)
{
    CC_UNUSED_ACTION_ARGS;
    keloCallContext_t* context = callOf(ctx);
    keloFlowContext_t* flow = context->flow;
    if (state == KELO_CC_TERMINATED) {
        const int32_t value = (controlChannelOf(context)->flags & KELO_CCF_LIMIT) ? 2 : 0;
        kelo_log(kChannelCategory, KELO_LOG_DEBUG, "flow %p unblockDisconnectFlow TERMINATED with %u\n", channelPtr(flow),
                 static_cast<unsigned>(value));
        kelo_notifyClient(flow, KELO_EVENT_TERMINATED, value, 0, true);
    } else {
        kelo_log(kChannelCategory, KELO_LOG_DEBUG, "flow %p unblockDisconnectFlow, state %u=>%u\n", channelPtr(flow),
                 static_cast<unsigned>(state), static_cast<unsigned>(*nextState));
        kelo_notifyClient(flow, KELO_EVENT_UNESTABLISHED, 0, 0, false);
    }
    return 0;
}

// Decides how a peer's FIN is answered. With the features ready, the row's own next state,
// DISCONNECT_LAST_ACK, stands. Otherwise the clean-up starts, and it may finish within this call
// with the same outcome. If it does not, the flow waits in DISCONNECT_CORE_WAIT:
// generateFinAckOrAck, next in the row, sends a bare ACK, and our FIN follows when the clean-up
// fires TX_DISCONNECT.
CC_ACTION(checkRemoteFin)
{
    CC_UNUSED_ACTION_ARGS;
    keloCallContext_t* context = callOf(ctx);
    if (featuresReady(context)) {
        // startCleanup would send this notice itself; on the direct path it has to be sent here.
        kelo_notifyClient(context->flow, KELO_EVENT_DISCONNECTING, 0, 0, false);
        return 0;
    }
    startCleanup(context);
    if ((controlChannelOf(context)->flags & KELO_CCF_READY_TO_DISCONNECT) == 0) {
        *nextState = KELO_CC_DISCONNECT_CORE_WAIT;
    }
    return 0;
}

CC_ACTION(handleDisconnectMessage)
{
    CC_UNUSED_ACTION_ARGS;
    keloCallContext_t* context = callOf(ctx);
    keloControlChannel_t* channel = controlChannelOf(context);
    kelo_log(kChannelCategory, KELO_LOG_DEBUG, "flow %p [%s, %s], handle DISCONNECT apu %p...\n", channelPtr(context->flow),
             stateName(state), eventName(event), data);
    switch (event) {
    case KELO_CC_RX_DISCONNECT_FIN:
        // PEER_FIN_WAITING stands for a FIN that has no answer yet. generateDisconnect clears it
        // when it sends an ACK or a FIN_ACK.
        channel->flags |= KELO_CCF_FIN_RECEIVED | KELO_CCF_PEER_FIN_WAITING;
        break;
    case KELO_CC_RX_DISCONNECT_FIN_ACK:
        channel->flags |= KELO_CCF_ACK_RECEIVED | KELO_CCF_FIN_RECEIVED | KELO_CCF_PEER_FIN_WAITING;
        break;
    default:
        channel->flags |= KELO_CCF_ACK_RECEIVED;
        break;
    }
    // The peer has been heard, so the count toward disconnectLimit starts again for the next stage
    // of the goodbye.
    channel->disconnectTransmissions = 0;
    return 0;
}

// The timer is one-shot: the ENTRY rows of the two handshake waiting states arm it here, and
// handshakeTimeout arms it again after an expiry that does not end the attempt.
CC_ACTION(armHandshakeTimer)
{
    CC_UNUSED_ACTION_ARGS;
    keloControlChannel_t* channel = controlChannelOf(callOf(ctx));
    channelArmTimer(channel, channel->handshakeTimer, channel->handshakeInterval);
    return 0;
}

CC_ACTION(disarmHandshakeTimer)
{
    CC_UNUSED_ACTION_ARGS;
    channelDisarmTimer(controlChannelOf(callOf(ctx))->handshakeTimer);
    return 0;
}

// Also one-shot, with disconnectTimeout as the place that arms it again.
CC_ACTION(armGoodbyeTimer)
{
    CC_UNUSED_ACTION_ARGS;
    keloControlChannel_t* channel = controlChannelOf(callOf(ctx));
    channelArmTimer(channel, channel->goodbyeTimer, channel->goodbyeInterval);
    return 0;
}

CC_ACTION(disarmGoodbyeTimer)
{
    CC_UNUSED_ACTION_ARGS;
    channelDisarmTimer(controlChannelOf(callOf(ctx))->goodbyeTimer);
    return 0;
}

// The report timer is periodic, so arming it once on entry to ESTABLISHED is enough. It runs until
// the ENTRY row of DISCONNECT_FIN_WAIT_1 or TERMINATED disarms it.
CC_ACTION(armServiceReportTimer)
{
    CC_UNUSED_ACTION_ARGS;
    keloControlChannel_t* channel = controlChannelOf(callOf(ctx));
    channelArmTimer(channel, channel->reportTimer, channel->reportPeriod);
    return 0;
}

CC_ACTION(disarmServiceReportTimer)
{
    CC_UNUSED_ACTION_ARGS;
    channelDisarmTimer(controlChannelOf(callOf(ctx))->reportTimer);
    return 0;
}

// Payload-overhead service: a query sums the features' per-unit header
// bytes; a notification tells them the new payload size.
int sumOverhead(keloCallContext_t*, void*)
{
    return 1;
}

// Runs on entry to ESTABLISHED, when the handshake has settled which features the pipeline holds,
// since their headers decide how much room is left for payload.
CC_ACTION(computePayloadSize)
{
    CC_UNUSED_ACTION_ARGS;
    keloCallContext_t* context = callOf(ctx);
    keloFlowContext_t* flow = context->flow;
    auto* npu = static_cast<const keloNpuApi_t*>(selectApiProvider(KELO_API_NPU, 1, flow->payloadLayer));
    // Without a provider for the flow's payload layer the general maximum stands in.
    const uint32_t maximum = npu != nullptr ? npu->maxPayload(flow->payloadLayer) : KELO_NPU_MAX_PAYLOAD;
    keloPayloadOverhead_t overhead{1, 0};
    pipelineService(context, KELO_SERVICE_PAYLOAD_OVERHEAD, 0, sumOverhead, &overhead);
    const uint32_t reserved = overhead.value + KELO_CC_TRAILER_SIZE;
    // With a maximum of 1200 and 60 reserved, 1140 is left. When the headers need the whole
    // maximum or more, the size becomes 0 instead of wrapping around to a huge number.
    flow->payloadSize = maximum > reserved ? maximum - reserved : 0;
    keloPayloadOverhead_t notification{0, flow->payloadSize};
    pipelineService(context, KELO_SERVICE_PAYLOAD_OVERHEAD, 0, sumOverhead, &notification);
    return 0;
}

// Only logs; unlike the next two actions it does not refuse the unit.
CC_ACTION(fsm_logNoneEvent)
{
    CC_UNUSED_ACTION_ARGS;
    kelo_log(kFsmCategory, KELO_LOG_DEBUG, "flow %p [%s, %s], fsm_logNoneEvent something %p...\n",
             channelPtr(callOf(ctx)->flow), stateName(state), eventName(event), data);
    return 0;
}

// For commands that do not fit the state. The state stays as it is. The refusal matters when the
// command was an outgoing data unit, which controlChannelProcess then frees instead of passing on.
CC_ACTION(fsm_logBadTriggerCommand)
{
    CC_UNUSED_ACTION_ARGS;
    keloCallContext_t* context = callOf(ctx);
    kelo_log(kFsmCategory, KELO_LOG_ERROR, "flow %p [%s, %s], fsm_logBadTriggerCommand other %p...\n",
             channelPtr(context->flow), stateName(state), eventName(event), data);
    refuse(context);
    return 0;
}

// The same for units that do not fit the state, such as data before the handshake has begun: the
// flow stays where it is and the unit is dropped.
CC_ACTION(fsm_logBadEventApu)
{
    CC_UNUSED_ACTION_ARGS;
    keloCallContext_t* context = callOf(ctx);
    kelo_log(kFsmCategory, KELO_LOG_ERROR, "flow %p [%s, %s], fsm_logBadEventApu apu %p...\n", channelPtr(context->flow),
             stateName(state), eventName(event), data);
    refuse(context);
    return 0;
}

// Builds and sends one handshake message for the three generating actions. kind also indexes
// kNames, so it must stay below 3. The result is 0 on each path, so a message that could not be
// built does not stop the state change of the row.
uint32_t generateHandshake(keloCallContext_t* context, int32_t state, int32_t event, uint32_t kind)
{
    static const char* const kNames[] = {"handshakeMessage_HELLO", "handshakeMessage_REPLY",
                                         "handshakeMessage_REPLY_ACK"};
    keloControlChannel_t* channel = controlChannelOf(context);
    kelo_log(kChannelHandshake, KELO_LOG_DEBUG, "flow %p [%s, %s], gen HS %s...\n", channelPtr(context->flow), stateName(state),
             eventName(event), kNames[kind]);
    // After a failed negotiation the REPLY_ACK is held back, since it would confirm a connection
    // that handleReply has just turned down. A REPLY is not held back: it still goes out when
    // handleHello found the peer incompatible.
    if (kind == KELO_HANDSHAKE_REPLY_ACK && (channel->flags & KELO_CCF_INCOMPATIBLE)) {
        return 0;
    }
    keloApu_t* unit = channel->protocol->buildHandshake(context, kind);
    if (unit == nullptr) {
        return 0; // the handshake timer retries
    }
    kelo_log(kChannelHandshake, KELO_LOG_DEBUG, "flow %p, created handshake apu %p\n", channelPtr(context->flow), channelPtr(unit));
    send(context, unit);
    // Counts only messages that were really built and handed on; handshakeTimeout compares this
    // count with the limit.
    ++channel->handshakeTransmissions;
    return 0;
}

CC_ACTION(generateHello)
{
    CC_UNUSED_ACTION_ARGS;
    return generateHandshake(callOf(ctx), state, event, KELO_HANDSHAKE_HELLO);
}

CC_ACTION(generateReply)
{
    CC_UNUSED_ACTION_ARGS;
    return generateHandshake(callOf(ctx), state, event, KELO_HANDSHAKE_REPLY);
}

CC_ACTION(generateReplyAck)
{
    CC_UNUSED_ACTION_ARGS;
    return generateHandshake(callOf(ctx), state, event, KELO_HANDSHAKE_REPLY_ACK);
}

// Each feature takes its agreed entry.
void takeNegotiatedEntries(keloCallContext_t* context, keloCapList_t* remote)
{
    // The first entry with the feature's pipeline id is taken. The values are copied, so the
    // caller can free the list afterwards. A feature without an entry keeps the values it had.
    for (keloFeatureInstance_t* instance = context->pipeline->head; instance != nullptr; instance = instance->next) {
        keloCapEntry_t* entry = remote->head;
        while (entry != nullptr && entry->pipelineId != instance->descriptor->pipelineId) {
            entry = entry->next;
        }
        if (entry == nullptr) {
            kelo_log(kChannelHandshake, KELO_LOG_DEBUG, "flow %p handshake subheader %u NOT found\n", channelPtr(context->flow),
                     instance->descriptor->pipelineId);
            continue;
        }
        instance->lowestVersion = entry->lowestVersion;
        instance->highestVersion = entry->highestVersion;
        instance->agreedVersion = entry->agreedVersion;
        // Bit 0 holds the required mark and bit 1 the non-public mark, so an entry with both gives
        // 3.
        instance->negotiated = static_cast<uint8_t>(((entry->flags & KELO_CAP_REQUIRED) ? 1 : 0) |
                                                    ((entry->flags & KELO_CAP_NON_PUBLIC) ? 2 : 0));
        kelo_log(kChannelHandshake, KELO_LOG_DEBUG, "flow %p subheader %u %u-%u/%u %u\n", channelPtr(context->flow),
                 entry->pipelineId, entry->lowestVersion, entry->highestVersion, entry->agreedVersion,
                 static_cast<unsigned>(entry->flags));
    }
}

// Common part of the three receiving handshake actions: it reads the peer's message, negotiates
// the features and reconfigures the pipeline when the agreed set differs from the current one. An
// incompatible peer is not a failure of the row: the result is still 0, while nextState goes to
// UNESTABLISHED and the INCOMPATIBLE flag informs the actions that follow.
uint32_t handleHandshake(keloCallContext_t* context, int32_t state, int32_t event, int32_t* nextState, keloApu_t* unit)
{
    keloControlChannel_t* channel = controlChannelOf(context);
    keloFlowContext_t* flow = context->flow;
    kelo_log(kChannelHandshake, KELO_LOG_DEBUG, "flow %p [%s, %s], handle HS apu %p...\n", channelPtr(flow), stateName(state),
             eventName(event), channelPtr(unit));
    keloCapList_t* remote = nullptr;
    uint8_t incompatible = 0;
    if (unit == nullptr || !channel->protocol->parseHandshake(context, unit, &remote, &incompatible)) {
        // Nothing of the row runs: an unreadable message is not answered.
        kelo_log(kChannelHandshake, KELO_LOG_ERROR, "Failed parseHandshakeApu for flow %p apu %p\n", channelPtr(flow), channelPtr(unit));
        // The list is released on this path too, whatever the failed parse has left in it.
        kelo_capListFree(remote);
        return KELO_FSM_FAILURE | KELO_FSM_STOP;
    }
    if (incompatible) {
        channel->flags |= KELO_CCF_INCOMPATIBLE;
        *nextState = KELO_CC_UNESTABLISHED;
    } else if (event != KELO_CC_RX_HANDSHAKE_REPLY_ACK && remote != nullptr && channel->localCaps != nullptr) {
        // A REPLY_ACK does not come this way, because the side that receives one has negotiated
        // when the HELLO arrived; doing it again could only disturb the agreed set.
        keloPipelineContext_t* pipeline = context->pipeline;
        // The array is used in both directions: it goes in with the pipeline's own masks and comes
        // back with the agreed ones, in the order required, non-public, optional.
        uint64_t masks[3] = {pipeline->requiredMask, pipeline->nonPublicMask, pipeline->optionalMask};
        if (!kelo_negotiateFeatures(flow, channel->localCaps, remote, masks)) {
            channel->flags |= KELO_CCF_INCOMPATIBLE;
            *nextState = KELO_CC_UNESTABLISHED;
        } else {
            if (masks[0] != pipeline->requiredMask || masks[1] != pipeline->nonPublicMask ||
                masks[2] != pipeline->optionalMask) {
                // pipelineConfigure takes the required and optional masks only, so the non-public
                // one is stored by hand. The pipeline pointer is read again from the flow, because
                // the context may otherwise keep an outdated one, and the agreed entries below
                // must land in the instances now in use.
                pipelineConfigure(flow, masks[0], masks[2]);
                context->pipeline = static_cast<keloPipelineContext_t*>(flow->pipeline);
                context->pipeline->nonPublicMask = masks[1];
            }
            takeNegotiatedEntries(context, remote);
        }
    }
    kelo_capListFree(remote);
    // A readable message shows that the peer is there, so the count toward handshakeLimit starts
    // again. Unreadable ones returned earlier and do not reset it.
    channel->handshakeTransmissions = 0;
    return 0;
}

CC_ACTION(handleHello)
{
    CC_UNUSED_ACTION_ARGS;
    const uint32_t result = handleHandshake(callOf(ctx), state, event, nextState, static_cast<keloApu_t*>(data));
    // The lower limit applies only when the flow had no handshake of its own. A HELLO that crosses
    // ours in HANDSHAKE_WAIT_FOR_REPLY leaves the limit of the local connect request alone.
    if (state == KELO_CC_UNESTABLISHED && (result & KELO_FSM_FAILURE) == 0) {
        // A HELLO costs its sender nothing and may carry a forged source: the
        // answering end sends its REPLY three times at most.
        controlChannelOf(callOf(ctx))->handshakeLimit = KELO_CC_RESPONDER_LIMIT;
    }
    return result;
}

CC_ACTION(handleReply)
{
    CC_UNUSED_ACTION_ARGS;
    return handleHandshake(callOf(ctx), state, event, nextState, static_cast<keloApu_t*>(data));
}

CC_ACTION(handleReplyAck)
{
    CC_UNUSED_ACTION_ARGS;
    return handleHandshake(callOf(ctx), state, event, nextState, static_cast<keloApu_t*>(data));
}

CC_ACTION(handshakeTimeout)
{
    CC_UNUSED_ACTION_ARGS;
    keloCallContext_t* context = callOf(ctx);
    keloControlChannel_t* channel = controlChannelOf(context);
    // A limit of 0 means no limit. With the default of 10, the first HELLO and nine repeats go
    // out; the tenth expiry finds 10 transmissions and ends the attempt. KELO_FSM_STOP keeps the
    // rest of the row, which would send the message again, from running, and LIMIT later gives the
    // client the number 2.
    if (channel->handshakeLimit != 0 && channel->handshakeTransmissions >= channel->handshakeLimit) {
        channel->flags |= KELO_CCF_LIMIT;
        kelo_log(kChannelHandshake, KELO_LOG_WARNING, "flow %p, reached the maximum number of handshake retransmissions!\n",
                 channelPtr(context->flow));
        *nextState = KELO_CC_UNESTABLISHED;
        return KELO_FSM_STOP;
    }
    channelArmTimer(channel, channel->handshakeTimer, channel->handshakeInterval);
    return 0;
}

// A message that cannot be built is not reported as a failure: the result is 0, so the rows that
// lead to TERMINATED still get there when no unit can be allocated.
CC_ACTION(generateResetMessage)
{
    CC_UNUSED_ACTION_ARGS;
    keloCallContext_t* context = callOf(ctx);
    kelo_log(kChannelCategory, KELO_LOG_DEBUG, "flow %p [%s, %s], generateResetMessage other %p...\n", channelPtr(context->flow),
             stateName(state), eventName(event), data);
    keloApu_t* unit = newMessage(context);
    // The conditions run from left to right, so the header is closed only after the attribute is
    // in place. When one fails, the unit has not been sent and is still ours to free.
    if (unit == nullptr || apuCreateAttribute(unit, KELO_ATTR_IPQ_RESET_MESSAGE) == nullptr ||
        !closeIpqHeader(context, unit)) {
        if (unit != nullptr) {
            apuFree(unit);
        }
        return 0;
    }
    kelo_log(kChannelCategory, KELO_LOG_DEBUG, "flow %p, created reset message apu %p\n", channelPtr(context->flow), channelPtr(unit));
    send(context, unit);
    controlChannelOf(context)->flags |= KELO_CCF_RESET_SENT;
    return 0;
}

// Only notes the reset. The row moves the flow to TERMINATED, whose ENTRY actions stop the timers
// and tell the client.
CC_ACTION(handleResetMessage)
{
    CC_UNUSED_ACTION_ARGS;
    keloCallContext_t* context = callOf(ctx);
    kelo_log(kChannelCategory, KELO_LOG_DEBUG, "flow %p [%s, %s], handleResetMessage apu %p...\n", channelPtr(context->flow),
             stateName(state), eventName(event), data);
    controlChannelOf(context)->flags |= KELO_CCF_RESET_RECEIVED;
    return 0;
}

CC_ACTION(generateServiceMessage)
{
    CC_UNUSED_ACTION_ARGS;
    kelo_log(kChannelService, KELO_LOG_WARNING, "flow %p [%s, %s], generateServiceMessage NOT IMPLEMENTED!\n",
             channelPtr(callOf(ctx)->flow), stateName(state), eventName(event));
    return KELO_FSM_FAILURE;
}

CC_ACTION(handleServiceMessage)
{
    CC_UNUSED_ACTION_ARGS;
    kelo_log(kChannelService, KELO_LOG_WARNING, "flow %p [%s, %s], handleServiceMessage NOT IMPLEMENTED!\n",
             channelPtr(callOf(ctx)->flow), stateName(state), eventName(event));
    return 0;
}

// Runs at each expiry of the periodic report timer, as long as the state's row allows it. A report
// that cannot be built is skipped, and the next period brings another try.
CC_ACTION(generateServiceReport)
{
    CC_UNUSED_ACTION_ARGS;
    keloCallContext_t* context = callOf(ctx);
    keloControlChannel_t* channel = controlChannelOf(context);
    kelo_log(kChannelService, KELO_LOG_DEBUG, "flow %p [%s, %s], generateServiceReport other %p...\n", channelPtr(context->flow),
             stateName(state), eventName(event), data);
    keloApu_t* unit = newMessage(context);
    auto* message = unit != nullptr ? static_cast<keloIpqServiceMessage_t*>(
                                          apuCreateAttribute(unit, KELO_ATTR_IPQ_SERVICE_MESSAGE))
                                    : nullptr;
    if (message == nullptr) {
        if (unit != nullptr) {
            apuFree(unit);
        }
        return 0;
    }
    message->sequence = static_cast<uint32_t>(channel->reportSequence);
    message->kind = 0;
    // The pipeline gets the message while the header is still open, so this call has to come
    // before closeIpqHeader and after the message's own fields are filled.
    initiatePipelineServiceEvent(context, message);
    if (!closeIpqHeader(context, unit)) {
        apuFree(unit);
        return 0;
    }
    kelo_log(kChannelService, KELO_LOG_DEBUG, "flow %p, created service report apu %p\n", channelPtr(context->flow), channelPtr(unit));
    send(context, unit);
    // Moves on only after a report was handed to send, so one that could not be built leaves no
    // gap in the sequence.
    ++channel->reportSequence;
    return 0;
}

CC_ACTION(handleServiceReport)
{
    CC_UNUSED_ACTION_ARGS;
    keloCallContext_t* context = callOf(ctx);
    auto* unit = static_cast<keloApu_t*>(data);
    kelo_log(kChannelService, KELO_LOG_DEBUG, "flow %p [%s, %s], handleServiceReport apu %p...\n", channelPtr(context->flow),
             stateName(state), eventName(event), data);
    // The classification of the unit has read the message already (without
    // removing its bytes); reading it a second time would be refused.
    void* record = unit != nullptr ? apuGetAttribute(unit, KELO_ATTR_IPQ_SERVICE_MESSAGE) : nullptr;
    // The attached attribute is preferred; only without one is the message read from the unit
    // here. A unit that yields neither is passed over without an error.
    if (unit != nullptr && (record != nullptr ||
                            apuDeserializeAttribute(context, unit, KELO_ATTR_IPQ_SERVICE_MESSAGE, false, &record)) &&
        record != nullptr) {
        auto* message = static_cast<keloIpqServiceMessage_t*>(record);
        kelo_log(kChannelService, KELO_LOG_DEBUG, "flow %p, service message sequence is 0x%llx\n", channelPtr(context->flow),
                 static_cast<unsigned long long>(message->sequence));
        handlePipelineServiceEvent(context, message);
    }
    return 0;
}

// Opens the header of an outgoing data unit. When that fails, the unit is refused, and
// controlChannelProcess frees it instead of returning it to its caller.
CC_ACTION(createIpqPacket)
{
    CC_UNUSED_ACTION_ARGS;
    keloCallContext_t* context = callOf(ctx);
    auto* unit = static_cast<keloApu_t*>(data);
    kelo_log(kChannelCategory, KELO_LOG_VERBOSE, "flow %p [%s, %s], createIpqPacket apu %p, len %u...\n", channelPtr(context->flow),
             stateName(state), eventName(event), data, unit != nullptr ? apuGetLength(unit) : 0u);
    if (unit != nullptr && !openIpqHeader(context, unit)) {
        kelo_log(kChannelCategory, KELO_LOG_ERROR, "openIpqHeader: failed to open the IPQ base header!\n");
        refuse(context);
    }
    return 0;
}

// Incoming data needs no work in this layer beyond the log line: the unit is not refused, so
// controlChannelProcess leaves it to its caller to go on with.
CC_ACTION(handleIpqPacket)
{
    CC_UNUSED_ACTION_ARGS;
    auto* unit = static_cast<keloApu_t*>(data);
    kelo_log(kChannelCategory, KELO_LOG_VERBOSE, "flow %p [%s, %s], handleIpqPacket apu %p, len %u...\n",
             channelPtr(callOf(ctx)->flow), stateName(state), eventName(event), data, unit != nullptr ? apuGetLength(unit) : 0u);
    return 0;
}

// Builds and sends one goodbye message. When it cannot be built, no flag changes and nothing is
// counted, so the channel looks as if it had not been tried, and in the states where the goodbye
// timer runs a FIN is tried again at its next expiry.
uint32_t generateDisconnect(keloCallContext_t* context, int32_t state, int32_t event, uint32_t kind)
{
    keloControlChannel_t* channel = controlChannelOf(context);
    kelo_log(kChannelCategory, KELO_LOG_DEBUG, "flow %p [%s, %s], generateDisconnectMessage %u other %p...\n",
             channelPtr(context->flow), stateName(state), eventName(event), kind, nullptr);
    keloApu_t* unit = newMessage(context);
    auto* goodbye = unit != nullptr ? static_cast<keloIpqGoodbyeMessage_t*>(
                                          apuCreateAttribute(unit, KELO_ATTR_IPQ_GOODBYE_MESSAGE))
                                    : nullptr;
    if (goodbye == nullptr) {
        if (unit != nullptr) {
            apuFree(unit);
        }
        return 0;
    }
    goodbye->kind = kind;
    if (!closeIpqHeader(context, unit)) {
        apuFree(unit);
        return 0;
    }
    kelo_log(kChannelCategory, KELO_LOG_DEBUG, "flow %p, created DISCONNECT message %u for apu %p\n", channelPtr(context->flow), kind,
             channelPtr(unit));
    // FIN_ACK does the work of both other kinds and therefore sets both SENT flags. FIN_ACK and
    // ACK each answer the peer's FIN, so they clear PEER_FIN_WAITING; a plain FIN leaves it as it
    // is.
    switch (kind) {
    case KELO_GOODBYE_FIN:
        channel->flags |= KELO_CCF_FIN_SENT;
        break;
    case KELO_GOODBYE_FIN_ACK:
        channel->flags &= ~KELO_CCF_PEER_FIN_WAITING;
        channel->flags |= KELO_CCF_FIN_SENT | KELO_CCF_ACK_SENT;
        break;
    default:
        channel->flags &= ~KELO_CCF_PEER_FIN_WAITING;
        channel->flags |= KELO_CCF_ACK_SENT;
        break;
    }
    send(context, unit);
    // ACKs count here as well as FINs. handleDisconnectMessage sets the count back to 0 when the
    // peer is heard.
    ++channel->disconnectTransmissions;
    return 0;
}

CC_ACTION(generateFin)
{
    CC_UNUSED_ACTION_ARGS;
    return generateDisconnect(callOf(ctx), state, event, KELO_GOODBYE_FIN);
}

CC_ACTION(generateAck)
{
    CC_UNUSED_ACTION_ARGS;
    return generateDisconnect(callOf(ctx), state, event, KELO_GOODBYE_ACK);
}

// Once the features are ready, our own FIN can travel with the acknowledgment. Until then only the
// ACK goes out, and the FIN follows separately after the clean-up.
CC_ACTION(generateFinAckOrAck)
{
    CC_UNUSED_ACTION_ARGS;
    keloCallContext_t* context = callOf(ctx);
    const bool ready = (controlChannelOf(context)->flags & KELO_CCF_READY_TO_DISCONNECT) != 0;
    return generateDisconnect(context, state, event, ready ? KELO_GOODBYE_FIN_ACK : KELO_GOODBYE_ACK);
}

// Asks the features whether incoming data is still being worked on; a service result other than 1
// means yes. The direction is switched for the question and put back, as in featuresReady.
bool ingressActive(keloCallContext_t* context)
{
    kelo_log(kChannelCategory, KELO_LOG_DEBUG, "flow %p, checking for ingress data hadndling...\n", channelPtr(context->flow));
    const uint32_t direction = context->direction;
    context->direction = KELO_DIR_EGRESS;
    const bool active =
        pipelineService(context, KELO_SERVICE_INGRESS_ACTIVITY, KELO_FEATURE_NO_INGRESS_ACTIVITY, nullptr, nullptr) != 1;
    context->direction = direction;
    kelo_log(kChannelCategory, KELO_LOG_DEBUG, "flow %p, is %s handling ingress data...\n", channelPtr(context->flow),
             active ? "" : "NOT ");
    return active;
}

CC_ACTION(disconnectTimeout)
{
    CC_UNUSED_ACTION_ARGS;
    keloCallContext_t* context = callOf(ctx);
    keloControlChannel_t* channel = controlChannelOf(context);
    // In FIN_WAIT_2 our FIN has been acknowledged and only the peer's is awaited, so nothing is
    // sent again. Only expiries without ingress activity count: with the default limit of 2, the
    // first two raise ingressChecks to 2 and the third ends the connection. Activity in between
    // does not lower the count.
    if (state == KELO_CC_DISCONNECT_FIN_WAIT_2) {
        if (!ingressActive(context)) {
            if (channel->ingressCheckLimit != 0 && channel->ingressChecks >= channel->ingressCheckLimit) {
                channel->flags |= KELO_CCF_LIMIT;
                kelo_log(kChannelCategory, KELO_LOG_WARNING, "flow %p, reached the maximum number of ingress checks!\n",
                         channelPtr(context->flow));
                *nextState = KELO_CC_TERMINATED;
                return KELO_FSM_STOP;
            }
            ++channel->ingressChecks;
        }
        channelArmTimer(channel, channel->goodbyeTimer, channel->goodbyeInterval);
        return 0;
    }
    // With the default limit of 2, one FIN has gone out at the first expiry, so it is sent again;
    // the second expiry finds 2 transmissions and ends in TERMINATED. KELO_FSM_STOP keeps
    // generateFin, next in the row, from sending one more. A limit of 0 means no limit.
    if (channel->disconnectLimit != 0 && channel->disconnectTransmissions >= channel->disconnectLimit) {
        channel->flags |= KELO_CCF_LIMIT;
        kelo_log(kChannelCategory, KELO_LOG_WARNING, "flow %p, reached the maximum number of disconnect retransmissions!\n",
                 channelPtr(context->flow));
        *nextState = KELO_CC_TERMINATED;
        return KELO_FSM_STOP;
    }
    channelArmTimer(channel, channel->goodbyeTimer, channel->goodbyeInterval);
    return 0;
}

// The row has just disarmed the goodbye timer of the previous state; arming it anew gives the wait
// for the peer's FIN a full interval. The answer of ingressActive is not used here, as
// disconnectTimeout asks again and acts on it.
CC_ACTION(enterFinWait2)
{
    CC_UNUSED_ACTION_ARGS;
    keloCallContext_t* context = callOf(ctx);
    keloControlChannel_t* channel = controlChannelOf(context);
    ingressActive(context);
    channelArmTimer(channel, channel->goodbyeTimer, channel->goodbyeInterval);
    return 0;
}

// ---- the table ----

#define CC_ROW(next, ...)                                                                                              \
    {                                                                                                                  \
        next, { __VA_ARGS__ }                                                                                          \
    }
// The next state -1 means that the flow stays where it is. An action can still move it through
// nextState, as handshakeTimeout and disconnectTimeout do.
#define CC_STAY(...) CC_ROW(-1, __VA_ARGS__)
// For events that need nothing: no state change, no action and no refusal.
#define CC_NONE                                                                                                        \
    {                                                                                                                  \
        -1, {}                                                                                                         \
    }
// This and the next macro differ in the log text only; both actions end in refuse and leave the
// state alone.
#define CC_BAD_APU CC_STAY(fsm_logBadEventApu)
#define CC_BAD_CMD CC_STAY(fsm_logBadTriggerCommand)

// The row of every state and event: the states in the order of their enum,
// each with one line per event in the order of theirs, labelled with the
// event's name.
const keloFsmRow_t kTable[] = {
    // clang-format off
    // ---- UNESTABLISHED ----
    /* ENTRY                  */ CC_STAY(disarmHandshakeTimer, unblockConnectFlow, enterUnestablishedState),
    /* TRANSPARENT_PACKET     */ CC_STAY(fsm_logNoneEvent),
    /* TX_HANDSHAKE           */ CC_ROW(KELO_CC_HANDSHAKE_WAIT_FOR_REPLY, generateHello),
    /* RX_HANDSHAKE_HELLO     */ CC_ROW(KELO_CC_HANDSHAKE_WAIT_FOR_ACK, handleHello, generateReply, unblockConnectFlowIfUnestablished),
    /* RX_HANDSHAKE_REPLY     */ CC_BAD_APU,
    /* RX_HANDSHAKE_REPLY_ACK */ CC_BAD_APU,
    /* RX_HANDSHAKE_TIMEOUT   */ CC_BAD_CMD,
    /* TX_RESET_MESSAGE       */ CC_STAY(generateResetMessage),
    /* RX_RESET_MESSAGE       */ CC_ROW(KELO_CC_TERMINATED, handleResetMessage),
    /* TX_SERVICE_MESSAGE     */ CC_BAD_CMD,
    /* RX_SERVICE_MESSAGE     */ CC_BAD_APU,
    /* TX_SERVICE_REPORT      */ CC_BAD_CMD,
    /* RX_SERVICE_REPORT      */ CC_BAD_APU,
    /* TX_DATA_PACKET         */ CC_BAD_APU,
    /* RX_DATA_PACKET         */ CC_BAD_APU,
    /* TX_DISCONNECT          */ CC_BAD_CMD,
    /* RX_DISCONNECT_FIN      */ CC_BAD_APU,
    /* RX_DISCONNECT_FIN_ACK  */ CC_BAD_APU,
    /* RX_DISCONNECT_ACK      */ CC_BAD_APU,
    /* RX_DISCONNECT_TIMEOUT  */ CC_BAD_CMD,
    /* EXIT                   */ CC_NONE,
    // ---- HANDSHAKE_WAIT_FOR_REPLY ----
    /* ENTRY                  */ CC_STAY(armHandshakeTimer),
    /* TRANSPARENT_PACKET     */ CC_STAY(fsm_logNoneEvent),
    /* TX_HANDSHAKE           */ CC_BAD_CMD,
    /* RX_HANDSHAKE_HELLO     */ CC_ROW(KELO_CC_HANDSHAKE_WAIT_FOR_ACK, handleHello, generateReply),
    /* RX_HANDSHAKE_REPLY     */ CC_ROW(KELO_CC_ESTABLISHED, handleReply, generateReplyAck),
    /* RX_HANDSHAKE_REPLY_ACK */ CC_BAD_APU,
    /* RX_HANDSHAKE_TIMEOUT   */ CC_STAY(handshakeTimeout, generateHello),
    /* TX_RESET_MESSAGE       */ CC_ROW(KELO_CC_TERMINATED, generateResetMessage),
    /* RX_RESET_MESSAGE       */ CC_ROW(KELO_CC_TERMINATED, handleResetMessage),
    /* TX_SERVICE_MESSAGE     */ CC_BAD_CMD,
    /* RX_SERVICE_MESSAGE     */ CC_BAD_APU,
    /* TX_SERVICE_REPORT      */ CC_BAD_CMD,
    /* RX_SERVICE_REPORT      */ CC_BAD_APU,
    /* TX_DATA_PACKET         */ CC_BAD_APU,
    /* RX_DATA_PACKET         */ CC_BAD_APU,
    /* TX_DISCONNECT          */ CC_BAD_CMD,
    /* RX_DISCONNECT_FIN      */ CC_BAD_APU,
    /* RX_DISCONNECT_FIN_ACK  */ CC_BAD_APU,
    /* RX_DISCONNECT_ACK      */ CC_BAD_APU,
    /* RX_DISCONNECT_TIMEOUT  */ CC_BAD_CMD,
    /* EXIT                   */ CC_NONE,
    // ---- HANDSHAKE_WAIT_FOR_ACK ----
    /* ENTRY                  */ CC_STAY(armHandshakeTimer),
    /* TRANSPARENT_PACKET     */ CC_STAY(fsm_logNoneEvent),
    /* TX_HANDSHAKE           */ CC_BAD_CMD,
    /* RX_HANDSHAKE_HELLO     */ CC_BAD_APU,
    /* RX_HANDSHAKE_REPLY     */ CC_ROW(KELO_CC_ESTABLISHED, handleReply, generateReplyAck),
    /* RX_HANDSHAKE_REPLY_ACK */ CC_ROW(KELO_CC_ESTABLISHED, handleReplyAck),
    /* RX_HANDSHAKE_TIMEOUT   */ CC_STAY(handshakeTimeout, generateReply),
    /* TX_RESET_MESSAGE       */ CC_ROW(KELO_CC_TERMINATED, generateResetMessage),
    /* RX_RESET_MESSAGE       */ CC_ROW(KELO_CC_TERMINATED, handleResetMessage),
    /* TX_SERVICE_MESSAGE     */ CC_BAD_CMD,
    /* RX_SERVICE_MESSAGE     */ CC_ROW(KELO_CC_ESTABLISHED, handleServiceMessage),
    /* TX_SERVICE_REPORT      */ CC_BAD_CMD,
    /* RX_SERVICE_REPORT      */ CC_ROW(KELO_CC_ESTABLISHED, handleServiceReport),
    /* TX_DATA_PACKET         */ CC_BAD_CMD,
    /* RX_DATA_PACKET         */ CC_ROW(KELO_CC_ESTABLISHED, handleIpqPacket),
    /* TX_DISCONNECT          */ CC_BAD_CMD,
    /* RX_DISCONNECT_FIN      */ CC_BAD_APU,
    /* RX_DISCONNECT_FIN_ACK  */ CC_BAD_APU,
    /* RX_DISCONNECT_ACK      */ CC_BAD_APU,
    /* RX_DISCONNECT_TIMEOUT  */ CC_BAD_CMD,
    /* EXIT                   */ CC_NONE,
    // ---- ESTABLISHED ----
    /* ENTRY                  */ CC_STAY(disarmHandshakeTimer, armServiceReportTimer, computePayloadSize, unblockConnectFlow),
    /* TRANSPARENT_PACKET     */ CC_STAY(fsm_logNoneEvent),
    /* TX_HANDSHAKE           */ CC_BAD_CMD,
    /* RX_HANDSHAKE_HELLO     */ CC_BAD_APU,
    /* RX_HANDSHAKE_REPLY     */ CC_STAY(generateReplyAck),
    /* RX_HANDSHAKE_REPLY_ACK */ CC_NONE,
    /* RX_HANDSHAKE_TIMEOUT   */ CC_BAD_CMD,
    /* TX_RESET_MESSAGE       */ CC_ROW(KELO_CC_TERMINATED, generateResetMessage),
    /* RX_RESET_MESSAGE       */ CC_ROW(KELO_CC_TERMINATED, handleResetMessage),
    /* TX_SERVICE_MESSAGE     */ CC_STAY(generateServiceMessage),
    /* RX_SERVICE_MESSAGE     */ CC_STAY(handleServiceMessage),
    /* TX_SERVICE_REPORT      */ CC_STAY(generateServiceReport),
    /* RX_SERVICE_REPORT      */ CC_STAY(handleServiceReport),
    /* TX_DATA_PACKET         */ CC_STAY(createIpqPacket),
    /* RX_DATA_PACKET         */ CC_STAY(handleIpqPacket),
    /* TX_DISCONNECT          */ CC_ROW(KELO_CC_DISCONNECT_FIN_WAIT_1, generateFin),
    /* RX_DISCONNECT_FIN      */ CC_ROW(KELO_CC_DISCONNECT_LAST_ACK, handleDisconnectMessage, checkRemoteFin, generateFinAckOrAck),
    /* RX_DISCONNECT_FIN_ACK  */ CC_BAD_APU,
    /* RX_DISCONNECT_ACK      */ CC_BAD_APU,
    /* RX_DISCONNECT_TIMEOUT  */ CC_BAD_CMD,
    /* EXIT                   */ CC_NONE,
    // ---- DISCONNECT_CORE_WAIT ----
    /* ENTRY                  */ CC_NONE,
    /* TRANSPARENT_PACKET     */ CC_STAY(fsm_logNoneEvent),
    /* TX_HANDSHAKE           */ CC_BAD_CMD,
    /* RX_HANDSHAKE_HELLO     */ CC_BAD_APU,
    /* RX_HANDSHAKE_REPLY     */ CC_BAD_APU,
    /* RX_HANDSHAKE_REPLY_ACK */ CC_BAD_APU,
    /* RX_HANDSHAKE_TIMEOUT   */ CC_BAD_CMD,
    /* TX_RESET_MESSAGE       */ CC_ROW(KELO_CC_TERMINATED, generateResetMessage),
    /* RX_RESET_MESSAGE       */ CC_ROW(KELO_CC_TERMINATED, handleResetMessage),
    /* TX_SERVICE_MESSAGE     */ CC_STAY(generateServiceMessage),
    /* RX_SERVICE_MESSAGE     */ CC_STAY(handleServiceMessage),
    /* TX_SERVICE_REPORT      */ CC_STAY(generateServiceReport),
    /* RX_SERVICE_REPORT      */ CC_STAY(handleServiceReport),
    /* TX_DATA_PACKET         */ CC_STAY(createIpqPacket),
    /* RX_DATA_PACKET         */ CC_STAY(handleIpqPacket),
    /* TX_DISCONNECT          */ CC_ROW(KELO_CC_DISCONNECT_LAST_ACK, generateFin),
    /* RX_DISCONNECT_FIN      */ CC_STAY(handleDisconnectMessage, generateAck),
    /* RX_DISCONNECT_FIN_ACK  */ CC_BAD_APU,
    /* RX_DISCONNECT_ACK      */ CC_BAD_APU,
    /* RX_DISCONNECT_TIMEOUT  */ CC_BAD_CMD,
    /* EXIT                   */ CC_NONE,
    // ---- DISCONNECT_LAST_ACK ----
    /* ENTRY                  */ CC_STAY(armGoodbyeTimer),
    /* TRANSPARENT_PACKET     */ CC_STAY(fsm_logNoneEvent),
    /* TX_HANDSHAKE           */ CC_BAD_CMD,
    /* RX_HANDSHAKE_HELLO     */ CC_BAD_APU,
    /* RX_HANDSHAKE_REPLY     */ CC_BAD_APU,
    /* RX_HANDSHAKE_REPLY_ACK */ CC_BAD_APU,
    /* RX_HANDSHAKE_TIMEOUT   */ CC_BAD_CMD,
    /* TX_RESET_MESSAGE       */ CC_ROW(KELO_CC_TERMINATED, generateResetMessage),
    /* RX_RESET_MESSAGE       */ CC_ROW(KELO_CC_TERMINATED, handleResetMessage),
    /* TX_SERVICE_MESSAGE     */ CC_STAY(generateServiceMessage),
    /* RX_SERVICE_MESSAGE     */ CC_STAY(handleServiceMessage),
    /* TX_SERVICE_REPORT      */ CC_STAY(generateServiceReport),
    /* RX_SERVICE_REPORT      */ CC_STAY(handleServiceReport),
    /* TX_DATA_PACKET         */ CC_STAY(createIpqPacket),
    /* RX_DATA_PACKET         */ CC_BAD_APU,
    /* TX_DISCONNECT          */ CC_BAD_CMD,
    /* RX_DISCONNECT_FIN      */ CC_STAY(handleDisconnectMessage, generateFinAckOrAck),
    /* RX_DISCONNECT_FIN_ACK  */ CC_ROW(KELO_CC_TERMINATED, handleDisconnectMessage, generateAck),
    /* RX_DISCONNECT_ACK      */ CC_ROW(KELO_CC_TERMINATED, handleDisconnectMessage),
    /* RX_DISCONNECT_TIMEOUT  */ CC_STAY(disconnectTimeout, generateFin),
    /* EXIT                   */ CC_NONE,
    // ---- DISCONNECT_FIN_WAIT_1 ----
    /* ENTRY                  */ CC_STAY(disarmServiceReportTimer, armGoodbyeTimer),
    /* TRANSPARENT_PACKET     */ CC_STAY(fsm_logNoneEvent),
    /* TX_HANDSHAKE           */ CC_BAD_CMD,
    /* RX_HANDSHAKE_HELLO     */ CC_BAD_APU,
    /* RX_HANDSHAKE_REPLY     */ CC_BAD_APU,
    /* RX_HANDSHAKE_REPLY_ACK */ CC_BAD_APU,
    /* RX_HANDSHAKE_TIMEOUT   */ CC_BAD_CMD,
    /* TX_RESET_MESSAGE       */ CC_ROW(KELO_CC_TERMINATED, generateResetMessage),
    /* RX_RESET_MESSAGE       */ CC_ROW(KELO_CC_TERMINATED, handleResetMessage),
    /* TX_SERVICE_MESSAGE     */ CC_BAD_CMD,
    /* RX_SERVICE_MESSAGE     */ CC_STAY(handleServiceMessage),
    /* TX_SERVICE_REPORT      */ CC_BAD_CMD,
    /* RX_SERVICE_REPORT      */ CC_STAY(handleServiceReport),
    /* TX_DATA_PACKET         */ CC_BAD_CMD,
    /* RX_DATA_PACKET         */ CC_STAY(handleIpqPacket),
    /* TX_DISCONNECT          */ CC_BAD_CMD,
    /* RX_DISCONNECT_FIN      */ CC_ROW(KELO_CC_DISCONNECT_FIN_WAIT_3, handleDisconnectMessage, generateFinAckOrAck),
    /* RX_DISCONNECT_FIN_ACK  */ CC_ROW(KELO_CC_TERMINATED, handleDisconnectMessage, generateAck),
    /* RX_DISCONNECT_ACK      */ CC_ROW(KELO_CC_DISCONNECT_FIN_WAIT_2, handleDisconnectMessage),
    /* RX_DISCONNECT_TIMEOUT  */ CC_STAY(disconnectTimeout, generateFin),
    /* EXIT                   */ CC_NONE,
    // ---- DISCONNECT_FIN_WAIT_2 ----
    /* ENTRY                  */ CC_STAY(disarmGoodbyeTimer, enterFinWait2),
    /* TRANSPARENT_PACKET     */ CC_STAY(fsm_logNoneEvent),
    /* TX_HANDSHAKE           */ CC_BAD_CMD,
    /* RX_HANDSHAKE_HELLO     */ CC_ROW(KELO_CC_TERMINATED, generateResetMessage),
    /* RX_HANDSHAKE_REPLY     */ CC_ROW(KELO_CC_TERMINATED, generateResetMessage),
    /* RX_HANDSHAKE_REPLY_ACK */ CC_ROW(KELO_CC_TERMINATED, generateResetMessage),
    /* RX_HANDSHAKE_TIMEOUT   */ CC_BAD_CMD,
    /* TX_RESET_MESSAGE       */ CC_ROW(KELO_CC_TERMINATED, generateResetMessage),
    /* RX_RESET_MESSAGE       */ CC_ROW(KELO_CC_TERMINATED, handleResetMessage),
    /* TX_SERVICE_MESSAGE     */ CC_BAD_CMD,
    /* RX_SERVICE_MESSAGE     */ CC_STAY(handleServiceMessage),
    /* TX_SERVICE_REPORT      */ CC_BAD_CMD,
    /* RX_SERVICE_REPORT      */ CC_STAY(handleServiceReport),
    /* TX_DATA_PACKET         */ CC_BAD_CMD,
    /* RX_DATA_PACKET         */ CC_STAY(handleIpqPacket),
    /* TX_DISCONNECT          */ CC_BAD_CMD,
    /* RX_DISCONNECT_FIN      */ CC_ROW(KELO_CC_TERMINATED, handleDisconnectMessage, generateAck),
    /* RX_DISCONNECT_FIN_ACK  */ CC_BAD_APU,
    /* RX_DISCONNECT_ACK      */ CC_BAD_APU,
    /* RX_DISCONNECT_TIMEOUT  */ CC_STAY(disconnectTimeout),
    /* EXIT                   */ CC_NONE,
    // ---- DISCONNECT_FIN_WAIT_3 ----
    /* ENTRY                  */ CC_STAY(armGoodbyeTimer),
    /* TRANSPARENT_PACKET     */ CC_STAY(fsm_logNoneEvent),
    /* TX_HANDSHAKE           */ CC_BAD_CMD,
    /* RX_HANDSHAKE_HELLO     */ CC_BAD_APU,
    /* RX_HANDSHAKE_REPLY     */ CC_BAD_APU,
    /* RX_HANDSHAKE_REPLY_ACK */ CC_BAD_APU,
    /* RX_HANDSHAKE_TIMEOUT   */ CC_BAD_CMD,
    /* TX_RESET_MESSAGE       */ CC_ROW(KELO_CC_TERMINATED, generateResetMessage),
    /* RX_RESET_MESSAGE       */ CC_ROW(KELO_CC_TERMINATED, handleResetMessage),
    /* TX_SERVICE_MESSAGE     */ CC_BAD_CMD,
    /* RX_SERVICE_MESSAGE     */ CC_BAD_APU,
    /* TX_SERVICE_REPORT      */ CC_BAD_CMD,
    /* RX_SERVICE_REPORT      */ CC_BAD_APU,
    /* TX_DATA_PACKET         */ CC_BAD_CMD,
    /* RX_DATA_PACKET         */ CC_BAD_APU,
    /* TX_DISCONNECT          */ CC_BAD_CMD,
    /* RX_DISCONNECT_FIN      */ CC_STAY(handleDisconnectMessage, generateFinAckOrAck),
    /* RX_DISCONNECT_FIN_ACK  */ CC_ROW(KELO_CC_TERMINATED, handleDisconnectMessage, generateAck),
    /* RX_DISCONNECT_ACK      */ CC_ROW(KELO_CC_TERMINATED, handleDisconnectMessage),
    /* RX_DISCONNECT_TIMEOUT  */ CC_STAY(disconnectTimeout, generateFin),
    /* EXIT                   */ CC_NONE,
    // ---- TERMINATED ----
    /* ENTRY                  */ CC_STAY(disarmHandshakeTimer, disarmServiceReportTimer, disarmGoodbyeTimer, unblockDisconnectFlow),
    /* TRANSPARENT_PACKET     */ CC_STAY(fsm_logNoneEvent),
    /* TX_HANDSHAKE           */ CC_BAD_CMD,
    /* RX_HANDSHAKE_HELLO     */ CC_BAD_APU,
    /* RX_HANDSHAKE_REPLY     */ CC_BAD_APU,
    /* RX_HANDSHAKE_REPLY_ACK */ CC_BAD_APU,
    /* RX_HANDSHAKE_TIMEOUT   */ CC_BAD_CMD,
    /* TX_RESET_MESSAGE       */ CC_BAD_CMD,
    /* RX_RESET_MESSAGE       */ CC_NONE,
    /* TX_SERVICE_MESSAGE     */ CC_BAD_CMD,
    /* RX_SERVICE_MESSAGE     */ CC_BAD_APU,
    /* TX_SERVICE_REPORT      */ CC_BAD_CMD,
    /* RX_SERVICE_REPORT      */ CC_BAD_APU,
    /* TX_DATA_PACKET         */ CC_BAD_CMD,
    /* RX_DATA_PACKET         */ CC_BAD_APU,
    /* TX_DISCONNECT          */ CC_BAD_CMD,
    /* RX_DISCONNECT_FIN      */ CC_BAD_APU,
    /* RX_DISCONNECT_FIN_ACK  */ CC_STAY(generateAck),
    /* RX_DISCONNECT_ACK      */ CC_NONE,
    /* RX_DISCONNECT_TIMEOUT  */ CC_BAD_CMD,
    /* EXIT                   */ CC_NONE,
    // clang-format on
};
// Checks the number of rows only. Rows in the wrong order still compile, so a new state or event
// must take the same place in the enum, in the name arrays and in the table, where a new event
// needs a line in each state's block.
static_assert(sizeof kTable / sizeof kTable[0] == KELO_CC_STATE_COUNT * KELO_CC_EVENT_COUNT,
              "a row for every state and event");

// Shared by the channels of all flows; each channel gets its own instance from it, which holds the
// current state.
const keloFsmDefinition_t kDefinition = {
    "Control Channel FSM", KELO_CC_STATE_COUNT, kStateNames, KELO_CC_EVENT_COUNT, kEventNames, kTable,
};

// ---- classification ----

// The event of a payloaded unit, or -1 when it cannot be classified.
int32_t classifyMessage(keloCallContext_t* context, keloApu_t* unit, bool disconnectFirst, uint8_t* flagged)
{
    // The checks run from the base header to the specific messages, and a unit that none of them
    // claims is data. disconnectFirst moves the goodbye check ahead of the service and reset
    // checks; classify asks for that in the states after ESTABLISHED.
    const keloControlProtocolApi_t* protocol = controlChannelOf(context)->protocol;
    uint8_t flag = 0;
    if (!protocol->baseHeaderCheck(context, unit, &flag)) {
        return -1;
    }
    // A flag from the base header check ends the classification at once: the unit is reported as
    // data with flagged set, and the later checks do not look at it.
    if (flag) {
        *flagged = 1;
        return KELO_CC_RX_DATA_PACKET;
    }
    uint32_t kind = 0;
    if (disconnectFirst && protocol->disconnectCheck(context, unit, &kind, &flag)) {
        // kind counts from the FIN event: 0 stays RX_DISCONNECT_FIN, 1 becomes
        // RX_DISCONNECT_FIN_ACK and 2 becomes RX_DISCONNECT_ACK.
        return KELO_CC_RX_DISCONNECT_FIN + static_cast<int32_t>(kind);
    }
    if (protocol->serviceCheck(context, unit, &kind, &flag)) {
        // Kind 0 is what generateServiceReport writes into its messages; other kinds are treated
        // as service messages.
        return kind == 0 ? KELO_CC_RX_SERVICE_REPORT : KELO_CC_RX_SERVICE_MESSAGE;
    }
    if (protocol->resetCheck(context, unit, &flag)) {
        return KELO_CC_RX_RESET_MESSAGE;
    }
    if (!disconnectFirst && protocol->disconnectCheck(context, unit, &kind, &flag)) {
        return KELO_CC_RX_DISCONNECT_FIN + static_cast<int32_t>(kind);
    }
    // A check may raise the flag without claiming the unit. The unit then still counts as data,
    // but as data that must not be handled.
    if (flag) {
        *flagged = 1;
    }
    return KELO_CC_RX_DATA_PACKET;
}

int32_t classify(keloCallContext_t* context, keloApu_t* unit, uint8_t* flagged)
{
    keloControlChannel_t* channel = controlChannelOf(context);
    const int32_t state = kelo_fsmApi->getState(channel->fsm);
    uint32_t kind = 0;
    int32_t event = -1;
    // Before ESTABLISHED a handshake is the message to expect, so it is tried first and the other
    // checks follow. From ESTABLISHED on it is the other way round: a handshake is looked for only
    // when the base header check turned the unit down.
    if (state < KELO_CC_ESTABLISHED) {
        if (channel->protocol->parseHandshakeBaseHeader(context, unit, &kind, flagged)) {
            event = KELO_CC_RX_HANDSHAKE_HELLO + static_cast<int32_t>(kind);
        } else {
            event = classifyMessage(context, unit, false, flagged);
            if (event < 0) {
                event = KELO_CC_TRANSPARENT_PACKET;
            }
        }
        // Data on an unestablished flow suggests that the peer still counts on a connection this
        // side does not have, and the reset tells it so. The data event is returned all the same,
        // and the unit itself is dropped afterwards.
        if (state == KELO_CC_UNESTABLISHED && event == KELO_CC_RX_DATA_PACKET) {
            kelo_log(kChannelCategory, KELO_LOG_INFO, "CC starting reset because of bad packet in ccstate_UNESTABLISHED\n");
            kelo_controlChannelFire(context, KELO_CC_TX_RESET_MESSAGE, nullptr);
        }
        return event;
    }
    event = classifyMessage(context, unit, state > KELO_CC_ESTABLISHED, flagged);
    if (event < 0) {
        event = channel->protocol->parseHandshakeBaseHeader(context, unit, &kind, flagged)
                    ? KELO_CC_RX_HANDSHAKE_HELLO + static_cast<int32_t>(kind)
                    : KELO_CC_TRANSPARENT_PACKET;
    }
    if (event == KELO_CC_RX_DATA_PACKET && *flagged) {
        // A wrong secret is cheap to forge: the unit is dropped and counted,
        // the flow goes on.
        ++channel->secretMismatches;
        kelo_log(kChannelCategory, KELO_LOG_WARNING, "flow %p, dropped a data unit with a wrong secret (%u so far)\n",
                 channelPtr(context->flow), channel->secretMismatches);
    }
    return event;
}

// ---- timers ----

void fireFromTimer(void* argument, uint32_t event)
{
    if (kelo_flowApi == nullptr) {
        return;
    }
    // The group's lock holds the flow.
    keloFlowContext_t* flow = kelo_flowApi->getFlowContext(static_cast<int32_t>(reinterpret_cast<intptr_t>(argument)), 0);
    keloCallContext_t context;
    // The timer can expire when the flow or its channel is already gone; the expiry is then
    // ignored.
    if (flow == nullptr || flow->controlChannel == nullptr || !prepareContext(&context, KELO_DIR_EGRESS, flow)) {
        return;
    }
    // KELO_CC_EVENT_COUNT lies just past the events of the table. cleanupExpired uses it as a
    // marker to reach runCleanup through the same flow lookup, and it must not be fired at the
    // state machine.
    if (event == KELO_CC_EVENT_COUNT) {
        runCleanup(&context); // the clean-up timer
        return;
    }
    kelo_controlChannelFire(&context, event, nullptr);
}

void handshakeExpired(keloTimerGroup_t*, keloTimer_t*, void* argument)
{
    fireFromTimer(argument, KELO_CC_RX_HANDSHAKE_TIMEOUT);
}

void goodbyeExpired(keloTimerGroup_t*, keloTimer_t*, void* argument)
{
    fireFromTimer(argument, KELO_CC_RX_DISCONNECT_TIMEOUT);
}

void reportExpired(keloTimerGroup_t*, keloTimer_t*, void* argument)
{
    fireFromTimer(argument, KELO_CC_TX_SERVICE_REPORT);
}

void cleanupExpired(keloTimerGroup_t*, keloTimer_t*, void* argument)
{
    fireFromTimer(argument, KELO_CC_EVENT_COUNT);
}

// Also takes a half-built channel, so controlChannelKeepReady can call it from its failure paths.
// The timer group goes first, because its timers could otherwise still expire while the rest is
// being taken apart.
void freeChannel(keloControlChannel_t* channel)
{
    if (channel->group != nullptr && kelo_timerApi != nullptr) {
        kelo_timerApi->destroyGroup(channel->group);
    }
    if (channel->fsm != nullptr && kelo_fsmApi != nullptr) {
        kelo_fsmApi->destroyInstance(channel->fsm);
    }
    kelo_capListFree(channel->localCaps);
    kelo_memFree(channel);
}

// The core's view of the channel.
bool coreKeepReady(keloFlowContext_t* flow)
{
    return controlChannelKeepReady(flow);
}

void coreConnect(keloCallContext_t* context, uint32_t retries)
{
    keloControlChannel_t* channel = controlChannelOf(context);
    // A connect request counts only in UNESTABLISHED. In other states the settings must stay,
    // because the reset below draws a new local secret and clears the peer's, which would cut off
    // a handshake or connection in progress.
    if (kelo_fsmApi->getState(channel->fsm) != KELO_CC_UNESTABLISHED) {
        return;
    }
    kelo_controlChannelResetSettings(channel);
    if (retries != 0) {
        // Set after the reset, which writes the default of 10. The limit counts transmissions, so
        // 3 retries become 4: the first HELLO and three repeats.
        channel->handshakeLimit = retries + 1;
    }
    kelo_controlChannelFire(context, KELO_CC_TX_HANDSHAKE, nullptr);
}

void coreDisconnect(keloCallContext_t* context, uint32_t retries)
{
    keloControlChannel_t* channel = controlChannelOf(context);
    // Ready features need no clean-up, so TX_DISCONNECT can be fired at once; the notice to the
    // client, otherwise sent by startCleanup, is sent here.
    if (featuresReady(context)) {
        kelo_notifyClient(context->flow, KELO_EVENT_DISCONNECTING, 0, 0, false);
        if (retries != 0) {
            channel->disconnectLimit = retries + 1;
        }
        kelo_controlChannelFire(context, KELO_CC_TX_DISCONNECT, nullptr);
        return;
    }
    if (retries != 0) {
        // Stored before startCleanup, because the clean-up can finish within the call and fire
        // TX_DISCONNECT, which must already find the new limit. With 0 retries the limit stays as
        // it is.
        channel->disconnectLimit = retries + 1;
    }
    startCleanup(context);
}

// The entry points the core uses. They are filled in by position, so their order must match the
// members of keloCoreControlChannel_t.
const keloCoreControlChannel_t kCoreChannel = {
    coreKeepReady, controlChannelIsUnestablished, coreConnect, coreDisconnect, controlChannelProcess,
    controlChannelDestroy,
};

// Supplies the local or the peer's secret once kelo_controlChannelModuleStart has installed it as
// the secret source. Without a flow or a channel it gives 0.
uint32_t channelSecret(void* context, bool peer)
{
    auto* call = static_cast<keloCallContext_t*>(context);
    if (call == nullptr || call->flow == nullptr || call->flow->controlChannel == nullptr) {
        return 0;
    }
    auto* channel = static_cast<keloControlChannel_t*>(call->flow->controlChannel);
    return peer ? channel->peerSecret : channel->localSecret;
}

// Takes back both hooks that the module start installs. It is the callback handed over at
// registration and is also called directly when that registration fails.
void moduleUninitialize(void*)
{
    kelo_coreSetControlChannel(nullptr);
    kelo_ipqSetSecretSource(nullptr);
}

} // namespace

// Runs when a channel is made and again before a connect attempt leaves UNESTABLISHED. Flags
// outside KELO_CCF_RESET_MASK survive. The intervals and the report period are in seconds, the
// unit of the timer group, and a limit of 0 would mean no limit.
void kelo_controlChannelResetSettings(keloControlChannel_t* channel)
{
    // Each attempt gets its own local secret, and the peer's value from an earlier attempt is
    // forgotten.
    channel->localSecret = kelo_coreOsif()->random32();
    channel->peerSecret = 0;
    channel->flags &= ~static_cast<uint32_t>(KELO_CCF_RESET_MASK);
    channel->handshakeInterval = 1;
    channel->handshakeTransmissions = 0;
    channel->handshakeLimit = 10;
    channel->cleanupInterval = 2;
    channel->goodbyeInterval = 1;
    channel->disconnectTransmissions = 0;
    channel->disconnectLimit = 2;
    channel->ingressChecks = 0;
    channel->ingressCheckLimit = 2;
    channel->reportPeriod = 1;
    channel->reportSequence = 0;
}

// A false result can leave the group and some of the timers behind. The caller then passes the
// channel to freeChannel, which destroys the group.
bool initControlChannelTimers(keloFlowContext_t* flow, keloControlChannel_t* channel)
{
    if (kelo_timerApi == nullptr) {
        return false;
    }
    // The lock and unlock callbacks get the flow id as their argument, just as the timers do, so
    // no flow pointer is stored in the group.
    channel->group = kelo_timerApi->createGroup(KELO_TIME_UNIT_SECONDS, nullptr, 1, kelo_lockFlowOfGroup, kelo_unlockFlowOfGroup,
                                                reinterpret_cast<void*>(static_cast<intptr_t>(flow->flowId)));
    if (channel->group == nullptr) {
        kelo_log(kChannelCategory, KELO_LOG_ERROR,
                 "initControlChannelTimers: flow %p, failed to create the timer control channel timer group!\n", channelPtr(flow));
        return false;
    }
    struct
    {
        keloTimer_t** timer;
        keloTimerCallback_t callback;
        uint8_t periodic;
        const char* text;
    } timers[] = {
        {&channel->handshakeTimer, handshakeExpired, 0, "handshake timer"},
        {&channel->cleanupTimer, cleanupExpired, 0, "cleanup timer"},
        {&channel->goodbyeTimer, goodbyeExpired, 0, "goodbye timer"},
        {&channel->reportTimer, reportExpired, 1, "periodic service report timer"},
    };
    // A new timer needs one more entry above. Only the report timer is periodic; the others are
    // one-shot and are armed again by the code that wants another wait.
    for (auto& t : timers) {
        *t.timer = kelo_timerApi->createTimer(channel->group, t.callback, t.periodic);
        if (*t.timer == nullptr) {
            kelo_log(kChannelCategory, KELO_LOG_ERROR, "initControlChannelTimers: flow %p, failed to create the %s!\n", channelPtr(flow),
                     t.text);
            return false;
        }
    }
    return true;
}

// Makes the channel on first use and returns true at once when there is one, so it can be called
// ahead of each unit. When a part cannot be made, what was built so far is freed and the flow
// stays without a channel, which lets a later call try again.
bool controlChannelKeepReady(keloFlowContext_t* flow)
{
    if (flow == nullptr) {
        return false;
    }
    if (flow->controlChannel != nullptr) {
        return true;
    }
    auto* channel = static_cast<keloControlChannel_t*>(kelo_memAlloc(sizeof(keloControlChannel_t), 1));
    if (channel == nullptr) {
        kelo_log(kChannelCategory, KELO_LOG_ERROR, "controlChannelKeepReady: failed to allocated a control channel object for flow %p!\n",
                 channelPtr(flow));
        return false;
    }
    channel->flowId = flow->flowId;
    channel->fsm = kelo_fsmApi != nullptr ? kelo_fsmApi->createInstance(flow, &kDefinition, 1) : nullptr;
    channel->header = static_cast<const keloIpqHeaderApi_t*>(
        selectApiProvider(KELO_API_IPQ_HEADER, 2, KELO_NPU_LAYER_PAYLOAD, KELO_PROTO_PAYLOAD));
    if (channel->fsm == nullptr) {
        freeChannel(channel);
        return false;
    }
    if (channel->header == nullptr) {
        kelo_log(kChannelCategory, KELO_LOG_ERROR, "controlChannelKeepReady: failed to select the IPQ header API Provider!\n");
        freeChannel(channel);
        return false;
    }
    if (!initControlChannelTimers(flow, channel)) {
        kelo_log(kChannelCategory, KELO_LOG_ERROR, "controlChannelKeepReady: failed to create the Control Channel timers for flow %p!\n",
                 channelPtr(flow));
        freeChannel(channel);
        return false;
    }
    channel->protocol = static_cast<const keloControlProtocolApi_t*>(getApiProvider(KELO_API_CONTROL_CHANNEL_PROTOCOL));
    if (channel->protocol == nullptr) {
        freeChannel(channel);
        return false;
    }
    kelo_controlChannelResetSettings(channel);
    // Attached last, so the flow has either no channel or a complete one, and the failure paths
    // above can free the channel without touching the flow.
    flow->controlChannel = channel;
    return true;
}

// Runs an event on the flow's own state machine; the channel must exist. data reaches the actions
// unchanged: it is the unit for events from controlChannelProcess and null for commands and
// timers.
int32_t kelo_controlChannelFire(keloCallContext_t* context, uint32_t event, void* data)
{
    keloControlChannel_t* channel = controlChannelOf(context);
    return kelo_fsmApi->fireEvent(context, channel->fsm, static_cast<int32_t>(event), data);
}

// True means that the unit is used up and already freed; false means that the caller keeps it and
// goes on with it. False comes only for data units that no action refused, since control messages
// end here.
bool controlChannelProcess(keloCallContext_t* context, keloApu_t* unit)
{
    if (!controlChannelKeepReady(context->flow)) {
        apuFree(unit);
        return true;
    }
    int32_t event = KELO_CC_TX_DATA_PACKET;
    context->drop = 0;
    if (context->direction == KELO_DIR_INGRESS) {
        // Header info from an earlier pass is removed first, so that the checks in classify work
        // on the unit as it is now.
        if (apuGetAttribute(unit, KELO_ATTR_IPQ_HEADER_INFO) != nullptr) {
            apuFreeAttribute(unit, KELO_ATTR_IPQ_HEADER_INFO);
        }
        context->serviceKind = KELO_SERVICE_INGRESS_UNIT;
        uint8_t flagged = 0;
        event = classify(context, unit, &flagged);
        kelo_log(kChannelCategory, KELO_LOG_VERBOSE, "flow %p, found event %s for apu %p, was asked to%s handle it\n",
                 channelPtr(context->flow), eventName(event), channelPtr(unit), flagged ? " NOT" : "");
        // These units fire no event of their own: a flagged one was marked by a check as not to be
        // handled, and a transparent one is neither a known message nor a handshake.
        if (flagged || event == KELO_CC_TRANSPARENT_PACKET) {
            apuFree(unit);
            return true;
        }
    } else {
        context->serviceKind = KELO_SERVICE_EGRESS_UNIT;
    }
    // Cleared again because classify can fire a reset event of its own; only the outcome of the
    // event below may decide about the unit.
    context->drop = 0;
    kelo_controlChannelFire(context, static_cast<uint32_t>(event), unit);
    if (!context->drop && (event == KELO_CC_TX_DATA_PACKET || event == KELO_CC_RX_DATA_PACKET)) {
        return false;
    }
    apuFree(unit);
    return true;
}

// Outside UNESTABLISHED and TERMINATED the peer may still count on the connection, so a reset is
// fired first. The channel has to be attached to the flow at that moment, because the actions find
// it there. It is then detached before it is freed, so the flow does not keep a pointer to freed
// memory.
void controlChannelDestroy(keloFlowContext_t* flow)
{
    if (flow == nullptr || flow->controlChannel == nullptr) {
        kelo_log(kChannelCategory, KELO_LOG_DEBUG, "flow %p, CC already NULL\n", channelPtr(flow));
        return;
    }
    auto* channel = static_cast<keloControlChannel_t*>(flow->controlChannel);
    const int32_t state = kelo_fsmApi->getState(channel->fsm);
    keloCallContext_t context;
    if (state != KELO_CC_UNESTABLISHED && state != KELO_CC_TERMINATED && prepareContext(&context, KELO_DIR_EGRESS, flow)) {
        kelo_controlChannelFire(&context, KELO_CC_TX_RESET_MESSAGE, nullptr);
    }
    flow->controlChannel = nullptr;
    freeChannel(channel);
}

// A flow without a channel counts as unestablished, here and in kelo_controlChannelState.
bool controlChannelIsUnestablished(keloFlowContext_t* flow)
{
    keloControlChannel_t* channel = kelo_controlChannelOf(flow);
    return channel == nullptr || kelo_fsmApi->getState(channel->fsm) == KELO_CC_UNESTABLISHED;
}

keloControlChannel_t* kelo_controlChannelOf(keloFlowContext_t* flow)
{
    return flow != nullptr ? static_cast<keloControlChannel_t*>(flow->controlChannel) : nullptr;
}

int32_t kelo_controlChannelState(keloFlowContext_t* flow)
{
    keloControlChannel_t* channel = kelo_controlChannelOf(flow);
    return channel != nullptr ? kelo_fsmApi->getState(channel->fsm) : KELO_CC_UNESTABLISHED;
}

const char* kelo_controlChannelStateName(int32_t state)
{
    return stateName(state);
}

// Records that the current feature is not finished. The first report stores the feature with its
// reason and arms the clean-up timer, after which runCleanup asks again. If the same feature then
// gives the same reason, it counts as stuck: giveUp becomes true and runCleanup ends the clean-up
// without it. A different reason counts as progress and earns a new wait. The result is true both
// ways; giveUp tells them apart and may be null.
bool pipelineDisconnectBusy(keloCallContext_t* context, bool* giveUp, uint32_t reason)
{
    keloControlChannel_t* channel = controlChannelOf(context);
    keloPipelineContext_t* pipeline = context->pipeline;
    if (pipeline->busyFeature == context->current && pipeline->busyReason == reason) {
        if (giveUp != nullptr) {
            *giveUp = true;
        }
        channel->flags |= KELO_CCF_GAVE_UP;
        channelDisarmTimer(channel->cleanupTimer);
        return true;
    }
    if (giveUp != nullptr) {
        *giveUp = false;
    }
    pipeline->busyFeature = context->current;
    pipeline->busyReason = reason;
    channelArmTimer(channel, channel->cleanupTimer, channel->cleanupInterval);
    return true;
}

// Resumes the clean-up after a busy feature has finished. The walk starts behind context->current,
// so that must be the finished feature; without a current one the walk is empty and the flow
// counts as ready at once. If a later feature is not ready, this call ends without firing
// anything.
void pipelineDisconnectContinue(keloCallContext_t* context)
{
    keloControlChannel_t* channel = controlChannelOf(context);
    // Stopped before the walk, because a later feature may arm the same timer during it.
    channelDisarmTimer(channel->cleanupTimer);
    kelo_log(kChannelCategory, KELO_LOG_DEBUG, "flow %p, continuing disconnect cleanup on remaining features...\n",
             channelPtr(context->flow));
    keloFeatureInstance_t* next = context->current != nullptr ? context->current->next : nullptr;
    if (walkCleanup(context, next, false)) {
        context->pipeline->busyFeature = nullptr;
        readyToDisconnect(context, true);
    }
}

int kelo_controlChannelModuleStart()
{
    kelo_logDefineCategory(kChannelCategory, " CONTR", KELO_LOG_INFO, 1, 1);
    kelo_logDefineCategory(kChannelHandshake, "HANDSH", KELO_LOG_INFO, 1, 1);
    kelo_logDefineCategory(kChannelService, "   SRV", KELO_LOG_INFO, 1, 1);
    kelo_logDefineCategory(kFsmCategory, "CC-FSM", KELO_LOG_INFO, 1, 1);
    // The hooks are set before the module is registered, and a failed registration takes them
    // back, so the core is not left calling into a module that did not start.
    kelo_ipqSetSecretSource(channelSecret);
    kelo_coreSetControlChannel(&kCoreChannel);
    const int rc = registerApiProvider(KELO_API_MODULE, "module_control_channel", &g_channelModule, moduleUninitialize);
    if (rc != KELO_OK) {
        moduleUninitialize(nullptr);
    }
    return rc;
}
