#pragma once
// Tints the last two painted rectangles; the one before them is restored
// from the frame buffer first.
#include "display/BitmapDecorator.h"
#include "gestures/Rectangle.h"

#include <deque>
#include <memory>

namespace Receiver {

class AlphaDecorator;
class DisplayModel;

class UpdateDecorator : public BitmapDecorator
{
public:
    explicit UpdateDecorator(DisplayModel* model);

    void decorate(Utilities::Bitmap& target, int left, int top, int right, int bottom) override;

    const std::deque<Utilities::Pixel::Rectangle>& recent() const { return *m_recent; }

private:
    std::shared_ptr<std::deque<Utilities::Pixel::Rectangle>> m_recent;
    std::shared_ptr<AlphaDecorator> m_tint;
    DisplayModel* m_model;
};

} // namespace Receiver
