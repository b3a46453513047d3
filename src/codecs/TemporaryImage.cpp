/*
 * Holds one usage of a newly made raw image for the lifetime of the object.
 */
#include "codecs/TemporaryImage.h"

#include "codecs/ImageConversion.h"

namespace {
const char* const kMemoryMessage = "Not enough memory for temporary MIR.";
}

// If newImage throws, the object was never constructed and its destructor does not run.
TemporaryImage::TemporaryImage(uint32_t width, uint32_t height, const MIR::Format& format, const char* meaning)
    : m_image(ImageConversion::newImage(width, height, ImageConversion::withMeaning(format, meaning), kMemoryMessage))
{
}

TemporaryImage::TemporaryImage(uint32_t width, uint32_t height, const MIR::Format& format)
    : m_image(ImageConversion::newImage(width, height, format, kMemoryMessage))
{
}

TemporaryImage::~TemporaryImage()
{
    Muvra::endMediaUsage(m_image);
}
