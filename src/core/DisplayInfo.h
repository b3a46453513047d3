#pragma once
// The record of one local display: its place and size on the desktop, its
// orientation and whether it is part of the desktop.
#include <cstdint>

namespace KvrDisplayInt {

struct DisplayInfo
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t orientation = 0; // 0 none, 1 90 degrees, 2 180 degrees, 3 270 degrees
    int32_t option = 0;      // the three further fields are always 0
    int32_t reserved1 = 0;
    int32_t reserved2 = 0;
    bool active = false; // attached to the desktop; the fields above carry values
};

} // namespace KvrDisplayInt
