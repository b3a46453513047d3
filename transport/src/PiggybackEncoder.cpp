/*
 * Adds redundancy to a flow by attaching copies of recently sent units to each new one and
 * unpacking them on the receiving side. On egress a unit is copied, the history is trimmed to its
 * byte budget, the older copies are attached as an attribute, and the new copy then joins the
 * history. On ingress the attribute is taken apart and a small sliding bitmap decides which units
 * still have to go up. Both directions share one context per flow, created with the feature
 * instance and reached through the call context's current instance.
 */
#include "PiggybackEncoder.h"

#include "ApuAttributes.h"
#include "ControlChannel.h"
#include "Dtree.h"
#include "DtreeKeys.h"
#include "FeatureAttributes.h"
#include "FeatureSupport.h"
#include "IpqHeader.h"
#include "Log.h"
#include "Mempool.h"
#include "StatsProvider.h"

#include <cstring>

namespace {

const uint32_t kPiggybackCategory = KELO_LOGCAT_PIGGYB;
// The id pbenc has in the feature table of Pipeline.cpp; the two must agree for the unit counts to
// be filed under this feature.
const uint16_t kPiggybackPipelineId = 3;

void* piggybackPtr(const void* p)
{
    return const_cast<void*>(p);
}

keloPbencContext_t* pbOf(keloCallContext_t* context)
{
    // Valid only while context->current is the pbenc instance, which the pipeline sets before it
    // calls a handler.
    return static_cast<keloPbencContext_t*>(context->current->featureContext);
}

void dropOldest(keloPbencContext_t* pb)
{
    // The history must not be empty: with a count of 0 the index would wrap. The callers test the
    // count first.
    keloPbencEntry_t& oldest = pb->history[pb->historyCount - 1];
    apuFree(oldest.unit);
    pb->historyBytes -= oldest.payloadLength;
    oldest = keloPbencEntry_t{};
    --pb->historyCount;
}

// Bytes the unit's buffer can still take.
uint32_t roomOf(keloApu_t* unit)
{
    const keloNpu_t* npu = unit->npu;
    if (npu == nullptr) {
        return 0;
    }
    // Summed in 64 bits so that it cannot wrap. With a capacity of 2048, a start of 100 and a
    // length of 1400, 548 bytes are left.
    const uint64_t used = static_cast<uint64_t>(npu->dataStart) + npu->length;
    return used < npu->capacity ? static_cast<uint32_t>(npu->capacity - used) : 0;
}

void piggybackEncode(keloCallContext_t* context, keloPbencContext_t* pb, keloApu_t* unit)
{
    const uint32_t length = kelo_featurePayloadLength(unit);
    keloPbencEntry_t entry{};
    // An oversized unit is still sent and still carries older copies; it just gets no history
    // entry of its own.
    bool keep = length <= KELO_PBENC_MAX_ITEM;
    if (!keep) {
        kelo_log(kPiggybackCategory, KELO_LOG_WARNING, "flow %p, unit of %u bytes is too long to be carried again\n",
                 piggybackPtr(pb->flow), length);
    } else {
        uint32_t size = 0;
        // The copy is taken before this feature's attribute is attached below, so a kept unit does
        // not itself contain copies of older ones.
        entry.unit = apuCopy(unit);
        entry.payloadLength = static_cast<uint16_t>(length);
        if (entry.unit == nullptr || !payloadedCopyHeaderBytes(context, unit, entry.trailer, true, &size)) {
            kelo_log(kPiggybackCategory, KELO_LOG_ERROR, "flow %p, writeIpqHeader failed to copy the the base header's header!\n",
                     piggybackPtr(pb->flow));
            if (entry.unit != nullptr) {
                apuFree(entry.unit);
            }
            keep = false;
        }
    }
    // The budget counts the new entry; the four newest entries ride along.
    while (keep && pb->historyCount != 0 && pb->historyBytes + length > pb->maxHistoryBytes) {
        // With a limit of 1000, 900 bytes kept and a new unit of 150, the sum of 1050 makes the
        // oldest entry go. A unit that exceeds the limit alone empties the history and is still
        // kept.
        dropOldest(pb);
    }
    auto* attribute = static_cast<keloPbencAttribute_t*>(apuCreateAttribute(unit, KELO_ATTR_PBENC));
    if (attribute != nullptr) {
        attribute->id = pb->nextId;
        // The sub-header must fit the unit's buffer with room for what follows.
        const uint32_t room = roomOf(unit);
        uint32_t dataBytes = 2; // the id
        for (uint32_t i = 0; i < pb->historyCount; ++i) {
            const keloPbencEntry_t& item = pb->history[i];
            // Each item costs its payload plus 4 bytes. After the 2-byte id, a 200-byte item
            // brings the total to 206 and fits under 253; a second one would make 410 and ends the
            // loop. Newer copies are tried first, so the older ones are left out.
            const uint64_t grown = static_cast<uint64_t>(dataBytes) + 4 + item.payloadLength;
            if (grown > KELO_PBENC_MAX_SUBHEADER || grown + KELO_PBENC_TAIL_RESERVE > room) {
                break;
            }
            if (!kelo_pbencAppendItem(attribute, item.unit, item.payloadLength, item.trailer)) {
                break;
            }
            dataBytes = static_cast<uint32_t>(grown);
        }
    }
    // Runs after the items were attached, so all four old entries could ride along, and before the
    // shift below, which needs a free last slot.
    while (pb->historyCount == KELO_PBENC_MAX_HISTORY) {
        dropOldest(pb);
    }
    if (keep) {
        // Shifts from the old end so that no entry is overwritten before it has moved; slot 0 is
        // then free for the newest.
        for (uint32_t i = pb->historyCount; i > 0; --i) {
            pb->history[i] = pb->history[i - 1];
        }
        pb->history[0] = entry;
        pb->historyBytes += entry.payloadLength;
        ++pb->historyCount;
    }
    kelo_log(kPiggybackCategory, KELO_LOG_VERBOSE, "flow %p, sent PIGGY %u\n", piggybackPtr(pb->flow), pb->nextId);
    ++pb->nextId;
}

void piggybackPassUp(keloCallContext_t* context, keloPbencContext_t* pb, keloApu_t* unit, uint16_t id)
{
    kelo_log(kPiggybackCategory, KELO_LOG_VERBOSE, "flow %p, sending PIGGY %u up the stack...\n", piggybackPtr(pb->flow), id);
    pipelineForwardIngress(context, unit);
}

// Hands one unit (position in the outstanding map) upward once.
void deliverOnce(keloCallContext_t* context, keloPbencContext_t* pb, keloApu_t* unit, uint32_t position, uint16_t id)
{
    // Takes over the unit: it is either forwarded or freed. The range test comes first because it
    // keeps the shift within the bitmap, and clearing the bit turns later copies of the same id
    // into duplicates.
    if (position < KELO_PBENC_WINDOW && (pb->outstanding & (1u << position)) != 0) {
        pb->outstanding = static_cast<uint8_t>(pb->outstanding & ~(1u << position));
        piggybackPassUp(context, pb, unit, id);
    } else {
        apuFree(unit);
    }
}

void receive(keloCallContext_t* context, keloPbencContext_t* pb, keloApu_t* unit, keloPbencAttribute_t* attribute)
{
    // Saved now because the attribute is freed before the id is used again.
    const uint16_t id = attribute->id;
    kelo_log(kPiggybackCategory, KELO_LOG_VERBOSE, "flow %p, got PIGGY %u\n", piggybackPtr(pb->flow), id);
    // Take the items out of the attribute: they travel on as units of their own.
    keloApu_t* items[64];
    uint32_t itemCount = 0;
    for (keloPbencItem_t* item = attribute->head; item != nullptr;) {
        keloPbencItem_t* next = item->next;
        if (itemCount < 64) {
            items[itemCount++] = item->unit;
        } else {
            apuFree(item->unit);
        }
        kelo_memFree(item);
        item = next;
    }
    // Emptied before it is freed, so that freeing the attribute cannot reach the units now held in
    // items.
    attribute->head = attribute->tail = nullptr;
    attribute->itemCount = 0;
    attribute->itemBytes = 0;
    apuFreeAttribute(unit, KELO_ATTR_PBENC);

    // The signed 16-bit difference survives the wrap of the id: with 65534 expected and id 2
    // received, d is 4.
    const int16_t d = static_cast<int16_t>(id - pb->nextExpected);
    if (d > 7 || d < -7) {
        // A jump of more than 7 ahead restarts the window just behind id; an id more than 7 behind
        // leaves the window as it is.
        if (d > 7) {
            pb->outstanding = 0;
            pb->nextExpected = static_cast<uint16_t>(id + 1);
        }
        for (uint32_t i = itemCount; i > 0; --i) {
            piggybackPassUp(context, pb, items[i - 1], static_cast<uint16_t>(id - i));
        }
        piggybackPassUp(context, pb, unit, id);
        return;
    }
    uint32_t position = 0;
    if (d >= 0) {
        const uint32_t shift = static_cast<uint32_t>(d) + 1;
        // Makes room for the new ids and marks them outstanding. With 10 expected, nothing
        // outstanding and id 12 received, shift is 3, the map becomes binary 111 for ids 12, 11
        // and 10, and 13 is expected next.
        pb->outstanding = static_cast<uint8_t>((static_cast<uint32_t>(pb->outstanding) << shift) | ((1u << shift) - 1));
        pb->nextExpected = static_cast<uint16_t>(id + 1);
    } else {
        // An id behind the window's front already has a bit: the one just before nextExpected,
        // with d of -1, is at position 0.
        position = static_cast<uint32_t>(-d - 1);
    }
    // Items arrive newest first and are walked backwards, so the oldest goes up first and the
    // carrying unit last. An item's id follows from its place: items[0] counts as id - 1.
    for (uint32_t i = itemCount; i > 0; --i) {
        deliverOnce(context, pb, items[i - 1], position + i, static_cast<uint16_t>(id - i));
    }
    deliverOnce(context, pb, unit, position, id);
}

void* pbencCreate(keloFlowContext_t* flow, keloFeatureInstance_t*)
{
    auto* pb = static_cast<keloPbencContext_t*>(kelo_memAlloc(sizeof(keloPbencContext_t), 1));
    if (pb != nullptr) {
        pb->flow = flow;
        // Starting budget, replaced when pbencPayloadOverhead is called with a query other than 1.
        // The history, the ids and the bitmap are not set here and depend on the allocation being
        // zeroed.
        pb->maxHistoryBytes = flow->payloadSize;
    }
    return pb;
}

void pbencDestroy(keloFlowContext_t*, void* featureContext)
{
    auto* pb = static_cast<keloPbencContext_t*>(featureContext);
    if (pb == nullptr) {
        return;
    }
    while (pb->historyCount != 0) {
        dropOldest(pb);
    }
    kelo_memFree(pb);
}

void pbencEgress(keloCallContext_t* context, keloApu_t* unit)
{
    // Attributes of earlier features are written into the unit first, so the length and the copy
    // taken in piggybackEncode come after them.
    apuSerializeAttributes(context, unit);
    kelo_featureCount(context, kPiggybackPipelineId, true, 0, 1);
    piggybackEncode(context, pbOf(context), unit);
    pipelineForwardEgress(context, unit);
}

void pbencIngress(keloCallContext_t* context, keloApu_t* unit)
{
    keloPbencContext_t* pb = pbOf(context);
    kelo_featureCount(context, kPiggybackPipelineId, false, 0, 0);
    void* record = nullptr;
    if (!apuDeserializeAttribute(context, unit, KELO_ATTR_PBENC, false, &record) || record == nullptr) {
        kelo_log(kPiggybackCategory, KELO_LOG_WARNING, "flow %p, failed to deserialize piggyback_encoder attribute for apu %p\n",
                 piggybackPtr(pb->flow), piggybackPtr(unit));
        apuFree(unit);
        return;
    }
    receive(context, pb, unit, static_cast<keloPbencAttribute_t*>(record));
}

int pbencPayloadOverhead(keloCallContext_t* context, void* arguments)
{
    auto* overhead = static_cast<keloPayloadOverhead_t*>(arguments);
    if (overhead == nullptr) {
        return 1;
    }
    // Query 1 adds this feature's cost to a running sum; any other query hands over the resulting
    // value, which becomes the history budget. Returning 1 lets pipelineService go on to the next
    // feature.
    if (overhead->query == 1) {
        overhead->value += KELO_PBENC_OVERHEAD;
    } else {
        keloPbencContext_t* pb = pbOf(context);
        pb->maxHistoryBytes = overhead->value;
        kelo_log(kPiggybackCategory, KELO_LOG_DEBUG, "flow %p, max PIGGY bytes is %u\n", piggybackPtr(pb->flow), overhead->value);
    }
    return 1;
}

// Any leaf under the branch makes the handler fail, and the first one ends the loop; an empty
// branch is accepted.
bool refuseLeaves(keloDtreeHandle_t*, keloTnode_t* branch)
{
    for (keloTnode_t* leaf = branch->children; leaf != nullptr; leaf = leaf->next) {
        kelo_log(kPiggybackCategory, KELO_LOG_ERROR, "%s: Unhandled setting %u\n", "Handler_gcfg_top", leaf->entity->id);
        return false;
    }
    return true;
}

// Unlike refuseLeaves, this logs every leaf and still succeeds, so an unknown flow setting does
// not reject the tree.
bool logLeaves(keloDtreeHandle_t*, keloTnode_t* branch)
{
    for (keloTnode_t* leaf = branch->children; leaf != nullptr; leaf = leaf->next) {
        kelo_log(kPiggybackCategory, KELO_LOG_WARNING, "%s: Unhandled setting %u\n", "Handler_fcfg_top", leaf->entity->id);
    }
    return true;
}

const keloDtreeHandlers_t kPiggybackGlobal = {refuseLeaves, refuseLeaves, refuseLeaves};
const keloDtreeHandlers_t kPiggybackFlow = {logLeaves, logLeaves, logLeaves};
const keloDtreeHandlers_t kPiggybackGlobalStats = {refuseLeaves, nullptr, nullptr};
const keloDtreeHandlers_t kPiggybackFlowStats = {logLeaves, nullptr, nullptr};

bool pbencClassInitialize(keloFeatureDescriptor_t*)
{
    kelo_logDefineCategory(kPiggybackCategory, "piggyb", KELO_LOG_DEBUG, 1, 1);
    gcfg_pbenc.handlers = &kPiggybackGlobal;
    fcfg_pbenc.handlers = &kPiggybackFlow;
    gstats_pbenc.handlers = &kPiggybackGlobalStats;
    fstats_pbenc.handlers = &kPiggybackFlowStats;
    return true;
}

keloFeatureDescriptor_t piggybackMakeDescriptor()
{
    keloFeatureDescriptor_t d{};
    // The public id differs from the pipeline id 3. The name and the pipeline id are filled in by
    // registerPipelineFeature.
    d.publicId = 4;
    d.flags = KELO_FEATURE_NO_HANDSHAKE | KELO_FEATURE_NO_DISCONNECT | KELO_FEATURE_NO_SERVICE_EVENTS;
    d.classInitialize = pbencClassInitialize;
    d.create = pbencCreate;
    d.destroy = pbencDestroy;
    d.egress = pbencEgress;
    d.ingress = pbencIngress;
    d.payloadOverhead = pbencPayloadOverhead;
    return d;
}

} // namespace

// The feature table in Pipeline.cpp takes only the address, so the order in which the two files'
// globals are initialized does not matter.
keloFeatureDescriptor_t piggyback_encoder = piggybackMakeDescriptor();
