// The sequence-ordered packet queue (the qbm operations) that keeps the
// reliable endpoint's egress and ingress buffers. Units are held in sequence
// order (taken from their keloep_info) in three consecutive regions: in
// flight (admitted), pending (contiguous with the in-flight region, not yet
// admitted) and out of order (beyond the first gap). The queue also keeps
// the contiguous upper bound: the sequence number after the gap-free run.
// A unit that joins the run holding bytes the run holds already has them cut
// off its head (payload and keloep_info), so each byte is in the run once.
//
// Sequence numbers compare by their signed 32-bit difference. Every call
// runs under the flow's lock.
#pragma once

#include "Apu.h"

#include <cstdint>

enum {
    KELO_QBM_MARKED = 0x01, // marked for (re)transmission or release
    KELO_QBM_SACKED = 0x02, // covered by a SACK block
};

// Results of qbmEnqueuePacket besides 0, 1 and 2.
enum : uint32_t {
    KELO_QBM_REPLACED = 0x4000000,  // accepted, an overlapped node freed
    KELO_QBM_DUPLICATE = 0x8000000, // refused; the unit stays with the caller
};

struct keloQbmNode_t
{
    keloApu_t* unit;
    uint16_t length;
    uint32_t sequence;
    uint8_t flags;
    uint8_t count; // transmissions, saturating at 255
    keloQbmNode_t* next;
    keloQbmNode_t* previous;
};

struct keloQbmQueue_t
{
    uint8_t initialized;
    keloQbmNode_t* first;
    keloQbmNode_t* last;
    keloQbmNode_t* pendingHead;
    keloQbmNode_t* outOfOrderHead;
    keloQbmNode_t* cursor; // where the next marked node is sought
    uint32_t inflightBytes;
    uint32_t inflightPackets;
    uint32_t pendingBytes;
    uint32_t pendingPackets;
    uint32_t outOfOrderBytes;
    uint32_t outOfOrderPackets;
    uint8_t history; // an upper bound has been recorded
    uint32_t upperBound;
};

struct keloQbmInfo_t
{
    uint32_t inflightBytes;
    uint32_t inflightPackets;
    uint32_t inflightFirst;
    uint32_t inflightEnd;
    uint32_t pendingBytes;
    uint32_t pendingPackets;
    uint32_t pendingFirst;
    uint32_t pendingEnd;
    uint32_t upperBound;
    uint32_t outOfOrderBytes;
    uint32_t outOfOrderPackets;
    uint32_t outOfOrderFirst;
    uint32_t outOfOrderEnd;
};

inline int32_t kelo_seqDiff(uint32_t a, uint32_t b)
{
    return static_cast<int32_t>(a - b);
}

// "context" is the caller's context, used for logging only.
uint32_t qbmCreateQueue(void* context, keloQbmQueue_t* queue);
uint32_t qbmDeleteQueue(void* context, keloQbmQueue_t* queue);
uint32_t qbmEnqueuePacket(void* context, keloQbmQueue_t* queue, keloApu_t* unit, uint32_t* outUpperBound);
uint32_t qbmDequeuePackets(void* context, keloQbmQueue_t* queue, uint32_t acknowledgment);
uint32_t qbmAdmitInflight(void* context, keloQbmQueue_t* queue, uint32_t budget, uint32_t fill,
                          uint32_t* outBytes, uint32_t* outFirst, uint32_t* outEnd, uint32_t* outPackets);
uint32_t qbmFetchTransmitPacket(void* context, keloQbmQueue_t* queue, keloApu_t** outUnit, uint8_t* outCount);
uint32_t qbmGetQueueInfo(void* context, keloQbmQueue_t* queue, keloQbmInfo_t* info);
uint32_t qbmMarkRetransmit(void* context, keloQbmQueue_t* queue, uint32_t from, uint32_t to, uint32_t* outBytes,
                           uint32_t* outFirst, uint32_t* outEnd, uint32_t* outNodes);
uint32_t qbmSACKPackets(void* context, keloQbmQueue_t* queue, const uint32_t* block /* left, right */);
uint32_t qbmClearAllSACKs(void* context, keloQbmQueue_t* queue);
uint32_t qbmResetEnqueuingHistory(void* context, keloQbmQueue_t* queue);
uint32_t freeNode(void* context, keloQbmNode_t* node);

// Records an upper bound as if the run had reached it (an empty queue whose
// owner knows where the stream continues).
void kelo_qbmSetUpperBound(keloQbmQueue_t* queue, uint32_t bound);
