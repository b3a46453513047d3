/*
 * Turns each incoming image into the closest of a list of accepted formats, resizing it when an
 * output size is set, and pushes the result to the out pin. Setters store the wishes in a
 * mutex-guarded state; process checks the media and hands it to convertImage, which copies those
 * wishes once and then works without the lock. Scoring picks the target format, and an image that
 * already fits is passed on untouched. The formats must be set before commence, which refuses an
 * empty list. Each input arrives with one usage that the task has to end, on success as well as on
 * failure.
 */
#include "codecs/ImageConverter.h"

#include "codecs/ImageConversion.h"
#include "codecs/TemporaryImage.h"
#include "muvra/StringFormat.h"
#include "muvra/Thread.h"
#include "muvra/ThreadContext.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// Shared by all converters and read without any state mutex, hence atomic.
std::atomic<bool> g_verbose{false};

using ImageConversion::text;

// The settings for one image, copied together under the lock. A setter called during a conversion
// therefore affects the next image and cannot mix old and new values in this one.
struct Snapshot
{
    std::vector<MIR::Format> formats;
    uint32_t width;
    uint32_t height;
    int interpolation;
    bool alphaFill;
    float alphaValue;
};

// Names the orders for which the position of alpha is known. convertImage asks this before calling
// setAlpha, which throws for any other meaning.
bool isFourChannelOrder(const MIR::Format& format)
{
    return format.isMeaning("RGBA") || format.isMeaning("BGRA") || format.isMeaning("ARGB") ||
           format.isMeaning("ABGR");
}

template <typename T> void fillAlpha(Media_Image_Raw* image, float value, bool alphaFirst)
{
    const T sample = ImageConversion::truncateToSample<T>(value);
    MIR::Planes planes = image->getPlanes();
    // Planar alpha is a whole plane, first or fourth, and can be filled row by row. In packed data
    // it is every fourth sample, starting at 0 or 3, and the offset is added after the cast so
    // that it counts samples and not bytes.
    if (image->isLayout(MIR::PLANAR)) {
        const MIR::Plane& plane = planes.plane[alphaFirst ? 0 : 3];
        for (uint32_t y = 0; y < plane.height; ++y) {
            T* row = reinterpret_cast<T*>(image->getPixels() + plane.offset + y * plane.stride);
            std::fill(row, row + plane.width, sample);
        }
        return;
    }
    const MIR::Plane& plane = planes.plane[0];
    for (uint32_t y = 0; y < image->height; ++y) {
        T* pixel = reinterpret_cast<T*>(image->getPixels() + plane.offset + y * plane.stride) + (alphaFirst ? 0 : 3);
        for (uint32_t x = 0; x < image->width; ++x, pixel += 4)
            *pixel = sample;
    }
}

} // namespace

struct ImageConverter::State
{
    std::vector<MIR::Format> formats;
    // Zero in either dimension means that the input's own size is used for it.
    uint32_t outputWidth = 0;
    uint32_t outputHeight = 0;
    std::unique_ptr<Matrix> colorMatrix;
    int interpolation = 1;
    // Mutable so that the const getters can lock it.
    mutable Tolm::Mutex mutex;
    bool alphaFillEnabled = false;
    float alphaValue = 0.0f;
};

ImageConverter::ImageConverter(const std::string& name) : Task(name, "ImageConverter", false)
{
    initIpp();
    addInputPin("in", "image", "Image_Raw");
    addOutputPin("out", "image", "Image_Raw");
    try {
        m_state = std::make_unique<State>();
    } catch (const std::bad_alloc&) {
        throw std::string("Not enough memory for internal state.");
    }
}

// Defined here, where State is a complete type, as destroying the owned state requires.
ImageConverter::~ImageConverter() = default;

void ImageConverter::initIpp() {}

void ImageConverter::setFormat(const MIR::Format& format)
{
    std::lock_guard<Tolm::Mutex> lock(m_state->mutex);
    m_state->formats.assign(1, format);
}

// Replaces the whole list. An empty one is accepted here and refused later by commence and
// mapFormat.
void ImageConverter::setFormats(const std::vector<MIR::Format>& formats)
{
    std::lock_guard<Tolm::Mutex> lock(m_state->mutex);
    m_state->formats = formats;
}

std::vector<MIR::Format> ImageConverter::getFormats() const
{
    std::lock_guard<Tolm::Mutex> lock(m_state->mutex);
    return m_state->formats;
}

// Width and height fall back separately and the aspect ratio is not kept: 640 and 0 on a 1920 x
// 1080 input give 640 x 1080.
void ImageConverter::setOutputSize(uint32_t width, uint32_t height, int interpolation)
{
    std::lock_guard<Tolm::Mutex> lock(m_state->mutex);
    m_state->outputWidth = width;
    m_state->outputHeight = height;
    m_state->interpolation = interpolation;
}

void ImageConverter::setColorMatrix(const Matrix& matrix)
{
    std::lock_guard<Tolm::Mutex> lock(m_state->mutex);
    m_state->colorMatrix = std::make_unique<Matrix>(matrix);
}

std::unique_ptr<Matrix> ImageConverter::getColorMatrix() const
{
    std::lock_guard<Tolm::Mutex> lock(m_state->mutex);
    return m_state->colorMatrix ? std::make_unique<Matrix>(*m_state->colorMatrix) : nullptr;
}

void ImageConverter::setAlphaFill(bool enabled, float value)
{
    std::lock_guard<Tolm::Mutex> lock(m_state->mutex);
    m_state->alphaFillEnabled = enabled;
    m_state->alphaValue = value;
}

void ImageConverter::setVerbose(bool verbose)
{
    g_verbose = verbose;
}

bool ImageConverter::isVerbose()
{
    return g_verbose;
}

// Agreement on all five points gives 8 + 4 + 2 + 2 + 1 = 17. Meaning weighs most but less than the
// rest together: a candidate that differs only in meaning scores 9 and beats one that shares
// nothing else, with 8. Bit depth is not scored, so convertImage compares it itself.
int ImageConverter::matchScore(const MIR::Format& image, const MIR::Format& candidate, uint32_t width)
{
    int score = 0;
    if (image.isMeaning(candidate.meaning))
        score += 8;
    if (image.type == candidate.type)
        score += 4;
    if (image.layout == candidate.layout)
        score += 2;
    if (image.interlace == candidate.interlace)
        score += 2;
    if (MIR::getMaxNaturalAlignment(width, image) == MIR::getMaxNaturalAlignment(width, candidate))
        score += 1;
    return score;
}

MIR::Format ImageConverter::mapFormat(const std::vector<MIR::Format>& list, uint32_t width, const MIR::Format& image)
{
    if (list.empty())
        throw "ImageConverter: mapFormat: List of formats is empty.";
    int best = 0;
    size_t chosen = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        int score = matchScore(image, list[i], width);
        if (score == exactMatchScore())
            return list[i];
        // Only a strictly better score replaces the choice, so the earlier entry wins a tie and
        // the order of the list expresses preference.
        if (score > best) {
            best = score;
            chosen = i;
        }
    }
    if (best == 0)
        throw std::string("mapFormat: Could not find a conversion.");
    return list[chosen];
}

void ImageConverter::setAlpha(Media_Image_Raw* image, float value)
{
    const MIR::Format& format = image->format;
    if (!isFourChannelOrder(format))
        throw stringf("ImageConverter::setAlpha unknown format meaning %s.", format.meaning);
    bool alphaFirst = format.isMeaning("ARGB") || format.isMeaning("ABGR");
    switch (format.type) {
    case MIR::UINT8:
        return fillAlpha<uint8_t>(image, value, alphaFirst);
    case MIR::SINT8:
        return fillAlpha<int8_t>(image, value, alphaFirst);
    case MIR::UINT16:
        return fillAlpha<uint16_t>(image, value, alphaFirst);
    case MIR::SINT16:
        return fillAlpha<int16_t>(image, value, alphaFirst);
    case MIR::SINT32:
        return fillAlpha<int32_t>(image, value, alphaFirst);
    case MIR::FLOAT32:
        return fillAlpha<float>(image, value, alphaFirst);
    default:
        throw stringf("ImageConverter::setAlpha unsupported format %s", text(format).c_str());
    }
}

void ImageConverter::commence()
{
    std::lock_guard<Tolm::Mutex> lock(m_state->mutex);
    if (m_state->formats.empty())
        throw std::string("ImageConverter::commence: Cannot start with invalid specification; perhaps the "
                          "setFormats(uint32 spec) method was not called?");
}

void ImageConverter::conclude() {}

bool ImageConverter::process(const std::string& inputGroup, std::vector<Muvra::Media*>& media,
                             ThreadContext* context)
{
    // The task owns one usage of every media it receives, also when it fails.
    try {
        if (inputGroup != "in")
            throw stringf("process: Input group was [%s] but should have been [in].", inputGroup.c_str());
        // The first media alone is examined; the type string is what justifies the static_cast
        // below.
        Muvra::Media* arrived = media.empty() ? nullptr : media[0];
        if (!arrived || std::strcmp(arrived->getType(), "Image_Raw") != 0)
            throw std::string("ImageConverter::process: null media input or type was not Media_Image_Raw.");
        convertImage(static_cast<Media_Image_Raw*>(arrived), context);
    } catch (...) {
        for (Muvra::Media* m : media)
            if (m)
                Muvra::endMediaUsage(m);
        media.clear();
        throw;
    }
    return true;
}

void ImageConverter::convertImage(Media_Image_Raw* input, ThreadContext* context)
{
    Snapshot snapshot;
    {
        std::lock_guard<Tolm::Mutex> lock(m_state->mutex);
        snapshot.formats = m_state->formats;
        snapshot.interpolation = m_state->interpolation;
        snapshot.alphaFill = m_state->alphaFillEnabled;
        snapshot.alphaValue = m_state->alphaValue;
        snapshot.width = m_state->outputWidth ? m_state->outputWidth : input->width;
        snapshot.height = m_state->outputHeight ? m_state->outputHeight : input->height;
    }

    const MIR::Format& from = input->format;
    MIR::Format target = mapFormat(snapshot.formats, snapshot.width, from);
    bool exact = matchScore(from, target, snapshot.width) == exactMatchScore();
    if (from.interlace != target.interlace)
        throw stringf("ImageConverter::process: interlacing modes do not match for format %s and nearest match %s. "
                      "Interlace mode changes not supported.",
                      text(from).c_str(), text(target).c_str());
    // Equal types can still differ in depth, for instance 10 and 12 bits in UINT16. Such an image
    // must go through convert and not be passed on as it is.
    if (exact && MIR::getBitDepth(from) != MIR::getBitDepth(target))
        exact = false;
    bool sameSize = snapshot.width == input->width && snapshot.height == input->height;
    if (exact && sameSize) {
        // The usage is ended only after the push. If the push throws, process still finds the
        // input's usage open and ends it once.
        context->push("out", "image", input);
        Muvra::endMediaUsage(input);
        return;
    }

    Media_Image_Raw* output =
        ImageConversion::newImage(snapshot.width, snapshot.height, target, "Not enough memory for new MIR.");
    try {
        output->setTimestamp(input->getTimestamp());
        if (sameSize) {
            ImageConversion::convert(input, output);
        } else if (exact) {
            ImageConversion::resizeMIR(input, output, snapshot.interpolation);
        } else {
            // The areas are formed in 64 bits, since 65536 x 65536 would wrap to 0 in 32.
            // Conversion runs on the smaller image: 1920 x 1080 down to 640 x 360 resizes first,
            // 640 x 480 up to 1280 x 720 converts first.
            uint64_t outputArea = uint64_t(snapshot.width) * snapshot.height;
            uint64_t inputArea = uint64_t(input->width) * input->height;
            bool convertFirst = outputArea >= inputArea;
            // These sources are converted before resizing whatever the sizes. In the Bayer
            // patterns, for example, neighbouring samples belong to different colours, so
            // interpolating between them would mix channels.
            for (const char* meaning : {"UYVY", "YUV410", "GBRG", "GRBG", "BGGR", "RGGB"})
                convertFirst = convertFirst || from.isMeaning(meaning);
            if (convertFirst) {
                TemporaryImage converted(input->width, input->height, target);
                ImageConversion::convert(input, converted.get());
                ImageConversion::resizeMIR(converted.get(), output, snapshot.interpolation);
            } else {
                TemporaryImage reduced(snapshot.width, snapshot.height, from);
                ImageConversion::resizeMIR(input, reduced.get(), snapshot.interpolation);
                ImageConversion::convert(reduced.get(), output);
            }
        }
        // Alpha is filled only when the source had none to offer, so RGB to BGRA gets the set
        // value while RGBA to BGRA keeps its own. It comes last, after any resize.
        if (MIR::getNumChannels(from.meaning) < 4 && MIR::getNumChannels(target.meaning) == 4 &&
            snapshot.alphaFill && isFourChannelOrder(target))
            setAlpha(output, snapshot.alphaValue);
        if (isVerbose())
            Tolm::Thread::plogf("ImageConverter::process: Converted from %s to %s.\n", text(from).c_str(),
                                text(output->format).c_str());
    } catch (...) {
        // Ends only the usage of the new image; the input's is left to the handler in process.
        Muvra::endMediaUsage(output);
        throw;
    }
    context->push("out", "image", output);
    Muvra::endMediaUsage(output);
    Muvra::endMediaUsage(input);
}
