#pragma once
// Something drawn over the picture in the back buffer before it reaches the
// window. The rectangle's edges are inclusive, in the target's pixels.
namespace Utilities {
class Bitmap;
}

namespace Receiver {

class BitmapDecorator
{
public:
    virtual ~BitmapDecorator() = default;
    virtual void decorate(Utilities::Bitmap& target, int left, int top, int right, int bottom) = 0;
};

} // namespace Receiver
