#pragma once
// A picture blended into the centre of the target: each colour byte becomes
// byte * 32 / 256 + image byte * 223 / 256 through two tables, weighed by the
// picture's alpha against the byte as it was.
#include "display/BitmapDecorator.h"

#include <QImage>
#include <QString>

#include <array>
#include <cstdint>

namespace Receiver {

class ImageOverlayDecorator : public BitmapDecorator
{
public:
    explicit ImageOverlayDecorator(const QImage& image);
    // Loads the file; a failed load leaves a null image and draws nothing.
    explicit ImageOverlayDecorator(const QString& fileName);

    void decorate(Utilities::Bitmap& target, int left, int top, int right, int bottom) override;
    virtual ~ImageOverlayDecorator();

    const QImage& image() const { return m_image; }

private:
    void buildTables();

    uint16_t m_screenWeight = 32;
    uint16_t m_imageWeight = 223;
    std::array<uint8_t, 256> m_screenTable{};
    std::array<uint8_t, 256> m_imageTable{};
    QImage m_image;
};

} // namespace Receiver
