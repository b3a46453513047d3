/*
 * Converts feature records between their host form and the sub-headers that carry them in a unit,
 * and publishes the converters in descriptors. A serializer reserves a sub-header and fills its
 * bytes; a deserializer finds the sub-header, checks it, creates the record on the unit, copies
 * the fields and, unless it is a peek, removes the sub-header last. Numbers go out big-endian,
 * apart from the blockfec code field. The pbenc record owns a list of units, so unlike the flat
 * records it needs its own copy and free.
 */
#include "FeatureAttributes.h"

#include "AttributeRecord.h"
#include "BigEndian.h"
#include "IpqAttributes.h"
#include "IpqHeader.h"
#include "Log.h"
#include "Mempool.h"

#include <cstring>

namespace {

// Reads a feature header's sub-header: it must be present and have exactly
// one of the given lengths (0 = any length of at least minimum).
bool readFeatureSubHeader(void* context, keloApu_t* unit, uint32_t id, uint32_t length1, uint32_t length2,
                          uint8_t** data, uint32_t* length)
{
    if (!payloadedReadSubHeader(context, unit, id, data, length)) {
        return false;
    }
    // The length has to equal one of the two values exactly; callers with a single valid size pass
    // it twice, and a 0 would match only an empty sub-header. Callers rely on this test when they
    // overlay a wire struct without a further bounds check. A refused sub-header stays in the
    // unit.
    if (*length != length1 && *length != length2) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR, "sub-header %u of APU %u (%p) has an invalid length %u\n",
                 id, unit->serial, static_cast<void*>(unit), *length);
        return false;
    }
    return true;
}

// Attribute 7: keloep header, sub-header 65.
bool keloepSerialize(void* context, keloApu_t* unit, void* record)
{
    const keloKeloepHeader_t* header = static_cast<const keloKeloepHeader_t*>(record);
    uint8_t* data = addIpqSubHeader(context, unit, KELO_SUBHEADER_KELOEP, sizeof(keloKeloepHeaderWire_t));
    if (data == nullptr) {
        return false;
    }
    keloKeloepHeaderWire_t* wire = reinterpret_cast<keloKeloepHeaderWire_t*>(data);
    kelo_writeBe(wire->sequence, 4, header->sequence);
    kelo_writeBe(wire->acknowledgment, 4, header->acknowledgment);
    kelo_writeBe(wire->window, 2, header->window);
    wire->sackPresent = header->sackPresent;
    // Both sack bounds are written whatever sackPresent says, because the sub-header has a fixed
    // size and the deserializer accepts no other.
    kelo_writeBe(wire->sackLeft, 4, header->sackLeft);
    kelo_writeBe(wire->sackRight, 4, header->sackRight);
    return true;
}

// The sub-header is checked before the record is created, so a missing or wrongly sized one leaves
// no record behind. A peek creates the record too; it differs only in keeping the sub-header.
bool keloepDeserialize(void* context, keloApu_t* unit, bool peek, void** outRecord)
{
    uint8_t* data = nullptr;
    uint32_t length = 0;
    if (!readFeatureSubHeader(context, unit, KELO_SUBHEADER_KELOEP, sizeof(keloKeloepHeaderWire_t),
                              sizeof(keloKeloepHeaderWire_t), &data, &length)) {
        return false;
    }
    keloKeloepHeader_t* header =
        static_cast<keloKeloepHeader_t*>(apuCreateAttribute(unit, KELO_ATTR_KELOEP_HEADER));
    if (header == nullptr) {
        return false;
    }
    const keloKeloepHeaderWire_t* wire = reinterpret_cast<const keloKeloepHeaderWire_t*>(data);
    header->sequence = kelo_readBe(wire->sequence, 4);
    header->acknowledgment = kelo_readBe(wire->acknowledgment, 4);
    header->window = static_cast<uint16_t>(kelo_readBe(wire->window, 2));
    header->sackPresent = wire->sackPresent;
    header->sackLeft = kelo_readBe(wire->sackLeft, 4);
    header->sackRight = kelo_readBe(wire->sackRight, 4);
    *outRecord = header;
    // Removal comes last because the fields are read through data, which refers to the sub-header
    // being removed. For a peek the || stops early and the sub-header stays for a later read;
    // otherwise the removal's result is the answer.
    return peek || payloadedRemoveSubHeader(context, unit, KELO_SUBHEADER_KELOEP, data, length);
}

// Attribute 9: blockfec header, sub-header 66.
uint32_t formOf(uint32_t blockWord)
{
    // The form is the low two bits of the word's top byte: 0x02012345 gives 0x02 and so form 2.
    // The other six bits travel along but do not affect the choice of layout.
    return (blockWord >> 24) & 0x03u;
}

// Writes the ending that both blockfec layouts share: 0x02012345 becomes block id bytes 01 23 45
// and type 02.
void writeBlockTail(uint8_t blockId[3], uint8_t* type, uint32_t blockWord)
{
    kelo_writeBe(blockId, 3, blockWord & 0x00FFFFFFu);
    *type = static_cast<uint8_t>(blockWord >> 24);
}

// The form inside blockWord picks the layout: the data form goes out short, without headerLength
// and code, the fec form goes out long. Another form is refused before addIpqSubHeader is called,
// so the unit gains no sub-header.
bool blockfecSerialize(void* context, keloApu_t* unit, void* record)
{
    const keloBlockfecHeader_t* header = static_cast<const keloBlockfecHeader_t*>(record);
    const uint32_t form = formOf(header->blockWord);
    if (form != KELO_BLOCKFEC_FORM_DATA && form != KELO_BLOCKFEC_FORM_FEC) {
        kelo_log(KELO_LOGCAT_BLKFEC, KELO_LOG_ERROR, "dropping invalid fec apu! %d\n",
                 static_cast<int>(form));
        return false;
    }
    if (form == KELO_BLOCKFEC_FORM_DATA) {
        uint8_t* data = addIpqSubHeader(context, unit, KELO_SUBHEADER_BLOCKFEC, KELO_BLOCKFEC_SHORT);
        if (data == nullptr) {
            return false;
        }
        keloBlockfecShortWire_t* wire = reinterpret_cast<keloBlockfecShortWire_t*>(data);
        kelo_writeBe(wire->size, 2, header->size);
        wire->index = header->index;
        writeBlockTail(wire->blockId, &wire->type, header->blockWord);
        return true;
    }
    uint8_t* data = addIpqSubHeader(context, unit, KELO_SUBHEADER_BLOCKFEC, KELO_BLOCKFEC_LONG);
    if (data == nullptr) {
        return false;
    }
    keloBlockfecLongWire_t* wire = reinterpret_cast<keloBlockfecLongWire_t*>(data);
    // Copied as two raw bytes in both directions, with no byte order conversion, so the record
    // holds this field as it is on the wire.
    std::memcpy(wire->headerLength, header->headerLength, 2);
    kelo_writeBe(wire->size, 2, header->size);
    wire->index = header->index;
    // Least significant byte first, unlike the other numbers: 0x11223344 goes out as 44 33 22 11.
    // blockfecDeserialize depends on this order.
    for (int i = 0; i < 4; ++i) {
        wire->code[i] = static_cast<uint8_t>(header->code >> (8 * i));
    }
    writeBlockTail(wire->blockId, &wire->type, header->blockWord);
    return true;
}

bool blockfecDeserialize(void* context, keloApu_t* unit, bool peek, void** outRecord)
{
    uint8_t* data = nullptr;
    uint32_t length = 0;
    if (!readFeatureSubHeader(context, unit, KELO_SUBHEADER_BLOCKFEC, KELO_BLOCKFEC_SHORT, KELO_BLOCKFEC_LONG,
                              &data, &length)) {
        return false;
    }
    // The type is the last byte of both layouts, so it can be read before the layout is known.
    const uint8_t type = data[length - 1];
    const uint32_t form = type & 0x03u;
    // The length selects the wire struct while the form is what the record keeps, so the two must
    // agree. A short sub-header marked as fec, for example, would have no code field to read.
    if ((length == KELO_BLOCKFEC_SHORT && form != KELO_BLOCKFEC_FORM_DATA) ||
        (length == KELO_BLOCKFEC_LONG && form != KELO_BLOCKFEC_FORM_FEC)) {
        kelo_log(KELO_LOGCAT_BLKFEC, KELO_LOG_ERROR, "Invalid fec header for apu %p\n",
                 static_cast<void*>(unit));
        if (!peek) { // a peek leaves the unit as it is
            // The result of the removal is ignored because the answer is false either way.
            payloadedRemoveSubHeader(context, unit, KELO_SUBHEADER_BLOCKFEC, data, length);
        }
        return false;
    }
    keloBlockfecHeader_t* header =
        static_cast<keloBlockfecHeader_t*>(apuCreateAttribute(unit, KELO_ATTR_BLOCKFEC_HEADER));
    if (header == nullptr) {
        return false;
    }
    // A short sub-header carries no headerLength or code, so this branch leaves both fields as
    // creation left them.
    if (length == KELO_BLOCKFEC_SHORT) {
        const keloBlockfecShortWire_t* wire = reinterpret_cast<const keloBlockfecShortWire_t*>(data);
        header->size = static_cast<uint16_t>(kelo_readBe(wire->size, 2));
        header->index = wire->index;
        header->blockWord = kelo_readBe(wire->blockId, 3) | (static_cast<uint32_t>(wire->type) << 24);
    } else {
        const keloBlockfecLongWire_t* wire = reinterpret_cast<const keloBlockfecLongWire_t*>(data);
        std::memcpy(header->headerLength, wire->headerLength, 2);
        header->size = static_cast<uint16_t>(kelo_readBe(wire->size, 2));
        header->index = wire->index;
        // Cleared first because the loop only ORs bytes in.
        header->code = 0;
        for (int i = 0; i < 4; ++i) {
            header->code |= static_cast<uint32_t>(wire->code[i]) << (8 * i);
        }
        // Reverses writeBlockTail: 01 23 45 with type 02 gives 0x02012345. The cast before the
        // shift keeps a type of 0x80 or more out of the sign bit of int.
        header->blockWord = kelo_readBe(wire->blockId, 3) | (static_cast<uint32_t>(wire->type) << 24);
    }
    *outRecord = header;
    return peek || payloadedRemoveSubHeader(context, unit, KELO_SUBHEADER_BLOCKFEC, data, length);
}

// Attribute 10: pbenc attribute, sub-header 67.
void appendNode(keloPbencAttribute_t* attribute, keloPbencItem_t* item)
{
    // Appending at the tail keeps the items in wire order. item->next is not set here, so it has
    // to be null on entry; the list walks stop on it.
    if (attribute->tail != nullptr) {
        attribute->tail->next = item;
    } else {
        attribute->head = item;
    }
    attribute->tail = item;
    // Counts payload bytes alone; pbencLength adds the overhead per item. The sum is cut to 16
    // bits, so the payloads of one record must total at most 65535.
    attribute->itemBytes = static_cast<uint16_t>(attribute->itemBytes + item->payloadLength);
    ++attribute->itemCount;
}

// Releases the list and then the record. apuFree gives back the list's hold on a unit, matching
// the apuHold in kelo_pbencAppendItem.
void pbencFree(void* record)
{
    keloPbencAttribute_t* attribute = static_cast<keloPbencAttribute_t*>(record);
    for (keloPbencItem_t* item = attribute->head; item != nullptr;) {
        // Read before the node is freed, since the node cannot be touched afterwards.
        keloPbencItem_t* next = item->next;
        apuFree(item->unit);
        kelo_memFree(item);
        item = next;
    }
    kelo_memFree(attribute);
}

// The copy gets its own nodes but shares the units: kelo_pbencAppendItem takes a further hold
// instead of duplicating payload. Appending also rebuilds the counters, so id is the one field
// copied directly.
void* pbencCopy(const void* record)
{
    const keloPbencAttribute_t* source = static_cast<const keloPbencAttribute_t*>(record);
    keloPbencAttribute_t* copy =
        static_cast<keloPbencAttribute_t*>(kelo_memAlloc(sizeof(keloPbencAttribute_t), 1));
    if (copy == nullptr) {
        return nullptr;
    }
    copy->id = source->id;
    for (const keloPbencItem_t* item = source->head; item != nullptr; item = item->next) {
        if (!kelo_pbencAppendItem(copy, item->unit, item->payloadLength, item->trailer)) {
            // Frees the partial copy together with the holds taken so far; the source is
            // unchanged.
            pbencFree(copy);
            return nullptr;
        }
    }
    return copy;
}

// Size of the sub-header: 2 bytes of id, then for an item 2 bytes of length, 2 of trailer and the
// payload. Payloads of 10 and 20 give 30 + 8 + 2 = 40. An empty record still takes 4, the least
// pbencDeserialize accepts.
uint32_t pbencLength(const keloPbencAttribute_t* attribute)
{
    if (attribute->itemCount == 0) {
        return 4;
    }
    return attribute->itemBytes + 4u * attribute->itemCount + 2u;
}

bool pbencSerialize(void* context, keloApu_t* unit, void* record)
{
    const keloPbencAttribute_t* attribute = static_cast<const keloPbencAttribute_t*>(record);
    const uint32_t length = pbencLength(attribute);
    uint8_t* data = addIpqSubHeader(context, unit, KELO_SUBHEADER_PBENC, length);
    if (data == nullptr) {
        return false;
    }
    kelo_writeBe(data, 2, attribute->id);
    uint32_t position = 2;
    for (const keloPbencItem_t* item = attribute->head; item != nullptr; item = item->next) {
        int32_t payloadLength = 0;
        const uint8_t* payload = apuGetPayload(item->unit, KELO_NPU_LAYER_PAYLOAD, nullptr, &payloadLength);
        // The units are shared, so a payload is compared with the length noted when it was
        // appended. The last test keeps the copy below inside the reserved bytes.
        if (payload == nullptr || payloadLength != item->payloadLength ||
            position + 4u + item->payloadLength > length) {
            kelo_log(KELO_LOGCAT_PIGGYB, KELO_LOG_ERROR,
                     "flow %p, pbenc item of APU %u (%p) does not match its unit\n", context, unit->serial,
                     static_cast<void*>(unit));
            return false;
        }
        // The stored length covers trailer and payload but not itself. With payloads of 10 and 20,
        // the first item writes 12 at offset 2 and ends at 16; the second writes 22 there and ends
        // at 40, the full length.
        kelo_writeBe(data + position, 2, item->payloadLength + 2u);
        std::memcpy(data + position + 2, item->trailer, 2);
        std::memcpy(data + position + 4, payload, item->payloadLength);
        position += 4u + item->payloadLength;
    }
    return true;
}

// One received item as a unit of the flow: a payload layer holding the item's
// payload, with its header information rebuilt from its short trailer.
keloApu_t* itemUnit(void* context, const uint8_t* trailer, const uint8_t* payload, uint32_t payloadLength)
{
    keloApu_t* item = apuAlloc(0);
    if (item == nullptr) {
        return nullptr;
    }
    uint8_t* bytes = nullptr;
    // The layer is inserted before the payload space that goes into it. bytes stays null when a
    // step fails, so the one test below covers them.
    if (apuInsertLayer(item, KELO_NPU_LAYER_PAYLOAD, KELO_PROTO_PAYLOAD) &&
        apuInsertPayload(item, KELO_NPU_LAYER_PAYLOAD, 0, payloadLength)) {
        bytes = apuGetPayload(item, KELO_NPU_LAYER_PAYLOAD, nullptr, nullptr);
    }
    if (bytes == nullptr) {
        kelo_log(KELO_LOGCAT_PIGGYB, KELO_LOG_ERROR,
                 "flow %p, pbenc_attribute_deserialize failed to insert %u bytes into an APU!\n", context,
                 payloadLength);
        apuFree(item);
        return nullptr;
    }
    // An empty item has nothing to copy, and its payload pointer may lie just past the end of the
    // sub-header.
    if (payloadLength != 0) {
        std::memcpy(bytes, payload, payloadLength);
    }
    uint32_t size = 0;
    if (!payloadedReadHeaderBytes(context, item, true, trailer, true, &size)) {
        kelo_log(KELO_LOGCAT_PIGGYB, KELO_LOG_ERROR, "flow %p, pbenc_attribute_deserialize bad format!\n",
                 context);
        apuFree(item);
        return nullptr;
    }
    return item;
}

// A sub-header under 4 bytes is refused, but a bad item further on merely ends the loop: the items
// before it are kept and the record is still handed out.
bool pbencDeserialize(void* context, keloApu_t* unit, bool peek, void** outRecord)
{
    uint8_t* data = nullptr;
    uint32_t length = 0;
    if (!payloadedReadSubHeader(context, unit, KELO_SUBHEADER_PBENC, &data, &length)) {
        return false;
    }
    if (length < 4) {
        kelo_log(KELO_LOGCAT_PIGGYB, KELO_LOG_ERROR, "flow %p, pbenc_attribute_deserialize bad format!\n",
                 context);
        return false;
    }
    keloPbencAttribute_t* attribute =
        static_cast<keloPbencAttribute_t*>(apuCreateAttribute(unit, KELO_ATTR_PBENC));
    if (attribute == nullptr) {
        return false;
    }
    attribute->id = static_cast<uint16_t>(kelo_readBe(data, 2));
    uint32_t position = 2;
    // The subtraction cannot wrap: position starts at 2 with length at least 4, and an item is
    // accepted only if it fits. A single leftover byte is too short for a length field and ends
    // the loop.
    while (length - position >= 2) {
        const uint32_t itemLength = kelo_readBe(data + position, 2);
        // A zero length ends the list, so zero bytes after the last item are not taken for further
        // items.
        if (itemLength == 0) {
            break;
        }
        // The lower bound keeps itemLength - 2 from wrapping. The upper one allows for the length
        // field: at position 16 of 40, 24 bytes remain and an item may claim at most 22.
        if (itemLength < 2 || itemLength > length - position - 2) {
            kelo_log(KELO_LOGCAT_PIGGYB, KELO_LOG_ERROR, "flow %p, pbenc_attribute_deserialize bad format!\n",
                     context);
            break;
        }
        const uint32_t payloadLength = itemLength - 2;
        if (payloadLength > KELO_NPU_MAX_PAYLOAD) {
            kelo_log(KELO_LOGCAT_PIGGYB, KELO_LOG_ERROR,
                     "flow %p, pbenc_attribute_deserialize failed to insert %u bytes into an APU!\n", context,
                     payloadLength);
            break;
        }
        keloApu_t* item = itemUnit(context, data + position + 2, data + position + 4, payloadLength);
        if (item == nullptr) {
            break;
        }
        keloPbencItem_t* node = static_cast<keloPbencItem_t*>(kelo_memAlloc(sizeof(keloPbencItem_t), 1));
        if (node == nullptr) {
            // The unit is not in the list yet, so pbencFree would not reach it.
            apuFree(item);
            break;
        }
        // The node takes over the unit made by itemUnit, so there is no apuHold here as in
        // kelo_pbencAppendItem.
        node->unit = item;
        node->payloadLength = static_cast<uint16_t>(payloadLength);
        std::memcpy(node->trailer, data + position + 2, 2);
        appendNode(attribute, node);
        // The extra 2 skips the length field, which itemLength does not count.
        position += itemLength + 2;
    }
    *outRecord = attribute;
    // Takes out the whole sub-header, including bytes after the point where the loop stopped.
    return peek || payloadedRemoveSubHeader(context, unit, KELO_SUBHEADER_PBENC, data, length);
}

// Attribute 11: netmon attribute, sub-header 69.
bool netmonSerialize(void* context, keloApu_t* unit, void* record)
{
    const keloNetmonAttribute_t* attribute = static_cast<const keloNetmonAttribute_t*>(record);
    uint8_t* data = addIpqSubHeader(context, unit, KELO_SUBHEADER_NETMON, sizeof(keloNetmonWire_t));
    if (data == nullptr) {
        return false;
    }
    keloNetmonWire_t* wire = reinterpret_cast<keloNetmonWire_t*>(data);
    // The widths, 2 bytes and 4 bytes, have to match those read in netmonDeserialize.
    kelo_writeBe(wire->sequence, 2, attribute->sequence);
    kelo_writeBe(wire->sendTime, 4, attribute->sendTime);
    return true;
}

bool netmonDeserialize(void* context, keloApu_t* unit, bool peek, void** outRecord)
{
    uint8_t* data = nullptr;
    uint32_t length = 0;
    if (!readFeatureSubHeader(context, unit, KELO_SUBHEADER_NETMON, sizeof(keloNetmonWire_t),
                              sizeof(keloNetmonWire_t), &data, &length)) {
        return false;
    }
    keloNetmonAttribute_t* attribute =
        static_cast<keloNetmonAttribute_t*>(apuCreateAttribute(unit, KELO_ATTR_NETMON));
    if (attribute == nullptr) {
        return false;
    }
    const keloNetmonWire_t* wire = reinterpret_cast<const keloNetmonWire_t*>(data);
    attribute->sequence = static_cast<uint16_t>(kelo_readBe(wire->sequence, 2));
    attribute->sendTime = kelo_readBe(wire->sendTime, 4);
    *outRecord = attribute;
    return peek || payloadedRemoveSubHeader(context, unit, KELO_SUBHEADER_NETMON, data, length);
}

} // namespace

// Adds a unit at the end of the list with a hold of its own, so the caller keeps its hold and
// still has to release it. A null attribute or a refused hold gives false with the list unchanged.
// payloadLength must be the unit's real payload length, or pbencSerialize refuses the record
// later.
bool kelo_pbencAppendItem(keloPbencAttribute_t* attribute, keloApu_t* unit, uint16_t payloadLength,
                          const uint8_t trailer[2])
{
    if (attribute == nullptr || !apuHold(unit)) {
        return false;
    }
    keloPbencItem_t* node = static_cast<keloPbencItem_t*>(kelo_memAlloc(sizeof(keloPbencItem_t), 1));
    if (node == nullptr) {
        // Gives back the hold taken above, so a failure leaves the caller's unit as it was.
        apuFree(unit);
        return false;
    }
    node->unit = unit;
    node->payloadLength = payloadLength;
    std::memcpy(node->trailer, trailer, 2);
    appendNode(attribute, node);
    return true;
}

// The record is copied by the generic template, which suits a flat record without owned pointers.
const keloApuAttributeDescriptor_t kelo_keloepHeaderAttribute = {
    "keloep_header",
    1,
    24,
    kelo_attributeRecordCreate<keloKeloepHeader_t>,
    kelo_attributeRecordCopy<keloKeloepHeader_t>,
    kelo_attributeRecordFree,
    keloepSerialize,
    keloepDeserialize,
};

// Has no serializer or deserializer, so this record has no wire form.
const keloApuAttributeDescriptor_t kelo_keloepInfoAttribute = {
    "keloep_info",
    0,
    0,
    kelo_attributeRecordCreate<keloKeloepInfo_t>,
    kelo_attributeRecordCopy<keloKeloepInfo_t>,
    kelo_attributeRecordFree,
    nullptr,
    nullptr,
};

// One descriptor serves both blockfec layouts; its converters choose between them.
const keloApuAttributeDescriptor_t kelo_blockfecHeaderAttribute = {
    "blockfec_header",
    1,
    23,
    kelo_attributeRecordCreate<keloBlockfecHeader_t>,
    kelo_attributeRecordCopy<keloBlockfecHeader_t>,
    kelo_attributeRecordFree,
    blockfecSerialize,
    blockfecDeserialize,
};

// Copy and free are its own because a flat copy would leave two records owning the same nodes. The
// generic create has to deliver an empty list with zero counters, since appendNode builds on them.
const keloApuAttributeDescriptor_t kelo_pbencAttribute = {
    "pbenc_attribute",
    1,
    22,
    kelo_attributeRecordCreate<keloPbencAttribute_t>,
    pbencCopy,
    pbencFree,
    pbencSerialize,
    pbencDeserialize,
};

// Generic copy and free are enough while the record is flat; an owned pointer added to it would
// need its own pair, as pbenc has.
const keloApuAttributeDescriptor_t kelo_netmonAttribute = {
    "netmon_attribute",
    1,
    21,
    kelo_attributeRecordCreate<keloNetmonAttribute_t>,
    kelo_attributeRecordCopy<keloNetmonAttribute_t>,
    kelo_attributeRecordFree,
    netmonSerialize,
    netmonDeserialize,
};
