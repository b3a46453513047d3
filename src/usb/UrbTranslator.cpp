/*
 * Rewrites URBs field by field, reading at the offsets of a source Layout and writing at those of
 * a destination Layout, so the same functions serve both directions. translate checks the message
 * header, then convertUrb picks a conversion by function code. Each conversion writes through an
 * Output placed behind the room for the message header and returns the new URB length; translate
 * then appends the trailing data and writes the header last. Handles pass through mapHandle to the
 * virtual narrowHandle and widenHandle. A length of 0 or a failed Output makes translate return
 * null.
 */
#include "usb/UrbTranslator.h"

#include "core/Log.h"
#include "core/LogRepeatLimit.h"
#include "usb/LittleEndian.h"

#include <cstring>

namespace KvrUsb {

// Offsets and sizes of one form of the URBs the translator knows.
struct UrbTranslator::Layout
{
    std::size_t handle;          // width of handles and pointers
    std::size_t body;            // first field after the URB header
    std::size_t transferFlags;   // transfer URBs: TransferFlags
    std::size_t transferLength;  // TransferBufferLength
    std::size_t transferBuffer;  // TransferBuffer
    std::size_t mdl;             // TransferBufferMDL
    std::size_t rest;            // function-specific rest (setup packet, isochronous fields)
    std::size_t pipeRequest;     // length of a pipe request
    std::size_t frameNumber;     // length of a frame-number request
    std::size_t configHandle;    // select configuration: ConfigurationHandle
    std::size_t configRecords;   // select configuration: first interface record
    std::size_t interfaceRecord; // select interface: its interface record
    std::size_t recordPipes;     // interface record: NumberOfPipes
    std::size_t recordFirstPipe; // interface record: first pipe record
    std::size_t pipeSize;        // pipe record size
    std::size_t pipeMaxTransfer; // pipe record: MaximumTransferSize
    std::size_t pipeFlags;       // pipe record: PipeFlags
    std::size_t zeroLengthRecord;
};

namespace {

// The values follow the order of Layout's fields, so a field added or moved there must change in
// both tables. The last value is a record with one pipe: 16 + 20 = 36 here, 24 + 24 = 48 in the
// driver form.
const UrbTranslator::Layout kWireForm = {4,  16, 20, 24, 28, 32, 72, 24, 20,
                                         20, 24, 20, 12, 16, 20, 12, 16, 36};
const UrbTranslator::Layout kDriverForm = {8,  24, 32, 36, 40, 48, 128, 40, 28,
                                           32, 40, 32, 16, 24, 24, 16,  20, 48};

// The URB's own length field has 16 bits, so a longer converted URB could not state its size.
const std::size_t kMaxUrbLength = 0xFFFF;
const std::size_t kIsochronousFields = 12; // StartFrame, NumberOfPackets, ErrorCount
const std::size_t kPacketSize = 12;

// Reads the low word first and checks no bounds; callers must have shown that width bytes at p lie
// inside the URB.
std::uint64_t getHandle(const unsigned char* p, std::size_t width)
{
    return width == 8 ? std::uint64_t(readLe32(p)) | std::uint64_t(readLe32(p + 4)) << 32 : readLe32(p);
}

// Any direction other than kToDriver counts as kToWire here and in destinationForm; translate
// refuses other values before a URB gets this far.
const UrbTranslator::Layout& sourceForm(int direction)
{
    return direction == UrbTranslator::kToDriver ? kWireForm : kDriverForm;
}

const UrbTranslator::Layout& destinationForm(int direction)
{
    return direction == UrbTranslator::kToDriver ? kDriverForm : kWireForm;
}

} // namespace

// The converted URB: every write is checked against the room left in the
// output buffer; one that does not fit marks the conversion failed.
class UrbTranslator::Output
{
public:
    // Borrows the buffer without owning it. Offsets count from base, which is the URB's first byte
    // during a conversion.
    Output(unsigned char* base, std::size_t capacity) : m_base(base), m_capacity(capacity) {}

    // Once false it stays false, while later writes that fit still take place. The buffer's
    // content counts only if this is true at the end.
    bool ok() const { return m_ok; }

    // The common header of every conversion: the fixed part zeroed (device
    // handle and flags 0), Function and Status copied from the source URB.
    void header(const unsigned char* urb, std::size_t fixedLength)
    {
        // The length at offset 0 is left zero here; each conversion puts it in once the final size
        // is known.
        zero(0, fixedLength);
        put(2, readLe16(urb + 2), 2);
        put(4, readLe32(urb + 4), 4);
    }

    void zero(std::size_t offset, std::size_t count)
    {
        if (fits(offset, count))
            std::memset(m_base + offset, 0, count);
    }
    void copy(std::size_t offset, const unsigned char* source, std::size_t count)
    {
        if (count != 0 && fits(offset, count))
            std::memcpy(m_base + offset, source, count);
    }
    void put(std::size_t offset, std::uint64_t value, std::size_t width)
    {
        if (!fits(offset, width))
            return;
        // Writes the lowest byte first and drops bits above width: the value 0x0128 with width 2
        // becomes the bytes 28 01.
        for (std::size_t i = 0; i < width; ++i)
            m_base[offset + i] = static_cast<unsigned char>(value >> (8 * i));
    }

private:
    bool fits(std::size_t offset, std::size_t count)
    {
        // Subtracting instead of adding offset and count keeps a huge count from wrapping round.
        // With a capacity of 100 and offset 90, a count of 10 fits and 11 fails.
        if (offset <= m_capacity && count <= m_capacity - offset)
            return true;
        m_ok = false;
        return false;
    }

    unsigned char* m_base;
    std::size_t m_capacity;
    bool m_ok = true;
};

UrbTranslator::UrbTranslator(std::size_t bufferSize, bool force)
    // No process here runs under a 32-bit emulation, so only force converts.
    : m_translating(force), m_bufferSize(bufferSize)
{
    if (m_translating) {
        m_toDriver.reset(new unsigned char[bufferSize]());
        m_toWire.reset(new unsigned char[bufferSize]());
    }
}

UrbTranslator::~UrbTranslator() = default;

const unsigned char* UrbTranslator::translate(const unsigned char* message, std::size_t size, int direction)
{
    // With translation off the message goes back before its length fields are looked at; the
    // checks below belong to conversion.
    if (!m_translating)
        return message;
    if (message == nullptr || size < kHeaderSize)
        return nullptr;
    // The message may state less than the caller holds: with size 100 and total 60, the last 40
    // bytes are ignored from here on.
    const std::size_t total = readLe32(message);
    if (total < kHeaderSize || total > size)
        return nullptr;
    const std::uint32_t type = readLe32(message + 8);
    // Control messages get total rather than size, so an override's length check rests on what the
    // message itself claims. They also pass before the direction is tested.
    if (type == 2)
        return translateControl(message, total, direction);
    if (type != 3)
        return message;
    if (direction != kToDriver && direction != kToWire)
        return nullptr;

    // The URB's own length and code must lie inside the message before
    // anything else is read.
    const unsigned char* urb = message + kHeaderSize;
    const std::size_t available = total - kHeaderSize;
    // Four bytes cover the URB's length and function code, the fields read before its length is
    // tested against a layout. The buffer test keeps the subtraction for Output below from
    // wrapping.
    if (available < 4 || m_bufferSize < kHeaderSize)
        return nullptr;
    const std::size_t urbLength = readLe16(urb);
    if (urbLength > available)
        return nullptr;

    unsigned char* buffer = direction == kToDriver ? m_toDriver.get() : m_toWire.get();
    // Starting behind the header lets the conversions use the same URB-relative offsets as the
    // layouts.
    Output out(buffer + kHeaderSize, m_bufferSize - kHeaderSize);
    const std::uint32_t deviceKey = readLe32(message + 16);
    const std::size_t converted = convertUrb(urb, urbLength, deviceKey, direction, out);
    if (converted == 0 || !out.ok())
        return nullptr;
    // The data bytes behind the URB follow the converted URB unchanged.
    const std::size_t trailing = available - urbLength;
    out.copy(converted, urb + urbLength, trailing);
    if (!out.ok())
        return nullptr;
    // Only the total length differs from the source header. A 100-byte message to the driver with
    // a 72-byte transfer URB has 80 bytes behind its header, 8 of them trailing; the URB becomes
    // 128 bytes and the new total is 20 + 128 + 8 = 156.
    std::memcpy(buffer, message, kHeaderSize);
    Output header(buffer, kHeaderSize);
    header.put(0, kHeaderSize + converted + trailing, 4);
    return buffer;
}

const unsigned char* UrbTranslator::translateControl(const unsigned char* message, std::size_t, int)
{
    return message;
}

std::uint32_t UrbTranslator::narrowHandle(std::uint32_t, std::uint64_t handle)
{
    return static_cast<std::uint32_t>(handle);
}

std::uint64_t UrbTranslator::widenHandle(std::uint32_t, std::uint32_t value)
{
    return value;
}

std::uint64_t UrbTranslator::mapHandle(std::uint32_t deviceKey, std::uint64_t handle, int direction)
{
    // The cast loses nothing, because handles read from the wire form are only 4 bytes wide.
    if (direction == kToDriver)
        return widenHandle(deviceKey, static_cast<std::uint32_t>(handle));
    return narrowHandle(deviceKey, handle);
}

std::size_t UrbTranslator::convertUrb(const unsigned char* urb, std::size_t urbLength,
                                      std::uint32_t deviceKey, int direction, Output& out)
{
    // Readable even if urbLength is below 4, since translate has made sure of 4 bytes behind the
    // header.
    const std::uint32_t function = readLe16(urb + 2);
    if (function > 40)
        return 0;
    const Layout& source = sourceForm(direction);
    const Layout& destination = destinationForm(direction);
    // Every conversion reads at least the source header (Length, Function,
    // Status, device handle, flags).
    if (urbLength < source.body)
        return 0;

    // Reads without a bounds check, so each case tests the URB's length before using it.
    auto mapped = [&](std::size_t offset) {
        return mapHandle(deviceKey, getHandle(urb + offset, source.handle), direction);
    };

    // The header check above covers only the bytes before source.body, so each conversion checks
    // the longer length it needs. Codes up to 40 that have no case of their own are converted as
    // plain transfers.
    switch (function) {
    case 0:
        return convertSelectConfiguration(urb, urbLength, deviceKey, direction, out);
    case 1:
        return convertSelectInterface(urb, urbLength, deviceKey, direction, out);
    case 2:
    case 30: // pipe requests
        if (urbLength < source.pipeRequest)
            return 0;
        // The wire form is 16 + 4 + 4 = 24 bytes. The driver form's fields end at 24 + 8 + 4 = 36,
        // and the header call zeroes the full 40, so the last 4 bytes are defined too.
        out.header(urb, destination.pipeRequest);
        out.put(destination.body, mapped(source.body), destination.handle);
        out.put(destination.body + destination.handle, readLe32(urb + source.body + source.handle), 4);
        out.put(0, destination.pipeRequest, 2);
        return destination.pipeRequest;
    case 7: // current frame number
        if (urbLength < source.frameNumber)
            return 0;
        // The single field is a plain number, so no handle is mapped: 16 + 4 = 20 bytes on the
        // wire, 24 + 4 = 28 for the driver.
        out.header(urb, destination.frameNumber);
        out.put(destination.body, readLe32(urb + source.body), 4);
        out.put(0, destination.frameNumber, 2);
        return destination.frameNumber;
    case 10:
        return convertTransfer(urb, urbLength, deviceKey, direction, true, out);
    case 3:
    case 4:
    case 5:
    case 6:
    case 12:
    case 22:
    case 29:
    case 37:
    case 38:
    case 39:
        // A length of 0 makes translate refuse the whole message for these codes.
        return 0;
    default:
        return convertTransfer(urb, urbLength, deviceKey, direction, false, out);
    }
}

std::size_t UrbTranslator::convertTransfer(const unsigned char* urb, std::size_t urbLength,
                                           std::uint32_t deviceKey, int direction, bool isochronous,
                                           Output& out)
{
    const Layout& source = sourceForm(direction);
    const Layout& destination = destinationForm(direction);
    // Everything before the rest has a fixed place, so this one test covers all the fixed fields
    // read below.
    if (urbLength < source.rest)
        return 0;
    const std::size_t restLength = urbLength - source.rest;
    if (isochronous) {
        if (restLength < kIsochronousFields)
            return 0;
        const std::uint32_t packets = readLe32(urb + source.rest + 4);
        // Dividing avoids the overflow that multiplying an arbitrary packet count could cause. A
        // wire URB of 108 bytes has a rest of 36; less the 12 fixed bytes that leaves 24, enough
        // for 2 packets.
        if (packets > (restLength - kIsochronousFields) / kPacketSize)
            return 0;
    }
    // Only the fixed part changes size, so a URB grows by 128 - 72 = 56 bytes towards the driver
    // and shrinks by as much on the way back.
    const std::size_t length = destination.rest + restLength;
    if (length > kMaxUrbLength)
        return 0;

    out.header(urb, destination.rest);
    out.put(destination.body, mapHandle(deviceKey, getHandle(urb + source.body, source.handle), direction),
            destination.handle);
    out.put(destination.transferFlags, readLe32(urb + source.transferFlags), 4);
    out.put(destination.transferLength, readLe32(urb + source.transferLength), 4);
    // The source pointer matters only as null or not null. A set pointer becomes the converted
    // URB's length, which is the offset where translate places the trailing data; a null one stays
    // zero from the header call.
    if (getHandle(urb + source.transferBuffer, source.handle) != 0)
        out.put(destination.transferBuffer, length, destination.handle);
    // For other transfers this field stays zero, whatever the source held.
    if (isochronous)
        out.put(destination.mdl, mapHandle(deviceKey, getHandle(urb + source.mdl, source.handle), direction),
                destination.handle);
    // The rest (setup packet; isochronous StartFrame, NumberOfPackets,
    // ErrorCount and packet descriptors) is copied as it is.
    out.copy(destination.rest, urb + source.rest, restLength);
    out.put(0, length, 2);
    return length;
}

std::size_t UrbTranslator::convertSelectConfiguration(const unsigned char* urb, std::size_t urbLength,
                                                      std::uint32_t deviceKey, int direction, Output& out)
{
    const Layout& source = sourceForm(direction);
    const Layout& destination = destinationForm(direction);
    // The fixed part must be complete; the records behind it are checked one by one as they are
    // converted.
    if (urbLength < source.configRecords)
        return 0;
    out.header(urb, destination.configRecords);
    out.put(destination.configHandle,
            mapHandle(deviceKey, getHandle(urb + source.configHandle, source.handle), direction),
            destination.handle);
    const std::size_t written =
        translateInterfaceInformation(deviceKey, urb + source.configRecords, destination.configRecords,
                                      urbLength - source.configRecords, direction, out);
    // Known only after the records are converted, since each pipe changes size. One interface with
    // one pipe goes from 24 + 36 = 60 bytes on the wire to 40 + 48 = 88 for the driver.
    const std::size_t length = destination.configRecords + written;
    if (length > kMaxUrbLength)
        return 0;
    // The configuration descriptor follows the URB.
    if (getHandle(urb + source.body, source.handle) != 0)
        out.put(destination.body, length, destination.handle);
    out.put(0, length, 2);
    return length;
}

std::size_t UrbTranslator::convertSelectInterface(const unsigned char* urb, std::size_t urbLength,
                                                  std::uint32_t deviceKey, int direction, Output& out)
{
    const Layout& source = sourceForm(direction);
    const Layout& destination = destinationForm(direction);
    const std::size_t record = source.interfaceRecord;
    // Must come before the pipe count is read, as that field lies inside the record's fixed part.
    if (urbLength < record + source.recordFirstPipe)
        return 0;
    const std::uint32_t pipes = readLe32(urb + record + source.recordPipes);
    // The record keeps the room the URB has for pipes, which is at least
    // NumberOfPipes; the spare pipe records stay zero.
    const std::size_t room = (urbLength - record - source.recordFirstPipe) / source.pipeSize;
    // A wire URB of 76 bytes has room for (76 - 20 - 16) / 20 = 2 pipes. With a count of 1 it is
    // accepted and still gets a driver record for two: 24 + 2 * 24 = 72 bytes, 104 with the part
    // before it.
    if (pipes > room)
        return 0;
    const std::size_t recordLength = destination.recordFirstPipe + destination.pipeSize * room;
    const std::size_t length = destination.interfaceRecord + recordLength;
    if (length > kMaxUrbLength)
        return 0;

    // Zeroes the whole converted URB rather than just its fixed part, which is what clears the
    // spare pipe records.
    out.header(urb, length);
    out.put(destination.body, mapHandle(deviceKey, getHandle(urb + source.body, source.handle), direction),
            destination.handle);
    const std::size_t target = destination.interfaceRecord;
    out.put(target, recordLength, 2);
    // The 6 bytes after the record's length are the same in both forms, and the handle starts at
    // offset 8 in both.
    out.copy(target + 2, urb + record + 2, 6);
    out.put(target + 8, mapHandle(deviceKey, getHandle(urb + record + 8, source.handle), direction),
            destination.handle);
    out.put(target + destination.recordPipes, pipes, 4);
    for (std::size_t i = 0; i < pipes && out.ok(); ++i)
        translatePipe(deviceKey, urb + record + source.recordFirstPipe + i * source.pipeSize,
                      target + destination.recordFirstPipe + i * destination.pipeSize, direction, out);
    out.put(0, length, 2);
    return length;
}

// source points into the message, while destination is an offset within out; the two advance
// separately because records differ in size between the forms.
std::size_t UrbTranslator::translateInterfaceInformation(std::uint32_t deviceKey, const unsigned char* source,
                                                         std::size_t destination, std::size_t sourceLength,
                                                         int direction, Output& out)
{
    const Layout& from = sourceForm(direction);
    const Layout& to = destinationForm(direction);
    std::size_t written = 0;
    std::size_t remaining = sourceLength;
    while (remaining != 0 && out.ok()) {
        // A single leftover byte cannot hold a length, so it counts as 0 and ends the run as
        // invalid.
        std::size_t recordLength = remaining >= 2 ? readLe16(source) : 0;
        std::uint32_t pipes = 0;
        bool valid = false;
        // A zero length is accepted only when exactly one such record is left. Anywhere else it
        // gives no way to find the next record.
        if (recordLength == 0 && remaining == from.zeroLengthRecord) {
            // A record without its length: one interface with one pipe.
            recordLength = from.zeroLengthRecord;
            pipes = 1;
            valid = true;
        } else if (recordLength >= from.recordFirstPipe && recordLength <= remaining) {
            pipes = readLe32(source + from.recordPipes);
            // The count must fit the record's own length, not just the URB: a 56-byte wire record
            // holds at most (56 - 16) / 20 = 2 pipes.
            valid = pipes <= (recordLength - from.recordFirstPipe) / from.pipeSize;
        }
        // Records converted before this one stay in the output and in the returned length; the
        // rest of the run is left out.
        if (!valid) {
            QX_LOG_REPEATED(TRACE_ERROR, "UrbTranslator::translateInterfaceInformation: invalid lengths",
                            "UrbTranslator::translateInterfaceInformation: Invalid length Source: "
                                << recordLength << " Total: " << remaining);
            break;
        }
        const std::size_t target = destination + written;
        // Sized by the pipe count, so spare room in the source record is dropped, unlike in
        // convertSelectInterface. A 56-byte wire record with one pipe becomes 48 bytes for the
        // driver.
        const std::size_t convertedLength = to.recordFirstPipe + to.pipeSize * pipes;
        out.zero(target, to.recordFirstPipe);
        out.put(target, convertedLength, 2);
        out.copy(target + 2, source + 2, 6);
        out.put(target + 8, mapHandle(deviceKey, getHandle(source + 8, from.handle), direction), to.handle);
        out.put(target + to.recordPipes, pipes, 4);
        for (std::size_t i = 0; i < pipes && out.ok(); ++i)
            translatePipe(deviceKey, source + from.recordFirstPipe + i * from.pipeSize,
                          target + to.recordFirstPipe + i * to.pipeSize, direction, out);
        written += convertedLength;
        // Advances by the source's own length, spare room included. An accepted length is never
        // zero nor more than what remains, so the loop ends and remaining cannot wrap.
        source += recordLength;
        remaining -= recordLength;
    }
    return written;
}

// Reads a full source pipe record without checking; both callers have compared the pipe count with
// the room first. Writes are still limited by out.
void UrbTranslator::translatePipe(std::uint32_t deviceKey, const unsigned char* source,
                                  std::size_t destination, int direction, Output& out)
{
    const Layout& from = sourceForm(direction);
    const Layout& to = destinationForm(direction);
    out.zero(destination, to.pipeSize);
    // MaximumPacketSize, EndpointAddress, Interval, PipeType.
    out.copy(destination, source, 8);
    // The handle is the only field that changes width, and it moves the two fields behind it by 4
    // bytes: from 12 and 16 on the wire to 16 and 20 for the driver.
    out.put(destination + 8, mapHandle(deviceKey, getHandle(source + 8, from.handle), direction), to.handle);
    out.put(destination + to.pipeMaxTransfer, readLe32(source + from.pipeMaxTransfer), 4);
    out.put(destination + to.pipeFlags, readLe32(source + from.pipeFlags), 4);
}

} // namespace KvrUsb
