#pragma once
// One open handle on the USB redirection driver. Each control request waits
// for its completion; at most one request is outstanding per handle.
#include <cstddef>
#include <cstdint>

namespace KvrUsb {

class UsbDriverHandle
{
public:
    // The driver's control requests.
    static constexpr std::uint32_t kDownDataAvailable = 0x2A0004; // input: one message
    static constexpr std::uint32_t kUpDataWait = 0x2A0008;        // output: a batch of messages
    static constexpr std::uint32_t kAcquire = 0x2A000C; // fails when another receiver holds the driver
    static constexpr std::uint32_t kRelease = 0x2A0010;
    static constexpr std::uint32_t kStart = 0x2A0014;
    static constexpr std::uint32_t kStop = 0x2A0018; // completes the outstanding wait and every later one

    virtual ~UsbDriverHandle() = default;

    // Returns 0, or an errno value: EBADF and ENODEV say the handle is of no
    // further use. returned is the count of output bytes written.
    virtual int control(std::uint32_t code, const unsigned char* input, std::size_t inputSize,
                        unsigned char* output, std::size_t outputSize, std::size_t& returned) = 0;
};

} // namespace KvrUsb
