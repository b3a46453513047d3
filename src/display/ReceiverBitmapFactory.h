#pragma once
// Makes the bitmaps and bitmap renderers of the display side. The OpenGL
// setting it carries selects nothing: there is one kind of bitmap.
#include <memory>

namespace Utilities {

class Bitmap;
class IBitmapRenderer;

class ReceiverBitmapFactory
{
public:
    explicit ReceiverBitmapFactory(bool openGlEnabled) : m_openGlEnabled(openGlEnabled) {}
    virtual ~ReceiverBitmapFactory() = default;

    // A new bitmap owned by the caller; it has no memory when the size or
    // depth cannot be made.
    virtual Bitmap* createBitmap(int width, int height, int bitsPerPixel);
    virtual std::shared_ptr<IBitmapRenderer> createRenderer(int, int, int);

    bool openGlEnabled() const { return m_openGlEnabled; }

private:
    bool m_openGlEnabled;
};

} // namespace Utilities
