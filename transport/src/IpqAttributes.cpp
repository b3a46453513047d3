/*
 * Turns the IPQ control attributes of a unit into bytes at the end of its payload and back. The
 * descriptors at the end bind an attribute to the handlers that create, copy, free, serialize and
 * deserialize it. A serializer reserves a sub-header and fills in its data; a deserializer
 * searches the sub-header area, puts a record on the unit and, unless it peeks, cuts the
 * sub-header out. The base header differs: its handlers write and read the trailer behind the
 * sub-headers, so it has to be written after them and read before them.
 */
#include "IpqAttributes.h"

#include "AttributeRecord.h"
#include "BigEndian.h"
#include "IpqHeader.h"
#include "Log.h"
#include "Mempool.h"

#include <cstring>

namespace {

// Creates the attribute on the unit and hands its record back through out.
template <typename T> T* createOn(keloApu_t* unit, uint32_t id, void** outRecord)
{
    T* record = static_cast<T*>(apuCreateAttribute(unit, id));
    *outRecord = record;
    // Null when the creation failed; out then holds null as well.
    return record;
}

// After a peek the sub-header stays in the payload, so a later pass can find it again. Otherwise
// its bytes are cut out, and a failed removal fails the whole deserialization.
bool removeUnlessPeeking(void* context, keloApu_t* unit, bool peek, uint32_t id, uint8_t* data,
                         uint32_t length)
{
    return peek || payloadedRemoveSubHeader(context, unit, id, data, length);
}

// Attribute 3: the trailer.
bool baseHeaderSerialize(void* context, keloApu_t* unit, void*)
{
    // The null destination makes payloadedCopyHeaderBytes append the trailer to the payload
    // itself, in the long form with the check.
    uint32_t size = 0;
    if (!payloadedCopyHeaderBytes(context, unit, nullptr, false, &size)) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                 "flow %p, writeIpqHeader failed to copy the the base header's header!\n", context);
        return false;
    }
    return true;
}

// Must run before the sub-header deserializers: payloadedReadHeaderBytes also records where the
// sub-header area lies. Without that record they take their sub-header for absent and succeed with
// no message.
bool baseHeaderDeserialize(void* context, keloApu_t* unit, bool peek, void** outRecord)
{
    uint32_t size = 0;
    if (!payloadedReadHeaderBytes(context, unit, peek, nullptr, false, &size)) {
        return false;
    }
    *outRecord = apuGetAttribute(unit, KELO_ATTR_IPQ_BASE_HEADER);
    return *outRecord != nullptr;
}

// Attribute 4: goodbye message, sub-header 64.
bool goodbyeSerialize(void* context, keloApu_t* unit, void* record)
{
    uint8_t* data = addIpqSubHeader(context, unit, KELO_SUBHEADER_GOODBYE, 1);
    if (data == nullptr) {
        return false;
    }
    // Only the low byte of the kind travels. A kind of 1 ends up as the bytes 1, 3, 64: the data,
    // the total length and the id.
    data[0] = static_cast<uint8_t>(static_cast<keloIpqGoodbyeMessage_t*>(record)->kind);
    return true;
}

bool goodbyeDeserialize(void* context, keloApu_t* unit, bool peek, void** outRecord)
{
    uint8_t* data = nullptr;
    uint32_t length = 0;
    const int found = kelo_ipqFindSubHeader(context, unit, KELO_SUBHEADER_GOODBYE, &data, &length);
    if (found != KELO_IPQ_SUBHEADER_FOUND) {
        return found == KELO_IPQ_SUBHEADER_ABSENT; // absent is no error, malformed is
    }
    if (length != 1) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                 "ipq_goodbye_message_deserialize: invalid length %u for APU %u (%p)\n", length, unit->serial,
                 static_cast<void*>(unit));
        return false;
    }
    keloIpqGoodbyeMessage_t* message =
        createOn<keloIpqGoodbyeMessage_t>(unit, KELO_ATTR_IPQ_GOODBYE_MESSAGE, outRecord);
    if (message == nullptr) {
        return false;
    }
    // data points into the payload, so it is read before the removal below.
    message->kind = data[0];
    return removeUnlessPeeking(context, unit, peek, KELO_SUBHEADER_GOODBYE, data, length);
}

// Attribute 5: reset message, sub-header 1 (the id byte alone).
bool resetSerialize(void* context, keloApu_t* unit, void*)
{
    return addIpqSubHeader(context, unit, KELO_SUBHEADER_RESET, 0) != nullptr;
}

bool resetDeserialize(void* context, keloApu_t* unit, bool peek, void** outRecord)
{
    uint8_t* data = nullptr;
    uint32_t length = 0;
    const int found = kelo_ipqFindSubHeader(context, unit, KELO_SUBHEADER_RESET, &data, &length);
    if (found != KELO_IPQ_SUBHEADER_FOUND) {
        return found == KELO_IPQ_SUBHEADER_ABSENT; // absent is no error, malformed is
    }
    // The id byte alone is the message, so no field of the record is filled. The length needs no
    // test: an id below 64 has no length field and is found with length 0.
    if (createOn<keloIpqResetMessage_t>(unit, KELO_ATTR_IPQ_RESET_MESSAGE, outRecord) == nullptr) {
        return false;
    }
    return removeUnlessPeeking(context, unit, peek, KELO_SUBHEADER_RESET, data, length);
}

// Attribute 6: service message, sub-header 128.
void serviceFree(void* record)
{
    // Frees both lists, whichever direction the message was for. The next pointer is read before
    // its request is freed. A request's writerContext is not freed here and stays with whoever set
    // it.
    keloIpqServiceMessage_t* message = static_cast<keloIpqServiceMessage_t*>(record);
    for (keloServiceRequest_t* request = message->requestHead; request != nullptr;) {
        keloServiceRequest_t* next = request->next;
        kelo_memFree(request);
        request = next;
    }
    for (keloServiceReceivedRequest_t* request = message->receivedHead; request != nullptr;) {
        keloServiceReceivedRequest_t* next = request->next;
        kelo_memFree(request);
        request = next;
    }
    kelo_memFree(message->received);
    kelo_memFree(message);
}

// The record owns two lists and a buffer that serviceFree releases, so a plain copy of its fields
// would leave two records freeing the same memory. Copying is refused instead.
void* serviceCopy(const void*)
{
    kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR, "ipq_service_message_copy_constructor NOT SUPPORTED!\n");
    return nullptr;
}

bool serviceSerialize(void* context, keloApu_t* unit, void* record)
{
    keloIpqServiceMessage_t* message = static_cast<keloIpqServiceMessage_t*>(record);
    // Summed in 64 bits so that a large requestBytes cannot wrap past the limit. One request with
    // 5 data bytes has requestBytes 8 and gives a length of 14.
    const uint64_t length = static_cast<uint64_t>(message->requestBytes) + KELO_SERVICE_HEADER_SIZE;
    if (length > 0xFFFF) {
        return false;
    }
    uint8_t* data = addIpqSubHeader(context, unit, KELO_SUBHEADER_SERVICE, static_cast<uint32_t>(length));
    if (data == nullptr) {
        return false;
    }
    kelo_writeBe(data, 4, message->sequence);
    kelo_writeBe(data + 4, 2, message->kind);
    uint32_t position = KELO_SERVICE_HEADER_SIZE;
    for (const keloServiceRequest_t* request = message->requestHead; request != nullptr;
         request = request->next) {
        const uint32_t size = request->dataLength + KELO_SERVICE_REQUEST_HEADER;
        // Keeps the writes inside the reserved data. As length is at most 0xFFFF, it also keeps
        // size within its 16-bit field.
        if (position + size > length) {
            return false; // the list disagrees with its byte count
        }
        kelo_writeBe(data + position, 2, size);
        data[position + 2] = request->id;
        uint8_t* requestData = data + position + KELO_SERVICE_REQUEST_HEADER;
        uint32_t written = 0;
        // A writer may use at most dataLength bytes, the space reserved for it. With no writer,
        // written stays 0 and the data goes out as zeros.
        if (request->writer != nullptr) {
            written = request->writer(request, requestData, request->dataLength);
        }
        // A writer that returns less than announced does not shorten the request, whose length is
        // already written; the rest is zeroed.
        if (written < request->dataLength) {
            std::memset(requestData + written, 0, request->dataLength - written);
        }
        position += size;
    }
    return true;
}

bool serviceDeserialize(void* context, keloApu_t* unit, bool peek, void** outRecord)
{
    uint8_t* data = nullptr;
    uint32_t length = 0;
    const int found = kelo_ipqFindSubHeader(context, unit, KELO_SUBHEADER_SERVICE, &data, &length);
    if (found != KELO_IPQ_SUBHEADER_FOUND) {
        return found == KELO_IPQ_SUBHEADER_ABSENT; // absent is no error, malformed is
    }
    keloIpqServiceMessage_t* message =
        static_cast<keloIpqServiceMessage_t*>(apuCreateAttribute(unit, KELO_ATTR_IPQ_SERVICE_MESSAGE));
    if (message == nullptr) {
        return false;
    }
    // The parse copies the bytes, so it has to come before the removal. out is set only after it
    // succeeds, because a failure frees the record.
    if (!kelo_serviceMessageParse(message, data, length)) {
        apuFreeAttribute(unit, KELO_ATTR_IPQ_SERVICE_MESSAGE);
        return false;
    }
    *outRecord = message;
    return removeUnlessPeeking(context, unit, peek, KELO_SUBHEADER_SERVICE, data, length);
}

} // namespace

// Expects a message with no received requests yet: the list and its two counters are added to, not
// reset. The message's kind is stored in each request, since the wire carries it once for all of
// them.
bool kelo_serviceMessageParse(keloIpqServiceMessage_t* message, const uint8_t* data, uint32_t length)
{
    if (length < KELO_SERVICE_HEADER_SIZE) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                 "serviceMessageDeserialize: invalid SERVICE message, the length %hu is too short!\n",
                 static_cast<unsigned short>(length));
        return false;
    }
    // The message keeps its own copy: the sub-header's bytes move or go when
    // the sub-header is removed from the unit.
    uint8_t* copy = static_cast<uint8_t*>(kelo_memAlloc(length, 0));
    if (copy == nullptr) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR, "serviceMessageDeserialize: no memory for %u bytes\n", length);
        return false;
    }
    std::memcpy(copy, data, length);
    // The old buffer is released only after the new one is filled, so a failed allocation leaves
    // the message as it was.
    kelo_memFree(message->received);
    message->received = copy;
    message->receivedLength = length;
    data = copy;
    message->sequence = kelo_readBe(data, 4);
    message->kind = static_cast<uint16_t>(kelo_readBe(data + 4, 2));
    uint32_t position = KELO_SERVICE_HEADER_SIZE;
    // Position never passes length, so the subtraction cannot wrap. With 14 bytes and a size of 8
    // at position 6, the request's data is 5 bytes at offset 9 and position ends at 14.
    while (length - position >= 2) {
        const uint32_t size = kelo_readBe(data + position, 2);
        // A size below 3 would wrap the data length, and a size of 0 would keep the loop in place.
        // Breaking out leaves position short of length, which the test after the loop reports.
        if (size < KELO_SERVICE_REQUEST_HEADER || size > length - position) {
            break;
        }
        // The next pointer is not set here, and serviceFree walks until it is null, so this memory
        // has to come zeroed.
        keloServiceReceivedRequest_t* request = static_cast<keloServiceReceivedRequest_t*>(
            kelo_memAlloc(sizeof(keloServiceReceivedRequest_t), 1));
        if (request == nullptr) {
            kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR, "serviceMessageParseRequest: flow %p, event %s\n",
                     static_cast<void*>(nullptr),
                     message->kind == 0 ? "SERVICE_REPORT" : "SERVICE_MESSAGE_OTHER");
            return false;
        }
        request->kind = message->kind;
        request->id = data[position + 2];
        request->dataOffset = position + KELO_SERVICE_REQUEST_HEADER;
        request->dataLength = static_cast<uint16_t>(size - KELO_SERVICE_REQUEST_HEADER);
        if (message->receivedTail != nullptr) {
            message->receivedTail->next = request;
        } else {
            message->receivedHead = request;
        }
        message->receivedTail = request;
        ++message->requestCount;
        message->requestBytes += size;
        position += size;
    }
    // Also catches a single byte left over, too short for a length field.
    if (position != length) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_WARNING,
                 "ipq_service_message_deserialize: invalid SERVICE REPORT message, not all data got read or "
                 "data is "
                 "malformed!\n");
        return false;
    }
    return true;
}

// Without serialize and deserialize handlers the record stays local to the unit and adds no bytes
// of its own to the payload.
const keloApuAttributeDescriptor_t kelo_ipqLegacyHeaderAttribute = {
    "ipq_legacy_header",
    0,
    0,
    kelo_attributeRecordCreate<keloIpqLegacyHeader_t>,
    kelo_attributeRecordCopy<keloIpqLegacyHeader_t>,
    kelo_attributeRecordFree,
    nullptr,
    nullptr,
};

// Local bookkeeping as well: the functions of IpqHeader.cpp create and update this record directly
// while they add, find and remove sub-headers.
const keloApuAttributeDescriptor_t kelo_ipqHeaderInfoAttribute = {
    "ipq_header_info",
    0,
    0,
    kelo_attributeRecordCreate<keloIpqHeaderInfo_t>,
    kelo_attributeRecordCopy<keloIpqHeaderInfo_t>,
    kelo_attributeRecordFree,
    nullptr,
    nullptr,
};

// The record is created by payloadedCloseHeader when sending and by payloadedReadHeaderBytes when
// receiving.
const keloApuAttributeDescriptor_t kelo_ipqBaseHeaderAttribute = {
    "ipq_base_header",
    1,
    1,
    kelo_attributeRecordCreate<keloIpqBaseHeader_t>,
    kelo_attributeRecordCopy<keloIpqBaseHeader_t>,
    kelo_attributeRecordFree,
    baseHeaderSerialize,
    baseHeaderDeserialize,
};

const keloApuAttributeDescriptor_t kelo_ipqGoodbyeMessageAttribute = {
    "ipq_goodbye_message",
    1,
    2,
    kelo_attributeRecordCreate<keloIpqGoodbyeMessage_t>,
    kelo_attributeRecordCopy<keloIpqGoodbyeMessage_t>,
    kelo_attributeRecordFree,
    goodbyeSerialize,
    goodbyeDeserialize,
};

const keloApuAttributeDescriptor_t kelo_ipqResetMessageAttribute = {
    "ipq_reset_message",
    1,
    3,
    kelo_attributeRecordCreate<keloIpqResetMessage_t>,
    kelo_attributeRecordCopy<keloIpqResetMessage_t>,
    kelo_attributeRecordFree,
    resetSerialize,
    resetDeserialize,
};

// Needs its own copy and free handlers because the record owns lists and a buffer.
const keloApuAttributeDescriptor_t kelo_ipqServiceMessageAttribute = {
    "ipq_service_message",
    1,
    4,
    kelo_attributeRecordCreate<keloIpqServiceMessage_t>,
    serviceCopy,
    serviceFree,
    serviceSerialize,
    serviceDeserialize,
};
