/*
 * Builds and reads the IPQ header at the end of a unit's payload: an area of sub-headers, then a
 * trailer with a 16-bit total length and, in the long form, a 4-byte check. When sending,
 * sub-headers are added first, then the header is closed and the trailer written, because its
 * length and check depend on them. When receiving, the trailer is read first and tells where the
 * sub-headers lie. The header info attribute carries that position and size between the calls, and
 * the search, insertion and removal of sub-headers work from it.
 */
#include "IpqHeader.h"

#include "ApiRegistry.h"
#include "ApuAttributes.h"
#include "BigEndian.h"
#include "IpqAttributes.h"
#include "IpqValidation.h"
#include "Log.h"

#include <atomic>
#include <cstring>

namespace {

// One source for the whole process, null until it is set. The release store pairs with the acquire
// load, so a thread that sees the pointer also sees what was written before it was stored.
std::atomic<keloIpqSecretSource_t> g_secretSource{nullptr};

const uint32_t kLayer = KELO_NPU_LAYER_PAYLOAD;
const uint32_t kProtocol = KELO_PROTO_PAYLOAD;

// The payload layer's bytes and length (0 when there is none).
uint8_t* ipqPayloadOf(keloApu_t* unit, uint32_t* length)
{
    int32_t payloadLength = 0;
    uint8_t* payload = apuGetPayload(unit, kLayer, nullptr, &payloadLength);
    *length = (payload != nullptr && payloadLength > 0) ? static_cast<uint32_t>(payloadLength) : 0u;
    // An existing but empty layer can give a pointer with length 0, so code that asks whether the
    // layer exists tests the pointer and not the length.
    return payload;
}

keloIpqHeaderInfo_t* headerInfoOf(keloApu_t* unit)
{
    return static_cast<keloIpqHeaderInfo_t*>(apuGetAttribute(unit, KELO_ATTR_IPQ_HEADER_INFO));
}

// Gives the log's %p the void pointer it expects; const is dropped for printing alone.
void* asPointer(const keloApu_t* unit)
{
    return const_cast<keloApu_t*>(unit);
}

// Check of a trailer whose two length bytes are lengthBytes, preceded by up
// to four bytes of the sub-header area ending at areaEnd.
uint32_t trailerCheck(uint32_t key, const uint8_t* areaEnd, uint32_t areaBytes, uint32_t total,
                      const uint8_t* lengthBytes)
{
    // The total counts the trailer's own 6 bytes, so the excess is the size of the sub-headers. A
    // total of 9 gives 3 covered bytes; a total of 20 gives 14, cut to 4.
    uint32_t preceding = total > 6 ? total - 6 : 0;
    if (preceding > 4) {
        preceding = 4;
    }
    // Keeps the copy from reaching in front of the area. A missing payload is passed as 0 bytes,
    // and areaEnd is then not read.
    if (preceding > areaBytes) {
        preceding = areaBytes;
    }
    // Gathered in one buffer because the length bytes may lie in a caller's buffer, apart from the
    // payload.
    uint8_t covered[6];
    if (preceding != 0) {
        std::memcpy(covered, areaEnd - preceding, preceding);
    }
    std::memcpy(covered + preceding, lengthBytes, 2);
    return kelo_ipqValidationCompute(key, covered, preceding + 2);
}

} // namespace

// Passing null brings back a secret of 0 for both sides.
void kelo_ipqSetSecretSource(keloIpqSecretSource_t source)
{
    g_secretSource.store(source, std::memory_order_release);
}

// Writing a trailer asks for the peer's secret and checking one asks for the local secret, so both
// ends key it with the receiver's.
uint32_t kelo_ipqChannelSecret(void* context, bool peer)
{
    keloIpqSecretSource_t source = g_secretSource.load(std::memory_order_acquire);
    return source != nullptr ? source(context, peer) : 0u;
}

// Fails when the header info exists already, also when a received header or an earlier sub-header
// created it. The call is not needed before payloadedOpenSubHeader, which creates the attribute on
// demand.
bool payloadedOpenHeader(void*, keloApu_t* unit)
{
    if (unit == nullptr) {
        return false;
    }
    if (headerInfoOf(unit) != nullptr) {
        kelo_log(
            KELO_LOGCAT_IPQHDR, KELO_LOG_ERROR,
            "payloadedOpenHeader: failed to open the ipq header info attribute for APU %u (%p) due to the "
            "header info already being open!\n",
            unit->serial, asPointer(unit));
        return false;
    }
    return apuCreateAttribute(unit, KELO_ATTR_IPQ_HEADER_INFO) != nullptr;
}

// Writes the trailer either into new space at the end of the payload (null destination) or into
// the caller's buffer, which must have room for it; the payload is then left alone. outSize gets
// the size of the trailer only, without the sub-headers.
bool payloadedCopyHeaderBytes(void* context, keloApu_t* unit, uint8_t* destination, bool shortForm,
                              uint32_t* outSize)
{
    if (unit == nullptr) {
        return false;
    }
    const uint32_t trailer = shortForm ? KELO_IPQ_TRAILER_SHORT : KELO_IPQ_TRAILER_LONG;
    keloIpqHeaderInfo_t* info = headerInfoOf(unit);
    const uint32_t subHeaders = info != nullptr ? info->subHeaderBytes : 0u;
    const uint32_t total = trailer + subHeaders;
    // payloadedOpenSubHeader limits the sub-header bytes alone to 0xFFFF, so their sum with the
    // trailer is checked here before it goes into a 16-bit field.
    if (total > 0xFFFF) {
        kelo_log(KELO_LOGCAT_IPQHDR, KELO_LOG_ERROR,
                 "payloadedCopyHeaderBytes: %u bytes of sub-headers do not fit the header of APU %u (%p)!\n",
                 subHeaders, unit->serial, asPointer(unit));
        return false;
    }
    uint32_t payloadLength = 0;
    uint8_t* payload = ipqPayloadOf(unit, &payloadLength);
    uint8_t* out = destination;
    // Taken before the insertion, so it stays the end of the sub-headers and is also the offset at
    // which the trailer goes in.
    uint32_t areaEnd = payloadLength;
    if (destination == nullptr) {
        if (payload == nullptr) {
            // Recorded sub-headers without a payload to hold them are a contradiction. With none
            // recorded, the unit gets an empty layer just to carry the trailer.
            if (subHeaders != 0) {
                kelo_log(
                    KELO_LOGCAT_IPQHDR, KELO_LOG_ERROR,
                    "payloadedCopyHeaderBytes: failed to get the payload layer for APU %u (%p) when copying "
                    "the base header bytes!\n",
                    unit->serial, asPointer(unit));
                return false;
            }
            if (!apuInsertLayer(unit, kLayer, kProtocol)) {
                kelo_log(
                    KELO_LOGCAT_IPQHDR, KELO_LOG_ERROR,
                    "payloadedCopyHeaderBytes: failed to insert the layer %u for APU %u (%p) for base header "
                    "attribute!\n",
                    kLayer, unit->serial, asPointer(unit));
                return false;
            }
        }
        if (!apuInsertPayload(unit, kLayer, payloadLength, trailer)) {
            kelo_log(KELO_LOGCAT_IPQHDR, KELO_LOG_ERROR,
                     "payloadedCopyHeaderBytes: failed to insert %u bytes of space into the layer %u of APU "
                     "%u (%p) "
                     "for the base header attribute!\n",
                     trailer, kLayer, unit->serial, asPointer(unit));
            return false;
        }
        // The pointer from before the insertion may be null or out of date.
        payload = ipqPayloadOf(unit, &payloadLength);
        out = payload + areaEnd;
    } else if (info != nullptr && info->distance <= payloadLength) {
        // When a received trailer is still in the payload, the area ends in front of it, and the
        // check has to cover the bytes there.
        areaEnd = payloadLength - info->distance;
    }
    // The length goes in first because trailerCheck reads it back from out.
    kelo_writeBe(out, 2, total);
    if (!shortForm) {
        uint32_t check = trailerCheck(kelo_ipqChannelSecret(context, true), payload + areaEnd,
                                      payload != nullptr ? areaEnd : 0u, total, out);
        kelo_writeBe(out + 2, 4, check);
    }
    if (outSize != nullptr) {
        *outSize = trailer;
    }
    return true;
}

// Creates the attribute that closeIpqHeader then serializes as the trailer, and sets closed so
// that no sub-header can be added afterwards. Closing twice is a warning and still succeeds. A
// unit without header info has no flag to set; there the existing base header attribute reveals
// the second call.
bool payloadedCloseHeader(void*, keloApu_t* unit)
{
    if (unit == nullptr) {
        return false;
    }
    keloIpqHeaderInfo_t* info = headerInfoOf(unit);
    if (info != nullptr && info->closed) {
        kelo_log(
            KELO_LOGCAT_IPQHDR, KELO_LOG_WARNING,
            "payloadedCloseHeader: failed to close the ipq header info attribute for APU %u (%p) due to the "
            "header info already being closed!\n",
            unit->serial, asPointer(unit));
        return true;
    }
    if (apuGetAttribute(unit, KELO_ATTR_IPQ_BASE_HEADER) != nullptr) {
        kelo_log(
            KELO_LOGCAT_IPQHDR, KELO_LOG_WARNING,
            "payloadedCloseHeader: failed to create the base header attribute for APU %u (%p) because it "
            "already exists!\n",
            unit->serial, asPointer(unit));
        return true;
    }
    if (apuCreateAttribute(unit, KELO_ATTR_IPQ_BASE_HEADER) == nullptr) {
        kelo_log(KELO_LOGCAT_IPQHDR, KELO_LOG_ERROR,
                 "payloadedCloseHeader: failed to create the base header attribute for APU %u (%p)!\n",
                 unit->serial, asPointer(unit));
        return false;
    }
    if (info != nullptr) {
        info->closed = 1;
    }
    return true;
}

// Reserves the whole sub-header, writes its length field and id at once and returns the start of
// its data, which the caller fills. Use the pointer before the payload changes again. Null means
// that nothing was added to the sub-header area.
uint8_t* payloadedOpenSubHeader(void*, keloApu_t* unit, uint32_t id, uint32_t dataLength)
{
    if (unit == nullptr || id > 0xFF) {
        return nullptr;
    }
    // The top two bits of the id give the width of the length field: ids 0 to 63 have none, 64 to
    // 127 have 1 byte, 128 to 191 have 2 and 192 to 255 have 3.
    const uint32_t fieldBytes = id >> 6;
    const uint64_t total = static_cast<uint64_t>(dataLength) + fieldBytes + 1;
    const uint64_t maximum = uint64_t{1} << (8 * fieldBytes);
    // Without a length field a reader could not tell how much data there is, so such ids carry
    // none. Otherwise the total must fit the field: id 64 with 253 data bytes gives 255 and
    // passes, with 254 it gives 256 and is refused.
    if ((fieldBytes == 0 && dataLength != 0) || (fieldBytes != 0 && total >= maximum)) {
        kelo_log(
            KELO_LOGCAT_IPQHDR, KELO_LOG_ERROR,
            "payloadedOpenSubHeader: the sub-header attribute with id %u is attempting to add %u bytes of "
            "headers where its type only allows the maximum of %u for APU %u (%p)!\n",
            id, static_cast<uint32_t>(total), static_cast<uint32_t>(maximum), unit->serial, asPointer(unit));
        return nullptr;
    }
    keloIpqHeaderInfo_t* info = headerInfoOf(unit);
    if (info == nullptr) {
        // The fields are read below without being set here, so a new record has to start out
        // zeroed.
        info = static_cast<keloIpqHeaderInfo_t*>(apuCreateAttribute(unit, KELO_ATTR_IPQ_HEADER_INFO));
        if (info == nullptr) {
            return nullptr;
        }
    }
    if (info->closed) {
        kelo_log(KELO_LOGCAT_IPQHDR, KELO_LOG_ERROR,
                 "payloadedOpenSubHeader: attempting to open the sub-header %u inside a closed base header "
                 "attribute "
                 "for APU %u (%p) for base header attribute %p\n",
                 id, unit->serial, asPointer(unit), static_cast<void*>(info));
        return nullptr;
    }
    uint32_t payloadLength = 0;
    if (ipqPayloadOf(unit, &payloadLength) == nullptr && !apuInsertLayer(unit, kLayer, kProtocol)) {
        kelo_log(KELO_LOGCAT_IPQHDR, KELO_LOG_ERROR,
                 "payloadedOpenSubHeader: failed to insert the layer %u for APU %u (%p) for base header "
                 "attribute %p "
                 "for sub-header %u!\n",
                 kLayer, unit->serial, asPointer(unit), static_cast<void*>(info), id);
        return nullptr;
    }
    // New sub-headers go to the end of the sub-header area (in front of a
    // received trailer that is still in place).
    const uint32_t position =
        info->distance <= payloadLength ? payloadLength - info->distance : payloadLength;
    // Tested before anything is inserted, so that subHeaderBytes stays within 0xFFFF: with 65530
    // bytes in use, a total of 5 still fits and 6 does not.
    if (total > 0xFFFF - info->subHeaderBytes ||
        !apuInsertPayload(unit, kLayer, position, static_cast<uint32_t>(total))) {
        kelo_log(KELO_LOGCAT_IPQHDR, KELO_LOG_ERROR,
                 "payloadedOpenSubHeader: failed to insert %u bytes of space into the layer %u of APU %u "
                 "(%p) for the "
                 "base header attribute %p for sub-header %u!\n",
                 static_cast<uint32_t>(total), kLayer, unit->serial, asPointer(unit),
                 static_cast<void*>(info), id);
        return nullptr;
    }
    // Counted only after the insertion succeeded, so the count agrees with the payload. The
    // distance stays right because it is measured from the payload's end, behind the new bytes.
    info->subHeaderBytes += static_cast<uint32_t>(total);
    uint8_t* data = ipqPayloadOf(unit, &payloadLength) + position;
    // The length field follows the data and the id comes last, so that a reader can start from the
    // end. For id 64 with 1 data byte, 3 goes to offset 1 and 64 to offset 2; for an id below 64
    // the field is empty and the id lands at offset 0.
    kelo_writeBe(data + dataLength, fieldBytes, static_cast<uint32_t>(total));
    data[dataLength + fieldBytes] = static_cast<uint8_t>(id);
    return data;
}

// Does not shrink the sub-header when fewer bytes were written than reserved: the remainder is
// zeroed and stays part of the data. The id is used for the log only.
bool payloadedCloseSubHeader(void*, keloApu_t* unit, uint32_t id, uint32_t dataLength, uint8_t* data,
                             uint32_t written)
{
    if (unit == nullptr) {
        return false;
    }
    keloIpqHeaderInfo_t* info = headerInfoOf(unit);
    if (info == nullptr) {
        kelo_log(KELO_LOGCAT_IPQHDR, KELO_LOG_ERROR,
                 "payloadedCloseSubHeader: failed to find a base header attribute in APU %u (%p) for "
                 "sub-header %u!\n",
                 unit->serial, asPointer(unit), id);
        return false;
    }
    if (info->closed) {
        kelo_log(KELO_LOGCAT_IPQHDR, KELO_LOG_ERROR,
                 "payloadedCloseSubHeader: attempting to close the sub-header %u inside a closed base header "
                 "attribute for APU %u (%p) for base header attribute %p\n",
                 id, unit->serial, asPointer(unit), static_cast<void*>(info));
        return false;
    }
    if (data != nullptr && written < dataLength) {
        std::memset(data + written, 0, dataLength - written);
    }
    return true;
}

// Takes the trailer from source or, when that is null, from the end of the payload. It records the
// result in the base header attribute and the position of the sub-headers in the header info. The
// payload is changed only when the trailer lies in it and the call is not a peek.
bool payloadedReadHeaderBytes(void* context, keloApu_t* unit, bool peek, const uint8_t* source,
                              bool shortForm, uint32_t* outSize)
{
    if (unit == nullptr) {
        return false;
    }
    const uint32_t trailer = shortForm ? KELO_IPQ_TRAILER_SHORT : KELO_IPQ_TRAILER_LONG;
    uint32_t payloadLength = 0;
    uint8_t* payload = ipqPayloadOf(unit, &payloadLength);
    if (payload == nullptr) {
        kelo_log(
            KELO_LOGCAT_IPQHDR, KELO_LOG_ERROR,
            "payloadedReadHeaderBytes: failed to find the payload for layer %u for APU %u (%p) for the base "
            "header attribute\n",
            kLayer, unit->serial, asPointer(unit));
        return false;
    }
    const uint8_t* trailerBytes = source;
    uint32_t areaBytes = payloadLength; // bytes that may hold sub-headers
    if (source == nullptr) {
        if (payloadLength < trailer) {
            kelo_log(KELO_LOGCAT_IPQHDR, KELO_LOG_ERROR,
                     "payloadedReadHeaderBytes: not enough bytes to contain the base header in layer %u for "
                     "APU %u "
                     "(%p) for the base header attribute\n",
                     kLayer, unit->serial, asPointer(unit));
            return false;
        }
        areaBytes = payloadLength - trailer;
        trailerBytes = payload + areaBytes;
    }
    const uint32_t total = kelo_readBe(trailerBytes, 2);
    // The first test protects the subtraction in the second from wrapping. A 6-byte trailer at the
    // end of 10 payload bytes leaves an area of 4, so totals from 6 to 10 pass.
    if (total < trailer || total - trailer > areaBytes) {
        kelo_log(KELO_LOGCAT_IPQHDR, KELO_LOG_ERROR,
                 "payloadedReadHeaderBytes: not enough bytes to contain the advertised IPQ header in layer "
                 "%u for APU "
                 "%u (%p)!\n",
                 kLayer, unit->serial, asPointer(unit));
        return false;
    }
    uint32_t check = 0;
    // The short form has no check, so its record keeps valid 1 and a validation of 0.
    uint8_t valid = 1;
    if (!shortForm) {
        check = trailerCheck(kelo_ipqChannelSecret(context, false), payload + areaBytes, areaBytes, total,
                             trailerBytes);
        int result = kelo_ipqValidationCompare(kelo_readBe(trailerBytes + 2, 4), check);
        // Only an invalid check rejects the header. When just the keyed part differs, the header
        // is accepted and the record says so with valid 0.
        if (result == KELO_VALIDATION_INVALID) {
            kelo_log(KELO_LOGCAT_IPQHDR, KELO_LOG_ERROR,
                     "payloadedReadHeaderBytes: invalid ipq header check in layer %u for APU %u (%p)!\n",
                     kLayer, unit->serial, asPointer(unit));
            return false;
        }
        valid = result == KELO_VALIDATION_MATCH ? 1 : 0;
    }
    keloIpqBaseHeader_t* base =
        static_cast<keloIpqBaseHeader_t*>(apuCreateAttribute(unit, KELO_ATTR_IPQ_BASE_HEADER));
    if (base == nullptr) {
        return false;
    }
    base->validation = check;
    base->subHeaderLength = static_cast<uint16_t>(total - trailer);
    base->valid = valid;
    const bool removed = !peek && source == nullptr;
    if (removed) {
        kelo_log(KELO_LOGCAT_IPQHDR, KELO_LOG_DEBUG,
                 "payloadedReadHeaderBytes: removing %u bytes of base header in layer %u for APU %u (%p)\n",
                 trailer, kLayer, unit->serial, asPointer(unit));
        // Only the trailer goes here; the sub-headers stay in the payload until
        // payloadedRemoveSubHeader takes them out one at a time.
        if (!apuRemovePayload(unit, kLayer, payloadLength - trailer, trailer)) {
            apuFreeAttribute(unit, KELO_ATTR_IPQ_BASE_HEADER);
            return false;
        }
    }
    const uint32_t subHeaders = total - trailer;
    // Without sub-headers no header info is created, and haveSubHeaders reads a missing one as
    // none present.
    if (subHeaders != 0) {
        keloIpqHeaderInfo_t* info = headerInfoOf(unit);
        // A header info left by an earlier peek is reused, and its fields are overwritten below.
        if (info == nullptr) {
            info = static_cast<keloIpqHeaderInfo_t*>(apuCreateAttribute(unit, KELO_ATTR_IPQ_HEADER_INFO));
        }
        if (info == nullptr) {
            apuFreeAttribute(unit, KELO_ATTR_IPQ_BASE_HEADER);
            return false;
        }
        // A peek leaves the trailer behind the area, so the area ends that many bytes before the
        // payload does. Once the trailer is removed, or when it came from source, the area reaches
        // the payload's end.
        info->distance = (removed || source != nullptr) ? 0u : trailer;
        info->subHeaderBytes = subHeaders;
        info->closed = 0;
        kelo_log(KELO_LOGCAT_IPQHDR, KELO_LOG_DEBUG,
                 "payloadedReadHeaderBytes: ipq base header in layer %u for APU %u (%p), sub-header offset "
                 "is %u\n",
                 kLayer, unit->serial, asPointer(unit), info->distance);
    }
    if (outSize != nullptr) {
        *outSize = trailer;
    }
    return true;
}

namespace {

// Bounds of the sub-header area: [end - subHeaderBytes, end) of the payload.
bool subHeaderArea(keloApu_t* unit, const keloIpqHeaderInfo_t* info, const char* operation, uint8_t** payload,
                   uint32_t* end)
{
    uint32_t payloadLength = 0;
    *payload = ipqPayloadOf(unit, &payloadLength);
    // The payload may have changed since the header info was recorded, so the bounds are tested at
    // each use. The order matters: the subtraction is valid only once distance is known not to
    // exceed the length.
    if (*payload == nullptr || info->distance > payloadLength ||
        info->subHeaderBytes > payloadLength - info->distance) {
        kelo_log(KELO_LOGCAT_IPQHDR, KELO_LOG_ERROR,
                 "%s: ipq header info attribute has invalid length %u that is less than remaining payload "
                 "space of %u "
                 "for layer %u for APU %u (%p)\n",
                 operation, info->subHeaderBytes,
                 info->distance <= payloadLength ? payloadLength - info->distance : 0u, kLayer, unit->serial,
                 asPointer(unit));
        return false;
    }
    *end = payloadLength - info->distance;
    return true;
}

// Having no sub-headers is an ordinary state, logged at debug level. The search reports it as
// absent, while the removal fails on it.
bool haveSubHeaders(keloApu_t* unit, const keloIpqHeaderInfo_t* info, const char* operation)
{
    if (info == nullptr) {
        kelo_log(
            KELO_LOGCAT_IPQHDR, KELO_LOG_DEBUG,
            "%s: ipq header info attribute is not present for layer %u for APU %u (%p), no sub-headers...\n",
            operation, kLayer, unit->serial, asPointer(unit));
        return false;
    }
    if (info->subHeaderBytes == 0) {
        kelo_log(KELO_LOGCAT_IPQHDR, KELO_LOG_DEBUG,
                 "%s: ipq header info attribute has no sub-headers left for layer %u for APU %u (%p)\n",
                 operation, kLayer, unit->serial, asPointer(unit));
        return false;
    }
    return true;
}

} // namespace

// Walks backwards from the end of the area, because a sub-header is readable only from its last
// byte, the id, with the length field in front of it. Other ids are skipped by their length, so
// unknown ones do no harm. When an id occurs twice, the one nearest the end is found. The payload
// is not changed, and outData points into it.
int kelo_ipqFindSubHeader(void*, keloApu_t* unit, uint32_t id, uint8_t** outData, uint32_t* outLength)
{
    if (unit == nullptr) {
        return KELO_IPQ_SUBHEADER_MALFORMED;
    }
    keloIpqHeaderInfo_t* info = headerInfoOf(unit);
    if (!haveSubHeaders(unit, info, "payloadedReadSubHeader")) {
        return KELO_IPQ_SUBHEADER_ABSENT;
    }
    uint8_t* payload = nullptr;
    uint32_t position = 0;
    if (!subHeaderArea(unit, info, "payloadedReadSubHeader", &payload, &position)) {
        return KELO_IPQ_SUBHEADER_MALFORMED;
    }
    uint32_t left = info->subHeaderBytes;
    while (left > 0) {
        // position is one past the id of the current sub-header. In the area 01 00 03 40 (hex), a
        // search for id 1 first reads 0x40 with a total of 3, steps back 3 bytes and then finds
        // the 01 with a total of 1 and no data.
        const uint32_t found = payload[position - 1];
        const uint32_t fieldBytes = found >> 6;
        uint32_t total = 1;
        if (fieldBytes != 0) {
            // Keeps the read of the length field from starting in front of the area.
            if (left < fieldBytes + 1) {
                kelo_log(KELO_LOGCAT_IPQHDR, KELO_LOG_ERROR,
                         "payloadedReadSubHeader: ipq sub-header %u isn't big enough to carry the advertised "
                         "amount of "
                         "payload for layer %u for APU %u (%p)\n",
                         found, kLayer, unit->serial, asPointer(unit));
                return KELO_IPQ_SUBHEADER_MALFORMED;
            }
            total = kelo_readBe(payload + position - 1 - fieldBytes, fieldBytes);
            // A total beyond what is left would wrap both position and left.
            if (total > left) {
                kelo_log(KELO_LOGCAT_IPQHDR, KELO_LOG_ERROR,
                         "payloadedReadSubHeader: ipq sub-header %u carries less data (%u) than advertised "
                         "(%u) for "
                         "layer %u for APU %u (%p)\n",
                         found, left, total, kLayer, unit->serial, asPointer(unit));
                return KELO_IPQ_SUBHEADER_MALFORMED;
            }
            // The total includes the length field and the id. A smaller value would wrap the data
            // length, and 0 would keep the loop in place.
            if (total < fieldBytes + 1) {
                kelo_log(KELO_LOGCAT_IPQHDR, KELO_LOG_ERROR,
                         "payloadedReadSubHeader: ipq sub-header %u isn't big enough to carry the advertised "
                         "amount of "
                         "payload for layer %u for APU %u (%p)\n",
                         found, kLayer, unit->serial, asPointer(unit));
                return KELO_IPQ_SUBHEADER_MALFORMED;
            }
        }
        // The search ends at the match, so sub-headers in front of it are not examined.
        if (found == id) {
            if (outData != nullptr) {
                *outData = payload + position - total;
            }
            if (outLength != nullptr) {
                *outLength = total - fieldBytes - 1;
            }
            return KELO_IPQ_SUBHEADER_FOUND;
        }
        position -= total;
        left -= total;
    }
    return KELO_IPQ_SUBHEADER_ABSENT;
}

// Folds absent and malformed into one false; the deserializers call kelo_ipqFindSubHeader directly
// because they treat the two differently.
bool payloadedReadSubHeader(void* context, keloApu_t* unit, uint32_t id, uint8_t** outData,
                            uint32_t* outLength)
{
    return kelo_ipqFindSubHeader(context, unit, id, outData, outLength) == KELO_IPQ_SUBHEADER_FOUND;
}

// Pass the data pointer and length that the search returned, with no change to the payload in
// between: the number of bytes to cut is worked out from id and dataLength, not read from the
// payload again. Pointers into the payload obtained earlier should not be used afterwards.
bool payloadedRemoveSubHeader(void*, keloApu_t* unit, uint32_t id, uint8_t* data, uint32_t dataLength)
{
    if (unit == nullptr || id > 0xFF) {
        return false;
    }
    keloIpqHeaderInfo_t* info = headerInfoOf(unit);
    if (!haveSubHeaders(unit, info, "payloadedRemoveSubHeader")) {
        return false;
    }
    uint8_t* payload = nullptr;
    uint32_t end = 0;
    if (!subHeaderArea(unit, info, "payloadedRemoveSubHeader", &payload, &end)) {
        return false;
    }
    // Length field, id and data: 1 + 1 + 1 = 3 bytes for a goodbye, 0 + 1 + 0 = 1 for a reset. The
    // 64-bit sum cannot wrap for a large dataLength.
    const uint64_t count = static_cast<uint64_t>(id >> 6) + 1 + dataLength;
    // Compared as integers because data might point outside the payload, and ordering pointers
    // into different objects has no guaranteed result.
    const uintptr_t start = reinterpret_cast<uintptr_t>(payload) + (end - info->subHeaderBytes);
    const uintptr_t at = reinterpret_cast<uintptr_t>(data);
    if (count > info->subHeaderBytes || at < start || at - start + count > info->subHeaderBytes) {
        kelo_log(
            KELO_LOGCAT_IPQHDR, KELO_LOG_ERROR,
            "payloadedRemoveSubHeader: sub-header %u of %u bytes does not lie within the %u sub-header bytes "
            "left for layer %u for APU %u (%p)\n",
            id, static_cast<uint32_t>(count), info->subHeaderBytes, kLayer, unit->serial, asPointer(unit));
        return false;
    }
    const uint32_t offset = static_cast<uint32_t>(at - reinterpret_cast<uintptr_t>(payload));
    if (!apuRemovePayload(unit, kLayer, offset, static_cast<uint32_t>(count))) {
        return false;
    }
    // The sub-header may come from the middle of the area. Only the count changes: distance is
    // measured behind the area and remains right.
    info->subHeaderBytes -= static_cast<uint32_t>(count);
    return true;
}

bool openIpqHeader(void* context, keloApu_t* unit)
{
    if (!payloadedOpenHeader(context, unit)) {
        kelo_log(KELO_LOGCAT_IPQHDR, KELO_LOG_ERROR, "openIpqHeader: failed to open the IPQ base header!\n");
        return false;
    }
    return true;
}

bool closeIpqHeader(void* context, keloApu_t* unit)
{
    // Has to come first: the attribute serializers add their sub-headers here, which a closed
    // header would refuse. Closing then creates the base header attribute, and serializing that
    // appends the trailer over the finished area.
    apuSerializeAttributes(context, unit);
    if (!payloadedCloseHeader(context, unit)) {
        kelo_log(KELO_LOGCAT_IPQHDR, KELO_LOG_ERROR,
                 "closeIpqHeader: failed to close the IPQ base header!\n");
        return false;
    }
    if (!apuSerializeAttribute(context, unit, KELO_ATTR_IPQ_BASE_HEADER, false, true)) {
        kelo_log(KELO_LOGCAT_IPQHDR, KELO_LOG_ERROR,
                 "flow %p, failed to serialize the ipq base header in APU %u (%p) due to an error, "
                 "potentially due to "
                 "attribute order mismatch...\n",
                 context, unit != nullptr ? unit->serial : 0u, static_cast<void*>(unit));
        return false;
    }
    return true;
}

// The entries are positional and must keep the order of the fields in keloIpqHeaderApi_t.
// openIpqHeader and closeIpqHeader are not in the table.
const keloIpqHeaderApi_t kelo_ipqHeaderApi = {
    KELO_NPU_LAYER_PAYLOAD, KELO_PROTO_PAYLOAD,       payloadedOpenHeader,     payloadedCopyHeaderBytes,
    payloadedCloseHeader,   payloadedOpenSubHeader,   payloadedCloseSubHeader, payloadedReadHeaderBytes,
    payloadedReadSubHeader, payloadedRemoveSubHeader,
};

namespace {

// Only logs: the provider is a static table, so there is nothing to free.
void ipqHeaderProviderUninitialize(void* provider)
{
    kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_DEBUG, "ipq_header_api_provider %p uninitialized\n", provider);
}

} // namespace

int kelo_ipqHeaderProviderStart()
{
    kelo_logDefineCategory(KELO_LOGCAT_IPQHDR, "ipqhdr", KELO_LOG_INFO, 1, 0);
    kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_DEBUG, "ipq_header_api_provider %p initialized\n",
             static_cast<const void*>(&kelo_ipqHeaderApi));
    // The cast only fits the registry's parameter type. The table is a const object and must not
    // be written through that pointer.
    return registerApiProvider(KELO_API_IPQ_HEADER, "ipq_header_api_provider",
                               const_cast<keloIpqHeaderApi_t*>(&kelo_ipqHeaderApi),
                               ipqHeaderProviderUninitialize);
}
