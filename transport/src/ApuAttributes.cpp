/*
 * Keeps the table of attribute types by id and runs an attribute's life on a unit: creating it,
 * looking it up, writing it into the packet, reading it back and freeing it. Creating, writing and
 * reading first fetch the type's descriptor, then check the unit's slot for that id, then call the
 * descriptor's handler; the slot and the unit's pending mask record what has been done. The types
 * must be registered before that, which module start does through initializeApuSupport. Until
 * then, and again after the release, these operations are refused.
 */
#include "ApuAttributes.h"

#include "ApiRegistry.h"
#include "FeatureAttributes.h"
#include "IpqAttributes.h"
#include "IpqHeader.h"
#include "Log.h"
#include "Mempool.h"

namespace {

// One type's place in the table. The registered flag decides whether the entry counts; the
// descriptor is only borrowed, so it has to outlive the registry.
struct RegistryEntry
{
    uint32_t id;
    const keloApuAttributeDescriptor_t* descriptor;
    uint8_t registered;
};

struct Registry
{
    // Indexed directly by attribute id, which leaves entry 0 unused.
    RegistryEntry entries[KELO_APU_ATTRIBUTE_MAX + 1];
    // Serializable ids by descending weight.
    uint32_t byWeight[KELO_APU_ATTRIBUTE_MAX];
    // Used length of byWeight. It cannot pass the array's 11 places, because an id enters at most
    // once: registerApuAttribute refuses an id that is already registered.
    uint32_t weightCount;
};

// Null before initApuAttributes and after the release, so code that reaches into it has to test it
// first or go through registered().
Registry* g_attributeRegistry = nullptr;

keloModule_t g_apuModule = {"apu", nullptr};

// Bit of an attribute in a unit's pendingMask: id 3 gives 8. Ids end at 11, so the shift stays
// well inside 64 bits.
uint64_t bitOf(uint32_t id)
{
    return uint64_t{1} << id;
}

// The gate for ids from callers: it tests the registry and the range before indexing, and gives
// null for an id outside 1..11 as well as for one not registered.
const keloApuAttributeDescriptor_t* registered(uint32_t id)
{
    if (g_attributeRegistry == nullptr || id == 0 || id > KELO_APU_ATTRIBUTE_MAX ||
        !g_attributeRegistry->entries[id].registered) {
        return nullptr;
    }
    return g_attributeRegistry->entries[id].descriptor;
}

// Whether attribute other has to be written before attribute id: lower
// weights go first, and the trailer (the base header) goes after everything.
bool writtenBefore(uint32_t other, uint32_t id)
{
    // The weight of the base header plays no part here: every other id counts as coming before it.
    if (id == KELO_ATTR_IPQ_BASE_HEADER) {
        return other != id;
    }
    // The opposite case: the base header never has to precede another attribute. Otherwise weights
    // decide, so with weights 10 and 20 the first must be written before the second, and an
    // unregistered id on either side sets no order.
    const keloApuAttributeDescriptor_t* a = registered(other);
    const keloApuAttributeDescriptor_t* b = registered(id);
    return a != nullptr && b != nullptr && other != KELO_ATTR_IPQ_BASE_HEADER && a->weight < b->weight;
}

// Passed to registerApiProvider at module start as the uninitialize callback; it undoes what
// initApuAttributes allocated.
void apuModuleUninitialize(void* provider)
{
    kelo_log(KELO_LOGCAT_APU, KELO_LOG_DEBUG, "module 'apu' %p uninitialized\n", provider);
    kelo_apuAttributesRelease();
}

} // namespace

const keloApuAttributeDescriptor_t* kelo_apuAttributeDescriptor(uint32_t id)
{
    return registered(id);
}

const char* kelo_apuAttributeName(uint32_t id)
{
    const keloApuAttributeDescriptor_t* descriptor = registered(id);
    return descriptor != nullptr ? descriptor->name : "unknown";
}

// Fills the slot of this id with a new record from the type's create handler. The unit then owns
// the record until apuFreeAttribute, or a serialization without keep, releases it.
void* apuCreateAttribute(keloApu_t* unit, uint32_t id)
{
    if (unit == nullptr) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR, "apuCreateAttribute: APU is NULL!\n");
        return nullptr;
    }
    const keloApuAttributeDescriptor_t* descriptor = registered(id);
    if (descriptor == nullptr) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                 "apuCreateAttribute: attribute %u is not yet registered!!!\n", id);
        return nullptr;
    }
    keloApuAttributeSlot_t& slot = unit->attributes[id];
    // A second create is logged as an error but still returns the existing record with its
    // contents untouched, so a non-null result does not prove that the record is new.
    if (slot.allocated) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                 "apuCreateAttribute: attribute '%s' already allocated for APU %u (%p)!!!\n",
                 descriptor->name, unit->serial, static_cast<void*>(unit));
        return slot.record;
    }
    void* record = descriptor->create();
    if (record == nullptr) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                 "apuCreateAttribute: failed to create attribute '%s' for APU %u (%p)!\n", descriptor->name,
                 unit->serial, static_cast<void*>(unit));
        return nullptr;
    }
    slot = keloApuAttributeSlot_t{record, 1, 0};
    // Only serializable types enter the mask. The bit stays until the record is written or freed,
    // and apuSerializeAttributes uses it to skip units that have nothing to write.
    if (descriptor->serializable) {
        unit->pendingMask |= bitOf(id);
    }
    return record;
}

// Looks only at the unit's slot and logs nothing, so it suits a test for presence. A record kept
// after serialization is still returned.
void* apuGetAttribute(keloApu_t* unit, uint32_t id)
{
    if (unit == nullptr || id == 0 || id > KELO_APU_ATTRIBUTE_MAX || !unit->attributes[id].allocated) {
        return nullptr;
    }
    return unit->attributes[id].record;
}

bool apuFreeAttribute(keloApu_t* unit, uint32_t id)
{
    if (unit == nullptr) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR, "apuFreeAttribute: APU is NULL!\n");
        return false;
    }
    if (id == 0 || id > KELO_APU_ATTRIBUTE_MAX || !unit->attributes[id].allocated) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                 "apuFreeAttribute: attribute '%s' already freed from APU %u (%p)!!!\n",
                 kelo_apuAttributeName(id), unit->serial, static_cast<void*>(unit));
        // Freeing an attribute that is not there is reported as a failure, so callers that are
        // unsure ask apuGetAttribute first.
        return false;
    }
    keloApuAttributeSlot_t& slot = unit->attributes[id];
    // The slot and the pending bit are cleared before the free handler runs, so the unit no longer
    // refers to the record while it is being released.
    void* record = slot.record;
    unit->pendingMask &= ~bitOf(id);
    slot = keloApuAttributeSlot_t{nullptr, 0, 0};
    const keloApuAttributeDescriptor_t* descriptor = registered(id);
    if (descriptor != nullptr) {
        descriptor->free(record);
    }
    return true;
}

// Writes one attribute through its type's handler. If the handler fails, the record stays
// allocated and pending, so the call can be repeated; after success it is either marked as written
// (keep) or freed.
bool apuSerializeAttribute(void* context, keloApu_t* unit, uint32_t id, bool keep, bool ordered)
{
    if (unit == nullptr) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR, "apuSerializeAttribute: APU is NULL!\n");
        return false;
    }
    const keloApuAttributeDescriptor_t* descriptor = registered(id);
    if (descriptor == nullptr || !descriptor->serializable) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                 "apuSerializeAttribute: attribute %u is not a registered serializable attribute!\n", id);
        return false;
    }
    keloApuAttributeSlot_t& slot = unit->attributes[id];
    if (!slot.allocated) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                 "apuSerializeAttribute: attribute '%s' is not set in APU %u (%p)!\n", descriptor->name,
                 unit->serial, static_cast<void*>(unit));
        return false;
    }
    // Reached only for a record kept by an earlier call; it stops the same sub-header from being
    // written into the unit twice.
    if (slot.serialized) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                 "apuSerializeAttribute: attribute '%s' has already been serialized in APU %u (%p)!\n",
                 descriptor->name, unit->serial, static_cast<void*>(unit));
        return false;
    }
    if (ordered) {
        // Looks for another attribute on this unit that is still unwritten and has to go first.
        // One is enough to refuse the call, and nothing has been written at that point.
        for (uint32_t other = 1; other <= KELO_APU_ATTRIBUTE_MAX; ++other) {
            const keloApuAttributeDescriptor_t* otherDescriptor = registered(other);
            const keloApuAttributeSlot_t& otherSlot = unit->attributes[other];
            if (otherDescriptor == nullptr || !otherDescriptor->serializable || !otherSlot.allocated ||
                otherSlot.serialized || !writtenBefore(other, id)) {
                continue;
            }
            kelo_log(
                KELO_LOGCAT_APU, KELO_LOG_WARNING,
                "apuSerializeAttribute: attribute '%s' should be serialized before attribute '%s' of APU %u "
                "(%p)!\n",
                otherDescriptor->name, descriptor->name, unit->serial, static_cast<void*>(unit));
            kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                     "apuSerializeAttribute: failed to serialize attribute '%s' of APU %u (%p)!\n",
                     descriptor->name, unit->serial, static_cast<void*>(unit));
            return false;
        }
    }
    if (!descriptor->serialize(context, unit, slot.record)) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                 "apuSerializeAttribute: failed to serialize attribute '%s' of APU %u (%p)!\n",
                 descriptor->name, unit->serial, static_cast<void*>(unit));
        return false;
    }
    unit->pendingMask &= ~bitOf(id);
    if (keep) {
        // The record stays readable through apuGetAttribute, but the flag bars a second write
        // until the attribute is freed and created anew.
        slot.serialized = 1;
    } else {
        apuFreeAttribute(unit, id);
    }
    return true;
}

// Writes what is pending on the unit without the order check, since the loop itself visits the ids
// in order. It returns true even when a single attribute failed; that one remains pending.
bool apuSerializeAttributes(void* context, keloApu_t* unit)
{
    if (unit == nullptr) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR, "apuSerializeAttributes: APU is NULL!\n");
        return false;
    }
    if (unit->pendingMask == 0 || g_attributeRegistry == nullptr) {
        return true;
    }
    // The trailer (the base header) is left to closeIpqHeader, which writes
    // it after every sub-header.
    for (uint32_t i = g_attributeRegistry->weightCount; i-- > 0;) {
        uint32_t id = g_attributeRegistry->byWeight[i];
        if (id == KELO_ATTR_IPQ_BASE_HEADER) {
            continue;
        }
        const keloApuAttributeSlot_t& slot = unit->attributes[id];
        if (slot.allocated && !slot.serialized) {
            // Neither kept nor checked for order: the record is freed once its bytes are in the
            // unit.
            apuSerializeAttribute(context, unit, id, false, false);
        }
    }
    return true;
}

// Refuses when the slot is already filled, so a record set locally is never replaced by a received
// one. True means only that reading did not fail: the out record can still be null when the unit
// has no such sub-header, and callers have to test both.
bool apuDeserializeAttribute(void* context, keloApu_t* unit, uint32_t id, bool peek, void** outRecord)
{
    if (outRecord != nullptr) {
        *outRecord = nullptr;
    }
    if (unit == nullptr) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR, "apuDeserializeAttribute: APU is NULL!\n");
        return false;
    }
    const keloApuAttributeDescriptor_t* descriptor = registered(id);
    if (descriptor == nullptr || !descriptor->serializable) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                 "apuDeserializeAttribute: attribute %u is not a registered serializable attribute!\n", id);
        return false;
    }
    if (unit->attributes[id].allocated) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                 "apuDeserializeAttribute: attribute '%s' is already set in APU %u (%p)!\n", descriptor->name,
                 unit->serial, static_cast<void*>(unit));
        return false;
    }
    void* record = nullptr;
    if (!descriptor->deserialize(context, unit, peek, &record)) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                 "apuDeserializeAttribute: failed to deserialize attribute '%s' in APU %u (%p) due to some "
                 "error!\n",
                 descriptor->name, unit->serial, static_cast<void*>(unit));
        return false;
    }
    if (outRecord != nullptr) {
        *outRecord = record;
    }
    return true;
}

// Adds a type to the table and, if it is serializable, to the weight order. All checks come before
// the first change, so a refused call leaves the registry as it was.
int registerApuAttribute(uint32_t id, const keloApuAttributeDescriptor_t* descriptor)
{
    if (g_attributeRegistry == nullptr || descriptor == nullptr || id == 0 || id > KELO_APU_ATTRIBUTE_MAX) {
        return KELO_ERR_NULL;
    }
    RegistryEntry& entry = g_attributeRegistry->entries[id];
    if (entry.registered) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                 "registerApuAttribute: attempting to register attribute '%s' when attribute '%s' is already "
                 "registered in its place!\n",
                 descriptor->name, entry.descriptor->name);
        return KELO_ERR_NULL;
    }
    if (descriptor->serializable) {
        // Weights must be unique, because two equal ones would leave the order of their
        // sub-headers undecided.
        for (uint32_t i = 0; i < g_attributeRegistry->weightCount; ++i) {
            const keloApuAttributeDescriptor_t* other =
                g_attributeRegistry->entries[g_attributeRegistry->byWeight[i]].descriptor;
            if (other->weight == descriptor->weight) {
                kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                         "registerApuAttribute: attempting to register attribute '%s' whose serialization "
                         "weight %u "
                         "clashes with attribute '%s'!\n",
                         descriptor->name, descriptor->weight, other->name);
                return KELO_ERR_NULL;
            }
        }
        // Insertion into the descending list: with weights 30 and 10 present, a new 20 stops at
        // position 1 and the 10 moves to position 2.
        uint32_t at = 0;
        while (at < g_attributeRegistry->weightCount &&
               g_attributeRegistry->entries[g_attributeRegistry->byWeight[at]].descriptor->weight >
                   descriptor->weight) {
            ++at;
        }
        for (uint32_t i = g_attributeRegistry->weightCount; i > at; --i) {
            g_attributeRegistry->byWeight[i] = g_attributeRegistry->byWeight[i - 1];
        }
        g_attributeRegistry->byWeight[at] = id;
        ++g_attributeRegistry->weightCount;
    }
    entry = RegistryEntry{id, descriptor, 1};
    kelo_log(KELO_LOGCAT_APU, KELO_LOG_DEBUG, "registerApuAttribute: attribute %s:%i with weight %u\n",
             descriptor->name, static_cast<int>(id), descriptor->weight);
    return KELO_OK;
}

// Builds a fresh registry, dropping an earlier one first. When it fails, the partly filled
// registry stays in place for the caller to release, as kelo_apuModuleStart does.
int initApuAttributes()
{
    kelo_apuAttributesRelease();
    // The memory has to be zero-filled: the registered flags and weightCount are read before
    // anything else sets them.
    g_attributeRegistry = static_cast<Registry*>(kelo_memAlloc(sizeof(Registry), 1));
    if (g_attributeRegistry == nullptr) {
        return KELO_ERR_NULL;
    }
    // The position sets the id: the first descriptor gets id 1, the next id 2, and so on. The
    // order must therefore match the KELO_ATTR_ constants.
    const keloApuAttributeDescriptor_t* const descriptors[KELO_APU_ATTRIBUTE_MAX] = {
        &kelo_ipqLegacyHeaderAttribute, &kelo_ipqHeaderInfoAttribute,
        &kelo_ipqBaseHeaderAttribute,   &kelo_ipqGoodbyeMessageAttribute,
        &kelo_ipqResetMessageAttribute, &kelo_ipqServiceMessageAttribute,
        &kelo_keloepHeaderAttribute,    &kelo_keloepInfoAttribute,
        &kelo_blockfecHeaderAttribute,  &kelo_pbencAttribute,
        &kelo_netmonAttribute,
    };
    for (uint32_t id = 1; id <= KELO_APU_ATTRIBUTE_MAX; ++id) {
        int rc = registerApuAttribute(id, descriptors[id - 1]);
        if (rc != KELO_OK) {
            return rc;
        }
    }
    for (uint32_t id = 1; id <= KELO_APU_ATTRIBUTE_MAX; ++id) {
        const RegistryEntry& entry = g_attributeRegistry->entries[id];
        if (!entry.registered) {
            continue;
        }
        const keloApuAttributeDescriptor_t* d = entry.descriptor;
        // Handlers are called without a null test later on, so a missing one has to stop the start
        // here.
        if (d->create == nullptr || d->copy == nullptr || d->free == nullptr) {
            kelo_log(
                KELO_LOGCAT_APU, KELO_LOG_ERROR,
                "initApuAttributes: incomplete registration for attribute '%s', an API function is NULL!\n",
                d->name);
            return KELO_ERR_NULL;
        }
        if (d->serializable && (d->serialize == nullptr || d->deserialize == nullptr)) {
            kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                     "initApuAttributes: incomplete registration for serializable attribute '%s', an API "
                     "function is "
                     "NULL!\n",
                     d->name);
            return KELO_ERR_NULL;
        }
    }
    return KELO_OK;
}

void kelo_apuAttributesRelease()
{
    if (g_attributeRegistry != nullptr) {
        kelo_memFree(g_attributeRegistry);
        g_attributeRegistry = nullptr;
    }
}

int initializeApuSupport()
{
    const keloNpuApi_t* npuApi = static_cast<const keloNpuApi_t*>(selectApiProvider(KELO_API_NPU, 1, 0u));
    if (npuApi == nullptr) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                 "initializeApuSupport: failed to set the APU/NPU API provider!\n");
        return KELO_ERR_NULL;
    }
    // Set before the attributes are registered and not reset if that step fails.
    kelo_apuNpuApi = npuApi;
    if (initApuAttributes() != KELO_OK) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                 "initializeApuSupport: failed to initialize a required APU attributes API provider!\n");
        return KELO_ERR_NULL;
    }
    return KELO_OK;
}

uint8_t* addIpqSubHeader(void* context, keloApu_t* unit, uint32_t id, uint32_t dataLength)
{
    uint8_t* data = payloadedOpenSubHeader(context, unit, id, dataLength);
    if (data == nullptr) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                 "addIpqSubHeader: failed to open a SUB header %u of %u bytes in length!\n", id, dataLength);
        return nullptr;
    }
    kelo_log(KELO_LOGCAT_APU, KELO_LOG_DEBUG,
             "addIpqSubHeader: copied a SUB header %u of %u bytes in length, will pad with 0s to %u bytes!\n",
             id, dataLength, dataLength);
    // Closed before the caller has filled it: the returned pointer leads to bytes that are already
    // part of the unit, so they have to be filled before the unit is passed on.
    payloadedCloseSubHeader(context, unit, id, dataLength, data, 0);
    return data;
}

// Defines the log category first, since the later steps log to it. A failure in either step
// releases the registry, because the uninitialize callback is in place only once registration has
// succeeded.
int kelo_apuModuleStart()
{
    kelo_logDefineCategory(KELO_LOGCAT_APU, "   APU", KELO_LOG_DEBUG, 1, 0);
    int rc = initializeApuSupport();
    if (rc != KELO_OK) {
        kelo_apuAttributesRelease();
        return rc;
    }
    kelo_log(KELO_LOGCAT_APU, KELO_LOG_DEBUG, "module 'apu' %p initialized\n",
             static_cast<void*>(&g_apuModule));
    rc = registerApiProvider(KELO_API_MODULE, "module_apu", &g_apuModule, apuModuleUninitialize);
    if (rc != KELO_OK) {
        kelo_apuAttributesRelease();
    }
    return rc;
}
