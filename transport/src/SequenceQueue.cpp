/*
 * Keeps units on one doubly linked list cut into three consecutive regions, in flight, pending and
 * out of order, with pendingHead and outOfOrderHead marking the cuts and a byte and packet count
 * kept for each region. qbmEnqueuePacket puts a unit into the pending or the out-of-order region,
 * qbmAdmitInflight moves the pending boundary forward, qbmFetchTransmitPacket hands out marked
 * in-flight units from the cursor on, and qbmDequeuePackets frees from the front. Nodes keep their
 * place when they change region, so region heads, counts and cursor have to be corrected together.
 * A queue must pass through qbmCreateQueue before any other operation accepts it.
 */
#include "SequenceQueue.h"

#include "ApiRegistry.h"
#include "ApuAttributes.h"
#include "BufferNpu.h"
#include "FeatureAttributes.h"
#include "Log.h"
#include "Mempool.h"

namespace {

const uint32_t kSequenceCategory = KELO_LOGCAT_KELOEP;

bool usable(void* context, keloQbmQueue_t* queue, const char* operation)
{
    if (context == nullptr) {
        kelo_log(kSequenceCategory, KELO_LOG_ERROR, "dctxt NULL (%s)\n", operation);
        return false;
    }
    if (queue == nullptr) {
        kelo_log(kSequenceCategory, KELO_LOG_ERROR, "qbmPtr NULL (%s, %p)\n", operation, context);
        return false;
    }
    if (!queue->initialized) {
        kelo_log(kSequenceCategory, KELO_LOG_ERROR, "Uninitialized queue (%s, %p, %p)\n", operation, context,
                 static_cast<void*>(queue));
        return false;
    }
    return true;
}

// One past the node's last byte. The sum wraps at 32 bits, so ends are compared by the sign of
// kelo_seqDiff and not with a plain less-than.
uint32_t endOf(const keloQbmNode_t* node)
{
    return node->sequence + node->length;
}

// Changes only the links and the list's first and last. The caller must adjust the region heads
// and counts, for instance when the new node becomes the first of its region. A null before
// appends at the tail.
void linkBefore(keloQbmQueue_t* queue, keloQbmNode_t* before, keloQbmNode_t* node)
{
    if (before == nullptr) { // at the tail
        node->previous = queue->last;
        node->next = nullptr;
        if (queue->last != nullptr) {
            queue->last->next = node;
        } else {
            queue->first = node;
        }
        queue->last = node;
        return;
    }
    node->next = before;
    node->previous = before->previous;
    if (before->previous != nullptr) {
        before->previous->next = node;
    } else {
        queue->first = node;
    }
    before->previous = node;
}

// Neither frees the node nor touches region heads, counts or cursor. Callers fix those themselves
// and read node->next beforehand, since it is cleared here.
void unlinkNode(keloQbmQueue_t* queue, keloQbmNode_t* node)
{
    if (node->previous != nullptr) {
        node->previous->next = node->next;
    } else {
        queue->first = node->next;
    }
    if (node->next != nullptr) {
        node->next->previous = node->previous;
    } else {
        queue->last = node->previous;
    }
    node->next = nullptr;
    node->previous = nullptr;
}

// The node after the in-flight region (or null when it runs to the tail).
keloQbmNode_t* inflightStop(const keloQbmQueue_t* queue)
{
    // With nothing pending, the in-flight region runs straight up to the first out-of-order node.
    return queue->pendingHead != nullptr ? queue->pendingHead : queue->outOfOrderHead;
}

bool isRegionHead(const keloQbmQueue_t* queue, const keloQbmNode_t* node)
{
    return node != nullptr && (node == queue->pendingHead || node == queue->outOfOrderHead);
}

// Leaves the unit alone, unlike freeNode. The enqueue paths that refuse a unit use it, so the
// caller still owns that unit.
void freeNodeOnly(keloQbmNode_t* node)
{
    kelo_memFree(node);
}

// Cuts the bytes before from (a sequence number inside the node) off the
// node, its unit's payload and its keloep_info. False when the unit cannot
// give them up; then nothing changed.
bool trimHead(void* context, keloQbmNode_t* node, uint32_t from)
{
    // For a node [1000-2000] and from 1200, cut is 200 and the node becomes [1200-2000]; the end
    // does not move. Unsigned subtraction keeps the cut right across a sequence wrap.
    const uint32_t cut = from - node->sequence;
    auto* info = static_cast<keloKeloepInfo_t*>(apuGetAttribute(node->unit, KELO_ATTR_KELOEP_INFO));
    // The payload is cut before any field changes because this is the step that can fail. Only
    // after it succeeds do the attribute and the node move on together.
    if (info == nullptr || !apuRemovePayload(node->unit, KELO_NPU_LAYER_PAYLOAD, 0, cut)) {
        kelo_log(kSequenceCategory, KELO_LOG_ERROR, "cannot trim %u overlapping bytes of [%u-%u] (%p)\n", cut, node->sequence,
                 endOf(node), context);
        return false;
    }
    info->sequence = from;
    info->payloadLength -= cut;
    node->sequence = from;
    node->length = static_cast<uint16_t>(node->length - cut);
    return true;
}

} // namespace

// Gives up the unit along with the node. The node must already be unlinked, or its successor must
// have been saved as in qbmDeleteQueue.
uint32_t freeNode(void* context, keloQbmNode_t* node)
{
    if (node == nullptr) {
        kelo_log(kSequenceCategory, KELO_LOG_ERROR, "nodePtr NULL (%s, %p)\n", "freeNode", context);
        return KELO_ERR_MISSING;
    }
    if (node->unit != nullptr) {
        apuFree(node->unit);
    }
    kelo_memFree(node);
    return KELO_OK;
}

// Overwrites the whole structure without looking at its old content, so it is meant for a queue
// that holds no nodes; qbmDeleteQueue empties one first.
uint32_t qbmCreateQueue(void* context, keloQbmQueue_t* queue)
{
    if (context == nullptr) {
        kelo_log(kSequenceCategory, KELO_LOG_ERROR, "dctxt NULL (%s)\n", "qbmCreateQueue");
        return KELO_ERR_MISSING;
    }
    if (queue == nullptr) {
        kelo_log(kSequenceCategory, KELO_LOG_ERROR, "qbmPtr NULL (%s, %p)\n", "qbmCreateQueue", context);
        return KELO_ERR_MISSING;
    }
    *queue = keloQbmQueue_t{};
    queue->initialized = 1;
    return KELO_OK;
}

uint32_t qbmDeleteQueue(void* context, keloQbmQueue_t* queue)
{
    if (!usable(context, queue, "qbmDeleteQueue")) {
        return KELO_ERR_MISSING;
    }
    for (keloQbmNode_t* node = queue->first; node != nullptr;) {
        keloQbmNode_t* next = node->next;
        freeNode(context, node);
        node = next;
    }
    *queue = keloQbmQueue_t{};
    return KELO_OK;
}

// On KELO_OK and KELO_QBM_REPLACED the queue owns the unit. On KELO_QBM_DUPLICATE and on the error
// results it was not queued and stays with the caller. Sequence and length come from the unit's
// keloep info attribute, which must be set beforehand.
uint32_t qbmEnqueuePacket(void* context, keloQbmQueue_t* queue, keloApu_t* unit, uint32_t* outUpperBound)
{
    if (!usable(context, queue, "qbmEnqueuePacket")) {
        return KELO_ERR_MISSING;
    }
    const auto* info =
        unit != nullptr ? static_cast<const keloKeloepInfo_t*>(apuGetAttribute(unit, KELO_ATTR_KELOEP_INFO)) : nullptr;
    if (unit == nullptr || info == nullptr) {
        kelo_log(kSequenceCategory, KELO_LOG_ERROR, "packetPtr NULL (%s, %p)\n", "qbmEnqueuePacket", context);
        return KELO_ERR_MISSING;
    }
    auto* node = static_cast<keloQbmNode_t*>(kelo_memAlloc(sizeof(keloQbmNode_t), 1));
    if (node == nullptr) {
        return KELO_ERR_NOMEM;
    }
    node->unit = unit;
    node->sequence = info->sequence;
    node->length = static_cast<uint16_t>(info->payloadLength);
    const uint32_t end = endOf(node);
    uint32_t result = KELO_OK;

    // Without history any sequence number starts the run. Otherwise the unit must begin at or
    // below upperBound and end beyond it. With upperBound 2000, a unit [1800-2500] loses 200
    // bytes, adds 500 pending bytes and moves the bound to 2500.
    if (!queue->history ||
        (kelo_seqDiff(node->sequence, queue->upperBound) <= 0 && kelo_seqDiff(queue->upperBound, end) < 0)) {
        // Extends the gap-free run: pending, then absorb what it now reaches.
        // Bytes the run holds already are cut off first, so that each byte
        // is pending (and later released) once.
        if (queue->history && node->sequence != queue->upperBound && !trimHead(context, node, queue->upperBound)) {
            freeNodeOnly(node);
            return KELO_QBM_DUPLICATE;
        }
        linkBefore(queue, queue->outOfOrderHead, node);
        queue->pendingBytes += node->length;
        ++queue->pendingPackets;
        if (queue->pendingHead == nullptr) {
            queue->pendingHead = node;
        }
        // Trimming the head leaves the end unchanged, so the end computed earlier still holds.
        // Continuing the example, a waiting node [2400-3000] begins below reach 2500, is cut to
        // [2500-3000] and takes reach to 3000.
        uint32_t reach = end;
        keloQbmNode_t* walk = queue->outOfOrderHead;
        while (walk != nullptr && kelo_seqDiff(walk->sequence, reach) <= 0) {
            keloQbmNode_t* next = walk->next;
            // Must come before trimHead, which shortens walk->length. The out-of-order count gives
            // back the full old length, while the pending count below receives only the trimmed
            // one.
            queue->outOfOrderBytes -= walk->length;
            --queue->outOfOrderPackets;
            if (kelo_seqDiff(endOf(walk), reach) > 0 &&
                (walk->sequence == reach || trimHead(context, walk, reach))) {
                queue->pendingBytes += walk->length;
                ++queue->pendingPackets;
                reach = endOf(walk);
            } else {
                // Reached when the run already covers the node or when it cannot be trimmed. reach
                // stays where it is, so bytes that could not be trimmed are still expected from a
                // later unit.
                unlinkNode(queue, walk);
                if (queue->cursor == walk) {
                    queue->cursor = nullptr;
                }
                freeNode(context, walk);
                // Tells that an older node was dropped; the new unit itself has been queued.
                result = KELO_QBM_REPLACED;
            }
            walk = next;
        }
        queue->outOfOrderHead = walk;
        queue->upperBound = reach;
        // Ends at or below the bound, so every byte was taken before, even if its node has since
        // been dequeued. An empty payload at the bound also ends here.
        queue->history = 1;
    } else if (kelo_seqDiff(end, queue->upperBound) <= 0) {
        freeNodeOnly(node);
        return KELO_QBM_DUPLICATE;
    } else {
        keloQbmNode_t* last = queue->last;
        // Quick path for units arriving in rising order behind a gap: one that starts and ends
        // after the last node goes to the tail without a walk.
        if (queue->outOfOrderHead == nullptr ||
            (kelo_seqDiff(node->sequence, last->sequence) > 0 && kelo_seqDiff(end, endOf(last)) > 0)) {
            linkBefore(queue, nullptr, node);
            if (queue->outOfOrderHead == nullptr) {
                queue->outOfOrderHead = node;
            }
        } else {
            keloQbmNode_t* walk = queue->outOfOrderHead;
            for (; walk != nullptr; walk = walk->next) {
                // For equal ends the longer unit wins. Against a waiting [2000-3000], a unit
                // [2500-3000] is a duplicate, while [1500-3000] takes its place.
                if (endOf(walk) == end) {
                    if (kelo_seqDiff(node->sequence, walk->sequence) >= 0) {
                        freeNodeOnly(node);
                        return KELO_QBM_DUPLICATE;
                    }
                    linkBefore(queue, walk, node);
                    if (queue->outOfOrderHead == walk) {
                        queue->outOfOrderHead = node;
                    }
                    if (queue->cursor == walk) {
                        queue->cursor = nullptr;
                    }
                    queue->outOfOrderBytes -= walk->length;
                    --queue->outOfOrderPackets;
                    unlinkNode(queue, walk);
                    freeNode(context, walk);
                    result = KELO_QBM_REPLACED;
                    break;
                }
                // Inserting before the first node that ends later keeps the region ordered by end.
                // Nodes may still overlap here; the overlap is cut off when the run absorbs them.
                if (kelo_seqDiff(endOf(walk), end) > 0) {
                    linkBefore(queue, walk, node);
                    if (queue->outOfOrderHead == walk) {
                        queue->outOfOrderHead = node;
                    }
                    break;
                }
            }
            if (walk == nullptr) {
                linkBefore(queue, nullptr, node);
            }
        }
        queue->outOfOrderBytes += node->length;
        ++queue->outOfOrderPackets;
    }
    if (outUpperBound != nullptr) {
        *outUpperBound = queue->upperBound;
    }
    return result;
}

// Frees nodes from the front as long as they lie wholly below the acknowledgment, and returns
// their payload bytes. A node covered only in part stays whole: with [1000-2000] and [2000-3000],
// acknowledgment 2500 frees 1000 bytes.
uint32_t qbmDequeuePackets(void* context, keloQbmQueue_t* queue, uint32_t acknowledgment)
{
    if (!usable(context, queue, "qbmDequeuePackets")) {
        return 0;
    }
    uint32_t freed = 0;
    while (keloQbmNode_t* node = queue->first) {
        if (kelo_seqDiff(node->sequence, acknowledgment) >= 0 || kelo_seqDiff(endOf(node), acknowledgment) > 0) {
            break;
        }
        keloQbmNode_t* next = node->next;
        // The acknowledgment has passed a gap, so the bound follows to this node's end. Otherwise
        // units for the skipped range would still count as new.
        if (node == queue->outOfOrderHead) {
            queue->outOfOrderBytes -= node->length;
            --queue->outOfOrderPackets;
            queue->outOfOrderHead = next;
            queue->upperBound = endOf(node);
            queue->cursor = nullptr;
        } else if (node == queue->pendingHead) {
            queue->pendingBytes -= node->length;
            --queue->pendingPackets;
            queue->pendingHead = next == queue->outOfOrderHead ? nullptr : next;
            queue->cursor = nullptr;
        } else {
            queue->inflightBytes -= node->length;
            --queue->inflightPackets;
            // The cursor must not point at a freed node, nor leave the in-flight region.
            if (queue->cursor == node) {
                queue->cursor = isRegionHead(queue, next) ? nullptr : next;
            }
        }
        freed += node->length;
        unlinkNode(queue, node);
        freeNode(context, node);
    }
    return freed;
}

// Moves pending nodes into flight by advancing pendingHead and marks them for sending. With fill 0
// the budget is a hard limit; with fill 1 the node that crosses it is still admitted. For
// 1000-byte nodes and budget 2500, fill 0 admits two and fill 1 three.
uint32_t qbmAdmitInflight(void* context, keloQbmQueue_t* queue, uint32_t budget, uint32_t fill, uint32_t* outBytes,
                          uint32_t* outFirst, uint32_t* outEnd, uint32_t* outPackets)
{
    if (!usable(context, queue, "qbmAdmitInflight")) {
        return KELO_ERR_MISSING;
    }
    if (fill > 1) {
        kelo_log(kSequenceCategory, KELO_LOG_ERROR, "Invalid fill (%u) (%p)\n", fill, static_cast<void*>(queue));
        return KELO_ERR_MISSING;
    }
    uint32_t bytes = 0;
    uint32_t packets = 0;
    uint32_t first = 0;
    uint32_t end = 0;
    keloQbmNode_t* node = queue->pendingHead;
    while (node != nullptr && node != queue->outOfOrderHead) {
        // The sum is taken in 64 bits so that it cannot wrap and slip under the budget.
        if (fill == 0 && static_cast<uint64_t>(bytes) + node->length > budget) {
            break;
        }
        node->flags |= KELO_QBM_MARKED;
        queue->pendingBytes -= node->length;
        --queue->pendingPackets;
        queue->inflightBytes += node->length;
        ++queue->inflightPackets;
        // A cursor already set stays, so marked nodes earlier in the list go out before the newly
        // admitted ones.
        if (queue->cursor == nullptr) {
            queue->cursor = node;
        }
        if (packets == 0) {
            first = node->sequence;
        }
        end = endOf(node);
        bytes += node->length;
        ++packets;
        node = node->next;
        if (bytes >= budget) {
            break;
        }
    }
    queue->pendingHead = node == queue->outOfOrderHead ? nullptr : node;
    if (outBytes != nullptr) {
        *outBytes = bytes;
    }
    if (outFirst != nullptr) {
        *outFirst = first;
    }
    if (outEnd != nullptr) {
        *outEnd = end;
    }
    if (outPackets != nullptr) {
        *outPackets = packets;
    }
    return KELO_OK;
}

// Returns KELO_OK with a null unit when nothing is marked, so callers must test the pointer and
// not just the result.
uint32_t qbmFetchTransmitPacket(void* context, keloQbmQueue_t* queue, keloApu_t** outUnit, uint8_t* outCount)
{
    if (!usable(context, queue, "qbmFetchTransmitPacket")) {
        return KELO_ERR_MISSING;
    }
    if (outUnit == nullptr) {
        kelo_log(kSequenceCategory, KELO_LOG_ERROR, "packetPtrPtr NULL (%p)\n", static_cast<void*>(queue));
        return KELO_ERR_MISSING;
    }
    *outUnit = nullptr;
    for (keloQbmNode_t* node = queue->cursor; node != nullptr && !isRegionHead(queue, node); node = node->next) {
        if ((node->flags & KELO_QBM_MARKED) == 0) {
            continue;
        }
        node->flags &= static_cast<uint8_t>(~KELO_QBM_MARKED);
        if (node->count < 255) {
            ++node->count;
        }
        // The extra hold is for the caller; the queue keeps its own so the unit can be sent again
        // until it is acknowledged.
        if (!apuHold(node->unit)) {
            return KELO_ERR_MISSING;
        }
        *outUnit = node->unit;
        if (outCount != nullptr) {
            *outCount = node->count;
        }
        queue->cursor = isRegionHead(queue, node->next) ? nullptr : node->next;
        return KELO_OK;
    }
    return KELO_OK;
}

// Sequence fields of an empty region stay zero, and zero is also a valid sequence number, so check
// the packet counts before using them.
uint32_t qbmGetQueueInfo(void* context, keloQbmQueue_t* queue, keloQbmInfo_t* info)
{
    if (!usable(context, queue, "qbmGetQueueInfo")) {
        return KELO_ERR_MISSING;
    }
    if (info == nullptr) {
        kelo_log(kSequenceCategory, KELO_LOG_ERROR, "infoPtr NULL (%s, %p)\n", "qbmGetQueueInfo", static_cast<void*>(queue));
        return KELO_ERR_MISSING;
    }
    *info = keloQbmInfo_t{};
    info->inflightBytes = queue->inflightBytes;
    info->inflightPackets = queue->inflightPackets;
    keloQbmNode_t* stop = inflightStop(queue);
    if (queue->first != nullptr && queue->first != stop) {
        info->inflightFirst = queue->first->sequence;
        info->inflightEnd = endOf(stop != nullptr ? stop->previous : queue->last);
    }
    info->pendingBytes = queue->pendingBytes;
    info->pendingPackets = queue->pendingPackets;
    if (queue->pendingHead != nullptr) {
        info->pendingFirst = queue->pendingHead->sequence;
        info->pendingEnd =
            endOf(queue->outOfOrderHead != nullptr ? queue->outOfOrderHead->previous : queue->last);
    }
    info->upperBound = queue->upperBound;
    info->outOfOrderBytes = queue->outOfOrderBytes;
    info->outOfOrderPackets = queue->outOfOrderPackets;
    if (queue->outOfOrderHead != nullptr) {
        info->outOfOrderFirst = queue->outOfOrderHead->sequence;
        info->outOfOrderEnd = endOf(queue->last);
    }
    return KELO_OK;
}

// Marks in-flight nodes that lie wholly inside from and to, skipping selectively acknowledged
// ones. With three 1000-byte nodes from 1000 and the middle one acknowledged, the range 1000 to
// 4000 yields 2000 bytes, two nodes, first 1000 and end 4000, so first and end may span skipped
// nodes.
uint32_t qbmMarkRetransmit(void* context, keloQbmQueue_t* queue, uint32_t from, uint32_t to, uint32_t* outBytes,
                           uint32_t* outFirst, uint32_t* outEnd, uint32_t* outNodes)
{
    if (!usable(context, queue, "qbmMarkRetransmit")) {
        return KELO_ERR_MISSING;
    }
    uint32_t bytes = 0;
    uint32_t nodes = 0;
    uint32_t first = 0;
    uint32_t end = 0;
    bool cursorSet = false;
    keloQbmNode_t* stop = inflightStop(queue);
    for (keloQbmNode_t* node = queue->first; node != nullptr && node != stop && kelo_seqDiff(node->sequence, to) < 0;
         node = node->next) {
        if ((node->flags & KELO_QBM_SACKED) != 0) {
            continue;
        }
        // Already waiting to be sent, so it is left out of the totals. The cursor still goes back
        // to it, even if it lies before from, to keep sending in list order.
        if ((node->flags & KELO_QBM_MARKED) != 0) {
            if (!cursorSet) {
                queue->cursor = node;
                cursorSet = true;
            }
            continue;
        }
        if (kelo_seqDiff(node->sequence, from) >= 0 && kelo_seqDiff(endOf(node), to) <= 0) {
            node->flags |= KELO_QBM_MARKED;
            if (!cursorSet) {
                queue->cursor = node;
                cursorSet = true;
            }
            if (nodes == 0) {
                first = node->sequence;
            }
            end = endOf(node);
            bytes += node->length;
            ++nodes;
        }
    }
    if (outBytes != nullptr) {
        *outBytes = bytes;
    }
    if (outFirst != nullptr) {
        *outFirst = first;
    }
    if (outEnd != nullptr) {
        *outEnd = end;
    }
    if (outNodes != nullptr) {
        *outNodes = nodes;
    }
    return KELO_OK;
}

// Returns only newly covered bytes, so a repeated block yields 0 and is not counted twice. Nodes
// the block covers in part are not flagged.
uint32_t qbmSACKPackets(void* context, keloQbmQueue_t* queue, const uint32_t* block)
{
    if (!usable(context, queue, "qbmSACKPackets")) {
        return 0;
    }
    if (block == nullptr) {
        kelo_log(kSequenceCategory, KELO_LOG_ERROR, "sackInfoPtr NULL (%p)\n", static_cast<void*>(queue));
        return 0;
    }
    const uint32_t left = block[0];
    const uint32_t right = block[1];
    uint32_t covered = 0;
    keloQbmNode_t* stop = inflightStop(queue);
    for (keloQbmNode_t* node = queue->first;
         node != nullptr && node != stop && kelo_seqDiff(node->sequence, right) < 0; node = node->next) {
        if (kelo_seqDiff(node->sequence, left) >= 0 && kelo_seqDiff(endOf(node), right) <= 0 &&
            (node->flags & KELO_QBM_SACKED) == 0) {
            node->flags |= KELO_QBM_SACKED;
            covered += node->length;
        }
    }
    return covered;
}

// Makes the nodes eligible again for qbmMarkRetransmit, and lets qbmSACKPackets count them anew.
uint32_t qbmClearAllSACKs(void* context, keloQbmQueue_t* queue)
{
    if (!usable(context, queue, "qbmClearAllSACKs")) {
        return KELO_ERR_MISSING;
    }
    for (keloQbmNode_t* node = queue->first; node != nullptr; node = node->next) {
        node->flags &= static_cast<uint8_t>(~KELO_QBM_SACKED);
    }
    return KELO_OK;
}

// Queued nodes stay. Only the bound loses its meaning, so the next unit enqueued starts a run at
// its own sequence number.
uint32_t qbmResetEnqueuingHistory(void* context, keloQbmQueue_t* queue)
{
    if (!usable(context, queue, "qbmResetEnqueuingHistory")) {
        return KELO_ERR_MISSING;
    }
    queue->history = 0;
    return KELO_OK;
}

// Fixes where the run must begin before the first unit arrives. With bound 1000, a unit at 1500
// waits out of order instead of starting the run itself.
void kelo_qbmSetUpperBound(keloQbmQueue_t* queue, uint32_t bound)
{
    if (queue != nullptr && queue->initialized) {
        queue->history = 1;
        queue->upperBound = bound;
    }
}
