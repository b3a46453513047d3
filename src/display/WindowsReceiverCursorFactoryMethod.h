#pragma once
// The cursor factory: kind 0 shapes (an AND mask and a 1- or 32-bit colour
// image) and kind 1 shapes (two 1-bit images and two colours) become QCursors
// from QBitmap pairs or ARGB pixmaps. X11 cannot invert screen pixels: such
// pixels show black. Runs on the GUI thread.
#include "display/ReceiverCursorFactoryMethod.h"

#include <memory>

namespace Cursors {

class WindowsReceiverCursorFactoryMethod : public ReceiverCursorFactoryMethod
{
public:
    // Largest accepted cursor side, in pixels.
    static constexpr int kMaximumSide = 256;

    // displayHasPixelAlpha: whether the screen blends per-pixel alpha;
    // openGlBitmaps: handed to the bitmap factory.
    explicit WindowsReceiverCursorFactoryMethod(bool displayHasPixelAlpha = true, bool openGlBitmaps = false);
    ~WindowsReceiverCursorFactoryMethod() override;

    QCursor* create(const ICursorShapeData& shape) override;
    void releasePrevious() override;
    Utilities::Bitmap* maskBitmap() const override { return m_maskBitmap.get(); }
    Utilities::Bitmap* colourBitmap() const override { return m_colourBitmap.get(); }

    QCursor* current() const { return m_current.get(); }
    QCursor* previous() const { return m_previous.get(); }

private:
    // Empty when the shape is safe to read, else the reason.
    static const char* invalidReason(const ICursorShapeData& shape);
    void createFromWindowsCursor(const ICursorShapeData& shape);
    void createFromBitmaps(const ICursorShapeData& shape);
    // Keeps the bitmap when its size and depth fit, else makes a new one.
    void prepare(std::unique_ptr<Utilities::Bitmap>& bitmap, int width, int height, int bitsPerPixel);

    std::unique_ptr<QCursor> m_current;
    std::unique_ptr<QCursor> m_previous;
    std::unique_ptr<Utilities::Bitmap> m_maskBitmap;
    std::unique_ptr<Utilities::Bitmap> m_colourBitmap;
    bool m_displayHasPixelAlpha;
    bool m_openGlBitmaps;
};

// The display model's way to make its factory.
std::unique_ptr<ReceiverCursorFactoryMethod> createCursorFactory(bool openGlBitmaps = false);

} // namespace Cursors
