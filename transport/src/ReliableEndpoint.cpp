/*
 * Runs a reliable byte stream for one flow inside the feature pipeline. Outgoing units get
 * sequence numbers, are cut to segment size and wait in the EBM until acknowledged; arriving units
 * pass through the IBM and are handed up from there. Both paths refresh the queues first, then
 * decide what to acknowledge, then transmit, because the decision reads bounds cached in the
 * per-flow context. Timers, duplicate acknowledgments and SACK blocks drive loss recovery on that
 * same context. The remainder ties the endpoint to the feature descriptor and the configuration
 * tree.
 */
#include "ReliableEndpoint.h"

#include "ApiRegistry.h"
#include "ApuAttributes.h"
#include "ControlChannel.h"
#include "DtreeKeys.h"
#include "FeatureAttributes.h"
#include "FeatureSupport.h"
#include "IpqHeader.h"
#include "Log.h"
#include "Mempool.h"
#include "StatsProvider.h"

#include <cstring>

// Raised in keloepCreate and lowered in keloepDestroy; the failure exits of keloepCreate that come
// after the increment lower it themselves.
std::atomic<int32_t> numOfkeloepSessions{0};

namespace {

const uint32_t kEndpointCategory = KELO_LOGCAT_KELOEP;
const uint16_t kEndpointPipelineId = 1;
// Default for new flows: keloepCreate copies it into the flow's context, so a later change does
// not reach flows that already exist.
std::atomic<uint32_t> g_tuneMode{1};

void* endpointPtr(const void* p)
{
    return const_cast<void*>(p);
}

// Signed distance from b to a: diff(4500, 3000) is 1500, and the reverse is -1500. Sequence
// numbers are 32 bits wide and wrap, so order is judged by the sign of this distance and not by
// comparing the raw values.
int32_t diff(uint32_t a, uint32_t b)
{
    return kelo_seqDiff(a, b);
}

// Needs context->current to be this feature's instance. The local context built in keloepDestroy
// has no current set, so nothing called from there may use this.
keloKeloepContext_t* contextOf(keloCallContext_t* context)
{
    return static_cast<keloKeloepContext_t*>(context->current->featureContext);
}

keloKeloepInfo_t* infoOf(keloApu_t* unit)
{
    return static_cast<keloKeloepInfo_t*>(apuGetAttribute(unit, KELO_ATTR_KELOEP_INFO));
}

// Writes the sub-header record of a unit from its information.
bool setHeader(keloApu_t* unit, const keloKeloepInfo_t* info)
{
    // The record is reused when the unit already has one, so setting a header twice overwrites it
    // instead of adding a second.
    auto* header = static_cast<keloKeloepHeader_t*>(apuGetAttribute(unit, KELO_ATTR_KELOEP_HEADER));
    if (header == nullptr) {
        header = static_cast<keloKeloepHeader_t*>(apuCreateAttribute(unit, KELO_ATTR_KELOEP_HEADER));
    }
    if (header == nullptr) {
        return false;
    }
    header->sequence = info->sequence;
    header->acknowledgment = info->acknowledgment;
    header->window = info->window;
    // The record has room for one SACK block, so blocks after sack[0] are not sent. The edges are
    // zeroed without a block, and sackPresent is what tells the two cases apart.
    header->sackPresent = info->sackCount != 0 ? 1 : 0;
    header->sackLeft = info->sackCount != 0 ? info->sack[0].left : 0;
    header->sackRight = info->sackCount != 0 ? info->sack[0].right : 0;
    return true;
}

// A new unit of the flow with a payload of length bytes (copied from bytes
// when given) and an open IPQ header.
keloApu_t* newUnit(keloCallContext_t* context, const uint8_t* bytes, uint32_t length)
{
    keloApu_t* unit = apuAlloc(0);
    if (unit == nullptr) {
        return nullptr;
    }
    // A length of 0 still gets the payload layer, which is how sendPureAck obtains an empty unit.
    // A failure on the way frees the unit, so the caller gets a complete unit or nullptr.
    if (!apuInsertLayer(unit, KELO_NPU_LAYER_PAYLOAD, KELO_PROTO_PAYLOAD) ||
        (length != 0 && !apuInsertPayload(unit, KELO_NPU_LAYER_PAYLOAD, 0, length))) {
        apuFree(unit);
        return nullptr;
    }
    if (length != 0 && bytes != nullptr) {
        std::memcpy(apuGetPayload(unit, KELO_NPU_LAYER_PAYLOAD, nullptr, nullptr), bytes, length);
    }
    if (!openIpqHeader(context, unit)) {
        kelo_log(kEndpointCategory, KELO_LOG_ERROR, "openIpqHeader: failed to open the IPQ base header!\n");
        apuFree(unit);
        return nullptr;
    }
    return unit;
}

// ---- timers ----

void endpointArmTimer(keloCallContext_t* context, keloKeloepContext_t* ep, uint32_t which, uint32_t ms)
{
    keloPipelineTimer_t* timer = ep->timers[which];
    if (timer == nullptr) {
        return;
    }
    // The two ingress timers are armed for the ingress direction, the other ones for egress. The
    // index goes along as the last argument, although keloepTimer finds the timer by its pointer.
    const bool ingress = which == KELOEP_TIMER_INGRESS_RTO || which == KELOEP_TIMER_INGRESS_ACK;
    if (pipelineArmTimer(context, timer, ingress ? KELO_DIR_INGRESS : KELO_DIR_EGRESS, ms, 0, 1, which)) {
        // Set after a successful arm, so a failed attempt leaves the flag as it was and later code
        // that tests armed can try again.
        ep->armed[which] = 1;
    }
}

// May be called for a timer that is not running: the pipeline is asked to disarm only when the
// flag says armed, and the flag ends at 0 either way.
void endpointDisarmTimer(keloCallContext_t* context, keloKeloepContext_t* ep, uint32_t which)
{
    if (ep->armed[which] && ep->timers[which] != nullptr) {
        pipelineDisarmTimer(context, ep->timers[which]);
    }
    ep->armed[which] = 0;
}

// Works on a half-built set as well, since empty slots are skipped. Pointers are cleared as they
// go, so a second call does nothing. The timers have to go before the group they were created in.
void destroyTimers(keloCallContext_t* context, keloKeloepContext_t* ep)
{
    for (uint32_t i = 0; i < KELOEP_TIMER_COUNT; ++i) {
        if (ep->timers[i] != nullptr) {
            endpointDisarmTimer(context, ep, i);
            pipelineDestroyTimer(context, ep->timers[i]);
            ep->timers[i] = nullptr;
        }
    }
    if (ep->group != nullptr) {
        pipelineDestroyTimerGroup(ep->group);
        ep->group = nullptr;
    }
}

// Indexed by the KELOEP_TIMER_ values, so the order of the strings has to follow theirs. Used for
// log text.
const char* const kTimerNames[KELOEP_TIMER_COUNT] = {"rtt_thresh_timer",  "ingress_rto_timer", "egress_rto_timer",
                                                      "ingress_ack_timer", "egress_ack_timer",  "egress_probe_timer"};

bool keloepInitializeTimers(keloCallContext_t* context, keloKeloepContext_t* ep)
{
    ep->group = pipelineCreateTimerGroup(context, KELO_TIME_UNIT_MILLISECONDS);
    if (ep->group == nullptr) {
        kelo_log(kEndpointCategory, KELO_LOG_ERROR, "flow %p, %s failed to create keloep timer group!\n", endpointPtr(ep->flow),
                 "keloepInitializeTimers");
        return false;
    }
    for (uint32_t i = 0; i < KELOEP_TIMER_COUNT; ++i) {
        ep->timers[i] = pipelineCreateTimer(context, ep->group, i == KELOEP_TIMER_EGRESS_PROBE ? 1 : 0);
        if (ep->timers[i] == nullptr) {
            kelo_log(kEndpointCategory, KELO_LOG_ERROR, "flow %p, %s failed to create keloep %s!\n", endpointPtr(ep->flow),
                     "keloepInitializeTimers", kTimerNames[i]);
            // Also destroys the timers made in earlier rounds and the group, so the caller has no
            // timers to clean up after a false return.
            destroyTimers(context, ep);
            return false;
        }
        kelo_log(kEndpointCategory, KELO_LOG_DEBUG, "flow %p, created %s %p\n", endpointPtr(ep->flow), kTimerNames[i],
                 endpointPtr(ep->timers[i]));
    }
    return true;
}

// ---- the buffers ----

void refreshEbm(keloCallContext_t* context, keloKeloepContext_t* ep)
{
    // Copies the queue's state into the context. The cached bounds and byte counts go stale with
    // the next enqueue, admit or dequeue, which is why ebmUpdate calls this again after changing
    // the queue.
    keloQbmInfo_t info{};
    qbmGetQueueInfo(context, &ep->ebm, &info);
    if (info.inflightPackets != 0) {
        ep->ebmLower = info.inflightFirst;
        ep->ebmInflightEnd = info.inflightEnd;
    } else {
        // With nothing in flight the queue has no first or last unit to report, so both edges
        // collapse onto the highest acknowledgment.
        ep->ebmLower = ep->ebmInflightEnd = ep->highestAck;
    }
    ep->ebmUpper = info.upperBound;
    ep->inflightBytes = info.inflightBytes;
    // Counts in-flight, pending and out-of-order bytes alike, so 0 means that nothing is left to
    // send or to be acknowledged.
    ep->ebmBytes = info.inflightBytes + info.pendingBytes + info.outOfOrderBytes;
    ep->ebmPackets = info.inflightPackets + info.pendingPackets + info.outOfOrderPackets;
}

// Bytes the peer has been told arrived that are not yet handed up (held back
// while the next stage is full). A disconnect waits for them as for unsent
// data: the flow ends with the disconnect.
uint32_t unreleasedBytes(const keloKeloepContext_t* ep)
{
    const int32_t held = diff(ep->ibmUpper, ep->releasePoint);
    return held > 0 ? static_cast<uint32_t>(held) : 0;
}

// Lets a waiting disconnect go on once nothing is left to send or hand up.
void reportDrained(keloCallContext_t* context, keloKeloepContext_t* ep)
{
    if (ep->disconnectStarted && ep->ebmBytes == 0 && unreleasedBytes(ep) == 0 && !ep->ebmEmptiedReported) {
        // Makes the report a one-time event. This function is reached from both ebmUpdate and
        // upwardRelease, and would otherwise continue the same disconnect repeatedly.
        ep->ebmEmptiedReported = 1;
        kelo_log(kEndpointCategory, KELO_LOG_INFO, "flow %p, ebm just got empty, let core continue cleanup!\n", endpointPtr(ep->flow));
        if (context->flow->controlChannel != nullptr) {
            pipelineDisconnectContinue(context);
        }
    }
}

// Frees what the peer has acknowledged, admits more data as far as the congestion and peer windows
// allow, then settles the retransmission timer. Callers update highestAck, cwnd, dupCount and
// peerWindowRight beforehand, since all four are read here.
void ebmUpdate(keloCallContext_t* context, keloKeloepContext_t* ep)
{
    uint32_t freed = 0;
    if (diff(ep->highestAck, ep->ebmLower) > 0) {
        freed = qbmDequeuePackets(context, &ep->ebm, ep->highestAck);
        refreshEbm(context, ep);
    }
    // A duplicate acknowledgment tells of a segment that has left the network, so each one lets
    // another segment out. With cwnd 15000, two duplicates and an MSS of 1500, allowed is 18000.
    // If the peer has room for 16000 it becomes 16000, and with 12000 in flight at most 4000 more
    // are admitted.
    int64_t allowed = static_cast<int64_t>(ep->cwnd) + static_cast<int64_t>(ep->dupCount) * ep->ingressMss;
    // Room is measured from the lower edge, so bytes already in flight count against it. It turns
    // negative when the peer's window ends below that edge; allowed is then raised to 0 before it
    // is used as an unsigned budget.
    const int64_t peerRoom = diff(ep->peerWindowRight, ep->ebmLower);
    if (allowed > peerRoom) {
        allowed = peerRoom;
    }
    if (allowed < 0) {
        allowed = 0;
    }
    if (ep->inflightBytes < allowed) {
        qbmAdmitInflight(context, &ep->ebm, static_cast<uint32_t>(allowed - ep->inflightBytes), 0, nullptr, nullptr,
                         nullptr, nullptr);
    }
    // The admit above moved bytes from pending to in flight, and the timer choice below depends on
    // inflightBytes.
    refreshEbm(context, ep);
    reportDrained(context, ep);
    // An empty queue can lag behind the acknowledgment. Its cached edges are moved up so that
    // distances measured from them start at the acknowledged point.
    if (ep->ebmBytes == 0 && diff(ep->highestAck, ep->ebmUpper) > 0) {
        ep->ebmLower = ep->ebmInflightEnd = ep->ebmUpper = ep->highestAck;
        kelo_log(kEndpointCategory, KELO_LOG_DEBUG, "flow %p, EBM bound updated to s-%u due to ingress ACK.\n", endpointPtr(ep->flow),
                 ep->highestAck);
    }
    if (ep->inflightBytes != 0) {
        // Progress restarts the timer for the data still outstanding; otherwise a running timer is
        // left alone, so that calls without progress cannot keep pushing the expiry back.
        // Computing rto afresh also ends the doubling done in egressRtoExpiry.
        if (freed != 0 || !ep->armed[KELOEP_TIMER_EGRESS_RTO]) {
            ep->rto = kelo_keloepRto(ep->smoothedRtt, ep->jitter);
            endpointArmTimer(context, ep, KELOEP_TIMER_EGRESS_RTO, ep->rto);
        }
    } else {
        endpointDisarmTimer(context, ep, KELOEP_TIMER_EGRESS_RTO);
    }
}

// The IBM counterpart of ebmUpdate: drops what has been handed up, admits units up to releaseLimit
// for upwardRelease to fetch, and refreshes the cached bounds that decide reads.
void ibmUpdate(keloCallContext_t* context, keloKeloepContext_t* ep)
{
    const uint32_t freed = qbmDequeuePackets(context, &ep->ibm, ep->releasePoint);
    keloQbmInfo_t info{};
    qbmGetQueueInfo(context, &ep->ibm, &info);
    // Admission continues from the end of what is already admitted, or from the release point when
    // nothing is. With releaseLimit 65535 and an admitted end of 60000 the budget is 5535 bytes.
    const uint32_t releaseEnd = info.inflightPackets != 0 ? info.inflightEnd : ep->releasePoint;
    const int32_t budget = diff(ep->releaseLimit, releaseEnd);
    if (budget > 0) {
        qbmAdmitInflight(context, &ep->ibm, static_cast<uint32_t>(budget), 0, nullptr, nullptr, nullptr, nullptr);
        qbmGetQueueInfo(context, &ep->ibm, &info);
    }
    ep->ibmLower = info.inflightPackets != 0 ? info.inflightFirst : ep->releasePoint;
    ep->ibmReleaseEnd = info.inflightPackets != 0 ? info.inflightEnd : ep->releasePoint;
    ep->ibmUpper = info.upperBound;
    ep->ibmAdmitted = info.inflightBytes;
    ep->ibmBytes = info.inflightBytes + info.pendingBytes + info.outOfOrderBytes;
    ep->ibmPackets = info.inflightPackets + info.pendingPackets + info.outOfOrderPackets;
    // The queue's own bound is moved along with the cached one, because info.upperBound would
    // otherwise bring the old value back at the next refresh.
    if (ep->ibmBytes == 0 && diff(ep->releasePoint, ep->ibmUpper) > 0) {
        ep->ibmLower = ep->ibmReleaseEnd = ep->ibmUpper = ep->releasePoint;
        kelo_qbmSetUpperBound(&ep->ibm, ep->releasePoint);
        kelo_log(kEndpointCategory, KELO_LOG_DEBUG, "flow %p, IBM bound updated to s-%u due to egress ACK.\n", endpointPtr(ep->flow),
                 ep->releasePoint);
    }
    if (ep->ibmAdmitted != 0) {
        // Same rule as for egress: start the timer when it is idle or when something was freed. It
        // covers units that were admitted but could not yet be handed up.
        if (freed != 0 || !ep->armed[KELOEP_TIMER_INGRESS_RTO]) {
            endpointArmTimer(context, ep, KELOEP_TIMER_INGRESS_RTO, ep->rto);
        }
    } else {
        endpointDisarmTimer(context, ep, KELOEP_TIMER_INGRESS_RTO);
    }
}

// Hands admitted units to the next stage until that stage is blocked, the fetch fails or nothing
// is left. ibmUpdate has to run first, since it admits the units fetched here.
void upwardRelease(keloCallContext_t* context, keloKeloepContext_t* ep)
{
    for (;;) {
        if (!pipelineCanForward(context, KELO_DIR_INGRESS)) {
            kelo_log(kEndpointCategory, KELO_LOG_DEBUG, "flow %p, --> INGRESS pipeline is blocked after feature %s\n",
                     endpointPtr(ep->flow), context->current->descriptor->name);
            // Used as a retry: when this timer expires, keloepTimer runs ibmUpdate and then this
            // function again.
            endpointArmTimer(context, ep, KELOEP_TIMER_INGRESS_ACK, KELOEP_ACK_DELAY_MS);
            return;
        }
        keloApu_t* unit = nullptr;
        const uint32_t rc = qbmFetchTransmitPacket(context, &ep->ibm, &unit, nullptr);
        if (rc != KELO_OK) {
            kelo_log(kEndpointCategory, KELO_LOG_ERROR, "flow %p, ibmFetchTransmit() rc=%u\n", endpointPtr(ep->flow), rc);
            return;
        }
        if (unit == nullptr) {
            // Covers a disconnect that was waiting for held-back ingress bytes: with the last one
            // handed up, this may be the moment when nothing is pending any more.
            reportDrained(context, ep);
            return;
        }
        const keloKeloepInfo_t* info = infoOf(unit);
        // Length and end are taken before the attributes are freed and the unit is forwarded,
        // since info points into an attribute of this unit.
        const uint32_t length = info->payloadLength;
        const uint32_t end = info->sequence + length;
        qbmDequeuePackets(context, &ep->ibm, end);
        // The endpoint's own records are taken off, so the next stage receives the unit without
        // them.
        apuFreeAttribute(unit, KELO_ATTR_KELOEP_INFO);
        apuFreeAttribute(unit, KELO_ATTR_KELOEP_HEADER);
        pipelineForwardIngress(context, unit);
        kelo_featureCount(context, kEndpointPipelineId, false, 0, 1);
        ep->releasePoint = end;
        // Lets the release run on by a thousand segments from here; with an MSS of 1500 that is
        // 1500000 bytes past the end of this unit.
        ep->releaseLimit = end + ep->egressMss * 1000;
        ep->ibmLower = end;
        // Keeps the cached counts in step without asking the queue again for each unit.
        // Subtracting at most what is there stops the unsigned values from wrapping below 0.
        ep->ibmAdmitted -= length < ep->ibmAdmitted ? length : ep->ibmAdmitted;
        ep->ibmBytes -= length < ep->ibmBytes ? length : ep->ibmBytes;
        if (ep->ibmPackets != 0) {
            --ep->ibmPackets;
        }
    }
}

// Acknowledgment point, window and the decision (Algorithm of the
// acknowledgment logic). fromIngress with hadPayload adds the immediate bit
// for a segment that did not move the acknowledgment point.
uint32_t decide(keloKeloepContext_t* ep, bool fromIngress, bool hadPayload)
{
    // The previous value is kept so that the test near the end can tell whether this arrival moved
    // the acknowledgment point.
    ep->previousAckPoint = ep->ackPoint;
    // Everything up to the IBM's upper bound counts as received, whether or not it has been handed
    // up. ibmUpdate therefore has to run before this for a new segment to be acknowledged.
    ep->ackPoint = ep->ibmUpper;
    const int64_t buffered = diff(ep->ackPoint, ep->ibmLower);
    uint32_t window = 0;
    if (buffered < KELOEP_BUFFER_LIMIT) {
        // The window is in units of 1024 bytes, rounded down so that no more than the real room is
        // offered: 1048576 free bytes give 1024. A full buffer leaves it at 0, and the result is
        // capped at what 16 bits hold.
        window = static_cast<uint32_t>((KELOEP_BUFFER_LIMIT - (buffered < 0 ? 0 : buffered)) >> 10);
    }
    ep->windowToSend = static_cast<uint16_t>(window > 0xFFFF ? 0xFFFF : window);
    if (!ep->ackPacing && ep->established[0] && ep->established[1] && diff(ep->releasePoint, ep->ibmLower) >= 0) {
        ep->ackPacing = 1;
        kelo_log(kEndpointCategory, KELO_LOG_INFO, "flow %p, enabling e_AckPacing with a-%u.\n", endpointPtr(ep->flow), ep->ackPoint);
    }
    if (!ep->ackPacing) {
        // Without acknowledgment pacing no bits are set, so ebmFetchTransmit sends data units with
        // the acknowledgment they were queued with and builds no unit of its own.
        return 0;
    }
    const int32_t fresh = diff(ep->ackPoint, ep->lastAckSent);
    uint32_t decision = KELOEP_ACK_REFRESH | KELOEP_ACK_PURE;
    // Nothing new to acknowledge, or little new while the delay timer runs, is left to travel on
    // outgoing data. With an MSS of 1500 the limit is 22500 bytes; from 22501 on, a separate
    // acknowledgment is asked for even though the timer is running.
    if (fresh <= 0 ||
        (ep->armed[KELOEP_TIMER_EGRESS_ACK] && static_cast<uint32_t>(fresh) <= 15u * ep->egressMss)) {
        decision = KELOEP_ACK_REFRESH;
        // The acknowledgment point stands still but the window has grown since it was last sent. A
        // peer stalled on a small window has to hear of that even if no data is going its way.
        if (fresh == 0 && ep->lastWindowSent < ep->windowToSend && !ep->armed[KELOEP_TIMER_EGRESS_ACK]) {
            decision |= KELOEP_ACK_PURE;
        }
    }
    // Payload that leaves the point where it was is a duplicate or lies beyond a gap. Answering at
    // once gives the peer the repeated acknowledgments that its fast retransmission counts.
    if (fromIngress && hadPayload && ep->ackPoint == ep->previousAckPoint) {
        decision |= KELOEP_ACK_NOW;
    }
    return decision;
}

// Builds an empty unit that carries just an acknowledgment and sends it straight to egress,
// bypassing the EBM, so it is neither retransmitted nor counted as in flight.
void sendPureAck(keloCallContext_t* context, keloKeloepContext_t* ep, bool duplicate, bool withSack)
{
    keloApu_t* unit = newUnit(context, nullptr, 0);
    if (unit == nullptr) {
        kelo_log(kEndpointCategory, KELO_LOG_ERROR, "flow %p, %s ACKPACING: can't allocate memory to build a packet\n",
                 endpointPtr(ep->flow), "ackPacingTransmitEgressTx");
        return;
    }
    auto* info = static_cast<keloKeloepInfo_t*>(apuCreateAttribute(unit, KELO_ATTR_KELOEP_INFO));
    if (info == nullptr) {
        kelo_log(kEndpointCategory, KELO_LOG_ERROR, "flow %p, %s keloep_info is NULL\n", endpointPtr(ep->flow),
                 "ackPacingTransmitEgressTx");
        apuFree(unit);
        return;
    }
    // Takes the sequence number after the last byte in flight and uses none up, as the unit has no
    // payload.
    info->sequence = ep->ebmInflightEnd;
    info->flags = 0x0800;
    if (duplicate) {
        // Answers a segment that arrived again with the end of that very segment. lastAckSent and
        // lastWindowSent stay untouched here, because this reply says nothing new about the
        // receive state that decide compares against.
        info->acknowledgment = ep->lastDupEnd;
        info->window = ep->lastWindowSent;
    } else {
        info->acknowledgment = ep->ackPoint;
        info->window = ep->windowToSend;
        ep->lastAckSent = ep->ackPoint;
        ep->lastWindowSent = ep->windowToSend;
    }
    // A block is worth sending only if it is not empty and does not end at the acknowledgment
    // point, where it would tell the peer nothing more.
    if (withSack && ep->sackActive && ep->sackRight != ep->sackLeft && ep->sackRight != ep->ackPoint) {
        info->sackCount = 1;
        info->sack[0] = keloSackBlock_t{ep->sackLeft, ep->sackRight};
    }
    if (!setHeader(unit, info)) {
        kelo_log(kEndpointCategory, KELO_LOG_ERROR, "flow %p, %s keloep_header is NULL\n", endpointPtr(ep->flow),
                 "ackPacingTransmitEgressTx");
        apuFree(unit);
        return;
    }
    pipelineForwardEgress(context, unit);
}

// Tells whether the fetch loop has a marked unit to send. The walk starts at the cursor and ends
// at the pending or out-of-order part, whose units have not been admitted.
bool hasMarked(const keloQbmQueue_t* queue)
{
    for (const keloQbmNode_t* node = queue->cursor;
         node != nullptr && node != queue->pendingHead && node != queue->outOfOrderHead; node = node->next) {
        if (node->flags & KELO_QBM_MARKED) {
            return true;
        }
    }
    return false;
}

// Sends a pure acknowledgment if the flags ask for one, then every unit the EBM has ready. Data
// stays in the queue for retransmission until ebmUpdate dequeues it.
void ebmFetchTransmit(keloCallContext_t* context, keloKeloepContext_t* ep, uint32_t flags)
{
    if (!pipelineCanForward(context, KELO_DIR_EGRESS)) {
        kelo_log(kEndpointCategory, KELO_LOG_DEBUG, "flow %p, --> EGRESS pipeline is blocked after feature %s\n",
                 endpointPtr(ep->flow), context->current->descriptor->name);
        // The flags of this call are dropped. When the timer expires, keloepTimer takes a new
        // decision and comes back here, so what is sent then reflects the state at that time.
        endpointArmTimer(context, ep, KELOEP_TIMER_EGRESS_ACK, KELOEP_ACK_DELAY_MS);
        return;
    }
    bool ackSent = false;
    // An ordinary pure acknowledgment is left out when marked data is waiting, as that data will
    // carry the same numbers. The immediate kind goes out regardless, because data units are sent
    // without a SACK block.
    if ((flags & KELOEP_ACK_NOW) != 0 || ((flags & KELOEP_ACK_PURE) != 0 && !hasMarked(&ep->ebm))) {
        sendPureAck(context, ep, false, (flags & KELOEP_ACK_NOW) != 0);
        ackSent = true;
    }
    for (;;) {
        keloApu_t* unit = nullptr;
        uint8_t count = 0;
        const uint32_t rc = qbmFetchTransmitPacket(context, &ep->ebm, &unit, &count);
        if (rc != KELO_OK) {
            kelo_log(kEndpointCategory, KELO_LOG_ERROR, "flow %p, ebmFetchTransmit() rc=%u\n", endpointPtr(ep->flow), rc);
            break;
        }
        if (unit == nullptr) {
            break;
        }
        keloKeloepInfo_t* info = infoOf(unit);
        // The unit may have been queued long ago with an older acknowledgment. Writing the current
        // one into the queued record gives a retransmission fresh values too.
        if ((flags & KELOEP_ACK_REFRESH) != 0) {
            info->acknowledgment = ep->ackPoint;
            info->window = ep->windowToSend;
            info->sackCount = 0;
            ep->lastAckSent = ep->ackPoint;
            ep->lastWindowSent = ep->windowToSend;
            ackSent = true;
        }
        // A copy travels on and the queued original is kept for a later retransmission. If copying
        // or writing the header fails, nothing is sent for this unit now and the retransmission
        // timer has to pick it up.
        keloApu_t* copy = apuCopy(unit);
        if (copy != nullptr && setHeader(copy, info)) {
            pipelineForwardEgress(context, copy);
        } else if (copy != nullptr) {
            apuFree(copy);
        }
        if (count > 1) {
            kelo_featureCount(context, kEndpointPipelineId, true, 0, 2);
        }
        apuFree(unit);
    }
    if (ackSent) {
        // Starts the delay during which decide holds back further pure acknowledgments for small
        // amounts of new data.
        endpointArmTimer(context, ep, KELOEP_TIMER_EGRESS_ACK, KELOEP_ACK_DELAY_MS);
    }
}

// Keeps a single block of data received beyond the gap, for sendPureAck to report. Runs between
// decide and ebmFetchTransmit, since it needs the decision and the acknowledgment reads the block.
void trackSack(keloKeloepContext_t* ep, const keloKeloepInfo_t* info, uint32_t decision)
{
    // Once the acknowledgment point has reached the end of the block, the gap before it is filled
    // and the block is out of date.
    if (ep->sackActive && diff(ep->ackPoint, ep->sackRight) >= 0) {
        ep->sackActive = 0;
    }
    if ((decision & KELOEP_ACK_NOW) == 0) {
        return;
    }
    const uint32_t end = info->sequence + info->payloadLength;
    if (!ep->sackActive) {
        ep->sackActive = 1;
        ep->sackLeft = info->sequence;
        ep->sackRight = end;
    } else if (info->sequence == ep->sackRight) {
        ep->sackRight = end;
    } else if (diff(info->sequence, ep->sackLeft) > 0) {
        // A segment elsewhere beyond the left edge replaces the block, so the newest stretch is
        // reported: after 3000 to 6000, a segment 9000 to 10500 leaves just 9000 to 10500. A
        // segment at or before the left edge changes nothing.
        ep->sackLeft = info->sequence;
        ep->sackRight = end;
    }
}

// Marks [from, to) of the EBM and logs; the out end of the last node marked.
uint32_t markEbm(keloCallContext_t* context, keloKeloepContext_t* ep, uint32_t from, uint32_t to, uint32_t* outFirst,
                 uint32_t* outEnd, uint32_t* outBytes)
{
    uint32_t nodes = 0;
    qbmMarkRetransmit(context, &ep->ebm, from, to, outBytes, outFirst, outEnd, &nodes);
    return nodes;
}

// Marks the missing range for the next ebmFetchTransmit; nothing is sent from here. Called by
// recovery, once on entering recovery and once more if the first repair seems lost, and the caller
// sets recoveryState afterwards.
void fastRetransmit(keloCallContext_t* context, keloKeloepContext_t* ep, const keloKeloepInfo_t* info)
{
    ep->rto = kelo_keloepRto(ep->smoothedRtt, ep->jitter);
    endpointArmTimer(context, ep, KELOEP_TIMER_EGRESS_RTO, ep->rto);
    // Recovery lasts until everything in flight at this moment has been acknowledged.
    ep->recoveryPoint = ep->ebmInflightEnd;
    if (diff(info->acknowledgment, ep->ebmLower) < 0) {
        kelo_log(kEndpointCategory, KELO_LOG_DEBUG, "flow %p, s-%u requested for re-tx is no longer in the EBM.\n",
                 endpointPtr(ep->flow), info->acknowledgment);
    }
    // One segment from the lower edge is the least to resend. On entry to recovery the range
    // reaches up to the highest SACKed byte: with ebmLower 3000, highestSacked 9000 and 12000 as
    // the end in flight, it is 3000 to 9000 instead of 3000 to 4500.
    uint32_t to = ep->ebmLower + ep->ingressMss;
    if (diff(ep->highestSacked, ep->ebmLower) > 0 && diff(ep->highestSacked, ep->ebmInflightEnd) < 0 &&
        ep->recoveryState != 1) {
        to = ep->highestSacked;
    }
    uint32_t first = 0, end = 0, bytes = 0;
    const uint32_t nodes = markEbm(context, ep, ep->ebmLower, to, &first, &end, &bytes);
    if (ep->recoveryState == 0) {
        // Remembers how far this episode has resent, so that recovery continues from there. The
        // second call leaves it alone, as it repeats the first segment and not the whole range.
        ep->highWater = nodes != 0 ? end : to;
        kelo_log(kEndpointCategory, KELO_LOG_INFO, "flow %p, fast retx from %u to %u (%u pkts, %u B)  EBM[%u B, %u pkt].\n",
                 endpointPtr(ep->flow), ep->ebmLower, to, nodes, bytes, ep->ebmBytes, ep->ebmPackets);
    } else {
        kelo_log(kEndpointCategory, KELO_LOG_INFO, "flow %p, second retx from %u to %u (%u pkts, %u B) EBM[%u B, %u pkt].\n",
                 endpointPtr(ep->flow), ep->ebmLower, to, nodes, bytes, ep->ebmBytes, ep->ebmPackets);
    }
    if (nodes == 0) {
        kelo_log(kEndpointCategory, KELO_LOG_DEBUG, "flow %p, no packets marked for retransmission.\n", endpointPtr(ep->flow));
    }
    // The oldest unit was not among those marked, although it is the one the peer is waiting for.
    // Clearing the SACK state lets later marking start without the old records.
    if (nodes == 0 || first != ep->ebmLower) {
        kelo_log(kEndpointCategory, KELO_LOG_DEBUG, "flow %p, resetting SACK info.\n", endpointPtr(ep->flow));
        qbmClearAllSACKs(context, &ep->ebm);
    }
}

// States: 0 is normal, 1 follows the first fast retransmission, 2 follows a second one or an
// expired retransmission timer. Marks data for resending, so it has to run before ebmFetchTransmit
// in the same pass.
void recovery(keloCallContext_t* context, keloKeloepContext_t* ep, const keloKeloepInfo_t* info)
{
    if (ep->recoveryState == 0) {
        // Tests for exactly three, so one run of duplicates starts one retransmission. Fewer may
        // be mere reordering.
        if (ep->dupCount == 3) {
            fastRetransmit(context, ep, info);
            ep->recoveryState = 1;
        }
        return;
    }
    // Data sent after recovery began has been SACKed while the lower edge is still missing, so the
    // resent segment was probably lost as well. Going to state 2 keeps this from happening again
    // in the same episode.
    if (ep->dupCount > 3 && ep->recoveryState == 1 && diff(ep->highestSacked, ep->recoveryPoint) > 0) {
        fastRetransmit(context, ep, info);
        ep->recoveryState = 2;
        return;
    }
    // Leaving needs both an acknowledgment that moved forward, which sets dupCount to 0, and one
    // that reaches the recovery point. Until then further gaps are repaired below.
    if (ep->dupCount == 0 && diff(ep->highestAck, ep->recoveryPoint) >= 0) {
        ep->recoveryState = 0;
        return;
    }
    // Partial recovery.
    uint32_t first = 0, end = 0, bytes = 0, nodes = 0;
    // Continues where the last marking ended, so the same bytes are not marked on every
    // acknowledgment. With highWater 4500 and highestSacked 9000 the range is 4500 to 9000, and
    // highWater then moves to the end of the last unit marked.
    uint32_t from = ep->highWater;
    uint32_t to = from;
    if (diff(ep->highestSacked, ep->ebmLower) > 0 && diff(ep->highestSacked, ep->ebmInflightEnd) <= 0) {
        if (diff(ep->highestSacked, ep->highWater) > 0) {
            to = ep->highestSacked;
        } else if (diff(ep->ebmInflightEnd, ep->highWater) > 0) {
            // The SACKed range is already covered, so probe one segment further as long as there
            // is data in flight beyond the mark.
            to = ep->highWater + ep->ingressMss;
        }
        if (to != from) {
            nodes = markEbm(context, ep, from, to, &first, &end, &bytes);
            if (nodes != 0) {
                kelo_log(kEndpointCategory, KELO_LOG_DEBUG, "flow %p, gap in SACK, retx from %u to %u (%u pkts, %u B).\n",
                         endpointPtr(ep->flow), from, to, nodes, bytes);
                ep->highWater = end;
            }
        }
    } else if (info->newlyAcknowledged != 0 && ep->recoveryState == 2) {
        // No usable SACK information in state 2: each acknowledgment that frees data lets up to
        // ten more segments be resent, 15000 bytes with an MSS of 1500.
        nodes = markEbm(context, ep, from, from + 10 * ep->ingressMss, &first, &end, &bytes);
        if (nodes != 0) {
            ep->highWater = end;
        }
    }
}

// Handles the acknowledgment side of an arriving unit, after its payload has been queued or
// rejected. The order is fixed: take in the acknowledgment, refresh both queues, mark losses,
// decide, send, then hand data up. Works on the caller's copy of info, as the unit itself may be
// gone by the end.
void pepIngressTrigger(keloCallContext_t* context, keloKeloepContext_t* ep, keloKeloepInfo_t* info, bool hadPayload)
{
    if (!ep->senderPacing && ep->established[0] && ep->established[1] && diff(ep->highestAck, ep->ebmLower) >= 0) {
        ep->senderPacing = 1;
        kelo_log(kEndpointCategory, KELO_LOG_INFO, "flow %p, enabling i_AckPacing with a-%u slack=%u.\n", endpointPtr(ep->flow),
                 ep->highestAck, 30u);
    }
    bool useAck = true;
    if (diff(info->acknowledgment, ep->nextSequence) > 0) {
        // Acknowledges bytes never sent: ignored, frees nothing.
        kelo_log(kEndpointCategory, KELO_LOG_WARNING, "flow %p, ignoring ACK a-%u beyond the next sequence s-%u.\n",
                 endpointPtr(ep->flow), info->acknowledgment, ep->nextSequence);
        useAck = false;
    } else if (diff(info->acknowledgment, ep->ebmInflightEnd) - 1 > 0 && ep->inflightBytes != 0 &&
               diff(info->acknowledgment - static_cast<uint32_t>(info->window) * 1024, ep->ebmLower) > 0 &&
               ep->senderPacing) {
        // Reached when the acknowledgment lies more than one byte past what is in flight and, less
        // the whole window offered, still lies beyond the lower edge. The numbers do not fit the
        // data outstanding, so the acknowledgment is passed over while the payload keeps its
        // effect.
        kelo_log(kEndpointCategory, KELO_LOG_DEBUG, "flow %p, skipping suspicious ingress-rx pkt, s-%u len-%u a-%u.\n",
                 endpointPtr(ep->flow), info->sequence, info->payloadLength, info->acknowledgment);
        useAck = false;
    }
    if (useAck) {
        // Measured before highestAck moves further down; the duplicate test and ccUpdate both
        // depend on the old value.
        const int32_t fresh = diff(info->acknowledgment, ep->highestAck);
        info->newlyAcknowledged = fresh > 0 && ep->senderPacing ? static_cast<uint32_t>(fresh) : 0;
        for (uint32_t i = 0; i < info->sackCount && i < 4; ++i) {
            const uint32_t block[2] = {info->sack[i].left, info->sack[i].right};
            qbmSACKPackets(context, &ep->ebm, block);
            // The first block seen outside a run of duplicates sets the value outright, which may
            // lower a mark left over from an earlier episode. After that it moves forward only.
            if ((ep->dupCount == 0 && i == 0) || diff(info->sack[i].right, ep->highestSacked) > 0) {
                ep->highestSacked = info->sack[i].right;
            }
        }
        // Turns the window into an absolute sequence number: an acknowledgment of 10000 with
        // window 64 lets this side send up to 75536.
        const uint32_t rightEdge = info->acknowledgment + static_cast<uint32_t>(info->window) * 1024;
        // Progress ends a run of duplicates. To count as a duplicate, a unit must have no payload,
        // repeat the highest acknowledgment, not widen the window, and carry a SACK block inside
        // the data in flight. This keeps window updates and ordinary data from being taken for
        // loss.
        if (fresh > 0) {
            ep->dupCount = 0;
        } else if (ep->inflightBytes != 0 && diff(ep->ebmInflightEnd, info->acknowledgment) > 0 && !hadPayload &&
                   info->acknowledgment == ep->highestAck && diff(rightEdge, ep->peerWindowRight) <= 0 &&
                   ep->peerWindowRight != info->acknowledgment && info->sackCount != 0 &&
                   diff(ep->highestSacked, ep->ebmLower) > 0 && diff(ep->highestSacked, ep->ebmInflightEnd) <= 0) {
            ++ep->dupCount;
        }
        auto* stats = static_cast<keloStats_t*>(context->flow->statsInstance);
        // Without a statistics instance the earlier round-trip values stay in use; if they are
        // still 0, kelo_keloepRto falls back to its default.
        if (stats != nullptr) {
            ep->smoothedRtt = stats->current.roundTripTime;
            ep->jitter = stats->current.jitter;
        }
        // One cut per loss episode: the third duplicate acknowledgment
        // starts one (the fast retransmission below) only outside recovery.
        // Inside it each further hole of the same window would cut again,
        // a fifth each, until the window is at its floor.
        const bool lossEpisode = ep->dupCount == 3 && ep->recoveryState == 0;
        ccUpdate(&ep->cc, &ep->cwnd, ep->inflightBytes, ep->smoothedRtt, info->newlyAcknowledged,
                 lossEpisode ? KELO_CC_EVENT_LOSS : KELO_CC_EVENT_ACK);
        if (fresh > 0) {
            ep->highestAck = info->acknowledgment;
        }
        // The right edge moves forward only, so an older unit that arrives late cannot take back
        // room already granted. The duplicate test above has to see the edge as it was before.
        if (diff(rightEdge, ep->peerWindowRight) > 0) {
            ep->peerWindowRight = rightEdge;
        }
    }
    // Also runs when the acknowledgment was ignored. The marks it reads are then unchanged, so
    // that acknowledgment frees nothing.
    ebmUpdate(context, ep);
    ibmUpdate(context, ep);
    if (useAck) {
        // Has to follow ccUpdate, which must still see state 0 on the third duplicate, and
        // ebmUpdate, which moves the lower edge from which the resend range is measured.
        recovery(context, ep, info);
    }
    const uint32_t decision = decide(ep, true, hadPayload);
    trackSack(ep, info, decision);
    ebmFetchTransmit(context, ep, decision);
    upwardRelease(context, ep);
    // Data is waiting but nothing is in flight, as with a closed peer window, so no retransmission
    // timer runs and no acknowledgment is due. The probe timer keeps the flow from standing still;
    // it is disarmed once data is in flight or the queue is empty.
    if (ep->inflightBytes == 0 && ep->ebmBytes != 0) {
        if (!ep->armed[KELOEP_TIMER_EGRESS_PROBE]) {
            endpointArmTimer(context, ep, KELOEP_TIMER_EGRESS_PROBE, KELOEP_PROBE_MS);
        }
    } else {
        endpointDisarmTimer(context, ep, KELOEP_TIMER_EGRESS_PROBE);
    }
}

// The local side's counterpart of pepIngressTrigger, run after new egress data has been queued.
// There is no acknowledgment to take in here, so loss recovery is left out.
void pepEgressTrigger(keloCallContext_t* context, keloKeloepContext_t* ep)
{
    // Grants the largest window, 65535 units of 1024 bytes or 67107840 bytes, beyond the release
    // point. The limit is raised here but not lowered.
    const uint32_t limit = ep->releasePoint + 0xFFFFu * 1024u;
    if (diff(limit, ep->releaseLimit) > 0) {
        ep->releaseLimit = limit;
    }
    ebmUpdate(context, ep);
    ibmUpdate(context, ep);
    upwardRelease(context, ep);
    ebmFetchTransmit(context, ep, decide(ep, false, false));
}

// Stops the stages before this one from sending more, either when fewer than 20480 bytes of buffer
// are left or when more than KELOEP_SLACK bytes wait unsent. egressHeld keeps the stop from being
// set twice.
void holdCheck(keloCallContext_t* context, keloKeloepContext_t* ep)
{
    if (!ep->egressHeld && (static_cast<uint64_t>(ep->ebmBytes) + 20480 > KELOEP_BUFFER_LIMIT ||
                            diff(ep->ebmBytes, ep->inflightBytes) > KELOEP_SLACK)) {
        setNoAdvance(context, KELO_DIR_EGRESS, true);
        ep->egressHeld = 1;
    }
}

// Called at the end of keloepIngressRxTrigger, since acknowledgments are what shrink the EBM. It
// needs 51200 free bytes where holdCheck stops at 20480; that gap of 30720 keeps the flow from
// switching on and off with every unit.
void releaseCheck(keloCallContext_t* context, keloKeloepContext_t* ep)
{
    if (ep->egressHeld && static_cast<uint64_t>(ep->ebmBytes) + 51200 < KELOEP_BUFFER_LIMIT &&
        diff(ep->ebmBytes, ep->inflightBytes) < KELOEP_SLACK) {
        setNoAdvance(context, KELO_DIR_EGRESS, false);
        ep->egressHeld = 0;
    }
}

// Puts one segment into the EBM; false on a hard failure.
bool ebmPut(keloCallContext_t* context, keloKeloepContext_t* ep, keloApu_t* segment)
{
    // On success the segment stays with the queue; in the other cases it is freed here, so the
    // caller must not touch it after the call.
    const uint32_t rc = qbmEnqueuePacket(context, &ep->ebm, segment, nullptr);
    if (rc == KELO_OK || rc == KELO_QBM_REPLACED) {
        return true;
    }
    const keloKeloepInfo_t* info = infoOf(segment);
    // A duplicate is already covered by the queue, so it is dropped and counted, and the caller
    // goes on as after a success.
    if (rc == KELO_QBM_DUPLICATE) {
        kelo_log(kEndpointCategory, KELO_LOG_DEBUG, "flow %p, drop e-ReTxPkt pkt-[%u-%u] EBM-[%u-%u-%u]\n", endpointPtr(ep->flow),
                 info->sequence, info->sequence + info->payloadLength, ep->ebmLower, ep->ebmInflightEnd, ep->ebmUpper);
        apuFree(segment);
        kelo_featureCount(context, kEndpointPipelineId, true, 0, 7);
        return true;
    }
    kelo_log(kEndpointCategory, KELO_LOG_ERROR, "flow %p, ebmEnqueuePacket failed rc=%u\n", endpointPtr(ep->flow), rc);
    apuFree(segment);
    return false;
}

// Numbers a unit from the local side, puts it into the EBM whole or in segments, and starts a
// transmit pass.
bool keloepEgressRxTrigger(keloCallContext_t* context, keloKeloepContext_t* ep, keloApu_t* unit)
{
    auto* info = static_cast<keloKeloepInfo_t*>(apuCreateAttribute(unit, KELO_ATTR_KELOEP_INFO));
    if (info == nullptr || apuCreateAttribute(unit, KELO_ATTR_KELOEP_HEADER) == nullptr) {
        kelo_log(kEndpointCategory, KELO_LOG_ERROR, "flow %p, %s keloep_info is NULL for APU %p\n", endpointPtr(ep->flow),
                 "keloepEgressRxTrigger", endpointPtr(unit));
        return false;
    }
    const uint32_t length = kelo_featurePayloadLength(unit);
    info->payloadLength = length;
    // Sequence numbers count payload bytes: at 3000 a unit of 4000 bytes takes 3000 to 6999 and
    // leaves the next at 7000. An empty unit takes none.
    info->sequence = ep->nextSequence;
    ep->nextSequence += length;
    // Provisional values. When decide sets KELOEP_ACK_REFRESH, ebmFetchTransmit overwrites them
    // just before the unit is sent.
    info->acknowledgment = ep->releasePoint;
    info->window = 0xFFFF;
    // Checked before this unit is queued, on the counts of the last refresh, so the margin in
    // holdCheck has to leave room for the unit in hand.
    holdCheck(context, ep);
    // An empty unit can only carry an acknowledgment. Once pacing is on, the endpoint produces
    // those itself, so the unit is dropped; before that it passes through unqueued.
    if (length == 0) {
        if (!ep->ackPacing) {
            setHeader(unit, info);
            pipelineForwardEgress(context, unit);
        } else {
            apuFree(unit);
        }
        pepEgressTrigger(context, ep);
        return true;
    }
    // With an MSS of 1500, a payload of 4000 bytes becomes segments of 1500, 1500 and 1000 bytes
    // at offsets 0, 1500 and 3000. The loop advances by egressMss, which therefore must not be 0.
    if (length > ep->egressMss) {
        const uint8_t* payload = apuGetPayload(unit, KELO_NPU_LAYER_PAYLOAD, nullptr, nullptr);
        for (uint32_t offset = 0; offset < length; offset += ep->egressMss) {
            const uint32_t part = length - offset < ep->egressMss ? length - offset : ep->egressMss;
            keloApu_t* segment = newUnit(context, payload + offset, part);
            auto* copy = segment != nullptr
                             ? static_cast<keloKeloepInfo_t*>(apuCreateAttribute(segment, KELO_ATTR_KELOEP_INFO))
                             : nullptr;
            if (copy == nullptr) {
                if (segment != nullptr) {
                    apuFree(segment);
                }
                kelo_log(kEndpointCategory, KELO_LOG_ERROR, "flow %p, ebmEnqueuePacket failed rc=%u\n", endpointPtr(ep->flow), 2u);
                apuFree(unit);
                return false;
            }
            *copy = *info;
            // The record is copied whole, then length and sequence are set for this part, so that
            // the segments join up without a gap and can be acknowledged one by one.
            copy->payloadLength = part;
            copy->sequence = info->sequence + offset;
            if (!ebmPut(context, ep, segment)) {
                apuFree(unit);
                return false;
            }
        }
        // The payload was copied into the segments, so the original unit is no longer needed.
        apuFree(unit);
        kelo_featureCount(context, kEndpointPipelineId, true, 0, 7);
    } else if (!ebmPut(context, ep, unit)) {
        return false;
    }
    pepEgressTrigger(context, ep);
    return true;
}

// Reads the peer's header, sorts the payload into the IBM or drops it, and then runs
// pepIngressTrigger in both cases, because a unit whose payload is unwanted may still bring a new
// acknowledgment.
bool keloepIngressRxTrigger(keloCallContext_t* context, keloKeloepContext_t* ep, keloApu_t* unit)
{
    void* record = nullptr;
    if (!apuDeserializeAttribute(context, unit, KELO_ATTR_KELOEP_HEADER, false, &record)) {
        kelo_log(kEndpointCategory, KELO_LOG_ERROR, "flow %p, failed to apuDeserializeAttribute for apu %p\n", endpointPtr(ep->flow),
                 endpointPtr(unit));
        return false;
    }
    auto* header = static_cast<keloKeloepHeader_t*>(record);
    if (header == nullptr) {
        kelo_log(kEndpointCategory, KELO_LOG_ERROR, "flow %p, keloep_header is NULL!\n", endpointPtr(ep->flow));
        return false;
    }
    auto* info = static_cast<keloKeloepInfo_t*>(apuCreateAttribute(unit, KELO_ATTR_KELOEP_INFO));
    if (info == nullptr) {
        return false;
    }
    info->payloadLength = kelo_featurePayloadLength(unit);
    info->sequence = header->sequence;
    info->acknowledgment = header->acknowledgment;
    info->window = header->window;
    // The edges are copied either way; sackCount decides whether they are looked at.
    info->sackCount = header->sackPresent ? 1 : 0;
    info->sack[0] = keloSackBlock_t{header->sackLeft, header->sackRight};
    const bool hadPayload = info->payloadLength != 0;
    const uint32_t end = info->sequence + info->payloadLength;
    // A unit without payload is not queued either, so it is freed at the end like a rejected one,
    // but without being counted as a drop.
    bool dropped = !hadPayload;
    // All bytes of the segment lie at or below the upper bound, so they have been received before.
    if (hadPayload && diff(end, ep->ibmUpper) <= 0) {
        kelo_log(kEndpointCategory, KELO_LOG_DEBUG, "flow %p, dropping ingress ReTxPkt pkt-[%u-%u] IBM-[%u-%u]\n",
                 endpointPtr(ep->flow), info->sequence, end, ep->ibmLower, ep->ibmUpper);
        // The acknowledgment for this data has gone out, yet the peer sent it again. A first
        // repeat above highestDupSequence is just noted; one at or below that mark is answered. So
        // segment 3000 to 4500 repeated twice draws a reply for 4500 on the second repeat.
        if (diff(info->sequence, ep->lastAckSent) < 0) {
            if (diff(info->sequence, ep->highestDupSequence) <= 0) {
                ep->lastDupEnd = end;
                sendPureAck(context, ep, true, false);
            }
            if (diff(info->sequence, ep->highestDupSequence) > 0) {
                ep->highestDupSequence = info->sequence;
            }
        }
        dropped = true;
    } else if (hadPayload && (info->payloadLength > 0xFFFF ||
                              static_cast<int64_t>(diff(end, ep->ibmLower)) > KELOEP_BUFFER_LIMIT)) {
        // Beyond the window this side advertised: never buffered.
        kelo_log(kEndpointCategory, KELO_LOG_WARNING, "flow %p, dropping out-of-window pkt-[%u-%u] IBM-[%u-%u]\n",
                 endpointPtr(ep->flow), info->sequence, end, ep->ibmLower, ep->ibmUpper);
        dropped = true;
    } else if (hadPayload) {
        const uint32_t rc = qbmEnqueuePacket(context, &ep->ibm, unit, nullptr);
        // The queue can find a duplicate that the test above lets through, such as a segment
        // beyond a gap that arrives twice.
        if (rc == KELO_QBM_DUPLICATE) {
            kelo_log(kEndpointCategory, KELO_LOG_DEBUG, "flow %p, drop i-ReTxPkt pkt-[%u-%u] IBM-[%u-%u-%u]\n", endpointPtr(ep->flow),
                     info->sequence, end, ep->ibmLower, ep->ibmReleaseEnd, ep->ibmUpper);
            dropped = true;
        } else if (rc != KELO_OK && rc != KELO_QBM_REPLACED) {
            kelo_log(kEndpointCategory, KELO_LOG_ERROR, "flow %p, ibmEnqueuePacket failed rc=%u\n", endpointPtr(ep->flow), rc);
            apuFree(unit);
            return false;
        }
    }
    // The queue may hand the unit upward (and free it) during the trigger:
    // keep what the trigger needs.
    keloKeloepInfo_t copy = *info;
    pepIngressTrigger(context, ep, &copy, hadPayload);
    if (dropped) {
        apuFree(unit);
        if (hadPayload) {
            kelo_featureCount(context, kEndpointPipelineId, false, 0, 7);
        }
    }
    // Done last, when the acknowledgment has been applied and the EBM counts are up to date.
    releaseCheck(context, ep);
    return true;
}

// ---- the feature's handlers ----

void* keloepCreate(keloFlowContext_t* flow, keloFeatureInstance_t* instance)
{
    // Many fields, among them the timer slots, flags and sequence marks, are not set below but are
    // read later as 0 or null, so the memory has to come back cleared.
    auto* ep = static_cast<keloKeloepContext_t*>(kelo_memAlloc(sizeof(keloKeloepContext_t), 1));
    if (ep == nullptr) {
        kelo_log(kEndpointCategory, KELO_LOG_ERROR, "flow %p, keloep_context is NULL!\n", endpointPtr(flow));
        return nullptr;
    }
    // The queue and timer calls take a call context, and none is passed in here, so a local one is
    // built from the flow and the instance.
    keloCallContext_t context{};
    context.flow = flow;
    context.current = instance;
    ep->flow = flow;
    ep->tuneMode = static_cast<uint8_t>(g_tuneMode.load());
    ep->egressMss = ep->ingressMss = 1500;
    ep->windowShift[0] = ep->windowShift[1] = 10;
    ep->sackEnabled[0] = ep->sackEnabled[1] = 1;
    kelo_log(kEndpointCategory, KELO_LOG_DEBUG, "numOfkeloepSessions increased to %d.\n", ++numOfkeloepSessions);
    uint32_t rc = qbmCreateQueue(&context, &ep->ebm);
    if (rc != KELO_OK) {
        kelo_log(kEndpointCategory, KELO_LOG_ERROR, "flow %p, ebmQueue creation failure rc=%u\n", endpointPtr(flow), rc);
    } else if ((rc = qbmCreateQueue(&context, &ep->ibm)) != KELO_OK) {
        kelo_log(kEndpointCategory, KELO_LOG_ERROR, "flow %p, ibmQueue creation failure rc=%u\n", endpointPtr(flow), rc);
        // The first queue exists when the second fails, so it is removed here; the common exit
        // below does not know which of the two failed.
        qbmDeleteQueue(&context, &ep->ebm);
    }
    if (rc != KELO_OK) {
        kelo_log(kEndpointCategory, KELO_LOG_DEBUG, "numOfkeloepSessions reduced to %d.\n", --numOfkeloepSessions);
        kelo_log(kEndpointCategory, KELO_LOG_ERROR, "flow %p, keloepDefaultContextInit failure\n", endpointPtr(flow));
        kelo_log(kEndpointCategory, KELO_LOG_ERROR, "flow %p, keloepInitializeContext failure!\n", endpointPtr(flow));
        kelo_memFree(ep);
        return nullptr;
    }
    // The peer numbers its bytes from 0: the run starts there.
    kelo_qbmSetUpperBound(&ep->ibm, 0);
    // Starts with one segment in flight and grows through ccUpdate. The 3000 ms match what
    // kelo_keloepRto returns while no round-trip time is known.
    ep->cwnd = ep->ingressMss;
    ep->rto = 3000;
    ccInit(&ep->cc, ep->tuneMode, ep->ingressMss);
    ep->established[0] = ep->established[1] = 1;
    // Both directions start with a limit of 65535 bytes, until the peer's first window and the
    // first release replace them.
    ep->peerWindowRight = 0xFFFF;
    ep->releaseLimit = 0xFFFF;
    kelo_log(kEndpointCategory, KELO_LOG_INFO, "flow %p, *** Pep Init *** KELOEP %s, latency threshold %u ms.\n", endpointPtr(flow),
             "enabled", 0u);
    // Comes last, so its failure exit has two finished queues to remove; the timers have already
    // been cleaned up by keloepInitializeTimers.
    if (!keloepInitializeTimers(&context, ep)) {
        kelo_log(kEndpointCategory, KELO_LOG_ERROR, "flow %p, keloepInitializeTimers failure\n", endpointPtr(flow));
        qbmDeleteQueue(&context, &ep->ebm);
        qbmDeleteQueue(&context, &ep->ibm);
        kelo_log(kEndpointCategory, KELO_LOG_DEBUG, "numOfkeloepSessions reduced to %d.\n", --numOfkeloepSessions);
        kelo_log(kEndpointCategory, KELO_LOG_ERROR, "flow %p, keloepInitializeContext failure!\n", endpointPtr(flow));
        kelo_memFree(ep);
        return nullptr;
    }
    return ep;
}

void keloepDestroy(keloFlowContext_t* flow, void* featureContext)
{
    auto* ep = static_cast<keloKeloepContext_t*>(featureContext);
    // Accepts a flow whose context was not created.
    if (ep == nullptr) {
        return;
    }
    keloCallContext_t context{};
    context.flow = flow;
    // Timers go first, because their handler works on the queues and on the context freed below.
    destroyTimers(&context, ep);
    qbmDeleteQueue(&context, &ep->ebm);
    qbmDeleteQueue(&context, &ep->ibm);
    kelo_log(kEndpointCategory, KELO_LOG_DEBUG, "numOfkeloepSessions reduced to %d.\n", --numOfkeloepSessions);
    kelo_memFree(ep);
}

void keloepEgress(keloCallContext_t* context, keloApu_t* unit)
{
    kelo_featureCount(context, kEndpointPipelineId, true, 0, 0);
    if (!keloepEgressRxTrigger(context, contextOf(context), unit)) {
        kelo_log(kEndpointCategory, KELO_LOG_ERROR, "flow %p, keloepEgressRxTrigger failure for apu %p!\n", endpointPtr(context->flow),
                 endpointPtr(unit));
    }
}

void keloepIngress(keloCallContext_t* context, keloApu_t* unit)
{
    kelo_featureCount(context, kEndpointPipelineId, false, 0, 0);
    if (!keloepIngressRxTrigger(context, contextOf(context), unit)) {
        kelo_log(kEndpointCategory, KELO_LOG_ERROR, "flow %p, keloepIngressRxTrigger failure for apu %p!\n",
                 endpointPtr(context->flow), endpointPtr(unit));
        apuFree(unit);
    }
}

// Returns 1 when nothing is left to send or hand up, and 0 to make the disconnect wait. The first
// 0 sets disconnectStarted, which is what allows reportDrained to continue the disconnect later.
int keloepDisconnectReadiness(keloCallContext_t* context, void*)
{
    keloKeloepContext_t* ep = contextOf(context);
    const uint32_t pending = ep->ebmBytes + unreleasedBytes(ep);
    if (pending == 0) {
        return 1;
    }
    uint32_t progress = 100;
    if (!ep->disconnectStarted) {
        ep->disconnectStarted = 1;
        ep->lowestProgress = 100;
    } else if (ep->ebmBytesAtCheck != 0) {
        // The share of the previous check's bytes that is still pending, in percent. The product
        // is formed in 64 bits, as pending times 100 can exceed 32.
        progress = static_cast<uint32_t>(static_cast<uint64_t>(pending) * 100 / ep->ebmBytesAtCheck);
    }
    // The reported figure may not rise. Checks that find 8000, 6000 and 5000 bytes give 100, 75
    // and 83, and the last is reported as 75.
    if (progress > ep->lowestProgress) {
        progress = ep->lowestProgress;
    }
    ep->lowestProgress = progress;
    kelo_log(kEndpointCategory, KELO_LOG_INFO, "flow %p, disconnect_event ebm progress - %u ebm bytes - %u\n",
             endpointPtr(ep->flow), progress, ep->ebmBytes);
    // Stored after the calculation, so the next check compares against this one and not against
    // the start of the disconnect.
    ep->ebmBytesAtCheck = pending;
    if (context->flow->controlChannel != nullptr) {
        pipelineDisconnectBusy(context, nullptr, progress);
    }
    return 0;
}

int keloepIngressActivity(keloCallContext_t* context, void*)
{
    keloKeloepContext_t* ep = contextOf(context);
    // Compares the release point with the one noted at the last activity, so a return of 1 means
    // that no further bytes were handed up since then.
    if (ep->releasePoint > ep->lastActivity) {
        ep->lastActivity = ep->releasePoint;
        return 0; // still active: the walk stops here
    }
    return 1;
}

int keloepPayloadOverhead(keloCallContext_t* context, void* arguments)
{
    auto* overhead = static_cast<keloPayloadOverhead_t*>(arguments);
    if (overhead == nullptr) {
        return 1;
    }
    // Two uses share this handler: query 1 adds this feature's header cost to a running sum, while
    // any other query brings the segment size to use.
    if (overhead->query == 1) {
        overhead->value += KELOEP_OVERHEAD;
    } else if (overhead->value != 0) {
        keloKeloepContext_t* ep = contextOf(context);
        // The size 0 is filtered out by the test above, since the segmentation loop in
        // keloepEgressRxTrigger steps by this value. Both directions get the same size.
        ep->egressMss = ep->ingressMss = overhead->value;
        kelo_log(kEndpointCategory, KELO_LOG_INFO, "flow %p, Setting EgressMSS-%u IngressMSS-%u\n", endpointPtr(ep->flow),
                 ep->egressMss, ep->ingressMss);
    }
    return 1;
}

// Treats the expiry as a loss, resends from the lower edge and backs off the timer. keloepTimer
// has cleared the armed flag before calling, so the timer can be armed again here.
void egressRtoExpiry(keloCallContext_t* context, keloKeloepContext_t* ep)
{
    ccUpdate(&ep->cc, &ep->cwnd, ep->inflightBytes, ep->smoothedRtt, 0, KELO_CC_EVENT_LOSS);
    if (ep->inflightBytes != 0) {
        // Doubles up to a minute: 3000, 6000, 12000, 24000, 48000, then 60000 ms. ebmUpdate
        // returns to the measured value once an acknowledgment frees data.
        ep->rto = ep->rto * 2 > 60000 ? 60000 : ep->rto * 2;
        endpointArmTimer(context, ep, KELOEP_TIMER_EGRESS_RTO, ep->rto);
        // An episode that is already running keeps its recovery point; moving it would make that
        // episode last longer.
        if (ep->recoveryState == 0) {
            ep->recoveryPoint = ep->ebmInflightEnd;
        }
        uint32_t to = ep->ebmLower + 10 * ep->ingressMss;
        // The peer's window is closed at the lower edge, so a single segment is enough to test
        // whether it has opened. Otherwise the range is up to the highest SACKed byte, or ten
        // segments if no SACK applies.
        if (ep->ebmLower == ep->peerWindowRight) {
            to = ep->ebmLower + ep->ingressMss;
        } else if (diff(ep->highestSacked, ep->ebmLower) > 0 && diff(ep->highestSacked, ep->ebmInflightEnd) <= 0) {
            to = ep->highestSacked;
        }
        uint32_t first = 0, end = 0, bytes = 0;
        const uint32_t nodes = markEbm(context, ep, ep->ebmLower, to, &first, &end, &bytes);
        if (nodes == 0 || first != ep->ebmLower) {
            kelo_log(kEndpointCategory, KELO_LOG_DEBUG, "flow %p, egress-tx resetting SACK info.\n", endpointPtr(ep->flow));
            qbmClearAllSACKs(context, &ep->ebm);
        }
        if (nodes != 0) {
            kelo_log(kEndpointCategory, KELO_LOG_INFO,
                     "flow %p, egress-tx RTO retx from %u to %u (%u pkts, %u B) rearmed to %u ms.\n", endpointPtr(ep->flow),
                     ep->ebmLower, to, nodes, bytes, ep->rto);
            // Later acknowledgments carry on from here in recovery, ten segments at a time when
            // there is no SACK to go by.
            ep->highWater = end;
        } else {
            kelo_log(kEndpointCategory, KELO_LOG_INFO, "flow %p, egress-tx RTO, no packets marked for retx.\n", endpointPtr(ep->flow));
        }
    } else {
        endpointDisarmTimer(context, ep, KELOEP_TIMER_EGRESS_RTO);
    }
    // Set after the test of the old state above. State 2 also keeps a following run of duplicates
    // from starting a new fast retransmission before the recovery point is reached.
    ep->recoveryState = 2;
    // The units above were only marked; this is the call that sends them.
    ebmFetchTransmit(context, ep, decide(ep, false, false));
}

// The same idea for the local side: units admitted but not handed up are marked again so that
// upwardRelease can fetch them. There is no congestion window in this direction and rto is not
// doubled.
void ingressRtoExpiry(keloCallContext_t* context, keloKeloepContext_t* ep)
{
    if (ep->ibmAdmitted != 0) {
        endpointArmTimer(context, ep, KELOEP_TIMER_INGRESS_RTO, ep->rto);
        // At the release limit just one segment is tried, otherwise ten; with an MSS of 1500 that
        // is 1500 or 15000 bytes.
        const uint32_t to = ep->ibmLower + (ep->ibmLower == ep->releaseLimit ? ep->egressMss : 10 * ep->egressMss);
        uint32_t first = 0, end = 0, bytes = 0, nodes = 0;
        qbmMarkRetransmit(context, &ep->ibm, ep->ibmLower, to, &bytes, &first, &end, &nodes);
        if (nodes == 0 || first != ep->ibmLower) {
            kelo_log(kEndpointCategory, KELO_LOG_DEBUG, "flow %p, ingress-tx resetting SACK info.\n", endpointPtr(ep->flow));
            qbmClearAllSACKs(context, &ep->ibm);
        }
        if (nodes != 0) {
            kelo_log(kEndpointCategory, KELO_LOG_INFO,
                     "flow %p, ingress-tx RTO retx from %u to %u (%u pkts, %u B) rearmed to %u ms.\n", endpointPtr(ep->flow),
                     ep->ibmLower, to, nodes, bytes, ep->rto);
        } else {
            kelo_log(kEndpointCategory, KELO_LOG_INFO, "flow %p, ingress-tx RTO, no packets marked.\n", endpointPtr(ep->flow));
        }
    } else {
        endpointDisarmTimer(context, ep, KELOEP_TIMER_INGRESS_RTO);
    }
    upwardRelease(context, ep);
}

// Finds out which of the endpoint's timers fired by comparing pointers. In most cases the armed
// flag is cleared before the work, since that work may arm the same timer again.
void keloepTimer(keloCallContext_t* context, keloPipelineTimer_t* timer, uint32_t)
{
    keloKeloepContext_t* ep = contextOf(context);
    // Stays at this value when no slot matches, which leads to the default branch.
    uint32_t which = KELOEP_TIMER_COUNT;
    for (uint32_t i = 0; i < KELOEP_TIMER_COUNT; ++i) {
        if (ep->timers[i] == timer) {
            which = i;
        }
    }
    switch (which) {
    case KELOEP_TIMER_EGRESS_RTO:
        // An expiry that arrives after the timer was disarmed is ignored here; acting on it would
        // cut the window although the data had been acknowledged.
        if (ep->armed[which] && ep->established[0]) {
            ep->armed[which] = 0;
            egressRtoExpiry(context, ep);
        }
        break;
    case KELOEP_TIMER_INGRESS_RTO:
        ep->armed[which] = 0;
        ingressRtoExpiry(context, ep);
        break;
    case KELOEP_TIMER_EGRESS_ACK:
        ep->armed[which] = 0;
        // With the flag cleared, decide no longer holds back a small amount of new data, so a
        // delayed acknowledgment goes out now.
        ebmFetchTransmit(context, ep, decide(ep, false, false));
        break;
    case KELOEP_TIMER_INGRESS_ACK:
        ep->armed[which] = 0;
        // Retries a release that was blocked. The decision comes after it because handing data up
        // opens the window to advertise.
        ibmUpdate(context, ep);
        upwardRelease(context, ep);
        ebmFetchTransmit(context, ep, decide(ep, false, false));
        break;
    case KELOEP_TIMER_EGRESS_PROBE:
        // Sends the current acknowledgment state without taking a new decision. The armed flag
        // stays set, so pepIngressTrigger does not arm this timer again until it has disarmed it.
        ebmFetchTransmit(context, ep, KELOEP_ACK_PURE);
        break;
    default:
        kelo_log(kEndpointCategory, KELO_LOG_ERROR, "flow %p, pipeline_timer %p is unsupported!\n", endpointPtr(context->flow),
                 endpointPtr(timer));
        break;
    }
}

// ---- configuration ----

bool endpointValidateGlobal(keloDtreeHandle_t*, keloTnode_t* branch)
{
    // Setting 1 is the congestion control mode and accepts 0 to 2. An unknown setting rejects the
    // whole branch, unlike in endpointValidateFlow, which logs it and goes on.
    for (keloTnode_t* leaf = branch->children; leaf != nullptr; leaf = leaf->next) {
        if (leaf->entity->id != 1) {
            kelo_log(kEndpointCategory, KELO_LOG_ERROR, "%s: Unhandled setting %u\n", "validateHandler_gcfg_top",
                     leaf->entity->id);
            return false;
        }
        if (leaf->value >= 3) {
            kelo_log(kEndpointCategory, KELO_LOG_ERROR, "CCTUNE validation failed %d\n", static_cast<int>(leaf->value));
            return false;
        }
    }
    return true;
}

bool endpointSetGlobal(keloDtreeHandle_t*, keloTnode_t* branch)
{
    for (keloTnode_t* leaf = branch->children; leaf != nullptr; leaf = leaf->next) {
        // Leaves that were not set are skipped, so a branch passed in for another reason leaves
        // the mode as it is. The range is checked in endpointValidateGlobal.
        if (leaf->entity->id == 1 && leaf->set) {
            setkeloepCcTuneMode(static_cast<uint32_t>(leaf->value));
            kelo_log(kEndpointCategory, KELO_LOG_INFO, "set global KeloUDP CC Mode : %u\n", static_cast<uint32_t>(leaf->value));
        }
    }
    return true;
}

bool endpointGetGlobal(keloDtreeHandle_t*, keloTnode_t* branch)
{
    for (keloTnode_t* leaf = branch->children; leaf != nullptr; leaf = leaf->next) {
        if (leaf->entity->id == 1) {
            // Read once, so the value written to the leaf and the one logged agree even if another
            // thread changes the mode in between.
            const uint32_t mode = g_tuneMode.load();
            keloDtreeValue_t value{mode, nullptr, 0};
            tkeyWriteValue(leaf, KELO_DTREE_UINT32, &value);
            kelo_log(kEndpointCategory, KELO_LOG_DEBUG, "get ccTuneMode: %u/0x%02X %u\n", mode, mode, mode);
        }
    }
    return true;
}

bool endpointValidateFlow(keloDtreeHandle_t*, keloTnode_t* branch)
{
    // Checks the same range of 0 to 2 as the global setting, but lets settings with another number
    // pass with a warning.
    for (keloTnode_t* leaf = branch->children; leaf != nullptr; leaf = leaf->next) {
        if (leaf->entity->id != 1) {
            kelo_log(kEndpointCategory, KELO_LOG_WARNING, "%s: Unhandled setting %u\n", "validateHandler_fcfg_top",
                     leaf->entity->id);
        } else if (leaf->value > 2) {
            kelo_log(kEndpointCategory, KELO_LOG_ERROR, "CCTUNE %u/0x%08X out of range\n", static_cast<uint32_t>(leaf->value),
                     static_cast<uint32_t>(leaf->value));
            return false;
        }
    }
    return true;
}

bool endpointSetFlow(keloDtreeHandle_t* handle, keloTnode_t* branch)
{
    auto* ep = static_cast<keloKeloepContext_t*>(handle->featureContext);
    for (keloTnode_t* leaf = branch->children; leaf != nullptr; leaf = leaf->next) {
        // Without a feature context there is nothing to store into, and the setting is passed over
        // without an error. Writes to this flow's copy; g_tuneMode is not touched.
        if (leaf->entity->id == 1 && leaf->set && ep != nullptr) {
            ep->tuneMode = static_cast<uint8_t>(leaf->value);
        }
    }
    return true;
}

bool endpointGetFlow(keloDtreeHandle_t* handle, keloTnode_t* branch)
{
    auto* ep = static_cast<keloKeloepContext_t*>(handle->featureContext);
    for (keloTnode_t* leaf = branch->children; leaf != nullptr; leaf = leaf->next) {
        // Stricter than the set handler: a missing context or an unknown setting makes the read
        // fail, since there is no value to report.
        if (leaf->entity->id != 1 || ep == nullptr) {
            kelo_log(kEndpointCategory, KELO_LOG_ERROR, "%s: Unhandled flow setting %u\n", "getHandler_fcfg_top",
                     leaf->entity->id);
            return false;
        }
        keloDtreeValue_t value{ep->tuneMode, nullptr, 0};
        tkeyWriteValue(leaf, KELO_DTREE_UINT32, &value);
        kelo_log(kEndpointCategory, KELO_LOG_DEBUG, "get ccTuneMode: %u/0x%02X\n", ep->tuneMode, ep->tuneMode);
    }
    return true;
}

bool statsGlobal(keloDtreeHandle_t*, keloTnode_t* branch)
{
    // No global statistics are defined, so the first leaf asked for ends the request with false;
    // an empty branch succeeds.
    for (keloTnode_t* leaf = branch->children; leaf != nullptr; leaf = leaf->next) {
        kelo_log(kEndpointCategory, KELO_LOG_ERROR, "%s: Unhandled stats %u\n", "getHandler_gstats_top", leaf->entity->id);
        return false;
    }
    return true;
}

bool statsFlow(keloDtreeHandle_t*, keloTnode_t* branch)
{
    // Flow statistics are not defined either, but here each leaf is logged and the request still
    // succeeds.
    for (keloTnode_t* leaf = branch->children; leaf != nullptr; leaf = leaf->next) {
        kelo_log(kEndpointCategory, KELO_LOG_WARNING, "%s: Unhandled stats %u\n", "getHandler_fstats_top", leaf->entity->id);
    }
    return true;
}

// The members are in the order get, validate, set. The statistics tables below fill in just the
// first, because statistics are read and not written.
const keloDtreeHandlers_t kGlobalHandlers = {endpointGetGlobal, endpointValidateGlobal, endpointSetGlobal};
const keloDtreeHandlers_t kFlowHandlers = {endpointGetFlow, endpointValidateFlow, endpointSetFlow};
const keloDtreeHandlers_t kGlobalStatsHandlers = {statsGlobal, nullptr, nullptr};
const keloDtreeHandlers_t kFlowStatsHandlers = {statsFlow, nullptr, nullptr};

bool keloepClassInitialize(keloFeatureDescriptor_t*)
{
    // The category has to be defined under the same id that the log calls here use. The handlers
    // are then hung on the four configuration and statistics branches.
    kelo_logDefineCategory(kEndpointCategory, "KELOEP", KELO_LOG_DEBUG, 1, 1);
    gcfg_keloep.handlers = &kGlobalHandlers;
    fcfg_keloep.handlers = &kFlowHandlers;
    gstats_keloep.handlers = &kGlobalStatsHandlers;
    fstats_keloep.handlers = &kFlowStatsHandlers;
    return true;
}

keloFeatureDescriptor_t endpointMakeDescriptor()
{
    keloFeatureDescriptor_t d{};
    d.publicId = 1;
    // The endpoint keeps units of both directions in its own queues, which the two holding flags
    // announce.
    d.flags = KELO_FEATURE_NO_HANDSHAKE | KELO_FEATURE_NO_SERVICE_EVENTS | KELO_FEATURE_HOLDS_EGRESS |
              KELO_FEATURE_HOLDS_INGRESS;
    d.classInitialize = keloepClassInitialize;
    d.create = keloepCreate;
    d.destroy = keloepDestroy;
    d.egress = keloepEgress;
    d.ingress = keloepIngress;
    d.disconnectReadiness = keloepDisconnectReadiness;
    d.ingressActivity = keloepIngressActivity;
    d.timer = keloepTimer;
    d.payloadOverhead = keloepPayloadOverhead;
    return d;
}

} // namespace

// Filled in during static initialisation. endpointMakeDescriptor uses just constants and function
// addresses, so it does not depend on other globals being ready.
keloFeatureDescriptor_t kelo_keloepFeature = endpointMakeDescriptor();

void setkeloepCcTuneMode(uint32_t mode)
{
    // Stores the mode as given, for flows created from now on. The configuration path has already
    // checked the range by the time it calls this.
    g_tuneMode = mode;
    kelo_log(kEndpointCategory, KELO_LOG_INFO, "%s: CCTUNE mode set to %d.\n", "setkeloepCcTuneMode", static_cast<int>(mode));
}

uint32_t kelo_keloepCcTuneMode()
{
    return g_tuneMode.load();
}

uint32_t kelo_keloepRto(uint32_t smoothedRttUs, uint32_t jitterUs)
{
    // Both inputs are in microseconds and the result is in milliseconds. A round-trip time of 0
    // means none has been measured, so a fixed start value is used.
    if (smoothedRttUs == 0) {
        return 3000;
    }
    // The margin is four times the jitter, but at least 10 ms. A round trip of 200000 with jitter
    // 300000 gives a margin of 1200000 and a timeout of 1400 ms.
    const uint64_t spread = 4ull * jitterUs > 10000 ? 4ull * jitterUs : 10000;
    const uint64_t rto = (smoothedRttUs + spread) / 1000;
    // Keeps the result between 1 and 10 seconds: a round trip of 50000 with jitter 1000 comes to
    // 60 ms and is raised to 1000. The doubling in egressRtoExpiry may go beyond the upper bound.
    return rto < 1000 ? 1000 : (rto > 10000 ? 10000 : static_cast<uint32_t>(rto));
}
