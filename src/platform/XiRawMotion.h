#pragma once
// Relative pointer motion from an XInput2 raw motion event as xcb delivers it
// (a generic event with xcb's full sequence number after the 32-byte header):
// the unaccelerated values of valuators 0 (x) and 1 (y).
#include <cstdint>
#include <optional>

namespace Receiver {

struct RawMotion
{
    double dx = 0;
    double dy = 0;
};

class XiRawMotion
{
public:
    // None when the event is not a raw motion event of the extension with
    // this major opcode, or its valuator data do not fit its length.
    static std::optional<RawMotion> parse(const void* event, int xiOpcode);
};

} // namespace Receiver
