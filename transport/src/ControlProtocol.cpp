/*
 * Builds and parses the handshake units of the control channel, recognises control messages in
 * received units and settles which features both ends will run. The two constant tables at its
 * heart offer the same operations to the channel: version 21 exchanges capability TLVs and detects
 * goodbye, reset, base-header and service units, while version 20 leaves capabilities out and
 * answers false to those checks. A handshake starts from the local capability list, gathered once
 * by a pipeline walk and cached on the channel. A successful parse stores the peer secret on the
 * channel, may switch the flow's schema, and can hand back the peer's capabilities in the form
 * kelo_negotiateFeatures takes. Service requests are queued on, and looked up in, the service
 * message itself. The start function has to register the tables before they can be found through
 * the API registry.
 */
#include "ControlProtocol.h"

#include "ApiRegistry.h"
#include "ApuAttributes.h"
#include "BigEndian.h"
#include "BufferNpu.h"
#include "ControlChannel.h"
#include "IpqAttributes.h"
#include "IpqBaseHeader.h"
#include "IpqSchema.h"
#include "IpqValidation.h"
#include "Log.h"
#include "Mempool.h"

#include <cstring>

namespace {

// These numbers have to agree with the log categories the control channel module registers; only
// category 14 is defined in this code.
const uint32_t kProtocolCategory = 6;  // control channel
const uint32_t kProtocolHandshake = 7; // handshake
const uint32_t kProtocolService = 8;   // service messages
const uint32_t kMetrics = 14;  // endpoint metrics

// Drops const so that a pointer fits a %p argument or the flow's untyped schemaProvider field.
// Nothing may be written through the result, because it can point at a constant table.
void* protocolPtr(const void* p)
{
    return const_cast<void*>(p);
}

// The result is also null when the flow has no channel attached, so callers test the channel
// itself and not just the context.
keloControlChannel_t* protocolChannelOf(keloCallContext_t* context)
{
    return context != nullptr && context->flow != nullptr
               ? static_cast<keloControlChannel_t*>(context->flow->controlChannel)
               : nullptr;
}

// The provider stored on the flow by parseHandshake takes precedence; until one is stored, the
// registry's provider is used. Both may be missing, so callers check for null.
const keloIpqSchemaApi_t* schemaOf(keloFlowContext_t* flow)
{
    auto* schema = static_cast<const keloIpqSchemaApi_t*>(flow->schemaProvider);
    return schema != nullptr ? schema : static_cast<const keloIpqSchemaApi_t*>(getApiProvider(KELO_API_IPQ_SCHEMA));
}

// A missing payload and a non-positive length both report 0, so the length can be used as unsigned
// without wrapping.
uint8_t* protocolPayloadOf(keloApu_t* unit, uint32_t* length)
{
    int32_t payloadLength = 0;
    uint8_t* payload = apuGetPayload(unit, KELO_NPU_LAYER_PAYLOAD, nullptr, &payloadLength);
    *length = payload != nullptr && payloadLength > 0 ? static_cast<uint32_t>(payloadLength) : 0u;
    return payload;
}

// A secret mismatch is not a failure here: it returns true and sets *secretMismatch to 1. Only an
// invalid result returns false, so a caller has to look at both outputs.
bool compare(uint32_t received, uint32_t computed, uint8_t* secretMismatch)
{
    const int result = kelo_ipqValidationCompare(received, computed);
    if (secretMismatch != nullptr) {
        *secretMismatch = result == KELO_VALIDATION_MISMATCH ? 1 : 0;
    }
    return result != KELO_VALIDATION_INVALID;
}

// The bytes are copied, so the caller keeps its buffer and the list owns the entry. Null means out
// of memory, with the list unchanged.
keloCapEntry_t* appendEntry(keloCapList_t* list, const char* function, const uint8_t* data, uint32_t length)
{
    auto* entry = static_cast<keloCapEntry_t*>(kelo_memAlloc(sizeof(keloCapEntry_t), 1));
    if (entry == nullptr) {
        kelo_log(kProtocolHandshake, KELO_LOG_ERROR, "%s: failed to allocate feature hs node\n", function);
        return nullptr;
    }
    if (length > 0) {
        entry->data = static_cast<uint8_t*>(kelo_memAlloc(length, 0));
        if (entry->data == nullptr) {
            kelo_log(kProtocolHandshake, KELO_LOG_ERROR, "%s: failed to allocate feature hs node data %u\n", function, length);
            kelo_memFree(entry);
            return nullptr;
        }
        std::memcpy(entry->data, data, length);
        entry->length = length;
    }
    // Linking comes after the last step that can fail, so the list does not gain an entry without
    // its data.
    if (list->tail != nullptr) {
        list->tail->next = entry;
    } else {
        list->head = entry;
    }
    list->tail = entry;
    ++list->count;
    return entry;
}

// The data goes first because the entry holds the pointer to it.
void freeEntry(keloCapEntry_t* entry)
{
    kelo_memFree(entry->data);
    kelo_memFree(entry);
}

// Removes entries the predicate picks.
template <typename Predicate>
void removeEntries(keloCapList_t* list, Predicate pick)
{
    // Stays on the last entry that was kept, which is what gets relinked, or becomes the new tail,
    // when the one after it goes. The count follows each removal, but the list's requiredMask and
    // supportedMask are left as they were.
    keloCapEntry_t* previous = nullptr;
    for (keloCapEntry_t* entry = list->head; entry != nullptr;) {
        // Read before the entry can be freed, since its link is gone afterwards.
        keloCapEntry_t* next = entry->next;
        if (pick(entry)) {
            if (previous != nullptr) {
                previous->next = next;
            } else {
                list->head = next;
            }
            if (list->tail == entry) {
                list->tail = previous;
            }
            --list->count;
            freeEntry(entry);
        } else {
            previous = entry;
        }
        entry = next;
    }
}

// The mask keeps the shift within 64 bits, where a larger shift would be undefined. Id 5 gives
// 0x20, and id 64 would share bit 0 with id 0.
uint64_t publicBit(uint8_t publicId)
{
    return uint64_t{1} << (publicId & 63u);
}

// Callback for the capability walk: adds an entry without extra data for the feature in
// context->current. It returns 1 on success, the value kelo_buildLocalCapabilities requires from
// the walk.
int insertDefaultEntry(keloCallContext_t* context, void* arguments)
{
    return featureHandshakeInsert(context, static_cast<keloCapList_t*>(arguments), nullptr, 0) ? 1 : 0;
}

// The TLV body of a handshake message.
struct TlvWriter
{
    uint8_t bytes[KELO_NPU_MAX_PAYLOAD];
    uint32_t length = 0;
    uint32_t count = 0;
    bool failed = false;
    // A failure sticks: later calls add nothing, so buildHandshake can append freely and test the
    // failed flag once before it uses the bytes.
    void add(uint8_t type, const uint8_t* value, uint32_t valueLength)
    {
        // The length field is a single byte, hence the limit of 255. Two header bytes precede each
        // value, so a one-byte value takes up 3 bytes of the buffer.
        if (failed || count >= KELO_TLV_MAX || valueLength > 255 || length + 2 + valueLength > sizeof bytes) {
            failed = true;
            return;
        }
        bytes[length++] = type;
        bytes[length++] = static_cast<uint8_t>(valueLength);
        if (valueLength > 0) {
            std::memcpy(bytes + length, value, valueLength);
        }
        length += valueLength;
        ++count;
    }
};

// Collects the TLVs in a local buffer first, because the payload must be inserted with its final
// size. The message is the base header, then a partition header where the schema uses one, then
// the TLVs. The caller owns the returned unit; on null nothing is left allocated except the
// capability list cached on the channel.
keloApu_t* buildHandshake(keloCallContext_t* context, uint32_t kind, bool capabilities)
{
    keloControlChannel_t* channel = protocolChannelOf(context);
    if (channel == nullptr || kind > KELO_HANDSHAKE_REPLY_ACK) {
        return nullptr;
    }
    keloFlowContext_t* flow = context->flow;
    const keloIpqSchemaApi_t* schema = schemaOf(flow);
    if (schema == nullptr) {
        return nullptr;
    }
    // parseHandshake looks for partitions only in kinds other than HELLO, so a partitioned HELLO
    // would be read as plain TLVs.
    const bool partitions = schema->capabilities.messagePartitions && kind != KELO_HANDSHAKE_HELLO;
    TlvWriter tlvs;
    // HELLO offers this end's own schema number as the upper end of the range, while the later
    // kinds name the schema the flow is using.
    const uint8_t far = kind == KELO_HANDSHAKE_HELLO ? uint8_t{KELO_IPQ_SCHEMA_NUMBER}
                                                     : static_cast<uint8_t>(schema->schemaNumber);
    const uint8_t near = KELO_IPQ_SCHEMA_NUMBER;
    tlvs.add(KELO_TLV_FAR_SCHEMA, &far, 1);
    tlvs.add(KELO_TLV_NEAR_SCHEMA, &near, 1);
    // Capabilities travel in HELLO and REPLY, one list from each end, so REPLY_ACK has nothing to
    // add.
    if (capabilities && schema->capabilities.featureTlvs && kind != KELO_HANDSHAKE_REPLY_ACK) {
        if (!kelo_buildLocalCapabilities(context)) {
            return nullptr;
        }
        for (keloCapEntry_t* entry = channel->localCaps->head; entry != nullptr; entry = entry->next) {
            uint8_t value[258];
            // The three leading bytes count towards the TLV length: 252 + 3 = 255, the most one
            // length byte can express.
            if (entry->length > 252) {
                return nullptr;
            }
            // The low six bits hold the public id, 0x40 marks non-public and 0x80 required. A
            // required feature with id 5 is sent as 0x85, and featureHandshakeParseTLV unpacks the
            // same layout.
            value[0] = static_cast<uint8_t>((entry->publicId & 0x3F) |
                                            ((entry->flags & KELO_CAP_NON_PUBLIC) ? 0x40 : 0) |
                                            ((entry->flags & KELO_CAP_REQUIRED) ? 0x80 : 0));
            value[1] = entry->lowestVersion;
            value[2] = entry->highestVersion;
            if (entry->length > 0) {
                std::memcpy(value + 3, entry->data, entry->length);
            }
            tlvs.add(KELO_TLV_CAPABILITY, value, 3 + entry->length);
        }
    }
    if (schema->capabilities.endpointMetrics && kind != KELO_HANDSHAKE_HELLO) {
        const uint8_t metricsFlags = 0; // no metrics are ever available
        tlvs.add(KELO_TLV_METRICS_FLAGS, &metricsFlags, 1);
    }
    if (schema->capabilities.tlv15) {
        const uint8_t zero[2] = {0, 0};
        tlvs.add(KELO_TLV_FIFTEEN, zero, 2);
    }
    if (tlvs.failed) {
        kelo_log(kProtocolHandshake, KELO_LOG_ERROR, "flow %p, handshake TLV list is full!\n", protocolPtr(flow));
        return nullptr;
    }
    const uint32_t partitionHeader = partitions && tlvs.length > 0 ? KELO_PARTITION_HEADER : 0;
    // Has to be exact, since the payload length is compared with it before anything is written.
    // The two schema TLVs alone contribute 6 bytes.
    const uint32_t total = KELO_IPQ_BASE_HEADER_SIZE + partitionHeader + tlvs.length;
    keloApu_t* unit = apuAlloc(0);
    if (unit == nullptr || !apuInsertLayer(unit, flow->payloadLayer, flow->payloadProtocol) ||
        !apuInsertPayload(unit, flow->payloadLayer, 0, total)) {
        if (unit != nullptr) {
            apuFree(unit);
        }
        return nullptr;
    }
    uint32_t length = 0;
    uint8_t* out = protocolPayloadOf(unit, &length);
    // The writes below do not check bounds again, so a payload of any other size is refused here.
    if (out == nullptr || length != total) {
        apuFree(unit);
        return nullptr;
    }
    uint8_t flags = schema->capabilities.tlvHandshake ? KELO_IPQ_FLAG_TLV : 0;
    if (partitionHeader != 0) {
        flags |= KELO_IPQ_FLAG_PARTITIONS;
    }
    if (channel->flags & KELO_CCF_INCOMPATIBLE) {
        flags |= KELO_IPQ_FLAG_INCOMPATIBLE;
    }
    // HELLO sends 0 as the peer secret; the other kinds send the value a successful parseHandshake
    // stored on the channel.
    kelo_ipqBaseHeaderWrite(out, kind, flags, channel->localSecret,
                            kind == KELO_HANDSHAKE_HELLO ? 0u : channel->peerSecret);
    uint8_t* body = out + KELO_IPQ_BASE_HEADER_SIZE;
    if (partitionHeader != 0) {
        // The partition id repeats the handshake kind, which is how the parser picks the right
        // partition among several. The length is two bytes in big-endian order, so 300 bytes of
        // TLVs are written as 0x01 0x2C.
        body[0] = KELO_PARTITION_TLVS;
        body[1] = static_cast<uint8_t>(kind);
        kelo_writeBe(body + 2, 2, tlvs.length);
        body += KELO_PARTITION_HEADER;
    }
    std::memcpy(body, tlvs.bytes, tlvs.length);
    return unit;
}

keloApu_t* buildHandshake21(keloCallContext_t* context, uint32_t kind)
{
    return buildHandshake(context, kind, true);
}

// Version 20 still sends the schema TLVs and whatever else the schema asks for, but no
// capabilities and no pipeline walk.
keloApu_t* buildHandshake20(keloCallContext_t* context, uint32_t kind)
{
    return buildHandshake(context, kind, false);
}

// True does not mean the header was accepted: bad secrets or bad header bits also return true,
// with *flag set to 1. False means there was no channel or no header that could be parsed. The
// kind is written in both true cases. *flag is not cleared on success, so the caller has to start
// it at 0.
bool parseBaseHeader(keloCallContext_t* context, keloApu_t* unit, uint32_t* kind, uint8_t* flag)
{
    keloControlChannel_t* channel = protocolChannelOf(context);
    uint32_t length = 0;
    const uint8_t* bytes = unit != nullptr ? protocolPayloadOf(unit, &length) : nullptr;
    keloIpqBaseHeaderFields_t fields{};
    if (channel == nullptr || bytes == nullptr ||
        !kelo_ipqBaseHeaderParse(bytes, length, channel->localSecret, &fields)) {
        return false;
    }
    if (kind != nullptr) {
        *kind = fields.kind;
    }
    if (!fields.secretMismatch && fields.reserved7 == 0 && fields.flags >= 32) {
        // An attribute from an earlier pass is kept, so parsing the same unit twice is harmless.
        // If creating one fails the function still returns true, which is why parseHandshake looks
        // the attribute up again.
        if (apuGetAttribute(unit, KELO_ATTR_IPQ_LEGACY_HEADER) == nullptr) {
            auto* legacy = static_cast<keloIpqLegacyHeader_t*>(apuCreateAttribute(unit, KELO_ATTR_IPQ_LEGACY_HEADER));
            if (legacy != nullptr) {
                // Header and body point into the unit's payload and are not copies, so they hold
                // only while that payload stays in place. The header length is counted in
                // four-byte words: 6 words put the body at byte 24.
                legacy->header = bytes;
                legacy->headerLength = fields.headerWords * 4u;
                legacy->body = bytes + legacy->headerLength;
                legacy->bodyLength = length - legacy->headerLength;
            }
        }
        return true;
    }
    if (flag != nullptr) {
        *flag = 1;
    }
    kelo_log(kProtocolHandshake, KELO_LOG_INFO,
             fields.secretMismatch ? ".... parse_handshake, bad secrets ....\n"
                                   : ".... parse_handshake, invalid header bits ....\n");
    return true;
}

// On success the caller owns *remote, which is null when the peer used the handshake without TLVs.
// On failure *remote is null too, once the arguments were accepted, and the peer secret and the
// schema keep their old values.
bool parseHandshake(keloCallContext_t* context, keloApu_t* unit, keloCapList_t** remote, uint8_t* peerIncompatible,
                    bool capabilities)
{
    keloControlChannel_t* channel = protocolChannelOf(context);
    if (channel == nullptr || unit == nullptr || remote == nullptr) {
        return false;
    }
    *remote = nullptr;
    keloFlowContext_t* flow = context->flow;
    // The local list is not read during parsing; it is built here so that a successful parse
    // leaves both sides ready to be compared.
    if (capabilities && !kelo_buildLocalCapabilities(context)) {
        return false;
    }
    uint32_t kind = 0;
    uint8_t flag = 0;
    // The attribute is already there when parseBaseHeader has run on this unit. Otherwise it runs
    // now, and a flagged header is rejected just like an unreadable one.
    if (apuGetAttribute(unit, KELO_ATTR_IPQ_LEGACY_HEADER) == nullptr &&
        (!parseBaseHeader(context, unit, &kind, &flag) || flag)) {
        return false;
    }
    auto* legacy = static_cast<keloIpqLegacyHeader_t*>(apuGetAttribute(unit, KELO_ATTR_IPQ_LEGACY_HEADER));
    // The fixed offsets read below, up to byte 19, need at least a full base header.
    if (legacy == nullptr || legacy->headerLength < KELO_IPQ_BASE_HEADER_SIZE) {
        return false;
    }
    const uint8_t* header = legacy->header;
    // Taken from the top three bits of the byte, because the local value is still 0 when the
    // attribute came from an earlier pass. A byte of 0x40 gives kind 2.
    kind = header[3] >> 5;
    const uint8_t headerFlags = header[10];
    // The channel and the flow change only once the whole message was read.
    const uint32_t peerSecret = kelo_readBe(header + 16, 4);
    const keloIpqSchemaApi_t* schema = schemaOf(flow);
    auto* schema11 = static_cast<const keloIpqSchemaApi_t*>(selectApiProvider(KELO_API_IPQ_SCHEMA, 1, 11u));
    // Without the TLV flag the handshake can go on only if the selected schema does not use TLVs
    // either. It then succeeds at once, with no capability list to negotiate.
    if ((headerFlags & KELO_IPQ_FLAG_TLV) == 0) {
        if (schema11 != nullptr && !schema11->capabilities.tlvHandshake) {
            channel->peerSecret = peerSecret;
            flow->schemaProvider = protocolPtr(schema11);
            return true;
        }
        kelo_log(kProtocolHandshake, KELO_LOG_ERROR,
                 "session %p, attempting to handshake with an endpoint that doesn't support TLV-based handshake!\n",
                 protocolPtr(flow));
        return false;
    }
    if (schema == nullptr || !schema->capabilities.tlvHandshake) {
        kelo_log(kProtocolHandshake, KELO_LOG_ERROR,
                 "session %p, attempting to handshake with an endpoint that supports TLV-based handshake whereas this "
                 "endpoint doesn't!\n",
                 protocolPtr(flow));
        return false;
    }
    if (peerIncompatible != nullptr) {
        *peerIncompatible = (headerFlags & KELO_IPQ_FLAG_INCOMPATIBLE) ? 1 : 0;
    }
    // The whole body is TLVs unless the partition search below narrows it to one partition.
    const uint8_t* area = legacy->body;
    uint32_t areaLength = legacy->bodyLength;
    if ((headerFlags & KELO_IPQ_FLAG_PARTITIONS) != 0 && schema->capabilities.messagePartitions &&
        kind != KELO_HANDSHAKE_HELLO) {
        const uint8_t* at = legacy->body;
        uint32_t left = legacy->bodyLength;
        bool found = false;
        // Walks the partitions until one has the TLV type and this message's kind as its id;
        // well-formed partitions of other sorts are stepped over.
        while (left >= KELO_PARTITION_HEADER) {
            const uint8_t type = at[0];
            const uint8_t id = at[1];
            const uint32_t partLength = kelo_readBe(at + 2, 2);
            if (type > KELO_PARTITION_TYPE_MAX) {
                kelo_log(kProtocolHandshake, KELO_LOG_ERROR, "session %p, unknown message partition type %d!\n", protocolPtr(flow),
                         type);
                break;
            }
            // The loop condition guarantees that left covers the partition header, so the
            // subtraction cannot wrap, and no sum is formed from a length the peer sent.
            if (partLength > left - KELO_PARTITION_HEADER) {
                kelo_log(kProtocolHandshake, KELO_LOG_ERROR, "session %p, incomplete message partition type %d id %d!\n",
                         protocolPtr(flow), type, id);
                break;
            }
            if (type == KELO_PARTITION_TLVS && id == kind) {
                area = at + KELO_PARTITION_HEADER;
                areaLength = partLength;
                found = true;
                break;
            }
            at += KELO_PARTITION_HEADER + partLength;
            left -= KELO_PARTITION_HEADER + partLength;
        }
        // Covers both a missing partition and a walk stopped by a malformed one. Falling through
        // would read partition headers as TLVs.
        if (!found) {
            kelo_log(kProtocolHandshake, KELO_LOG_ERROR, "session %p, failed to find the handshake TLV partition id %d!\n",
                     protocolPtr(flow), static_cast<int>(kind));
            return false;
        }
    }
    keloCapList_t* list = kelo_capListCreate();
    if (list == nullptr) {
        return false;
    }
    // A received value is 0 to 255, so -1 tells an absent schema TLV from every value a peer can
    // send.
    int far = -1;
    int near = -1;
    uint32_t count = 0;
    for (uint32_t at = 0; at < areaLength;) {
        // Padding is a lone byte without a length, so it has to be handled before the length byte
        // is read. It does not count as a TLV.
        if (area[at] == KELO_TLV_PADDING) {
            ++at;
            continue;
        }
        // The first test makes the length byte readable for the second. A TLV that runs past the
        // area ends the walk, and those read before it still stand.
        if (at + 2 > areaLength || at + 2 + area[at + 1] > areaLength) {
            break;
        }
        const uint8_t type = area[at];
        const uint8_t valueLength = area[at + 1];
        const uint8_t* value = area + at + 2;
        if (type == KELO_TLV_FAR_SCHEMA && valueLength >= 1) {
            far = value[0];
        } else if (type == KELO_TLV_NEAR_SCHEMA && valueLength >= 1) {
            near = value[0];
        } else if (type == KELO_TLV_CAPABILITY && capabilities) {
            // False here means out of memory and not a malformed TLV, so the partial list is
            // dropped and the whole parse fails.
            if (!featureHandshakeParseTLV(value, valueLength, list)) {
                kelo_capListFree(list);
                return false;
            }
        }
        // Types not handled above are counted and stepped over by their length, so a peer may send
        // additional ones.
        ++count;
        at += 2u + valueLength;
    }
    kelo_log(kProtocolHandshake, KELO_LOG_DEBUG, "session %p, parsed HANDSHAKE %u, %u TLVs\n", protocolPtr(flow), kind, count);
    // The peer offers a range from near to far, and this end's number must not lie above far or
    // below near.
    if (kind == KELO_HANDSHAKE_HELLO &&
        (far < KELO_IPQ_SCHEMA_NUMBER || near > KELO_IPQ_SCHEMA_NUMBER)) {
        kelo_log(kProtocolHandshake, KELO_LOG_ERROR,
                 "session %p, Oops, we have a session but cannot agree on schema near[%d,%d] far[%d,%d]\n",
                 protocolPtr(flow), KELO_IPQ_SCHEMA_NUMBER, KELO_IPQ_SCHEMA_NUMBER, near, 0);
        kelo_capListFree(list);
        return false;
    }
    // A REPLY names the one schema that was chosen, so it has to match exactly and not just fall
    // in a range.
    if (kind == KELO_HANDSHAKE_REPLY && far != KELO_IPQ_SCHEMA_NUMBER) {
        kelo_capListFree(list);
        return false;
    }
    // Everything that can fail is behind this point. A rejected message therefore cannot replace
    // the peer secret of a running handshake.
    channel->peerSecret = peerSecret;
    if ((kind == KELO_HANDSHAKE_HELLO || kind == KELO_HANDSHAKE_REPLY) && schema11 != nullptr) {
        flow->schemaProvider = protocolPtr(schema11);
    }
    *remote = list;
    return true;
}

bool parseHandshake21(keloCallContext_t* context, keloApu_t* unit, keloCapList_t** remote, uint8_t* incompatible)
{
    return parseHandshake(context, unit, remote, incompatible, true);
}

// Capability TLVs are skipped as unknown types, so the returned list is empty, though not null,
// after a TLV handshake.
bool parseHandshake20(keloCallContext_t* context, keloApu_t* unit, keloCapList_t** remote, uint8_t* incompatible)
{
    return parseHandshake(context, unit, remote, incompatible, false);
}

// Reads a control attribute without removing its bytes: true when present.
void* peekAttribute(keloCallContext_t* context, keloApu_t* unit, uint32_t id, uint8_t* flag, bool* failed)
{
    // Null has two meanings: a deserialize error, which sets *failed and the caller's flag, and
    // plain absence, which sets neither.
    void* record = nullptr;
    *failed = false;
    if (!apuDeserializeAttribute(context, unit, id, true, &record)) {
        if (flag != nullptr) {
            *flag = 1;
        }
        *failed = true;
        return nullptr;
    }
    return record;
}

// A goodbye with a kind above ACK is treated as no goodbye at all and leaves the flag alone; only
// a deserialize error raises it.
bool disconnectCheck(keloCallContext_t* context, keloApu_t* unit, uint32_t* kind, uint8_t* flag)
{
    bool failed = false;
    auto* goodbye = static_cast<keloIpqGoodbyeMessage_t*>(
        peekAttribute(context, unit, KELO_ATTR_IPQ_GOODBYE_MESSAGE, flag, &failed));
    if (goodbye == nullptr || goodbye->kind > KELO_GOODBYE_ACK) {
        return false;
    }
    if (kind != nullptr) {
        *kind = goodbye->kind;
    }
    return true;
}

// The presence of the attribute decides; its contents are not examined.
bool resetCheck(keloCallContext_t* context, keloApu_t* unit, uint8_t* flag)
{
    bool failed = false;
    return peekAttribute(context, unit, KELO_ATTR_IPQ_RESET_MESSAGE, flag, &failed) != nullptr;
}

// Unlike the other checks this one does not peek, and a missing base header raises the flag as an
// error. A header that fails validation returns true with the flag set, so true alone does not
// make the unit acceptable.
bool baseHeaderCheck(keloCallContext_t* context, keloApu_t* unit, uint8_t* flag)
{
    void* record = nullptr;
    if (!apuDeserializeAttribute(context, unit, KELO_ATTR_IPQ_BASE_HEADER, false, &record) || record == nullptr) {
        if (flag != nullptr) {
            *flag = 1;
        }
        return false;
    }
    auto* base = static_cast<keloIpqBaseHeader_t*>(record);
    if (!base->valid) {
        kelo_log(kProtocolCategory, KELO_LOG_WARNING, "flow %p, secret mismatch for base-header apu %u (%p), validation 0x%x\n",
                 context != nullptr ? protocolPtr(context->flow) : nullptr, unit->serial, protocolPtr(unit), base->validation);
        if (flag != nullptr) {
            *flag = 1;
        }
    }
    return true;
}

// The kind is passed on without a range check, so the caller has to cope with values it does not
// know.
bool serviceCheck(keloCallContext_t* context, keloApu_t* unit, uint32_t* kind, uint8_t* flag)
{
    bool failed = false;
    auto* message = static_cast<keloIpqServiceMessage_t*>(
        peekAttribute(context, unit, KELO_ATTR_IPQ_SERVICE_MESSAGE, flag, &failed));
    if (message == nullptr) {
        return false;
    }
    if (kind != nullptr) {
        *kind = message->kind;
    }
    return true;
}

// Leaves the flag untouched, so under version 20 a unit counts as not being a goodbye and not as a
// malformed one.
bool noDisconnect(keloCallContext_t*, keloApu_t*, uint32_t*, uint8_t*)
{
    return false;
}

bool noReset(keloCallContext_t*, keloApu_t*, uint8_t*)
{
    return false;
}

// Differs from baseHeaderCheck on a unit without the header: no flag is raised here.
bool noBaseHeader(keloCallContext_t*, keloApu_t*, uint8_t*)
{
    return false;
}

const char* serviceKindName(uint16_t kind)
{
    return kind == 0 ? "SERVICE_REPORT" : "SERVICE_MESSAGE_OTHER";
}

// The endpoint-metrics provider: never has metrics.
struct EndpointMetricsApi
{
    uint32_t (*value)(void* flow);
    bool (*enabled)(void* flow);
    bool (*available)(void* flow);
};
const EndpointMetricsApi kEndpointMetrics = {
    [](void*) { return 0u; },
    [](void*) { return false; },
    [](void*) { return false; },
};

// The registered tables are static constants, so there is nothing to release.
void providerUninitialize(void*) {}

} // namespace

// The initialisers are positional and have to follow the member order of keloControlProtocolApi_t.
// The compute and compare pair fills two separate slots.
const keloControlProtocolApi_t kelo_controlProtocol21 = {
    21,          kelo_ipqValidationCompute, compare,      parseBaseHeader, parseHandshake21, buildHandshake21,
    kelo_ipqValidationCompute, compare,     disconnectCheck, resetCheck,  baseHeaderCheck,  serviceCheck,
};

// noDisconnect also fills the last slot, the service check, because the two have the same
// signature and both have to answer false.
const keloControlProtocolApi_t kelo_controlProtocol20 = {
    20,          kelo_ipqValidationCompute, compare,      parseBaseHeader, parseHandshake20, buildHandshake20,
    kelo_ipqValidationCompute, compare,     noDisconnect, noReset,     noBaseHeader,     noDisconnect,
};

// The caller owns the list and releases it with kelo_capListFree. appendEntry depends on head and
// tail starting out null.
keloCapList_t* kelo_capListCreate()
{
    return static_cast<keloCapList_t*>(kelo_memAlloc(sizeof(keloCapList_t), 1));
}

// Frees the entries and their data along with the list, so no pointer to an entry may be kept past
// this call. Null is accepted.
void kelo_capListFree(keloCapList_t* list)
{
    if (list == nullptr) {
        return;
    }
    for (keloCapEntry_t* entry = list->head; entry != nullptr;) {
        keloCapEntry_t* next = entry->next;
        freeEntry(entry);
        entry = next;
    }
    kelo_memFree(list);
}

// Describes the feature in context->current, so it has to be called from within a pipeline walk or
// with that field set. The data is copied, and false leaves the list as it was.
bool featureHandshakeInsert(keloCallContext_t* context, keloCapList_t* list, const uint8_t* data, uint32_t length)
{
    if (context == nullptr || context->current == nullptr || list == nullptr) {
        return false;
    }
    keloCapEntry_t* entry = appendEntry(list, "featureHandshakeInsert", data, length);
    if (entry == nullptr) {
        return false;
    }
    const keloFeatureDescriptor_t* descriptor = context->current->descriptor;
    // Pipeline ids index the pipeline's own masks, while the list's masks below use public ids,
    // the only ids the peer gets to see. The shift needs a pipeline id below 64.
    const uint64_t bit = uint64_t{1} << descriptor->pipelineId;
    entry->pipelineId = descriptor->pipelineId;
    entry->publicId = descriptor->publicId;
    // Required wins when both bits are set, so an entry made here carries at most one of the two
    // flags.
    if (context->pipeline->requiredMask & bit) {
        entry->flags = KELO_CAP_REQUIRED;
    } else if (context->pipeline->nonPublicMask & bit) {
        entry->flags = KELO_CAP_NON_PUBLIC;
    }
    entry->lowestVersion = descriptor->lowestVersion;
    entry->highestVersion = descriptor->highestVersion;
    // 255 stands for no version agreed yet; kelo_negotiateFeatures replaces it on the peer's
    // entries that remain.
    entry->agreedVersion = 255;
    // An entry sets its bit in one mask only, so code asking whether a feature is known at all has
    // to join the two.
    if (entry->flags & KELO_CAP_REQUIRED) {
        list->requiredMask |= publicBit(entry->publicId);
    } else {
        list->supportedMask |= publicBit(entry->publicId);
    }
    return true;
}

// True also covers values that were ignored, such as one shorter than the three leading bytes.
// False is kept for a failed allocation, which makes parseHandshake give up.
bool featureHandshakeParseTLV(const uint8_t* value, uint32_t length, keloCapList_t* list)
{
    if (value == nullptr || list == nullptr || length < 3) {
        return true;
    }
    const uint8_t head = value[0];
    // 0x45 is skipped, whereas 0xC5, non-public but required, is kept so that negotiation can fail
    // when this end lacks it.
    if ((head & 0x40) != 0 && (head & 0x80) == 0) {
        return true; // non-public and optional: not ours to know
    }
    keloCapEntry_t* entry = appendEntry(list, "featureHandshakeParseTLV", value + 3, length - 3);
    if (entry == nullptr) {
        return false;
    }
    entry->publicId = head & 0x3F;
    entry->flags = static_cast<uint8_t>(((head & 0x80) ? KELO_CAP_REQUIRED : 0) | ((head & 0x40) ? KELO_CAP_NON_PUBLIC : 0));
    entry->lowestVersion = value[1];
    entry->highestVersion = value[2];
    entry->agreedVersion = 255;
    if (entry->flags & KELO_CAP_REQUIRED) {
        list->requiredMask |= publicBit(entry->publicId);
    } else {
        list->supportedMask |= publicBit(entry->publicId);
    }
    kelo_log(kProtocolHandshake, KELO_LOG_DEBUG, "<<< Found public feature ID %u\n", entry->publicId);
    return true;
}

// Runs the pipeline walk once per channel; later calls return at once with the cached list. Both
// building and parsing call it, so it does not matter which happens first.
bool kelo_buildLocalCapabilities(keloCallContext_t* context)
{
    keloControlChannel_t* channel = protocolChannelOf(context);
    if (channel == nullptr) {
        return false;
    }
    if (channel->localCapsBuilt) {
        return true;
    }
    keloCapList_t* list = kelo_capListCreate();
    if (list == nullptr) {
        return false;
    }
    // A received handshake can also bring control here, so the direction is forced to egress and
    // the list does not depend on the caller. It is put back before the result is tested, so the
    // failure path restores it as well.
    const uint32_t direction = context->direction;
    context->direction = KELO_DIR_EGRESS;
    const int result = pipelineService(context, KELO_SERVICE_HANDSHAKE, KELO_FEATURE_NO_HANDSHAKE, insertDefaultEntry, list);
    context->direction = direction;
    // A partial list is thrown away and localCapsBuilt stays 0, so the next call tries again.
    if (result != 1) {
        kelo_capListFree(list);
        return false;
    }
    channel->localCaps = list;
    channel->localCapsBuilt = 1;
    kelo_log(kProtocolHandshake, KELO_LOG_DEBUG, "===== flow %p local public caps req/supp %04X/%04X, list %u\n",
             protocolPtr(context->flow), static_cast<unsigned>(list->requiredMask), static_cast<unsigned>(list->supportedMask),
             list->count);
    return true;
}

// Clears, in the three masks indexed by pipeline id, the features the two ends cannot share, and
// trims the remote list to match. The local list is only read. A mismatch of required features
// returns before any mask changes, but a false caused by versions leaves masks and remote list
// already altered.
bool kelo_negotiateFeatures(keloFlowContext_t* flow, keloCapList_t* local, keloCapList_t* remote, uint64_t masks[3])
{
    const uint64_t rl = local->requiredMask, sl = local->supportedMask;
    const uint64_t rr = remote->requiredMask, sr = remote->supportedMask;
    // What one end requires the other must at least support. With 0x3 required locally, and 0x1
    // required plus 0x4 supported remotely, 0x3 & ~0x5 leaves 0x2, so the handshake fails.
    if ((rl & ~(rr | sr)) != 0 || (rr & ~(rl | sl)) != 0) {
        kelo_log(kProtocolHandshake, KELO_LOG_ERROR, "flow %p, remote/local req'd feature mismatch: r:%04X:%04X l:%04X:%04X\n",
                 protocolPtr(flow), static_cast<unsigned>(rr), static_cast<unsigned>(sr), static_cast<unsigned>(rl),
                 static_cast<unsigned>(sl));
        return false;
    }
    kelo_log(kProtocolHandshake, KELO_LOG_DEBUG, "flow %p, remote/local required feature match\n", protocolPtr(flow));
    for (keloCapEntry_t* entry = local->head; entry != nullptr; entry = entry->next) {
        // Required local features have passed the test above, so only optional ones can be missing
        // at the peer.
        if ((entry->flags & KELO_CAP_REQUIRED) == 0 && ((rr | sr) & publicBit(entry->publicId)) == 0) {
            kelo_log(kProtocolHandshake, KELO_LOG_DEBUG, "flow %p, remove local feature %u\n", protocolPtr(flow), entry->publicId);
            masks[2] &= ~(uint64_t{1} << entry->pipelineId);
            masks[0] &= ~(uint64_t{1} << entry->pipelineId);
            masks[1] &= ~(uint64_t{1} << entry->pipelineId);
        }
    }
    bool ok = true;
    // Entries that survive are completed with the agreed version and the local pipeline id, which
    // the peer does not send.
    removeEntries(remote, [&](keloCapEntry_t* entry) {
        keloCapEntry_t* mine = nullptr;
        for (keloCapEntry_t* l = local->head; l != nullptr; l = l->next) {
            if (l->publicId == entry->publicId) {
                mine = l;
                break;
            }
        }
        if (mine == nullptr) {
            kelo_log(kProtocolHandshake, KELO_LOG_DEBUG, "flow %p, remove remote feature %u\n", protocolPtr(flow), entry->publicId);
            return true;
        }
        // The version ranges do not overlap, for example 1-2 here against 3-4 at the peer.
        if (entry->highestVersion < mine->lowestVersion || mine->highestVersion < entry->lowestVersion) {
            kelo_log(kProtocolHandshake, KELO_LOG_ERROR, "flow %p, feature %u version mismatch (%u:%u-%u/%u:%u-%u)\n", protocolPtr(flow),
                     entry->publicId, mine->publicId, mine->lowestVersion, mine->highestVersion, entry->publicId,
                     entry->lowestVersion, entry->highestVersion);
            // One end requiring the feature is enough to fail the negotiation; an optional feature
            // is just switched off. The walk goes on either way, so every mismatch is logged.
            if ((entry->flags | mine->flags) & KELO_CAP_REQUIRED) {
                ok = false;
            }
            const uint64_t bit = uint64_t{1} << mine->pipelineId;
            masks[0] &= ~bit;
            masks[1] &= ~bit;
            masks[2] &= ~bit;
            return true;
        }
        // The highest version both ends know: 1-3 here and 2-5 there agree on 3. The overlap test
        // above ensures that this is not below either lower bound.
        entry->agreedVersion = entry->highestVersion < mine->highestVersion ? entry->highestVersion : mine->highestVersion;
        entry->pipelineId = mine->pipelineId;
        return false;
    });
    return ok;
}

// A request of another kind or without data is ignored with true, so a feature can offer its
// request whatever message is being prepared. False means only that memory ran out.
bool serviceMessagePrepareRequest(keloCallContext_t* context, keloIpqServiceMessage_t* message,
                                  const keloServiceRequest_t* request)
{
    if (message == nullptr || request == nullptr || request->dataLength == 0 || request->kind != message->kind) {
        return true;
    }
    // The message queues its own copy of the struct, so the caller's may go out of scope. The copy
    // is member by member.
    auto* copy = static_cast<keloServiceRequest_t*>(kelo_memAlloc(sizeof(keloServiceRequest_t), 1));
    if (copy == nullptr) {
        kelo_log(kProtocolService, KELO_LOG_ERROR, "serviceMessagePrepareRequest: flow %p, event %s\n",
                 context != nullptr ? protocolPtr(context->flow) : nullptr, serviceKindName(message->kind));
        return false;
    }
    *copy = *request;
    // The assignment also copied the caller's link, which would splice foreign requests into this
    // queue.
    copy->next = nullptr;
    if (message->requestTail != nullptr) {
        message->requestTail->next = copy;
    } else {
        message->requestHead = copy;
    }
    message->requestTail = copy;
    ++message->requestCount;
    // Keeps a running total of the encoded size, headers included: two requests of 10 bytes add 20
    // plus two request headers.
    message->requestBytes += request->dataLength + KELO_SERVICE_REQUEST_HEADER;
    return true;
}

// Returns the first request with the given id, so a duplicate further on is not reached. The
// result still belongs to the message.
const keloServiceReceivedRequest_t* serviceMessageFindRequest(keloCallContext_t* context,
                                                              keloIpqServiceMessage_t* message, uint8_t id,
                                                              keloServiceRequestHandler_t handler)
{
    if (message == nullptr) {
        return nullptr;
    }
    for (keloServiceReceivedRequest_t* request = message->receivedHead; request != nullptr; request = request->next) {
        if (request->id == id) {
            // The handler runs only if the request's data lies within the received bytes. The
            // request is returned even when the handler was not run, so a non-null result does not
            // prove that it was.
            if (handler != nullptr && message->received != nullptr &&
                request->dataOffset + request->dataLength <= message->receivedLength) {
                handler(context, request, message->received + request->dataOffset);
            }
            return request;
        }
    }
    return nullptr;
}

// Lets the features see an outgoing message, so they can add requests to it. The context and its
// flow must be present, and the outcome of the walk is not reported.
void initiatePipelineServiceEvent(keloCallContext_t* context, keloIpqServiceMessage_t* message)
{
    kelo_log(kProtocolService, KELO_LOG_DEBUG, "initiatePipelineServiceEvent: flow %p, event %s\n", protocolPtr(context->flow),
             serviceKindName(message->kind));
    pipelineService(context, KELO_SERVICE_EVENTS, KELO_FEATURE_NO_SERVICE_EVENTS, nullptr, message);
}

// Makes the same walk as initiatePipelineServiceEvent, so a feature has to tell the two cases
// apart from the context or the message.
void handlePipelineServiceEvent(keloCallContext_t* context, keloIpqServiceMessage_t* message)
{
    kelo_log(kProtocolService, KELO_LOG_DEBUG, "handlePipelineServiceEvent: flow %p, event %s\n", protocolPtr(context->flow),
             serviceKindName(message->kind));
    pipelineService(context, KELO_SERVICE_EVENTS, KELO_FEATURE_NO_SERVICE_EVENTS, nullptr, message);
}

// Stops at the first registration that fails and returns its code; providers registered before
// that stay in place.
int kelo_controlProtocolProvidersStart()
{
    kelo_logDefineCategory(kMetrics, "ENDPMR", KELO_LOG_INFO, 1, 1);
    int rc = registerApiProvider(KELO_API_ENDPOINT_METRICS, "endpoint_metrics_api_provider",
                                 const_cast<EndpointMetricsApi*>(&kEndpointMetrics), providerUninitialize);
    if (rc != KELO_OK) {
        return rc;
    }
    kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_DEBUG, "control_channel_protocol_20_api provider %p initialized\n",
             protocolPtr(&kelo_controlProtocol20));
    // Both versions share one API id and differ in the version at the start of their tables. The
    // cast only satisfies the registry's parameter type; the tables remain constants that must not
    // be written.
    rc = registerApiProvider(KELO_API_CONTROL_CHANNEL_PROTOCOL, "legacy_control_channel_protocol_20_api_provider",
                             const_cast<keloControlProtocolApi_t*>(&kelo_controlProtocol20), providerUninitialize);
    if (rc != KELO_OK) {
        return rc;
    }
    kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_DEBUG, "control_channel_protocol_21_api provider %p initialized\n",
             protocolPtr(&kelo_controlProtocol21));
    return registerApiProvider(KELO_API_CONTROL_CHANNEL_PROTOCOL, "control_channel_protocol_21_api_provider",
                               const_cast<keloControlProtocolApi_t*>(&kelo_controlProtocol21), providerUninitialize);
}
