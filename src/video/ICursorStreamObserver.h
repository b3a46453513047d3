#pragma once
#include "Cursors/ICursorShapeData.h"

#include <cstdint>

namespace MediaStream {

// The session's end of the cursor plane.
class ICursorStreamObserver
{
public:
    virtual ~ICursorStreamObserver() = default;
    virtual void onCursorPosition(int16_t x, int16_t y) = 0;
    virtual void onCursorShape(const Cursors::ICursorShapeData& shape) = 0;
};

} // namespace MediaStream
