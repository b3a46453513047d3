/*
 * Wraps a packet buffer, the NPU, in a unit record that also carries attribute slots, and passes
 * byte and layer work on to the operations table in kelo_apuNpuApi. A unit may have no NPU, in
 * which case it is a command unit. The user count belongs to the NPU: apuHold raises it, apuFree
 * lowers it and destroys the record when it reaches zero. While there are two or more users, the
 * functions that change bytes or layers refuse to work. The unit keeps its own baseLayer,
 * refreshed from the NPU after a layer is inserted or removed.
 */
#include "Apu.h"

#include "ApuAttributes.h"
#include "Log.h"
#include "Mempool.h"

#include <atomic>

// The NPU calls in this code go through this pointer, so another implementation can be put in.
// Change it only while no unit holds an NPU, since an NPU has to be released by the implementation
// that made it.
const keloNpuApi_t* kelo_apuNpuApi = &kelo_bufferNpuApi;

namespace {

// Relaxed order is enough, as the counter only hands out distinct numbers and guards no other
// data.
std::atomic<uint32_t> g_serial{0};

// Sets nothing but the serial; the other code counts on the remaining fields starting as zero or
// null. apuAlloc(0), for one, returns the record without touching npu.
keloApu_t* newRecord()
{
    keloApu_t* unit = static_cast<keloApu_t*>(kelo_memAlloc(sizeof(keloApu_t), 1));
    if (unit != nullptr) {
        // fetch_add gives the value before the addition, so adding 1 makes the first unit number 1
        // and keeps 0 unused until the counter wraps.
        unit->serial = g_serial.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    return unit;
}

// Walks ids from 1, matching the numbering of the attribute descriptors, and leaves the unit with
// no attributes and nothing pending.
void freeAttributes(keloApu_t* unit)
{
    for (uint32_t id = 1; id <= KELO_APU_ATTRIBUTE_MAX; ++id) {
        keloApuAttributeSlot_t& slot = unit->attributes[id];
        if (slot.allocated) {
            const keloApuAttributeDescriptor_t* descriptor = kelo_apuAttributeDescriptor(id);
            // The pointer is saved and the slot cleared before the record is freed, so the unit
            // does not point at freed memory during the callback.
            void* record = slot.record;
            slot = keloApuAttributeSlot_t{nullptr, 0, 0};
            if (descriptor != nullptr && descriptor->free != nullptr) {
                descriptor->free(record);
            }
        }
    }
    unit->pendingMask = 0;
}

// Does not release an NPU. Callers get here with npu null, either because none was attached or
// because apuFree has just let it go.
void releaseRecord(keloApu_t* unit)
{
    freeAttributes(unit);
    kelo_memFree(unit);
}

// One user may write; from two on, a change would show up under the other holder. A unit without
// an NPU is not read-only.
bool readOnly(const keloApu_t* unit)
{
    return unit->npu != nullptr && kelo_apuNpuApi->users(unit->npu) >= 2;
}

// Common checks of the four byte operations; logs with the operation's name.
bool mayChangeBytes(keloApu_t* unit, const char* operation, const char* what, uint32_t layer)
{
    if (unit == nullptr) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR, "%s: APU is NULL!\n", operation);
        return false;
    }
    if (unit->npu == nullptr) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                 "%s: can't %s layer %u %s APU %u (%p) because APU's layers are not defined yet!\n",
                 operation, what, layer, what[0] == 'i' ? "into" : "from", unit->serial,
                 static_cast<void*>(unit));
        return false;
    }
    if (readOnly(unit)) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR, "%s: APU %u (%p) is read-only!\n", operation, unit->serial,
                 static_cast<void*>(unit));
        return false;
    }
    return true;
}

} // namespace

keloApu_t* apuAlloc(uint32_t baseLayer)
{
    keloApu_t* unit = newRecord();
    if (unit == nullptr) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR, "apuAlloc: failed to allocate an APU!\n");
        return nullptr;
    }
    // Base layer 0 asks for a command unit, which gets no NPU until apuInsertLayer creates one.
    if (baseLayer != 0) {
        unit->npu = kelo_apuNpuApi->create(baseLayer);
        if (unit->npu == nullptr) {
            kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR, "apuAlloc: APU %u (%p) failed to create an NPU!\n",
                     unit->serial, static_cast<void*>(unit));
            releaseRecord(unit);
            return nullptr;
        }
        unit->baseLayer = unit->npu->baseLayer;
    }
    return unit;
}

keloApu_t* apuFromNative(const void* bytes, uint32_t length)
{
    // Null bytes are accepted with one length value, KELO_NPU_NATIVE_TEST_FRAME, and the pair is
    // passed on to the NPU implementation to interpret.
    if (bytes == nullptr && length != KELO_NPU_NATIVE_TEST_FRAME) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR, "apuFromNative: native_ptr is NULL!\n");
        return nullptr;
    }
    keloApu_t* unit = newRecord();
    if (unit == nullptr) {
        return nullptr;
    }
    unit->npu = kelo_apuNpuApi->fromNative(bytes, length);
    if (unit->npu == nullptr) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                 "apuFromNative: APU %u (%p) failed to attach to native packet %p!\n", unit->serial,
                 static_cast<void*>(unit), bytes);
        releaseRecord(unit);
        return nullptr;
    }
    unit->baseLayer = unit->npu->baseLayer;
    return unit;
}

// Builds an independent record with its own serial, copying attributes first and the NPU last. An
// attribute that cannot be copied is left out and the copy goes on, whereas a failed NPU copy
// undoes everything and gives null.
keloApu_t* apuCopy(keloApu_t* unit)
{
    if (unit == nullptr) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR, "apuCopy: APU is NULL!\n");
        return nullptr;
    }
    keloApu_t* copy = newRecord();
    if (copy == nullptr) {
        return nullptr;
    }
    copy->baseLayer = unit->baseLayer;
    copy->pendingMask = unit->pendingMask;
    for (uint32_t id = 1; id <= KELO_APU_ATTRIBUTE_MAX; ++id) {
        const keloApuAttributeSlot_t& slot = unit->attributes[id];
        if (!slot.allocated) {
            continue;
        }
        const keloApuAttributeDescriptor_t* descriptor = kelo_apuAttributeDescriptor(id);
        void* record = descriptor != nullptr ? descriptor->copy(slot.record) : nullptr;
        if (record == nullptr) {
            // The copy has no record for this attribute, so it must not be marked pending either:
            // for id 5 this clears the bit worth 32. The 64-bit one keeps the shift valid for ids
            // from 32 up.
            copy->pendingMask &= ~(uint64_t{1} << id);
            continue;
        }
        copy->attributes[id] = keloApuAttributeSlot_t{record, 1, slot.serialized};
    }
    if (unit->npu != nullptr) {
        copy->npu = kelo_apuNpuApi->copy(unit->npu);
        if (copy->npu == nullptr) {
            kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR, "apuCopy: APU %u (%p) failed to copy NPU %p!\n",
                     unit->serial, static_cast<void*>(unit), static_cast<void*>(unit->npu));
            releaseRecord(copy);
            return nullptr;
        }
    }
    return copy;
}

bool apuHold(keloApu_t* unit)
{
    if (unit == nullptr) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR, "apuHold: APU is NULL!\n");
        return false;
    }
    // The count lives in the NPU, so a command unit cannot be shared. After a false result the
    // caller has gained no hold and must not make an extra apuFree call for it.
    if (unit->npu == nullptr) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_WARNING, "apuHold: attempting to hold a command APU %u (%p)!\n",
                 unit->serial, static_cast<void*>(unit));
        return false;
    }
    if (kelo_apuNpuApi->hold(unit->npu) < 0) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR, "apuHold: APU %u (%p) failed to hold NPU %p!\n",
                 unit->serial, static_cast<void*>(unit), static_cast<void*>(unit->npu));
        return false;
    }
    return true;
}

// Gives up one use of the unit. True means the use was given up, not that the record is gone, so
// the caller must not touch the unit afterwards unless it has another hold.
bool apuFree(keloApu_t* unit)
{
    if (unit == nullptr) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR, "apuFree: APU is NULL!\n");
        return false;
    }
    if (unit->npu != nullptr) {
        int32_t users = kelo_apuNpuApi->release(unit->npu);
        // On a failed release the record stays as it is, still attached to its NPU.
        if (users < 0) {
            kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR, "apuFree: APU %u (%p) failed to release NPU %p!\n",
                     unit->serial, static_cast<void*>(unit), static_cast<void*>(unit->npu));
            return false;
        }
        // Others still use the unit: if 1 user remains, the record and its attributes survive
        // until the call that brings the count to 0.
        if (users > 0) {
            return true;
        }
        unit->npu = nullptr;
    }
    releaseRecord(unit);
    return true;
}

uint32_t apuGetBaseLayer(keloApu_t* unit)
{
    return unit == nullptr ? 0u : unit->baseLayer;
}

// A null unit and a command unit both give 0.
uint32_t apuGetLength(keloApu_t* unit)
{
    return (unit == nullptr || unit->npu == nullptr) ? 0u : kelo_apuNpuApi->length(unit->npu);
}

// A command unit has no bytes that could be scattered, so it counts as linear, while a null unit
// does not.
bool apuIsLinear(keloApu_t* unit)
{
    return unit != nullptr && (unit->npu == nullptr || kelo_apuNpuApi->isLinear(unit->npu));
}

// Without an NPU the output arguments are left unwritten, so check the returned pointer before
// reading them.
uint8_t* apuGetHeader(keloApu_t* unit, uint32_t layer, uint32_t* protocol, uint32_t* headerLength,
                      int32_t* payloadLength)
{
    if (unit == nullptr || unit->npu == nullptr) {
        return nullptr;
    }
    return kelo_apuNpuApi->getHeader(unit->npu, layer, protocol, headerLength, payloadLength);
}

uint8_t* apuGetPayload(keloApu_t* unit, uint32_t layer, uint32_t* protocol, int32_t* payloadLength)
{
    if (unit == nullptr || unit->npu == nullptr) {
        return nullptr;
    }
    return kelo_apuNpuApi->getPayload(unit->npu, layer, protocol, payloadLength);
}

// The check comes first in the && chain, so the NPU is neither read nor changed when the unit is
// null, has no NPU or is shared. The other three byte operations work the same way.
bool apuInsertHeader(keloApu_t* unit, uint32_t layer, uint32_t offset, uint32_t length)
{
    return mayChangeBytes(unit, "apuInsertHeader", "insert header for", layer) &&
           kelo_apuNpuApi->insertHeader(unit->npu, layer, offset, length);
}

bool apuRemoveHeader(keloApu_t* unit, uint32_t layer, uint32_t offset, uint32_t length)
{
    return mayChangeBytes(unit, "apuRemoveHeader", "remove header for", layer) &&
           kelo_apuNpuApi->removeHeader(unit->npu, layer, offset, length);
}

bool apuInsertPayload(keloApu_t* unit, uint32_t layer, uint32_t offset, uint32_t length)
{
    return mayChangeBytes(unit, "apuInsertPayload", "insert payload for", layer) &&
           kelo_apuNpuApi->insertPayload(unit->npu, layer, offset, length);
}

bool apuRemovePayload(keloApu_t* unit, uint32_t layer, uint32_t offset, uint32_t length)
{
    return mayChangeBytes(unit, "apuRemovePayload", "remove payload for", layer) &&
           kelo_apuNpuApi->removePayload(unit->npu, layer, offset, length);
}

bool apuInsertLayer(keloApu_t* unit, uint32_t layer, uint32_t protocol)
{
    if (unit == nullptr) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR, "apuInsertLayer: APU is NULL!\n");
        return false;
    }
    // A command unit becomes a packet unit here, starting from an NPU made with base layer 0. The
    // read-only test is needed just for an NPU that was already there.
    if (unit->npu == nullptr) {
        unit->npu = kelo_apuNpuApi->create(0);
        if (unit->npu == nullptr) {
            kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                     "apuInsertLayer: APU %u (%p) failed to create an NPU!\n", unit->serial,
                     static_cast<void*>(unit));
            return false;
        }
    } else if (readOnly(unit)) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR, "apuInsertLayer: APU %u (%p) is read-only!\n", unit->serial,
                 static_cast<void*>(unit));
        return false;
    }
    if (!kelo_apuNpuApi->insertLayer(unit->npu, layer, protocol)) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                 "apuInsertLayer: APU %u (%p) failed to insert layer %u into NPU %p!\n", unit->serial,
                 static_cast<void*>(unit), layer, static_cast<void*>(unit->npu));
        return false;
    }
    // The insertion may have moved the base layer, and apuGetBaseLayer answers from the unit's own
    // copy.
    unit->baseLayer = unit->npu->baseLayer;
    return true;
}

bool apuRemoveLayer(keloApu_t* unit, uint32_t layer, bool dropInner)
{
    if (unit == nullptr) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR, "apuRemoveLayer: APU is NULL!\n");
        return false;
    }
    if (unit->npu == nullptr) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                 "apuRemoveLayer: can't remove layer %u from APU %u (%p) that is not backed by an NPU yet!\n",
                 layer, unit->serial, static_cast<void*>(unit));
        return false;
    }
    if (readOnly(unit)) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR, "apuRemoveLayer: APU %u (%p) is read-only!\n", unit->serial,
                 static_cast<void*>(unit));
        return false;
    }
    if (!kelo_apuNpuApi->removeLayer(unit->npu, layer, dropInner)) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                 "apuRemoveLayer: APU %u (%p) failed to remove layer %u from NPU %p!\n", unit->serial,
                 static_cast<void*>(unit), layer, static_cast<void*>(unit->npu));
        return false;
    }
    unit->baseLayer = unit->npu->baseLayer;
    // Base layer 0 means no layer is left, so the unit turns back into a command unit:
    // apuGetLength then gives 0, apuHold refuses, and the next apuInsertLayer creates a new NPU. A
    // failed release is logged, and the unit still drops the pointer.
    if (unit->baseLayer == 0) {
        if (kelo_apuNpuApi->release(unit->npu) < 0) {
            kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                     "apuRemoveLayer: APU %u (%p) failed to release NPU %p!\n", unit->serial,
                     static_cast<void*>(unit), static_cast<void*>(unit->npu));
        }
        unit->npu = nullptr;
    }
    return true;
}

// True for a command unit as well, which can take a new layer although the header and payload
// operations still refuse it.
bool apuIsWritable(keloApu_t* unit)
{
    return unit != nullptr && !readOnly(unit);
}

// 0 stands for a null unit or a command unit, so it does not mean that the record has been freed.
int32_t kelo_apuUsers(keloApu_t* unit)
{
    return (unit == nullptr || unit->npu == nullptr) ? 0 : kelo_apuNpuApi->users(unit->npu);
}

// The caller's level applies to the dump itself; a null unit is reported as an error whatever
// level was asked for.
void apu_dump(int32_t level, keloApu_t* unit)
{
    if (unit == nullptr) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR, "apu_dump: APU is NULL!\n");
        return;
    }
    for (uint32_t id = 1; id <= KELO_APU_ATTRIBUTE_MAX; ++id) {
        const keloApuAttributeSlot_t& slot = unit->attributes[id];
        const keloApuAttributeDescriptor_t* descriptor = kelo_apuAttributeDescriptor(id);
        if (!slot.allocated || descriptor == nullptr) {
            continue;
        }
        const char* suffix = "";
        // The serialized flag has a meaning only for attributes that can be serialized, so the
        // others get an empty suffix.
        if (descriptor->serializable) {
            suffix = slot.serialized ? ", serialized" : ", not serialized";
        }
        kelo_log(KELO_LOGCAT_APU, level, "apu_dump: APU %u (%p), %sserializable attribute '%s'%s\n",
                 unit->serial, static_cast<void*>(unit), descriptor->serializable ? "" : "non-",
                 descriptor->name, suffix);
    }
    if (unit->npu != nullptr) {
        kelo_log(KELO_LOGCAT_APU, level, "apu_dump: APU %u (%p) has NPU %p attached to it\n", unit->serial,
                 static_cast<void*>(unit), static_cast<void*>(unit->npu));
        kelo_apuNpuApi->dump(level, unit->npu);
    } else {
        kelo_log(KELO_LOGCAT_APU, level, "apu_dump: APU %u (%p) has no NPU attached to it\n", unit->serial,
                 static_cast<void*>(unit));
    }
}
