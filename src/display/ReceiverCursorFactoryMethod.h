#pragma once
// Turns the Sender's cursor shapes into local cursors and keeps the shape's
// two bitmaps for drawing the cursor into the picture.
#include <Cursors/ICursorShapeData.h>

class QCursor;

namespace Utilities {
class Bitmap;
}

namespace Cursors {

class ReceiverCursorFactoryMethod
{
public:
    virtual ~ReceiverCursorFactoryMethod() = default;

    // The new current cursor. A shape that cannot be read safely keeps the
    // current cursor, bitmaps and summary.
    virtual QCursor* create(const ICursorShapeData& shape) = 0;
    // Frees the cursor replaced by the last create.
    virtual void releasePrevious() = 0;

    virtual Utilities::Bitmap* maskBitmap() const = 0;
    virtual Utilities::Bitmap* colourBitmap() const = 0;

    // Summary of the last shape.
    bool hasAlpha = false;
    int width = 0;
    int height = 0;
    int hotSpotX = 0;
    int hotSpotY = 0;
};

} // namespace Cursors
