#pragma once
// Writes the zoomed picture of a rectangle by nearest-neighbour replication:
// each source pixel is repeated as many rows and columns as its zoom table
// entries say; pixels whose count is 0 are dropped.
#include "display/ZoomScale.h"
#include "gestures/Rectangle.h"

#include <cstdint>
#include <memory>

namespace Utilities {

class BitmapManipulator
{
public:
    explicit BitmapManipulator(double factor);

    void setScale(double factor);
    std::shared_ptr<ZoomScale> zoomScale() const { return m_scale; }

    // Writes the zoomed picture of sourceRect (cut to sourceBounds) into the
    // destination at its local position, cut to the destination bounds. Row
    // lengths are the bounds' widths times bytesPerPixel (1 to 4).
    void scaleCopy(const uint8_t* source, Pixel::Rectangle sourceBounds, Pixel::Rectangle sourceRect,
                   uint8_t* destination, Pixel::Rectangle destinationBounds, int bytesPerPixel) const;

private:
    std::shared_ptr<ZoomScale> m_scale;
};

} // namespace Utilities
