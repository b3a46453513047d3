#pragma once
// The control codes and record layouts of the smart-card filter: the reader
// codes it passes down and watches, and the four codes of its control device
// with their records (little-endian words).
#include <cstddef>
#include <cstdint>

namespace SmartcardFilter {

// Reader control codes (device type 0x31, buffered).
const uint32_t kIoctlSmartcardPower = 0x310004u;
const uint32_t kIoctlSmartcardGetAttribute = 0x310008u;
const uint32_t kIoctlSmartcardSetAttribute = 0x31000Cu;
const uint32_t kIoctlSmartcardConfiscate = 0x310010u;
const uint32_t kIoctlSmartcardTransmit = 0x310014u;
const uint32_t kIoctlSmartcardEject = 0x310018u;
const uint32_t kIoctlSmartcardSwallow = 0x31001Cu;
const uint32_t kIoctlSmartcardIsPresent = 0x310028u;
const uint32_t kIoctlSmartcardIsAbsent = 0x31002Cu;
const uint32_t kIoctlSmartcardSetProtocol = 0x310030u;
const uint32_t kIoctlSmartcardGetState = 0x310038u;
const uint32_t kIoctlSmartcardGetLastError = 0x31003Cu;
const uint32_t kIoctlSmartcardGetPerfCntr = 0x310040u;

// Control-device codes (device type 0xB0B3, buffered).
const uint32_t kScCtlIoctlConnect = 0xB0B38014u;
const uint32_t kScCtlIoctlDeviceRequest = 0xB0B38018u;
const uint32_t kScCtlIoctlGetDeviceResponse = 0xB0B3801Cu;
const uint32_t kScCtlIoctlGetStatus = 0xB0B3C004u;

// The control device's name in the device namespace.
const char* const kControlDeviceName = "kvrscctl";

const size_t kConnectResponseSize = 104;
const size_t kDeviceRequestHeaderSize = 20;
const size_t kDeviceResponseHeaderSize = 16;
const size_t kStatusSize = 16;
// Largest input, output and returned data of one reader request.
const uint32_t kMaxRequestData = 16384;
// Presence requests of the client that may wait for the local reader at once.
const size_t kMaxPresenceWaiters = 64;
// Reader requests of the client that may wait at the reader below at once
// (the card answers them one after the other).
const size_t kMaxReaderRequests = 32;

inline uint32_t readU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void writeU32(uint8_t* p, uint32_t value)
{
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
    p[2] = uint8_t(value >> 16);
    p[3] = uint8_t(value >> 24);
}

inline void writeU16(uint8_t* p, uint16_t value)
{
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
}

} // namespace SmartcardFilter
