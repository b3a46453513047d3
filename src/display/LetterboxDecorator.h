#pragma once
// Black bands around a remote desktop that does not fill the view.
#include "display/BitmapDecorator.h"
#include "gestures/Rectangle.h"

#include <memory>

namespace Receiver {

class ZoomCalculator;

class LetterboxDecorator : public BitmapDecorator
{
public:
    LetterboxDecorator() = default;

    // Ignores the rectangle: bands of the whole viewport are drawn.
    void decorate(Utilities::Bitmap& target, int left, int top, int right, int bottom) override;
    virtual void setSessionId(int sessionId);
    virtual void fillSideBands(Utilities::Bitmap& target, Utilities::Pixel::Rectangle viewport,
                               Utilities::Pixel::Rectangle image);
    virtual void fillTopBottomBands(Utilities::Bitmap& target, Utilities::Pixel::Rectangle viewport,
                                    Utilities::Pixel::Rectangle image);
    // Zero into every byte of the band; bands without area are skipped.
    virtual void fillBlack(Utilities::Bitmap& target, Utilities::Pixel::Rectangle rect);

private:
    int m_sessionId = 0;
    std::shared_ptr<ZoomCalculator> m_zoomCalculator;
};

} // namespace Receiver
