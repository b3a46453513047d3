/*
 * Forward error correction for the units of a flow. On the way out, data units are numbered into
 * blocks, copies are kept, and when a block is full or its timer fires, XOR units over those
 * copies are sent after it. On the way in, units are collected in two block slots, missing data
 * units are rebuilt from the XOR units, and data is passed up by index. Encoder and decoder each
 * have their own lock, which the entry handlers and the timer handler take before calling the
 * helpers. The rest sets up the flow context and serves the settings that decide when protection
 * is used.
 */
#include "BlockFec.h"

#include "ApiRegistry.h"
#include "ApuAttributes.h"
#include "BlockFecCode.h"
#include "ControlChannel.h"
#include "CoreOsif.h"
#include "Dtree.h"
#include "DtreeKeys.h"
#include "FeatureAttributes.h"
#include "FeatureSupport.h"
#include "IpqHeader.h"
#include "Log.h"
#include "Mempool.h"
#include "StatsProvider.h"

#include <atomic>
#include <cstring>

namespace {

const uint32_t kFecCategory = KELO_LOGCAT_BLKFEC;
const uint16_t kFecPipelineId = 2;
// Defaults for new flow contexts: fecDefaultSettings copies both values, so a later change does
// not reach a context that already exists.
std::atomic<uint32_t> g_tlr{4};
std::atomic<uint32_t> g_mode{1};

void* fecPtr(const void* p)
{
    return const_cast<void*>(p);
}

// Works only with a call context that has a current instance. fecDestroy builds one without it,
// which is why freeContext gets the FEC context as a parameter.
keloFecContext_t* fecOf(keloCallContext_t* context)
{
    return static_cast<keloFecContext_t*>(context->current->featureContext);
}

keloBlockfecHeader_t* fecHeaderOf(keloApu_t* unit)
{
    return static_cast<keloBlockfecHeader_t*>(apuGetAttribute(unit, KELO_ATTR_BLOCKFEC_HEADER));
}

// Holds a lock for the length of a scope, so every early return in the handlers releases it. A
// null lock is skipped, and the scope then runs without exclusion.
class Locked
{
public:
    explicit Locked(void* lock) : lock_(lock)
    {
        if (lock_ != nullptr) {
            kelo_coreOsif()->lockAcquire(lock_, 0);
        }
    }
    ~Locked()
    {
        if (lock_ != nullptr) {
            kelo_coreOsif()->lockRelease(lock_);
        }
    }
    // Two guards with the same lock would release it twice.
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    void* lock_;
};

// Takes one byte out of the packed code word, lowest first: k, m, family, then the index of the
// FEC unit. From 0x0200040A, n = 0 gives 10, n = 1 gives 4 and n = 3 gives 2.
uint8_t codeByte(uint32_t code, uint32_t n)
{
    return static_cast<uint8_t>(code >> (8 * n));
}

// XOR of a source unit into a destination unit: header fields and the
// source payload over the first bytes of the destination payload.
bool fecApuXOR(keloApu_t* destination, keloApu_t* source)
{
    keloBlockfecHeader_t* d = fecHeaderOf(destination);
    keloBlockfecHeader_t* s = fecHeaderOf(source);
    int32_t dLength = 0;
    int32_t sLength = 0;
    uint8_t* dBytes = apuGetPayload(destination, KELO_NPU_LAYER_PAYLOAD, nullptr, &dLength);
    uint8_t* sBytes = apuGetPayload(source, KELO_NPU_LAYER_PAYLOAD, nullptr, &sLength);
    // A sum may take in data units only: two FEC units are refused, as is a source longer than the
    // destination, whose tail would have no place. Nothing has been changed when the call fails.
    const bool bothFec = d != nullptr && s != nullptr && ((d->blockWord >> 24) & 3u) == KELO_BLOCKFEC_FORM_FEC &&
                         ((s->blockWord >> 24) & 3u) == KELO_BLOCKFEC_FORM_FEC;
    if (d == nullptr || s == nullptr || bothFec || dBytes == nullptr || (sLength > 0 && sBytes == nullptr) ||
        dLength < sLength) {
        kelo_log(kFecCategory, KELO_LOG_ERROR, "fecApuXOR() error!!!\n");
        return false;
    }
    // Size and index are summed along with the bytes so that the receiver can work out both for a
    // lost unit. Indexes 0, 1 and 2 give 3; XOR with the received 0 and 2 leaves 1.
    d->size ^= s->size;
    d->index ^= s->index;
    d->headerLength[0] ^= s->headerLength[0];
    d->headerLength[1] ^= s->headerLength[1];
    // Destination bytes past the source's end stay as they are, which equals XOR with zeros.
    // Shorter units thus count as zero-padded to the length of the longest.
    for (int32_t i = 0; i < sLength; ++i) {
        dBytes[i] ^= sBytes[i];
    }
    return true;
}

// ---- timers ----

void fecArmTimer(keloCallContext_t* context, keloPipelineTimer_t* timer, uint32_t direction, uint32_t ms)
{
    if (timer != nullptr) {
        pipelineArmTimer(context, timer, direction, ms, 0, 1, 0);
    }
}

void fecDisarmTimer(keloCallContext_t* context, keloPipelineTimer_t* timer)
{
    if (timer != nullptr) {
        pipelineDisarmTimer(context, timer);
    }
}

// ---- encoder ----

void discardBlock(keloFecEncoder_t* encoder)
{
    for (keloApu_t*& unit : encoder->data) {
        if (unit != nullptr) {
            apuFree(unit);
            unit = nullptr;
        }
    }
    encoder->nextIndex = 0;
    encoder->open = 0;
}

// A copy made into an FEC unit (or back into a data unit) gets header
// information of its own: drop what the original carried. The base header
// is only present on units that have not been sent yet.
void dropHeaderAttributes(keloApu_t* unit)
{
    if (apuGetAttribute(unit, KELO_ATTR_IPQ_HEADER_INFO) != nullptr) {
        apuFreeAttribute(unit, KELO_ATTR_IPQ_HEADER_INFO);
    }
    if (apuGetAttribute(unit, KELO_ATTR_IPQ_BASE_HEADER) != nullptr) {
        apuFreeAttribute(unit, KELO_ATTR_IPQ_BASE_HEADER);
    }
}

// Builds and sends m FEC units over the k kept copies. Each has its own mask of covered data
// units, and one that cannot be built is skipped without stopping the others.
void fecEncGenFEC(keloCallContext_t* context, keloFecContext_t* fec, uint32_t k, uint32_t m)
{
    keloFecEncoder_t* encoder = &fec->encoder;
    if (!fecGenCodeValidate(0, k, m)) {
        kelo_log(kFecCategory, KELO_LOG_ERROR, "Failed code validation, no fec generated %s\n", "fecEncGenFEC");
        return;
    }
    for (uint32_t i = 0; i < m; ++i) {
        const uint16_t mask = kelo_fecMask(0, k, m, i);
        int32_t longest = -1;
        uint32_t longestLength = 0;
        // The longest covered unit becomes the base of the sum, since fecApuXOR needs a
        // destination at least as long as each source. With lengths 100, 60 and 80 the copy is
        // made of the first.
        for (uint32_t j = 0; j < k; ++j) {
            if (kelo_fecCovers(mask, j) && encoder->data[j] != nullptr &&
                (longest < 0 || kelo_featurePayloadLength(encoder->data[j]) > longestLength)) {
                longest = static_cast<int32_t>(j);
                longestLength = kelo_featurePayloadLength(encoder->data[j]);
            }
        }
        if (longest < 0) {
            continue;
        }
        keloApu_t* unit = apuCopy(encoder->data[longest]);
        if (unit == nullptr) {
            kelo_log(kFecCategory, KELO_LOG_ERROR, "new_fec_apu was null %s\n", "fecEncGenFEC");
            continue;
        }
        // The new unit needs a base header of its own, so the copied one has to go before
        // openIpqHeader is called.
        dropHeaderAttributes(unit);
        keloBlockfecHeader_t* header = fecHeaderOf(unit);
        if (header == nullptr || !openIpqHeader(context, unit)) {
            kelo_log(kFecCategory, KELO_LOG_ERROR, "new_fec_apu attribute was null %s\n", "fecEncGenFEC");
            apuFree(unit);
            continue;
        }
        // Marked as FEC before the sums start, because fecApuXOR tells the two kinds apart by this
        // field, bits 24 and 25 of blockWord.
        header->blockWord = (header->blockWord & 0x00FFFFFFu) | (uint32_t{KELO_BLOCKFEC_FORM_FEC} << 24);
        bool ok = true;
        for (uint32_t j = 0; j < k && ok; ++j) {
            // The base unit is already in the sum as the copy; adding it again would cancel it
            // out.
            if (static_cast<int32_t>(j) != longest && kelo_fecCovers(mask, j) && encoder->data[j] != nullptr) {
                ok = fecApuXOR(unit, encoder->data[j]);
            }
        }
        if (!ok) {
            apuFree(unit);
            continue;
        }
        // Family 0 with k, m and the unit's own index: k = 10, m = 4 and i = 2 give 0x0200040A.
        // The receiver takes it apart with codeByte.
        header->code = k | (m << 8) | (0u << 16) | (i << 24);
        header->blockWord = (encoder->blockId & 0x00FFFFFFu) | (uint32_t{KELO_BLOCKFEC_FORM_FEC} << 24);
        kelo_featureCount(context, kFecPipelineId, true, 0, 5);
        pipelineForwardEgress(context, unit);
    }
}

// Ends the current block: chooses how many FEC units it gets, sends them, frees the copies and
// moves on to the next block id. The caller holds the encoder lock.
void fecEncAsmFlush(keloCallContext_t* context, keloFecContext_t* fec)
{
    keloFecEncoder_t* encoder = &fec->encoder;
    fecDisarmTimer(context, fec->encoderTimer);
    // Nothing collected, for example when the timer fires after fecDisconnectReadiness has dropped
    // the block. The block id does not move then.
    if (encoder->nextIndex == 0) {
        encoder->open = 0;
        return;
    }
    const uint32_t k = encoder->nextIndex;
    uint32_t m = 0;
    if (encoder->forceCode) {
        m = 4;
    } else {
        // Uses the loss and target stored when the block was opened, so changes during the block
        // do not affect it. An error result is only logged, and m goes through the limits below as
        // it stands.
        const uint32_t rc = kelo_fecOptimize(encoder->blockLoss, encoder->blockTlr, k, &m);
        if (rc == 1) {
            kelo_log(kFecCategory, KELO_LOG_ERROR, "OPTIMIZER returned error condition %d using codes k:%d m:%d\n",
                     static_cast<int>(rc), static_cast<int>(k), static_cast<int>(m));
        }
    }
    // The receiver's headerAcceptable refuses a code with more FEC units than data units, so m
    // must not exceed k.
    if (m > k) {
        m = k;
    }
    if (encoder->redundancyLimitM && m > 1) {
        m = 1;
    }
    // Whole-number share of k, rounded down: 25 percent of 10 allows 2 FEC units, 25 percent of 3
    // allows none. At 100 percent the test is skipped.
    const uint32_t cap = k * encoder->redundancyLimitPercent / 100;
    if (encoder->redundancyLimitPercent < 100 && m > cap) {
        m = cap;
    }
    if (m > 0) {
        fecEncGenFEC(context, fec, k, m);
    }
    discardBlock(encoder);
    // Block ids have 24 bits and wrap from 0xFFFFFF to 0. The id advances even when no FEC unit
    // was sent.
    encoder->blockId = (encoder->blockId + 1) & 0x00FFFFFFu;
}

// Gives the unit its FEC header and sends it at once, either unprotected or as the next member of
// the open block. Data units never wait here; only the FEC units come later.
void fecEncode(keloCallContext_t* context, keloFecContext_t* fec, keloApu_t* unit)
{
    keloFecEncoder_t* encoder = &fec->encoder;
    // Done before the size is taken and the copy is made, so that both include these sub-headers.
    // The FEC header is created afterwards and so stays pending on the unit as it goes on.
    if (!apuSerializeAttributes(context, unit)) {
        kelo_log(kFecCategory, KELO_LOG_ERROR, "flow %p, failed to apuSerializeAttributes %p\n", fecPtr(fec->flow),
                 fecPtr(unit));
    }
    auto* header = static_cast<keloBlockfecHeader_t*>(apuCreateAttribute(unit, KELO_ATTR_BLOCKFEC_HEADER));
    if (header == nullptr) {
        apuFree(unit);
        return;
    }
    header->size = static_cast<uint16_t>(kelo_featurePayloadLength(unit));
    header->index = 0;
    uint32_t size = 0;
    // These header bytes travel in the FEC header and enter the XOR sum, so the receiver can put
    // them back into a rebuilt unit.
    if (!payloadedCopyHeaderBytes(context, unit, header->headerLength, true, &size)) {
        kelo_log(kFecCategory, KELO_LOG_ERROR, "flow %p, writeIpqHeader failed to copy the the base header's header!\n",
                 fecPtr(fec->flow));
    }
    kelo_featureCount(context, kFecPipelineId, true, header->size + KELO_BLOCKFEC_SHORT, 8);
    // Tested only while no block is open; a block that has been started is filled until it is full
    // or its timer fires. With a target of 4, a loss of 3 sends the unit unprotected, while a loss
    // of 10 opens a block if the mode and burst flag allow it.
    const bool unprotected =
        !encoder->open && (encoder->operatingMode == 2 || encoder->operatingMode == 3 ||
                           encoder->tlr >= encoder->networkLoss || encoder->burstFlag);
    if (unprotected) {
        // Unprotected units carry the id of the coming block but take no index in it, and no copy
        // of them is kept.
        header->index = KELO_FEC_INDEX_UNPROTECTED;
        header->blockWord = encoder->blockId & 0x00FFFFFFu;
        encoder->lastUnprotected = 1;
        pipelineForwardEgress(context, unit);
        return;
    }
    if (!encoder->open) {
        encoder->open = 1;
        // Bounds the life of a partly filled block: when traffic stops, the timer flushes it with
        // the units it has.
        fecArmTimer(context, fec->encoderTimer, KELO_DIR_EGRESS, encoder->latencyTimeout);
        encoder->blockTlr = encoder->tlr;
        // Only the loss that does not come in bursts counts for the code: loss 10 with burst loss
        // 3 gives 7. The test keeps the unsigned subtraction from wrapping.
        encoder->blockLoss = encoder->networkLoss > encoder->burstLoss ? encoder->networkLoss - encoder->burstLoss : 0;
    }
    header->blockWord = encoder->blockId & 0x00FFFFFFu;
    header->index = encoder->nextIndex;
    encoder->lastUnprotected = 0;
    // A copy is kept because the unit itself leaves with the next call. It is taken after the
    // header fields are set, since fecApuXOR sums the fields of the copies.
    encoder->data[encoder->nextIndex] = apuCopy(unit);
    ++encoder->nextIndex;
    pipelineForwardEgress(context, unit);
    if (encoder->nextIndex == KELO_FEC_BLOCK_MAX) {
        fecEncAsmFlush(context, fec);
    }
}

// ---- decoder ----

void clearSlot(keloFecSlot_t* slot, bool freeUnits)
{
    if (freeUnits) {
        for (uint32_t i = 0; i < KELO_FEC_BLOCK_MAX; ++i) {
            if (slot->data[i] != nullptr) {
                apuFree(slot->data[i]);
            }
            if (slot->fec[i] != nullptr) {
                apuFree(slot->fec[i]);
            }
        }
    }
    *slot = keloFecSlot_t{};
    // -1 means that nothing was received yet; 0 would already stand for index 0, and fecRelease
    // uses highestData + 1 as its end.
    slot->highestData = -1;
    slot->highestFec = -1;
}

// Remembers the last two units passed up in a two-entry ring, with nextPassed flipping between 0
// and 1. decode uses it to drop repeats of them.
void rememberPassed(keloFecDecoder_t* decoder, uint32_t blockId, uint8_t index)
{
    decoder->passed[decoder->nextPassed].valid = 1;
    decoder->passed[decoder->nextPassed].blockId = blockId;
    decoder->passed[decoder->nextPassed].index = index;
    decoder->nextPassed ^= 1u;
    decoder->anyPassed = 1;
    decoder->lastPassedBlock = blockId;
}

// The FEC header belongs to this feature alone and is removed before the unit goes on.
void fecPassUp(keloCallContext_t* context, keloApu_t* unit)
{
    apuFreeAttribute(unit, KELO_ATTR_BLOCKFEC_HEADER);
    pipelineForwardIngress(context, unit);
}

// Empties a slot without waiting any longer: data not yet delivered goes up in index order, gaps
// are skipped, and the FEC units are freed.
void flushSlot(keloCallContext_t* context, keloFecDecoder_t* decoder, keloFecSlot_t* slot)
{
    if (!slot->valid) {
        return;
    }
    for (uint32_t i = 0; i < KELO_FEC_BLOCK_MAX; ++i) {
        keloApu_t* unit = slot->data[i];
        if (unit == nullptr) {
            continue;
        }
        // Taken out of the slot first, so that clearSlot below does not free a unit that has been
        // handed on.
        slot->data[i] = nullptr;
        rememberPassed(decoder, slot->blockId, static_cast<uint8_t>(i));
        // fecRelease has already sent a copy of this one up, so the original is only freed.
        if (slot->passed[i]) {
            apuFree(unit);
        } else {
            fecPassUp(context, unit);
        }
    }
    clearSlot(slot, true);
}

// Passes up what can go now, the other slot before the current one, each from where its cursor
// stopped last time. The units stay in their slots because recover may still need them, so copies
// are sent.
void fecRelease(keloCallContext_t* context, keloFecDecoder_t* decoder)
{
    keloFecSlot_t* order[2] = {&decoder->slots[decoder->current ^ 1u], &decoder->slots[decoder->current]};
    for (keloFecSlot_t* slot : order) {
        if (!slot->valid) {
            continue;
        }
        // With a known code the block's length is k; before that, only the part up to the highest
        // index seen can be judged.
        const uint32_t end = slot->codePresent ? slot->k : static_cast<uint32_t>(slot->highestData + 1);
        for (; slot->cursor < end; ++slot->cursor) {
            keloApu_t* unit = slot->data[slot->cursor];
            if (unit == nullptr) {
                // With ordering protection a gap stops everything behind it. If 0 and 2 are there,
                // 0 goes up and 2 waits until 1 arrives, is rebuilt, or the slot is flushed.
                if (decoder->orderingProtection) {
                    return; // the newer slot waits too
                }
                continue;
            }
            if (slot->passed[slot->cursor]) {
                continue;
            }
            keloApu_t* copy = apuCopy(unit);
            // The cursor has not moved, so the next call tries this unit again.
            if (copy == nullptr) {
                return;
            }
            slot->passed[slot->cursor] = 1;
            rememberPassed(decoder, slot->blockId, slot->cursor);
            fecPassUp(context, copy);
        }
    }
}

// Rebuilds the data unit that FEC unit j alone misses.
bool recover(keloCallContext_t* context, keloFecContext_t* fec, keloFecSlot_t* slot, uint32_t j)
{
    const uint16_t mask = kelo_fecMask(slot->family, slot->k, slot->m, j);
    // Works on a copy, so the stored FEC unit stays intact if the attempt fails.
    keloApu_t* unit = apuCopy(slot->fec[j]);
    if (unit == nullptr) {
        return false;
    }
    dropHeaderAttributes(unit);
    // XOR with each received unit under the mask removes it from the sum and leaves the missing
    // one. Sizes 100, 60 and 80 sum to 8; with 100 and 80 taken out, 60 remains.
    for (uint32_t i = 0; i < slot->k; ++i) {
        if (kelo_fecCovers(mask, i) && slot->data[i] != nullptr && !fecApuXOR(unit, slot->data[i])) {
            apuFree(unit);
            return false;
        }
    }
    keloBlockfecHeader_t* header = fecHeaderOf(unit);
    // Clears the form bits but keeps the block id; from here on the unit counts as data.
    header->blockWord &= 0x00FFFFFFu; // a data unit now
    header->code = 0;
    const uint32_t index = header->index & 0x3Fu;
    const uint32_t length = kelo_featurePayloadLength(unit);
    uint32_t size = 0;
    // The index comes out of the sum, so it is checked before it is used: it must lie inside the
    // block, be covered by this FEC unit and still be missing.
    if (index >= slot->k || slot->data[index] != nullptr || !kelo_fecCovers(mask, index)) {
        apuFree(unit);
        return false;
    }
    // The rebuilt unit has the length of the longest covered unit, so it can only be cut down. A
    // size above that length cannot be right.
    if (header->size > length) {
        kelo_log(kFecCategory, KELO_LOG_ERROR, "fecApuSetSize() refusing to up-size a apu!\n");
        apuFree(unit);
        return false;
    }
    // Cuts the padding off the tail and writes the recovered header bytes back: a length of 100
    // with a size of 60 loses 40 bytes from offset 60.
    if ((header->size < length &&
         !apuRemovePayload(unit, KELO_NPU_LAYER_PAYLOAD, header->size, length - header->size)) ||
        !payloadedReadHeaderBytes(context, unit, true, header->headerLength, true, &size)) {
        apuFree(unit);
        return false;
    }
    // The slot now owns the unit and treats it like a received one, so it can help to rebuild
    // others.
    slot->data[index] = unit;
    ++slot->dataCount;
    if (static_cast<int32_t>(index) > slot->highestData) {
        slot->highestData = static_cast<int8_t>(index);
    }
    kelo_featureCount(context, kFecPipelineId, false, header->size + KELO_BLOCKFEC_SHORT, 6);
    kelo_featureCount(context, kFecPipelineId, false, header->size + KELO_BLOCKFEC_SHORT, 8);
    kelo_log(kFecCategory, KELO_LOG_DEBUG, "flow %p, block %u data %u restored from fec %u\n", fecPtr(fec->flow),
             slot->blockId, index, j);
    return true;
}

// Rebuilds as many data units as the FEC units allow. It needs the code from at least one FEC unit
// of the block.
void fecDecGenDecode(keloCallContext_t* context, keloFecContext_t* fec, keloFecSlot_t* slot)
{
    if (!slot->codePresent) {
        kelo_log(kFecCategory, KELO_LOG_ERROR, "%s received called w/o FEC CODE info\n", "fecDecGenDecode");
        return;
    }
    if (!fecGenCodeValidate(slot->family, slot->k, slot->m)) {
        kelo_log(kFecCategory, KELO_LOG_ERROR, "%s bailing due to invalid code\n", "fecDecGenDecode");
        return;
    }
    bool restored = true;
    // One rebuilt unit can bring another FEC unit down to a single gap, possibly one checked
    // earlier in the same pass, hence the repeat. If one covers 0 and 1 and another covers 1 and
    // 2, with only 2 received, the second yields 1 and the next pass yields 0. The loop ends after
    // a pass without success.
    while (restored && slot->dataCount < slot->k) {
        restored = false;
        for (uint32_t j = 0; j < slot->m; ++j) {
            if (slot->fec[j] == nullptr) {
                continue;
            }
            const uint16_t mask = kelo_fecMask(slot->family, slot->k, slot->m, j);
            uint32_t missing = 0;
            for (uint32_t i = 0; i < slot->k; ++i) {
                missing += kelo_fecCovers(mask, i) && slot->data[i] == nullptr ? 1 : 0;
            }
            // XOR can solve for one unknown only: with none missing there is nothing to do, and
            // with two or more the sum cannot be split.
            if (missing == 1 && recover(context, fec, slot, j)) {
                restored = true;
            }
        }
    }
}

// Whether a received header is one the code table and the block can serve.
bool headerAcceptable(const keloBlockfecHeader_t* header, const keloFecSlot_t* slot)
{
    const bool isFec = ((header->blockWord >> 24) & 3u) == KELO_BLOCKFEC_FORM_FEC;
    // An unprotected unit uses no slot, so its index needs no check. Other data must fit the
    // slot's array and, once the code is known, lie below k.
    if (!isFec) {
        if (header->index & KELO_FEC_INDEX_UNPROTECTED) {
            return true;
        }
        const uint32_t index = header->index & 0x3Fu;
        return index < KELO_FEC_BLOCK_MAX && (slot == nullptr || !slot->codePresent || index < slot->k);
    }
    const uint32_t k = codeByte(header->code, 0);
    const uint32_t m = codeByte(header->code, 1);
    const uint32_t family = codeByte(header->code, 2);
    const uint32_t fecIndex = codeByte(header->code, 3) & 0x3Fu;
    // These limits keep later indexing inside the slot arrays: k is at most KELO_FEC_BLOCK_MAX, m
    // at most k, and the unit's index below m.
    if (k == 0 || k > KELO_FEC_BLOCK_MAX || m == 0 || m > k || family > 1 || fecIndex >= m) {
        return false;
    }
    // All FEC units of a block must name the same code, since the slot keeps just one.
    if (slot != nullptr && slot->codePresent && (slot->k != k || slot->m != m || slot->family != family)) {
        return false;
    }
    // A data unit beyond this k has already been stored, so the header contradicts the block.
    if (slot != nullptr && slot->highestData >= static_cast<int32_t>(k)) {
        return false;
    }
    return true;
}

keloFecSlot_t* slotFor(keloFecDecoder_t* decoder, uint32_t blockId)
{
    for (keloFecSlot_t& slot : decoder->slots) {
        if (slot.valid && slot.blockId == blockId) {
            return &slot;
        }
    }
    return nullptr;
}

// Takes ownership of a received unit: it is passed up, stored in a slot or freed. The caller holds
// the decoder lock.
void decode(keloCallContext_t* context, keloFecContext_t* fec, keloApu_t* unit)
{
    keloFecDecoder_t* decoder = &fec->decoder;
    void* record = nullptr;
    // Peeking is off, so the FEC sub-header is taken out of the unit. A unit without one does not
    // belong to a block and goes up unchanged, ahead of anything still waiting.
    if (!apuDeserializeAttribute(context, unit, KELO_ATTR_BLOCKFEC_HEADER, false, &record) || record == nullptr) {
        kelo_log(kFecCategory, KELO_LOG_DEBUG, "flow %p, failed to apuDeserializeAttribute for apu %p\n", fecPtr(fec->flow),
                 fecPtr(unit));
        pipelineForwardIngress(context, unit);
        return;
    }
    auto* header = static_cast<keloBlockfecHeader_t*>(record);
    const bool isFec = ((header->blockWord >> 24) & 3u) == KELO_BLOCKFEC_FORM_FEC;
    const uint32_t blockId = header->blockWord & 0x00FFFFFFu;
    keloFecSlot_t* slot = slotFor(decoder, blockId);
    if (!headerAcceptable(header, slot)) {
        kelo_log(kFecCategory, KELO_LOG_WARNING, "flow %p, dropping apu %p with an fec header the code cannot serve\n",
                 fecPtr(fec->flow), fecPtr(unit));
        apuFree(unit);
        return;
    }
    const uint32_t index = isFec ? (codeByte(header->code, 3) & 0x3Fu) : (header->index & 0x3Fu);
    if (!isFec) {
        uint32_t size = 0;
        payloadedCopyHeaderBytes(context, unit, header->headerLength, true, &size);
        // Drops a repeat of one of the two units passed up last. The test on the block id spares
        // newer blocks the search, and anyPassed guards it while lastPassedBlock has not been set.
        if (decoder->anyPassed && !kelo_fecBlockNewer(blockId, decoder->lastPassedBlock)) {
            for (const auto& pair : decoder->passed) {
                if (pair.valid && pair.blockId == blockId && pair.index == index &&
                    (header->index & KELO_FEC_INDEX_UNPROTECTED) == 0) {
                    apuFree(unit);
                    return;
                }
            }
        }
        kelo_featureCount(context, kFecPipelineId, false, header->size + KELO_BLOCKFEC_SHORT, 8);
        if (header->index & KELO_FEC_INDEX_UNPROTECTED) {
            // An unprotected unit has no place in a block, so everything that waits is sent up
            // first, the other slot before the current one, to keep it behind the earlier data.
            flushSlot(context, decoder, &decoder->slots[decoder->current ^ 1u]);
            flushSlot(context, decoder, &decoder->slots[decoder->current]);
            fecPassUp(context, unit);
            return;
        }
    }
    keloFecSlot_t* current = &decoder->slots[decoder->current];
    if (slot == nullptr) {
        // Its block is no longer held, so an FEC unit has nothing left to repair, while a data
        // unit is still worth passing up late.
        if (current->valid && !kelo_fecBlockNewer(blockId, current->blockId)) {
            // Older than both slots.
            if (isFec) {
                apuFree(unit);
            } else {
                rememberPassed(decoder, blockId, static_cast<uint8_t>(index));
                fecPassUp(context, unit);
            }
            return;
        }
        // A newer block.
        fecArmTimer(context, fec->decoderTimer, KELO_DIR_INGRESS, decoder->latencyTimeout);
        // Only the block directly before the new one may keep waiting. With blocks 7 and 8 held,
        // block 9 flushes 7 and keeps 8, and block 12 flushes both. The mask makes 0xFFFFFF the
        // predecessor of 0.
        for (keloFecSlot_t& s : decoder->slots) {
            if (s.valid && s.blockId != ((blockId - 1) & 0x00FFFFFFu)) {
                flushSlot(context, decoder, &s);
            }
        }
        // What is left holds the block before the new one: the other slot takes it.
        const uint8_t target =
            decoder->slots[decoder->current ^ 1u].valid ? decoder->current : static_cast<uint8_t>(decoder->current ^ 1u);
        // Resets the cursor, counts and code of the block that used the slot before.
        clearSlot(&decoder->slots[target], true);
        decoder->slots[target].valid = 1;
        decoder->slots[target].blockId = blockId;
        decoder->current = target;
        slot = &decoder->slots[target];
    }
    if (isFec) {
        // The first copy of an FEC unit wins; a repeat is freed without touching the counts.
        if (slot->fec[index] != nullptr) {
            apuFree(unit);
        } else {
            slot->fec[index] = unit;
            ++slot->fecCount;
            // Each accepted FEC unit sets the code again, with the same values, because
            // headerAcceptable has refused a differing one.
            slot->k = codeByte(header->code, 0);
            slot->m = codeByte(header->code, 1);
            slot->family = codeByte(header->code, 2);
            slot->codePresent = 1;
            if (static_cast<int32_t>(index) > slot->highestFec) {
                slot->highestFec = static_cast<int8_t>(index);
            }
        }
    } else if (slot->data[index] != nullptr) {
        apuFree(unit);
    } else {
        slot->data[index] = unit;
        // Counts distinct indexes only, which makes the comparison of dataCount with k below a
        // valid test for a complete block.
        ++slot->dataCount;
        if (static_cast<int32_t>(index) > slot->highestData) {
            slot->highestData = static_cast<int8_t>(index);
        }
    }
    if (slot->fecCount != 0) {
        // All data of the block is present, so there is nothing to rebuild and no need for the
        // timeout to force it out.
        if (slot->dataCount >= slot->k) {
            fecDisarmTimer(context, fec->decoderTimer);
        } else {
            fecDecGenDecode(context, fec, slot);
        }
    }
    // Runs for each unit that ended in this stage, since a new or rebuilt one may have closed a
    // gap.
    fecRelease(context, decoder);
}

// ---- the feature's handlers ----

void fecDefaultSettings(keloFecContext_t* fec)
{
    keloFecEncoder_t* e = &fec->encoder;
    keloFecDecoder_t* d = &fec->decoder;
    d->orderingProtection = 1;
    d->latencyTimeout = KELO_FEC_DECODER_LATENCY_MS;
    e->tlr = g_tlr.load();
    e->redundancyLimitM = 0;
    e->redundancyLimitPercent = 100;
    e->latencyTimeout = KELO_FEC_ENCODER_LATENCY_MS;
    e->forceCode = 0;
    e->operatingMode = g_mode.load();
    const char* name = "fecDefaultSettings";
    kelo_log(kFecCategory, KELO_LOG_DEBUG, "%s ordering_protection_enabled:%d\n", name, d->orderingProtection);
    kelo_log(kFecCategory, KELO_LOG_DEBUG, "%s decoder latency_timeout :%d\n", name, static_cast<int>(d->latencyTimeout));
    kelo_log(kFecCategory, KELO_LOG_DEBUG, "%s percent_network_loss :%d\n", name, 0);
    kelo_log(kFecCategory, KELO_LOG_DEBUG, "%s tlr :%d\n", name, static_cast<int>(e->tlr));
    kelo_log(kFecCategory, KELO_LOG_DEBUG, "%s redundancy_limit_m:%d\n", name, e->redundancyLimitM);
    kelo_log(kFecCategory, KELO_LOG_DEBUG, "%s redundancy_limit_percent:%d\n", name,
             static_cast<int>(e->redundancyLimitPercent));
    kelo_log(kFecCategory, KELO_LOG_DEBUG, "%s encoder latency_timeout :%d\n", name, static_cast<int>(e->latencyTimeout));
    kelo_log(kFecCategory, KELO_LOG_DEBUG, "%s channel_type:%d\n", name, 0);
    kelo_log(kFecCategory, KELO_LOG_DEBUG, "%s force Code:%d\n", name, e->forceCode);
    kelo_log(kFecCategory, KELO_LOG_DEBUG, "%s fec operating mode:%d\n", name, static_cast<int>(e->operatingMode));
}

// Also cleans up a context that fecInit could not complete, hence the null tests. Timers go before
// their group, and the stored units are freed before the context that points to them.
void freeContext(keloCallContext_t* context, keloFecContext_t* fec)
{
    if (fec->decoderTimer != nullptr) {
        fecDisarmTimer(context, fec->decoderTimer);
        pipelineDestroyTimer(context, fec->decoderTimer);
    }
    if (fec->encoderTimer != nullptr) {
        fecDisarmTimer(context, fec->encoderTimer);
        pipelineDestroyTimer(context, fec->encoderTimer);
    }
    if (fec->group != nullptr) {
        pipelineDestroyTimerGroup(fec->group);
    }
    discardBlock(&fec->encoder);
    clearSlot(&fec->decoder.slots[0], true);
    clearSlot(&fec->decoder.slots[1], true);
    if (fec->encoder.lock != nullptr) {
        kelo_coreOsif()->lockDestroy(fec->encoder.lock);
    }
    if (fec->decoder.lock != nullptr) {
        kelo_coreOsif()->lockDestroy(fec->decoder.lock);
    }
    kelo_memFree(fec);
}

void* fecInit(keloFlowContext_t* flow, keloFeatureInstance_t* instance)
{
    // Zero-filled, so freeContext can tell by null what has not been created yet.
    auto* fec = static_cast<keloFecContext_t*>(kelo_memAlloc(sizeof(keloFecContext_t), 1));
    if (fec == nullptr) {
        kelo_log(kFecCategory, KELO_LOG_ERROR, "fec: %s fec_enc_new_session failed\n", "initializeSession");
        return nullptr;
    }
    fec->flow = flow;
    clearSlot(&fec->decoder.slots[0], false);
    clearSlot(&fec->decoder.slots[1], false);
    kelo_coreOsif()->lockCreate("blockfec", 0, &fec->encoder.lock);
    kelo_coreOsif()->lockCreate("blockfec", 0, &fec->decoder.lock);
    fecDefaultSettings(fec);
    // The timer functions need a call context, and none is passed to this handler, so one is put
    // together from the flow and instance.
    keloCallContext_t context{};
    context.flow = flow;
    context.current = instance;
    fec->group = pipelineCreateTimerGroup(&context, KELO_TIME_UNIT_MILLISECONDS);
    if (fec->group == nullptr) {
        kelo_log(kFecCategory, KELO_LOG_ERROR, "flow %p, %s failed to create blockfec timer group!\n", fecPtr(flow), "fecInit");
        freeContext(&context, fec);
        return nullptr;
    }
    fec->decoderTimer = pipelineCreateTimer(&context, fec->group, 0);
    if (fec->decoderTimer != nullptr) {
        kelo_log(kFecCategory, KELO_LOG_DEBUG, "flow %p, created ingress timer %p\n", fecPtr(flow), fecPtr(fec->decoderTimer));
        fec->encoderTimer = pipelineCreateTimer(&context, fec->group, 0);
    }
    // The encoder timer is created only after the decoder timer has succeeded, so this one test
    // covers the failure of either.
    if (fec->encoderTimer == nullptr) {
        kelo_log(kFecCategory, KELO_LOG_ERROR, "flow %p, %s failed to create blockfec rtt_thresh_timer!\n", fecPtr(flow),
                 "fecInit");
        freeContext(&context, fec);
        return nullptr;
    }
    kelo_log(kFecCategory, KELO_LOG_DEBUG, "flow %p, created egress timer %p\n", fecPtr(flow), fecPtr(fec->encoderTimer));
    return fec;
}

void fecDestroy(keloFlowContext_t* flow, void* featureContext)
{
    auto* fec = static_cast<keloFecContext_t*>(featureContext);
    if (fec == nullptr) {
        return;
    }
    kelo_log(kFecCategory, KELO_LOG_DEBUG, "flow %p, destroy_feature_fec() fec context %p\n", fecPtr(flow), fecPtr(fec));
    keloCallContext_t context{};
    context.flow = flow;
    freeContext(&context, fec);
}

// Refreshes the loss figures, then encodes. Without statistics the previous values stay in use;
// they start at 0.
void fecEgress(keloCallContext_t* context, keloApu_t* unit)
{
    keloFecContext_t* fec = fecOf(context);
    kelo_featureCount(context, kFecPipelineId, true, 0, 0);
    keloFecEncoder_t* encoder = &fec->encoder;
    Locked lock(encoder->lock);
    auto* stats = static_cast<keloStats_t*>(context->flow->statsInstance);
    if (stats != nullptr) {
        encoder->networkLoss = stats->peerCurrent.networkLoss;
        encoder->burstLoss = stats->peerCurrent.burstLoss;
    }
    // Two thresholds keep the flag from flickering: at a loss of 100 it is set above a burst loss
    // of 80, cleared below 20 and left as it is in between.
    if (10u * encoder->burstLoss > 8u * encoder->networkLoss) {
        encoder->burstFlag = 1;
    } else if (10u * encoder->burstLoss < 2u * encoder->networkLoss) {
        encoder->burstFlag = 0;
    }
    fecEncode(context, fec, unit);
}

void fecIngress(keloCallContext_t* context, keloApu_t* unit)
{
    keloFecContext_t* fec = fecOf(context);
    kelo_featureCount(context, kFecPipelineId, false, 0, 0);
    Locked lock(fec->decoder.lock);
    decode(context, fec, unit);
}

// Drops the open block without sending FEC units for it. The data units themselves have already
// been forwarded, so only the kept copies are lost.
int fecDisconnectReadiness(keloCallContext_t* context, void*)
{
    keloFecContext_t* fec = fecOf(context);
    kelo_log(kFecCategory, KELO_LOG_DEBUG, "flow %p, blockfec_disconnect_event!\n", fecPtr(fec->flow));
    Locked lock(fec->encoder.lock);
    discardBlock(&fec->encoder);
    return 1;
}

// The encoder timer ends a partly filled block, the decoder timer gives up waiting for gaps. Each
// branch takes only its own side's lock.
void fecTimer(keloCallContext_t* context, keloPipelineTimer_t* timer, uint32_t)
{
    keloFecContext_t* fec = fecOf(context);
    if (timer == fec->encoderTimer) {
        Locked lock(fec->encoder.lock);
        fecEncAsmFlush(context, fec);
    } else if (timer == fec->decoderTimer) {
        Locked lock(fec->decoder.lock);
        keloFecDecoder_t* decoder = &fec->decoder;
        // The other slot is flushed before the current one, the same order as in fecRelease.
        flushSlot(context, decoder, &decoder->slots[decoder->current ^ 1u]);
        flushSlot(context, decoder, &decoder->slots[decoder->current]);
    } else {
        kelo_log(kFecCategory, KELO_LOG_ERROR, "flow %p, pipeline_timer %p is unsupported!\n", fecPtr(context->flow),
                 fecPtr(timer));
    }
}

int fecPayloadOverhead(keloCallContext_t*, void* arguments)
{
    auto* overhead = static_cast<keloPayloadOverhead_t*>(arguments);
    // Adds to the value instead of setting it, so what is already in the sum is kept. Other
    // queries are left untouched.
    if (overhead != nullptr && overhead->query == 1) {
        overhead->value += KELO_FEC_OVERHEAD;
    }
    return 1;
}

// ---- loss-protection settings ----

bool tlrValid(uint64_t value)
{
    return value >= 4 && value <= 9999;
}

bool modeValid(uint64_t value)
{
    return value >= 1 && value <= 3;
}

// Rejects the whole branch at the first bad value or unknown id; the flow version below only warns
// about unknown ids.
bool fecValidateGlobal(keloDtreeHandle_t*, keloTnode_t* branch)
{
    for (keloTnode_t* leaf = branch->children; leaf != nullptr; leaf = leaf->next) {
        if (leaf->entity->id == 1 && !tlrValid(leaf->value)) {
            kelo_log(kFecCategory, KELO_LOG_ERROR, "keloQ tlr validation failed %d\n", static_cast<int>(leaf->value));
            return false;
        }
        if (leaf->entity->id == 2 && !modeValid(leaf->value)) {
            kelo_log(kFecCategory, KELO_LOG_ERROR, "keloQ operating_mode validation failed %d\n",
                     static_cast<int>(leaf->value));
            return false;
        }
        if (leaf->entity->id != 1 && leaf->entity->id != 2) {
            kelo_log(kFecCategory, KELO_LOG_ERROR, "%s: Unhandled setting %u\n", "validateHandler_gcfg_top",
                     leaf->entity->id);
            return false;
        }
    }
    return true;
}

// The set functions check the range again. A known id whose value they refuse is passed over
// without a log line, and the result is true all the same.
bool fecSetGlobal(keloDtreeHandle_t*, keloTnode_t* branch)
{
    for (keloTnode_t* leaf = branch->children; leaf != nullptr; leaf = leaf->next) {
        const uint32_t value = static_cast<uint32_t>(leaf->value);
        if (leaf->entity->id == 1 && set_global_tlr(value)) {
            kelo_log(kFecCategory, KELO_LOG_INFO, "set global keloQ tlr : %u\n", value);
        } else if (leaf->entity->id == 2 && set_global_fecOperatingMode(value)) {
            kelo_log(kFecCategory, KELO_LOG_INFO, "set global keloQ operating mode: %u\n", value);
        } else if (leaf->entity->id != 1 && leaf->entity->id != 2) {
            kelo_log(kFecCategory, KELO_LOG_WARNING, "%s: global Unhandled setting %u\n", "setHandler_gcfg_top",
                     leaf->entity->id);
        }
    }
    return true;
}

// Writes the current value into each leaf. An unknown id ends the call with false, and leaves
// handled before it keep their new values.
bool fecGetGlobal(keloDtreeHandle_t*, keloTnode_t* branch)
{
    for (keloTnode_t* leaf = branch->children; leaf != nullptr; leaf = leaf->next) {
        uint32_t value = 0;
        if (leaf->entity->id == 1) {
            value = g_tlr.load();
            kelo_log(kFecCategory, KELO_LOG_DEBUG, "keloQ get tlr: %u/0x%04X\n", value, value);
        } else if (leaf->entity->id == 2) {
            value = g_mode.load();
            kelo_log(kFecCategory, KELO_LOG_DEBUG, "keloQ get operating mode: %u/0x%08X\n", value, value);
        } else {
            kelo_log(kFecCategory, KELO_LOG_ERROR, "%s: Unhandled setting %u\n", "getHandler_gcfg_top", leaf->entity->id);
            return false;
        }
        keloDtreeValue_t v{value, nullptr, 0};
        tkeyWriteValue(leaf, KELO_DTREE_UINT32, &v);
    }
    return true;
}

bool fecValidateFlow(keloDtreeHandle_t*, keloTnode_t* branch)
{
    for (keloTnode_t* leaf = branch->children; leaf != nullptr; leaf = leaf->next) {
        if (leaf->entity->id == 1 && !tlrValid(leaf->value)) {
            kelo_log(kFecCategory, KELO_LOG_ERROR, "keloQ tlr validation failed %d\n", static_cast<int>(leaf->value));
            return false;
        }
        if (leaf->entity->id == 2 && !modeValid(leaf->value)) {
            kelo_log(kFecCategory, KELO_LOG_ERROR, "keloQ operating mode validation failed %d\n",
                     static_cast<int>(leaf->value));
            return false;
        }
        if (leaf->entity->id != 1 && leaf->entity->id != 2) {
            kelo_log(kFecCategory, KELO_LOG_WARNING, "%s: blockfec Unhandled setting %u\n", "validateHandler_fcfg_top",
                     leaf->entity->id);
        }
    }
    return true;
}

// Changes the encoder of this one flow. A new target or mode affects the choice for units outside
// an open block; a block in progress keeps the target it was opened with.
bool fecSetFlow(keloDtreeHandle_t* handle, keloTnode_t* branch)
{
    auto* fec = static_cast<keloFecContext_t*>(handle->featureContext);
    for (keloTnode_t* leaf = branch->children; leaf != nullptr; leaf = leaf->next) {
        const uint32_t value = static_cast<uint32_t>(leaf->value);
        if (fec != nullptr && leaf->entity->id == 1 && tlrValid(value)) {
            fec->encoder.tlr = value;
            kelo_log(kFecCategory, KELO_LOG_INFO, "set keloQ tlr : %u\n", value);
        } else if (fec != nullptr && leaf->entity->id == 2 && modeValid(value)) {
            fec->encoder.operatingMode = value;
            kelo_log(kFecCategory, KELO_LOG_INFO, "set keloQ operating mode: %u\n", value);
        } else {
            kelo_log(kFecCategory, KELO_LOG_WARNING, "%s: blockfec Unhandled setting %u\n", "setHandler_fcfg_top",
                     leaf->entity->id);
        }
    }
    return true;
}

// An unknown id, or a flow without an FEC context, leaves the leaf as it was, and the call still
// succeeds.
bool fecGetFlow(keloDtreeHandle_t* handle, keloTnode_t* branch)
{
    auto* fec = static_cast<keloFecContext_t*>(handle->featureContext);
    for (keloTnode_t* leaf = branch->children; leaf != nullptr; leaf = leaf->next) {
        if (fec == nullptr || (leaf->entity->id != 1 && leaf->entity->id != 2)) {
            kelo_log(kFecCategory, KELO_LOG_WARNING, "Unhandled flow setting %u\n", leaf->entity->id);
            continue;
        }
        const uint32_t value = leaf->entity->id == 1 ? fec->encoder.tlr : fec->encoder.operatingMode;
        kelo_log(kFecCategory, KELO_LOG_DEBUG,
                 leaf->entity->id == 1 ? "get keloQ tlr : %u\n" : "get keloQ operating mode : %u\n", value);
        keloDtreeValue_t v{value, nullptr, 0};
        tkeyWriteValue(leaf, KELO_DTREE_UINT32, &v);
    }
    return true;
}

const keloDtreeHandlers_t kFecGlobal = {fecGetGlobal, fecValidateGlobal, fecSetGlobal};
const keloDtreeHandlers_t kFecFlow = {fecGetFlow, fecValidateFlow, fecSetFlow};

// Hooks the handlers into the global and per-flow setting branches, so those settings can be used
// only after this has run.
bool fecClassInitialize(keloFeatureDescriptor_t*)
{
    kelo_logDefineCategory(kFecCategory, "BLKFEC", KELO_LOG_DEBUG, 1, 1);
    gcfg_blockfec.handlers = &kFecGlobal;
    fcfg_blockfec.handlers = &kFecFlow;
    return true;
}

keloFeatureDescriptor_t fecMakeDescriptor()
{
    keloFeatureDescriptor_t d{};
    d.publicId = 3;
    // The ingress flag matches the decoder, which holds received units back in its slots.
    d.flags = KELO_FEATURE_NO_HANDSHAKE | KELO_FEATURE_NO_SERVICE_EVENTS | KELO_FEATURE_HOLDS_INGRESS;
    d.classInitialize = fecClassInitialize;
    d.create = fecInit;
    d.destroy = fecDestroy;
    d.egress = fecEgress;
    d.ingress = fecIngress;
    d.disconnectReadiness = fecDisconnectReadiness;
    d.timer = fecTimer;
    d.payloadOverhead = fecPayloadOverhead;
    return d;
}

} // namespace

keloFeatureDescriptor_t kelo_blockfecFeature = fecMakeDescriptor();

// Entry for code outside the settings tree as well, so it checks the range itself; a refused value
// leaves the old one in force.
bool set_global_tlr(uint32_t tlr)
{
    if (!tlrValid(tlr)) {
        return false;
    }
    g_tlr = tlr;
    kelo_log(kFecCategory, KELO_LOG_INFO, "%s global TLR set to %d\n", "set_global_tlr", static_cast<int>(tlr));
    return true;
}

bool set_global_fecOperatingMode(uint32_t mode)
{
    if (!modeValid(mode)) {
        return false;
    }
    g_mode = mode;
    kelo_log(kFecCategory, KELO_LOG_INFO, "%s global fec oper mode set to %d\n", "set_global_fecOperatingMode",
             static_cast<int>(mode));
    return true;
}

uint32_t kelo_fecGlobalTlr()
{
    return g_tlr.load();
}

uint32_t kelo_fecGlobalOperatingMode()
{
    return g_mode.load();
}
