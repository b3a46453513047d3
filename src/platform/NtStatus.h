#pragma once
// Completion statuses of device requests, as the drivers of the system report
// them (unsigned 32-bit words; bit 31 set: failure).
#include <cstdint>

namespace Platform {

typedef uint32_t NtStatus;

const NtStatus kStatusSuccess = 0x00000000u;
const NtStatus kStatusNoMoreEntries = 0x8000001Au;
const NtStatus kStatusInvalidDeviceRequest = 0xC0000010u;
const NtStatus kStatusInvalidParameter = 0xC000000Du;
const NtStatus kStatusBufferTooSmall = 0xC0000023u;
const NtStatus kStatusInsufficientResources = 0xC000009Au;
const NtStatus kStatusIoTimeout = 0xC00000B5u;
const NtStatus kStatusNotSupported = 0xC00000BBu;
const NtStatus kStatusCancelled = 0xC0000120u;
const NtStatus kStatusNoMedia = 0xC0000178u;
const NtStatus kStatusInvalidDeviceState = 0xC0000184u;
const NtStatus kStatusIoDeviceError = 0xC0000185u;
const NtStatus kStatusDeviceRemoved = 0xC00002B6u;

inline bool ntSuccess(NtStatus status)
{
    return (status & 0x80000000u) == 0;
}

} // namespace Platform
