#pragma once
// A debugging aid that marks the areas modified and copied during a frame in
// two translucent colours over the picture. Not a decorator: the view calls it.
#include <cstdint>
#include <memory>

class QPainter;

namespace Utilities {
class Bitmap;
}

namespace Receiver {

class Colorizer
{
public:
    Colorizer(int width, int height, bool openGlEnabled);
    virtual ~Colorizer();

    virtual void markModified(int x, int y, int width, int height);
    virtual void markCopied(int x, int y, int width, int height);
    // Restores the previous marks, then draws this frame's marks over the
    // frame buffer's pixels into the window being painted.
    virtual void paint(QPainter& window, Utilities::Bitmap& frameBuffer);
    virtual void reset();
    virtual void restorePrevious(QPainter& window, Utilities::Bitmap& frameBuffer);

    static constexpr uint32_t modifiedFrameColour = 0xE5FF0000u;
    static constexpr uint32_t modifiedFillColour = 0x7FFF0000u;
    static constexpr uint32_t copiedFrameColour = 0xE500FF00u;
    static constexpr uint32_t copiedFillColour = 0x7F00FF00u;

    Utilities::Bitmap& overlay() const { return *m_overlay; }

private:
    struct Extent {
        unsigned minX = 0x7FFF, maxX = 0, minY = 0x7FFF, maxY = 0;
    };
    void mark(int x, int y, int width, int height, uint32_t fill, uint32_t frame);

    Extent m_current;
    Extent m_previous;
    std::shared_ptr<Utilities::Bitmap> m_overlay;
    std::shared_ptr<Utilities::Bitmap> m_composite;
};

} // namespace Receiver
