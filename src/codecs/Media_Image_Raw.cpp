#include "codecs/Media_Image_Raw.h"

#include <cstring>
#include <string>

Media_Image_Raw::Media_Image_Raw(uint32_t w, uint32_t h, const MIR::Format& f)
    : Media("Image_Raw", sizeof(Media_Image_Raw), 1), width(w), height(h), format(f)
{
}

Media_Image_Raw* Media_Image_Raw::create(uint32_t width, uint32_t height, const MIR::Format& format)
{
    if (!MIR::isValidMeaning(format.meaning)) {
        throw std::string("Media_Image_Raw: Invalid meaning specification.");
    }
    MIR::Format raised = format;
    raised.alignment = MIR::maxAlignment(format.alignment, MIR::getMaxNaturalAlignment(width, format));
    const std::size_t size = MIR::getImageSize(width, height, raised);
    if (size > UINT32_MAX) {
        MIR::refuseImageSize(size);
    }
    Media_Image_Raw* image = Muvra::createMedia<Media_Image_Raw>(width, height, raised);
    try {
        image->allocBuffer(0, uint32_t(size));
    } catch (...) {
        Muvra::endMediaUsage(image);
        throw;
    }
    return image;
}

Media_Image_Raw* Media_Image_Raw::clone() const
{
    Media_Image_Raw* copy = create(width, height, format);
    copy->setTimestamp(getTimestamp());
    const uint32_t size = getBufferSize(0) < copy->getBufferSize(0) ? getBufferSize(0) : copy->getBufferSize(0);
    if (size > 0) {
        std::memcpy(copy->getPixels(), getPixels(), size);
    }
    return copy;
}

std::size_t Media_Image_Raw::getChannelStep() const
{
    if (format.layout == MIR::PLANAR) {
        return getRowStride() * height;
    }
    return std::size_t(MIR::getBitsPerType(format.type) / 8);
}
