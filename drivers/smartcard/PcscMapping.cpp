/*
 * Stateless conversions that PcscReader applies to a request on its way to pcsc-lite and to the
 * result on its way back. Protocol words are translated bit by bit, while reader states and result
 * codes are reduced to a single value. The two TRANSMIT helpers check lengths before they read or
 * write the header.
 */
#include "drivers/smartcard/PcscMapping.h"

#include "drivers/smartcard/SmartcardCodes.h"

#include <pcsclite.h>

#include <cstring>

namespace SmartcardFilter {

// A word with none of the three known bits gives 0, which setProtocol() refuses.
unsigned long PcscMapping::protocolToPcsc(uint32_t protocol)
{
    unsigned long bits = 0;
    if (protocol & kProtocolT0)
        bits |= SCARD_PROTOCOL_T0;
    if (protocol & kProtocolT1)
        bits |= SCARD_PROTOCOL_T1;
    if (protocol & kProtocolRaw)
        bits |= SCARD_PROTOCOL_RAW;
    return bits;
}

uint32_t PcscMapping::protocolFromPcsc(unsigned long protocol)
{
    uint32_t word = 0;
    if (protocol & SCARD_PROTOCOL_T0)
        word |= kProtocolT0;
    if (protocol & SCARD_PROTOCOL_T1)
        word |= kProtocolT1;
    if (protocol & SCARD_PROTOCOL_RAW)
        word |= kProtocolRaw;
    return word;
}

// Several bits can be set together, so the tests run from the top: present, powered and negotiable
// give 5, not 2.
uint32_t PcscMapping::stateOrdinal(unsigned long pcscState)
{
    // The most advanced state the bits show.
    if (pcscState & SCARD_SPECIFIC)
        return 6;
    if (pcscState & SCARD_NEGOTIABLE)
        return 5;
    if (pcscState & SCARD_POWERED)
        return 4;
    if (pcscState & SCARD_SWALLOWED)
        return 3;
    if (pcscState & SCARD_PRESENT)
        return 2;
    if (pcscState & SCARD_ABSENT)
        return 1;
    return 0;
}

Platform::NtStatus PcscMapping::statusOf(long pcscResult)
{
    // A long has 64 bits on 64-bit Linux. With result and labels both cut to 32 bits, they match
    // however the code was widened.
    switch (static_cast<uint32_t>(pcscResult)) {
    case SCARD_S_SUCCESS:
        return Platform::kStatusSuccess;
    case static_cast<uint32_t>(SCARD_E_NO_SMARTCARD):
    case static_cast<uint32_t>(SCARD_W_REMOVED_CARD):
        return Platform::kStatusNoMedia;
    case static_cast<uint32_t>(SCARD_E_INSUFFICIENT_BUFFER):
        return Platform::kStatusBufferTooSmall;
    case static_cast<uint32_t>(SCARD_E_TIMEOUT):
        return Platform::kStatusIoTimeout;
    case static_cast<uint32_t>(SCARD_E_UNSUPPORTED_FEATURE):
        return Platform::kStatusNotSupported;
    case static_cast<uint32_t>(SCARD_E_CANCELLED):
        // A wait given up (SCardCancel): what a reader driver reports for a
        // cancelled request.
        return Platform::kStatusCancelled;
    default:
        return Platform::kStatusIoDeviceError;
    }
}

Platform::NtStatus PcscMapping::parseTransmit(const uint8_t* input, size_t length, TransmitInput& parsed)
{
    if (!input || length < kIoHeaderSize)
        return Platform::kStatusInvalidParameter;
    const uint32_t headerLength = readU32(input + 4);
    // The upper bound keeps the range below from running backwards. With a header length of 8, 13
    // input bytes leave a 5-byte command; a header as long as the input leaves an empty one.
    if (headerLength < kIoHeaderSize || headerLength > length)
        return Platform::kStatusInvalidParameter;
    parsed.protocol = readU32(input);
    parsed.apdu.assign(input + headerLength, input + length);
    return Platform::kStatusSuccess;
}

Platform::NtStatus PcscMapping::writeTransmitAnswer(uint32_t protocol, const uint8_t* response,
                                                    size_t responseLength, uint8_t* output,
                                                    size_t outputLength, size_t& written)
{
    written = 0;
    // The subtraction comes after the size check and cannot wrap. A 10-byte buffer takes a 2-byte
    // response and refuses 3.
    if (!output || outputLength < kIoHeaderSize || outputLength - kIoHeaderSize < responseLength)
        return Platform::kStatusBufferTooSmall;
    writeU32(output, protocol);
    writeU32(output + 4, static_cast<uint32_t>(kIoHeaderSize));
    // An empty response may come with a null pointer, which memcpy must not be given.
    if (responseLength > 0)
        std::memcpy(output + kIoHeaderSize, response, responseLength);
    written = kIoHeaderSize + responseLength;
    return Platform::kStatusSuccess;
}

} // namespace SmartcardFilter
