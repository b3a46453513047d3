/*
 * Keeps a packet in one contiguous buffer beside a table of its layers, and keeps bytes, table and
 * length fields in step as the packet changes. An edit checks the layer and the range, shifts the
 * tail of the packet, moves the starts of the layers further in, then has the protocol handlers
 * rewrite length fields from the changed layer outwards. Units made from native bytes or the test
 * frame go through the parser, which walks the other way, from the base layer inwards. Units are
 * shared through a user count, the one field changed atomically, so threads that edit the same
 * unit need their own ordering.
 */
#include "BufferNpu.h"

#include "ApiRegistry.h"
#include "Log.h"
#include "Mempool.h"
#include "NpuProtocols.h"

#include <cstring>

namespace {

// Slot 0 is refused because 0 doubles as "no layer" in contained, baseLayer and the results of the
// neighbour searches.
bool validLayer(uint32_t layer)
{
    return layer >= 1 && layer < KELO_NPU_LAYER_COUNT;
}

bool layerPresent(const keloNpu_t* npu, uint32_t layer)
{
    return validLayer(layer) && npu->layers[layer].present != 0;
}

// Nearest present layer outside (lower number) or inside (higher number).
uint32_t outerLayerOf(const keloNpu_t* npu, uint32_t layer)
{
    // The test runs before the decrement, so the search starts one below layer and ends at 1: from
    // 3 it looks at 2 and 1, from 1 at nothing. Slot 0 is not read.
    for (uint32_t l = layer; l-- > 1;) {
        if (npu->layers[l].present != 0) {
            return l;
        }
    }
    return 0;
}

uint32_t innerLayerOf(const keloNpu_t* npu, uint32_t layer)
{
    for (uint32_t l = layer + 1; l < KELO_NPU_LAYER_COUNT; ++l) {
        if (npu->layers[l].present != 0) {
            return l;
        }
    }
    return 0;
}

// Bytes from the layer's start to the end of the packet, its own header included. A start beyond
// the end gives 0 rather than an unsigned wrap.
uint32_t layerLength(const keloNpu_t* npu, uint32_t layer)
{
    uint32_t start = npu->layers[layer].start;
    return start < npu->length ? npu->length - start : 0;
}

// Starts are relative to dataStart, so both offsets are needed to reach the bytes. Nothing is
// checked here: a start beyond the length gives a pointer behind the packet's data, so pair it
// with layerLength.
uint8_t* layerBytes(const keloNpu_t* npu, uint32_t layer)
{
    return npu->buffer + npu->dataStart + npu->layers[layer].start;
}

// Both limits must hold for the small buffer: 1,500 bytes at data start 100 end at 1,600 and fit,
// while 1,501 bytes take the large buffer even at data start 0.
uint32_t bufferSizeFor(uint32_t length, uint32_t dataStart)
{
    return (length <= KELO_NPU_SMALL_NATIVE_MAX && dataStart + length <= KELO_NPU_SMALL_BUFFER)
               ? KELO_NPU_SMALL_BUFFER
               : KELO_NPU_LARGE_BUFFER;
}

// Gives a unit with one user, the caller. Data start, length and layers are not assigned here, and
// callers such as bufferNpuCreate count on them starting at zero.
keloNpu_t* allocateNpu(uint32_t capacity)
{
    keloNpu_t* npu = static_cast<keloNpu_t*>(kelo_memAlloc(sizeof(keloNpu_t), 1));
    if (npu == nullptr) {
        return nullptr;
    }
    npu->buffer = static_cast<uint8_t*>(kelo_memAlloc(capacity, 1));
    if (npu->buffer == nullptr) {
        kelo_memFree(npu);
        return nullptr;
    }
    npu->capacity = capacity;
    npu->users = 1;
    return npu;
}

// The buffer goes first because its pointer is stored in the record. Call it only when no other
// user can reach the unit.
void releaseNpu(keloNpu_t* npu)
{
    kelo_memFree(npu->buffer);
    kelo_memFree(npu);
}

// Room for count more bytes behind the data start.
bool hasRoom(const keloNpu_t* npu, uint32_t count)
{
    // The sum is made in 64 bits so that a huge count cannot wrap and appear to fit. With capacity
    // 2,048, data start 100 and length 1,460, up to 488 more bytes pass.
    return static_cast<uint64_t>(npu->dataStart) + npu->length + count <= npu->capacity;
}

// Opens count zeroed bytes at position (relative to the data start).
void openBytes(keloNpu_t* npu, uint32_t position, uint32_t count)
{
    // Callers must have checked hasRoom and that position is not past the length. With length 50,
    // position 20 and count 8, the 30 bytes at 20 move to 28 and the length becomes 58. The data
    // start stays put, so growth always goes towards the tail.
    uint8_t* at = npu->buffer + npu->dataStart + position;
    std::memmove(at + count, at, npu->length - position);
    std::memset(at, 0, count);
    npu->length += count;
}

// Reverse of openBytes, closing the gap from behind. Position + count must not exceed the length,
// or the size given to memmove wraps; callers check or clamp this first. The regions may overlap,
// hence memmove.
void closeBytes(keloNpu_t* npu, uint32_t position, uint32_t count)
{
    uint8_t* at = npu->buffer + npu->dataStart + position;
    std::memmove(at, at + count, npu->length - position - count);
    npu->length -= count;
}

// Moves the starts of every layer inside layer by delta bytes.
void shiftInnerLayers(keloNpu_t* npu, uint32_t layer, int64_t delta)
{
    // Follows the contained links, so the layer itself keeps its start and its slot must not be
    // cleared before this runs. Removing a 20-byte header in front of layers starting at 34 and 42
    // passes -20 and leaves them at 14 and 22.
    for (uint32_t l = npu->layers[layer].contained; l != 0 && validLayer(l); l = npu->layers[l].contained) {
        npu->layers[l].start = static_cast<uint32_t>(npu->layers[l].start + delta);
        // A link that does not lead to a higher slot ends the walk, since following it could loop
        // forever.
        if (npu->layers[l].contained <= l) {
            break;
        }
    }
}

// The payload of a layer that contains another layer holds that layer's
// bytes: inserting or removing payload there is refused (logged).
bool payloadChangeAllowed(const keloNpu_t* npu, uint32_t layer, const char* operation, const char* action)
{
    const uint32_t contained = npu->layers[layer].contained;
    if (contained == 0) {
        return true;
    }
    kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
             "%s: npu %p, layer %u contains layer %u, %s payload will break it!", operation,
             static_cast<const void*>(npu), layer, contained, action);
    return false;
}

} // namespace

// The result is also negative when the header runs past the end: length 50, start 40 and header 20
// give -10. Callers must test the sign before using it as a size. The unit and the layer number
// are not checked here.
int32_t kelo_npuLayerPayloadLength(const keloNpu_t* npu, uint32_t layer)
{
    const keloNpuLayer_t& slot = npu->layers[layer];
    if (slot.start > npu->length) {
        return -static_cast<int32_t>(slot.headerLength);
    }
    return static_cast<int32_t>(static_cast<int64_t>(npu->length) - slot.start - slot.headerLength);
}

keloNpu_t* bufferNpuCreate(uint32_t baseLayer)
{
    if (baseLayer != 0 && !validLayer(baseLayer)) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR, "bufferNpuCreate: invalid base layer %u\n", baseLayer);
        return nullptr;
    }
    keloNpu_t* npu = allocateNpu(KELO_NPU_SMALL_BUFFER);
    if (npu == nullptr) {
        return nullptr;
    }
    // Base layer 0 gives a unit without layers whose data starts at offset 0; the first
    // bufferNpuInsertLayer then sets the base layer.
    if (baseLayer != 0) {
        npu->dataStart = KELO_NPU_HEADROOM;
        npu->layers[baseLayer].present = baseLayer;
        npu->baseLayer = baseLayer;
    }
    return npu;
}

keloNpu_t* bufferNpuFromNative(const void* bytes, uint32_t length)
{
    // The request for the test frame has to be recognised before the size limit, which would
    // refuse its length value as too large.
    if (length == KELO_NPU_NATIVE_TEST_FRAME) {
        keloNpu_t* npu = allocateNpu(KELO_NPU_SMALL_BUFFER);
        if (npu == nullptr) {
            return nullptr;
        }
        std::memcpy(npu->buffer, kelo_npuTestFrame, sizeof kelo_npuTestFrame);
        npu->length = sizeof kelo_npuTestFrame;
        npu->layers[KELO_NPU_LAYER_ETHERNET].present = KELO_NPU_LAYER_ETHERNET;
        npu->layers[KELO_NPU_LAYER_ETHERNET].protocol = KELO_PROTO_ETHERNET;
        npu->baseLayer = KELO_NPU_LAYER_ETHERNET;
        kelo_npuParsePacket(npu);
        return npu;
    }
    // A null pointer is accepted only together with length 0, which gives an empty unit.
    if (length > KELO_NPU_LARGE_BUFFER || (bytes == nullptr && length != 0)) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                 "bufferNpuFromNative: refusing a native packet of %u bytes\n", length);
        return nullptr;
    }
    keloNpu_t* npu = allocateNpu(bufferSizeFor(length, 0));
    if (npu == nullptr) {
        return nullptr;
    }
    if (length != 0) {
        std::memcpy(npu->buffer, bytes, length);
    }
    npu->length = length;
    // Native bytes enter as one layer 6. The parser can add nothing inside it, because an inner
    // layer would need a number above 6 and below the slot count of 7.
    npu->layers[KELO_NPU_LAYER_PAYLOAD].present = KELO_NPU_LAYER_PAYLOAD;
    npu->layers[KELO_NPU_LAYER_PAYLOAD].protocol = KELO_PROTO_PAYLOAD;
    npu->baseLayer = KELO_NPU_LAYER_PAYLOAD;
    kelo_npuParsePacket(npu);
    return npu;
}

// Returns the new count. The caller must already be covered by a user, since a count raised after
// the last release would touch freed memory.
int32_t bufferNpuHold(keloNpu_t* npu)
{
    if (npu == nullptr) {
        return -1;
    }
    return static_cast<int32_t>(__atomic_add_fetch(&npu->users, 1, __ATOMIC_ACQ_REL));
}

int32_t bufferNpuFree(keloNpu_t* npu)
{
    if (npu == nullptr) {
        return -1;
    }
    // A compare-and-swap loop is used instead of a plain decrement so that a count of 0 is
    // detected and never wraps. When another thread changes the count in between, the failed
    // exchange reloads users and the zero test runs again.
    uint32_t users = __atomic_load_n(&npu->users, __ATOMIC_ACQUIRE);
    do {
        if (users == 0) {
            kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                     "bufferNpuFree: attempting to free NPU %p with zero users.", static_cast<void*>(npu));
            return -1;
        }
    } while (!__atomic_compare_exchange_n(&npu->users, &users, users - 1, false, __ATOMIC_ACQ_REL,
                                          __ATOMIC_ACQUIRE));
    // Here users holds the count before the decrement: 1 means this call dropped the last user and
    // frees the unit, 2 means one user is left and 1 is returned.
    if (users == 1) {
        releaseNpu(npu);
        return 0;
    }
    return static_cast<int32_t>(users - 1);
}

// The copy has its own buffer and a single user. Its capacity is chosen from the current contents,
// not taken from the source, so a large unit that has shrunk may get a small copy with less room
// for inserts.
keloNpu_t* bufferNpuCopy(const keloNpu_t* npu)
{
    if (npu == nullptr) {
        return nullptr;
    }
    keloNpu_t* copy = allocateNpu(bufferSizeFor(npu->length, npu->dataStart));
    if (copy == nullptr) {
        return nullptr;
    }
    // This can only trigger for the large buffer, as bufferSizeFor picks the small one just when
    // data start and length fit together: data start 100 with 65,500 bytes would need 65,600.
    if (static_cast<uint64_t>(npu->dataStart) + npu->length > copy->capacity) {
        releaseNpu(copy);
        return nullptr;
    }
    // The bytes keep their data start, and layer starts are relative to it, so the table can be
    // copied unchanged.
    std::memcpy(copy->buffer + npu->dataStart, npu->buffer + npu->dataStart, npu->length);
    copy->dataStart = npu->dataStart;
    copy->length = npu->length;
    std::memcpy(copy->layers, npu->layers, sizeof copy->layers);
    copy->baseLayer = npu->baseLayer;
    return copy;
}

// Adds a table entry without touching any bytes: the new layer has an empty header, which
// bufferNpuInsertHeader fills out afterwards. That is why no length fields are rewritten here.
bool bufferNpuInsertLayer(keloNpu_t* npu, uint32_t layer, uint32_t protocol)
{
    if (npu == nullptr || !validLayer(layer)) {
        return false;
    }
    keloNpuLayer_t& slot = npu->layers[layer];
    if (slot.present != 0) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                 "bufferNpuInsertLayer: npu %p already has its layer %u set to %u", static_cast<void*>(npu),
                 layer, slot.protocol);
        return false;
    }
    uint32_t outer = outerLayerOf(npu, layer);
    uint32_t inner = innerLayerOf(npu, layer);
    slot.present = layer;
    slot.protocol = protocol;
    slot.contained = inner;
    slot.headerLength = 0;
    // The new layer begins where the outer header ends. Behind an outer layer with start 0 and a
    // 14-byte header it starts at 14, the same place as a layer already contained there, until its
    // own header grows.
    if (outer != 0) {
        slot.start = npu->layers[outer].start + npu->layers[outer].headerLength;
        npu->layers[outer].contained = layer;
    } else {
        slot.start = 0;
        npu->baseLayer = layer;
    }
    return true;
}

// With dropInner the packet is cut off at the layer's start and everything further in goes too.
// Without it only the header bytes leave, and the inner layers move up to join the outer one.
bool bufferNpuRemoveLayer(keloNpu_t* npu, uint32_t layer, bool dropInner)
{
    if (npu == nullptr || !layerPresent(npu, layer)) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR, "bufferNpuRemoveLayer: layer %u of npu %p is not set",
                 layer, static_cast<void*>(npu));
        return false;
    }
    keloNpuLayer_t& slot = npu->layers[layer];
    uint32_t outer = outerLayerOf(npu, layer);
    uint32_t inner = slot.contained;
    if (dropInner) {
        if (slot.start < npu->length) {
            npu->length = slot.start;
        }
        // Clears by slot number rather than by contained links, so no slot further in survives,
        // linked or not.
        for (uint32_t l = layer + 1; l < KELO_NPU_LAYER_COUNT; ++l) {
            npu->layers[l] = keloNpuLayer_t{};
        }
        inner = 0;
    } else {
        uint32_t header = slot.headerLength;
        // Limits the header to bytes that exist, as closeBytes requires: start 14, header 20 and
        // length 30 close 16 bytes, and a start at or past the end closes none.
        if (slot.start > npu->length || header > npu->length - slot.start) {
            header = slot.start < npu->length ? npu->length - slot.start : 0;
        }
        if (header != 0) {
            closeBytes(npu, slot.start, header);
            // Must come before the slot is cleared below, because the walk begins at this slot's
            // contained link.
            shiftInnerLayers(npu, layer, -static_cast<int64_t>(header));
        }
    }
    slot = keloNpuLayer_t{};
    // The outer layer takes over the link before its length fields are rewritten for the shorter
    // packet. Without an outer layer the next present layer inside becomes the base, or 0 when
    // none is left.
    if (outer != 0) {
        npu->layers[outer].contained = inner;
        kelo_npuUpdatePacketHeaders(npu, outer);
    } else {
        npu->baseLayer = inner != 0 ? inner : innerLayerOf(npu, layer);
    }
    return true;
}

// The out-parameters are optional and stay untouched when null is returned. The pointer leads into
// the unit's own buffer: later inserts and removals move bytes beneath it, and the last
// bufferNpuFree ends its life.
uint8_t* bufferNpuGetHeader(keloNpu_t* npu, uint32_t layer, uint32_t* protocol, uint32_t* headerLength,
                            int32_t* payloadLength)
{
    if (npu == nullptr || !layerPresent(npu, layer)) {
        return nullptr;
    }
    if (protocol != nullptr) {
        *protocol = npu->layers[layer].protocol;
    }
    if (headerLength != nullptr) {
        *headerLength = npu->layers[layer].headerLength;
    }
    if (payloadLength != nullptr) {
        *payloadLength = kelo_npuLayerPayloadLength(npu, layer);
    }
    return layerBytes(npu, layer);
}

bool bufferNpuInsertHeader(keloNpu_t* npu, uint32_t layer, uint32_t offset, uint32_t count)
{
    if (npu == nullptr || !layerPresent(npu, layer)) {
        return false;
    }
    keloNpuLayer_t& slot = npu->layers[layer];
    // An offset equal to the header length is allowed and appends to the header; this is how a new
    // layer with header length 0 gets its first bytes.
    if (offset > slot.headerLength || slot.start + offset > npu->length) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                 "bufferNpuInsertHeader: attempting to insert header bytes into the payload of the npu %p "
                 "layer %u!",
                 static_cast<void*>(npu), layer);
        return false;
    }
    if (!hasRoom(npu, count)) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                 "bufferNpuInsertHeader: npu %p has no room for %u more bytes in layer %u!",
                 static_cast<void*>(npu), count, layer);
        return false;
    }
    // The header length and the inner starts must be right before the handlers run, as they
    // receive both the header length and the bytes. They see zeros in the gap, since the caller
    // can fill it only after this returns.
    openBytes(npu, slot.start + offset, count);
    slot.headerLength += count;
    shiftInnerLayers(npu, layer, count);
    // The bytes have moved: a header that cannot be updated is logged.
    kelo_npuUpdatePacketHeaders(npu, layer);
    return true;
}

bool bufferNpuRemoveHeader(keloNpu_t* npu, uint32_t layer, uint32_t offset, uint32_t count)
{
    if (npu == nullptr || !layerPresent(npu, layer)) {
        return false;
    }
    keloNpuLayer_t& slot = npu->layers[layer];
    // The range must lie inside both the header and the packet. The sums are 64-bit so that a
    // large offset and count cannot wrap past the test.
    if (static_cast<uint64_t>(offset) + count > slot.headerLength ||
        static_cast<uint64_t>(slot.start) + offset + count > npu->length) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                 "bufferNpuRemoveHeader: attempting to remove header bytes from payload of npu %p layer %u!",
                 static_cast<void*>(npu), layer);
        return false;
    }
    closeBytes(npu, slot.start + offset, count);
    // A header may shrink to 0 while the layer stays present; kelo_npuUpdatePacketHeaders then
    // skips its handler.
    slot.headerLength -= count;
    shiftInnerLayers(npu, layer, -static_cast<int64_t>(count));
    // The bytes have moved: a header that cannot be updated is logged.
    kelo_npuUpdatePacketHeaders(npu, layer);
    return true;
}

// The protocol reported is that of the layer itself, not of what its payload holds. The length can
// be negative, in which case the pointer must not be read.
uint8_t* bufferNpuGetPayload(keloNpu_t* npu, uint32_t layer, uint32_t* protocol, int32_t* payloadLength)
{
    if (npu == nullptr || !layerPresent(npu, layer)) {
        return nullptr;
    }
    if (protocol != nullptr) {
        *protocol = npu->layers[layer].protocol;
    }
    if (payloadLength != nullptr) {
        *payloadLength = kelo_npuLayerPayloadLength(npu, layer);
    }
    return layerBytes(npu, layer) + npu->layers[layer].headerLength;
}

bool bufferNpuInsertPayload(keloNpu_t* npu, uint32_t layer, uint32_t offset, uint32_t count)
{
    if (npu == nullptr || !layerPresent(npu, layer)) {
        return false;
    }
    keloNpuLayer_t& slot = npu->layers[layer];
    if (!payloadChangeAllowed(npu, layer, "bufferNpuInsertPayload", "inserting")) {
        return false;
    }
    int32_t payload = kelo_npuLayerPayloadLength(npu, layer);
    // The sign is tested first so that the cast is meaningful. An offset equal to the payload
    // length appends: with 10 payload bytes, offsets 0 to 10 are accepted.
    if (payload < 0 || offset > static_cast<uint32_t>(payload)) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                 "bufferNpuInsertPayload: attempting to insert payload bytes into memory that doesn't belong "
                 "to npu "
                 "%p layer %u!",
                 static_cast<void*>(npu), layer);
        return false;
    }
    if (!hasRoom(npu, count)) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                 "bufferNpuInsertPayload: npu %p has no room for %u more bytes in layer %u!",
                 static_cast<void*>(npu), count, layer);
        return false;
    }
    // Nothing lies further in, because a layer that contains another was refused above, so no
    // starts need shifting.
    openBytes(npu, slot.start + slot.headerLength + offset, count);
    // The bytes have moved: a header that cannot be updated is logged.
    kelo_npuUpdatePacketHeaders(npu, layer);
    return true;
}

bool bufferNpuRemovePayload(keloNpu_t* npu, uint32_t layer, uint32_t offset, uint32_t count)
{
    if (npu == nullptr || !layerPresent(npu, layer)) {
        return false;
    }
    keloNpuLayer_t& slot = npu->layers[layer];
    if (!payloadChangeAllowed(npu, layer, "bufferNpuRemovePayload", "removing")) {
        return false;
    }
    int32_t payload = kelo_npuLayerPayloadLength(npu, layer);
    // A negative payload length is rejected before the cast would turn it into a huge limit. With
    // 10 payload bytes, offset 6 and count 4 pass, count 5 does not.
    if (payload < 0 || static_cast<uint64_t>(offset) + count > static_cast<uint32_t>(payload)) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                 "bufferNpuRemoveHeader: attempting to remove payload bytes from memory that doesn't belong "
                 "to npu %p "
                 "layer %u!",
                 static_cast<void*>(npu), layer);
        return false;
    }
    closeBytes(npu, slot.start + slot.headerLength + offset, count);
    // The bytes have moved: a header that cannot be updated is logged.
    kelo_npuUpdatePacketHeaders(npu, layer);
    return true;
}

// The limit is advice to callers: bufferNpuInsertPayload checks the room in the buffer, not this
// value.
uint32_t bufferNpuMaxPayload(uint32_t layer)
{
    return layer == KELO_NPU_LAYER_PAYLOAD ? static_cast<uint32_t>(KELO_NPU_MAX_PAYLOAD) : 0u;
}

void npu_dump(int32_t level, const keloNpu_t* npu)
{
    if (npu == nullptr) {
        return;
    }
    kelo_log(KELO_LOGCAT_APU, level, "npu_dump: npu %p, %u user(s), base layer %u, %u bytes starting at %u",
             static_cast<const void*>(npu), __atomic_load_n(&npu->users, __ATOMIC_ACQUIRE), npu->baseLayer,
             npu->length, npu->dataStart);
    // Goes through the slots by number instead of along the contained links, so a present layer
    // that is not linked is still shown.
    for (uint32_t layer = npu->baseLayer; layer != 0 && layer < KELO_NPU_LAYER_COUNT; ++layer) {
        const keloNpuLayer_t& slot = npu->layers[layer];
        if (slot.present == 0) {
            continue;
        }
        int32_t payload = kelo_npuLayerPayloadLength(npu, layer);
        kelo_log(KELO_LOGCAT_APU, level,
                 "npu_dump: npu %p, layer %u proto %u, starts at %u with hdrlen of %u and payload len of %u",
                 static_cast<const void*>(npu), layer, slot.protocol, slot.start, slot.headerLength,
                 static_cast<uint32_t>(payload));
        if (slot.contained != 0) {
            kelo_log(KELO_LOGCAT_APU, level, "npu_dump: npu %p, layer %u contains layer %u",
                     static_cast<const void*>(npu), layer, slot.contained);
        }
    }
}

// A snapshot: other threads may hold or free the unit right after it is read.
int32_t bufferNpuUsers(const keloNpu_t* npu)
{
    return npu == nullptr ? 0 : static_cast<int32_t>(__atomic_load_n(&npu->users, __ATOMIC_ACQUIRE));
}

uint32_t bufferNpuLength(const keloNpu_t* npu)
{
    return npu == nullptr ? 0 : npu->length;
}

// The bytes always sit in one buffer, so the argument is not looked at.
bool bufferNpuIsLinear(const keloNpu_t*)
{
    return true;
}

// Each round parses one layer, then prepares the slot of the layer inside it. The layer number
// rises every round, so the walk ends. On any early return the layers found so far remain in the
// table.
void kelo_npuParsePacket(keloNpu_t* npu)
{
    uint32_t layer = npu->baseLayer;
    while (layer != 0 && layer < KELO_NPU_LAYER_COUNT) {
        keloNpuLayer_t& slot = npu->layers[layer];
        const keloNpuProtocol_t* entry = kelo_npuProtocol(slot.protocol);
        if (entry == nullptr) {
            kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                     "NPU::parsePacket unsupported handler for layer %u protocol %u", layer, slot.protocol);
            return;
        }
        if (entry->parse == nullptr) {
            kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                     "NPU::parsePacket no parse_header function for layer %u protocol %u", layer,
                     slot.protocol);
            return;
        }
        uint32_t length = layerLength(npu, layer);
        // The layer length starts out as all remaining bytes, so a parser that leaves it alone
        // cuts nothing off.
        keloNpuParseResult_t result{0, 0, 0, length};
        if (!entry->parse(layerBytes(npu, layer), length, &result)) {
            return;
        }
        slot.headerLength = result.headerLength;
        if (result.layerLength < length) {
            // The layer's length field ends the packet: what follows (link-layer
            // padding) is dropped, so that it never becomes payload, and the
            // outer length fields count the packet as it now is.
            npu->length = slot.start + result.layerLength;
            // The shorter length also feeds the payload test below. For a layer starting at 14 in
            // a 60-byte packet, 46 bytes remain; a layer length of 40 trims the packet to 54.
            length = result.layerLength;
            const uint32_t outer = outerLayerOf(npu, layer);
            if (outer != 0) {
                kelo_npuUpdatePacketHeaders(npu, outer);
            }
        }
        // Inner layers are numbered further in; anything else would loop.
        if (result.innerLayer <= layer || result.innerLayer >= KELO_NPU_LAYER_COUNT) {
            return;
        }
        uint32_t protocol = result.innerProtocol;
        // An inner protocol of 0 means the parser named none. The entry's payload callback then
        // decides whether the rest becomes a plain payload layer.
        if (protocol == 0) {
            if (entry->payload == nullptr || !entry->payload(length, result.headerLength)) {
                return;
            }
            protocol = KELO_PROTO_PAYLOAD;
        }
        keloNpuLayer_t& inner = npu->layers[result.innerLayer];
        // Resets whatever an earlier use left in the slot, such as an old header length or
        // contained link.
        inner = keloNpuLayer_t{};
        inner.present = result.innerLayer;
        inner.protocol = protocol;
        inner.start = slot.start + slot.headerLength;
        slot.contained = result.innerLayer;
        layer = result.innerLayer;
    }
}

// Walks from the changed layer out to the base, inner handlers first, each given the bytes from
// its layer's start to the end of the packet. The test for layer 1 ends the loop before the
// unsigned counter could wrap when the base layer is 0.
bool kelo_npuUpdatePacketHeaders(keloNpu_t* npu, uint32_t changedLayer)
{
    for (uint32_t layer = changedLayer; layer >= 1 && layer >= npu->baseLayer; --layer) {
        const keloNpuLayer_t& slot = npu->layers[layer];
        if (slot.present == 0) {
            continue;
        }
        const keloNpuProtocol_t* entry = kelo_npuProtocol(slot.protocol);
        // Stops here, so layers further out keep their old length fields.
        if (entry == nullptr) {
            kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                     "NPU::update_packet_headers unsupported handler for layer %u protocol %u", layer,
                     slot.protocol);
            return false;
        }
        // A layer without header bytes has no fields to rewrite. A handler that fails is logged
        // but does not stop the walk or change the result.
        if (entry->update != nullptr && slot.headerLength != 0) {
            if (!entry->update(layerBytes(npu, layer), layerLength(npu, layer), slot.headerLength)) {
                kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                         "NPU::update_packet_headers failed to update the header for layer %u protocol %u",
                         layer, slot.protocol);
            }
        }
    }
    return true;
}

// Filled by position, so the order must match keloNpuApi_t. Neighbours of the same type, such as
// the insert and remove pairs, could be swapped without a compile error.
const keloNpuApi_t kelo_bufferNpuApi = {
    0,
    0,
    bufferNpuCreate,
    bufferNpuFromNative,
    bufferNpuHold,
    bufferNpuFree,
    bufferNpuCopy,
    bufferNpuInsertLayer,
    bufferNpuRemoveLayer,
    bufferNpuGetHeader,
    bufferNpuInsertHeader,
    bufferNpuRemoveHeader,
    bufferNpuGetPayload,
    bufferNpuInsertPayload,
    bufferNpuRemovePayload,
    bufferNpuMaxPayload,
    npu_dump,
    bufferNpuUsers,
    bufferNpuLength,
    bufferNpuIsLinear,
};

int kelo_bufferNpuProviderStart()
{
    // The cast only fits the parameter type; the record is a const object, so writing through this
    // pointer would be undefined behaviour.
    return registerApiProvider(KELO_API_NPU, "buffer_npu_api_provider",
                               const_cast<keloNpuApi_t*>(&kelo_bufferNpuApi), nullptr);
}
