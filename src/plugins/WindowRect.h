#pragma once
// A display window's area as a plug-in sees it: the view's scroll offsets and
// the window's size.
#include <cstdint>

namespace KvrPlugin {

struct WindowRect
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

} // namespace KvrPlugin
