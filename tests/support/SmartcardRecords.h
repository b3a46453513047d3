#pragma once
// The smart-card filter's device-request records as a Sender builds them,
// and its response records taken apart (little-endian words).
#include "drivers/smartcard/SmartcardCodes.h"

#include <cstdint>
#include <vector>

namespace QxTest {

// A device-request record: the header as given (total size, request id,
// reader code, input length, output length), then the payload.
inline std::vector<uint8_t> smartcardRequestRecord(uint32_t totalSize, uint32_t requestId, uint32_t code,
                                                   uint32_t inputLength, uint32_t outputLength,
                                                   const std::vector<uint8_t>& payload = {})
{
    std::vector<uint8_t> record;
    record.reserve(SmartcardFilter::kDeviceRequestHeaderSize + payload.size());
    record.resize(SmartcardFilter::kDeviceRequestHeaderSize);
    SmartcardFilter::writeU32(record.data(), totalSize);
    SmartcardFilter::writeU32(record.data() + 4, requestId);
    SmartcardFilter::writeU32(record.data() + 8, code);
    SmartcardFilter::writeU32(record.data() + 12, inputLength);
    SmartcardFilter::writeU32(record.data() + 16, outputLength);
    record.insert(record.end(), payload.begin(), payload.end());
    return record;
}

// A well-formed record for a reader request.
inline std::vector<uint8_t> smartcardRequest(uint32_t requestId, uint32_t code,
                                             const std::vector<uint8_t>& input = {},
                                             uint32_t outputLength = 0)
{
    const uint32_t inputLength = uint32_t(input.size());
    return smartcardRequestRecord(uint32_t(SmartcardFilter::kDeviceRequestHeaderSize) + inputLength,
                                  requestId, code, inputLength, outputLength, input);
}

} // namespace QxTest
