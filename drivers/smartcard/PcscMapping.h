#pragma once
// What the reader requests mean in pcsc-lite's terms and back, where the two
// differ on 64-bit Linux: the TRANSMIT header (two u32 in a request, two
// longs in pcsc-lite's SCARD_IO_REQUEST), the RAW protocol bit (0x10000 in a
// request, 4 in pcsc-lite), the GET_STATE answer (an ordinal 0-6 in a
// request, bit flags in pcsc-lite) and pcsc-lite's errors (one table of the
// statuses a reader driver gives). Attribute ids are the same on both sides.
#include "platform/NtStatus.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace SmartcardFilter {

class PcscMapping
{
public:
    // Protocol words of reader requests.
    static const uint32_t kProtocolT0 = 0x1;
    static const uint32_t kProtocolT1 = 0x2;
    static const uint32_t kProtocolRaw = 0x10000;
    // The TRANSMIT header of reader requests and answers.
    static const size_t kIoHeaderSize = 8;

    // pcsc-lite's protocol bits for a request's protocol word (unknown bits dropped).
    static unsigned long protocolToPcsc(uint32_t protocol);
    static uint32_t protocolFromPcsc(unsigned long protocol);

    // The reader state ordinal (0 unknown ... 6 specific) of pcsc-lite's state bits.
    static uint32_t stateOrdinal(unsigned long pcscState);

    // The status a reader driver reports for a pcsc-lite result.
    static Platform::NtStatus statusOf(long pcscResult);

    struct TransmitInput
    {
        uint32_t protocol = 0;
        std::vector<uint8_t> apdu;
    };
    // Splits a TRANSMIT input into its protocol word and the command after its
    // header (whose length the header gives, at least 8). STATUS_INVALID_PARAMETER
    // when the header does not fit the input.
    static Platform::NtStatus parseTransmit(const uint8_t* input, size_t length, TransmitInput& parsed);
    // Writes a TRANSMIT answer: the 8-byte header (protocol, 8), then the card's
    // response. STATUS_BUFFER_TOO_SMALL when the output buffer cannot hold it.
    static Platform::NtStatus writeTransmitAnswer(uint32_t protocol, const uint8_t* response,
                                                  size_t responseLength, uint8_t* output, size_t outputLength,
                                                  size_t& written);
};

} // namespace SmartcardFilter
