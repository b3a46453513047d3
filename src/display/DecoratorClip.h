#pragma once
// Cuts an inclusive rectangle to a bitmap; false when nothing is left.
#include "display/Bitmap.h"

#include <algorithm>

namespace Receiver {

inline bool clipToBitmap(const Utilities::Bitmap& target, int& left, int& top, int& right, int& bottom)
{
    if (!target.data() || target.bitsPerPixel() != 32)
        return false;
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, target.width() - 1);
    bottom = std::min(bottom, target.height() - 1);
    return left <= right && top <= bottom;
}

} // namespace Receiver
