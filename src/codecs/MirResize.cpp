/*
 * Resizes 8-bit and 16-bit images through libswscale, treating each channel as a grey image. Both
 * public overloads only choose the grey pixel format matching their sample type and pass
 * everything on to one template. A single channel is scaled straight between the caller's buffers,
 * whereas 3 or 4 interleaved channels are split, scaled and merged one after another through
 * temporary planes. Unsupported requests return before the destination is written.
 */
#include "codecs/MirResize.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cstddef>
#include <cstring>
#include <vector>

namespace MIR {

namespace {

// Each channel is resized as a plane of its own, so no colour conversion
// takes part and every channel keeps its exact values where the method
// allows.
template <typename Sample>
int resizeChannels(const Sample* source, int sourceStep, Sample* destination, int destinationStep,
                   int interpolation, int sourceWidth, int sourceHeight, int destinationWidth,
                   int destinationHeight, int channels, AVPixelFormat planeFormat)
{
    if (channels != 1 && channels != 3 && channels != 4) {
        return RESIZE_NOT_SUPPORTED;
    }
    // Negative sizes must stop here too, since they are later converted to std::size_t to size the
    // temporary planes.
    if (sourceWidth <= 0 || sourceHeight <= 0 || destinationWidth <= 0 || destinationHeight <= 0 ||
        source == nullptr || destination == nullptr) {
        return RESIZE_NOT_SUPPORTED;
    }
    int flags;
    // The defaults leave the tuning to libswscale. Only cubic (B in the first slot, C in the
    // second) and Lanczos (the number of lobes in the first) override them.
    double parameters[2] = {SWS_PARAM_DEFAULT, SWS_PARAM_DEFAULT};
    switch (interpolation) {
    case 1: flags = SWS_POINT; break;
    case 2: flags = SWS_BILINEAR; break;
    case 6:
        flags = SWS_BICUBIC;
        parameters[0] = 0.0;
        parameters[1] = 0.5;
        break;
    case 8: flags = SWS_AREA; break;
    case 16:
        flags = SWS_LANCZOS;
        parameters[0] = 2.0;
        break;
    default: return RESIZE_NOT_SUPPORTED;
    }
    // Source and destination share one pixel format, so the context only scales. It depends on
    // sizes, format and method, not on the data, which lets one context serve all channels in
    // turn.
    SwsContext* context = sws_getContext(sourceWidth, sourceHeight, planeFormat, destinationWidth, destinationHeight,
                                         planeFormat, flags | SWS_ACCURATE_RND, nullptr, nullptr, parameters);
    if (context == nullptr) {
        return RESIZE_NOT_SUPPORTED;
    }
    const auto* sourceBytes = reinterpret_cast<const uint8_t*>(source);
    auto* destinationBytes = reinterpret_cast<uint8_t*>(destination);
    int result = 0;
    if (channels == 1) {
        const uint8_t* in[4] = {sourceBytes, nullptr, nullptr, nullptr};
        uint8_t* out[4] = {destinationBytes, nullptr, nullptr, nullptr};
        const int inStep[4] = {sourceStep, 0, 0, 0};
        const int outStep[4] = {destinationStep, 0, 0, 0};
        // sws_scale returns the number of rows it wrote. Anything but the full height gives -1,
        // which callers can tell apart from RESIZE_NOT_SUPPORTED.
        result = sws_scale(context, in, inStep, 0, sourceHeight, out, outStep) == destinationHeight ? 0 : -1;
    } else {
        const std::size_t inRow = std::size_t(sourceWidth);
        const std::size_t outRow = std::size_t(destinationWidth);
        // The temporary planes are packed without row padding, so their steps are just width times
        // sample size, whatever steps the caller uses.
        std::vector<Sample> inPlane(inRow * std::size_t(sourceHeight));
        std::vector<Sample> outPlane(outRow * std::size_t(destinationHeight));
        for (int c = 0; c < channels && result == 0; ++c) {
            for (int y = 0; y < sourceHeight; ++y) {
                // Steps count bytes, so rows are located through byte pointers and only then
                // viewed as samples. Widening y first keeps the product from overflowing int on
                // large images.
                const Sample* row = reinterpret_cast<const Sample*>(sourceBytes + std::ptrdiff_t(y) * sourceStep);
                Sample* plane = inPlane.data() + std::size_t(y) * inRow;
                for (std::size_t x = 0; x < inRow; ++x) {
                    // Takes every channels-th sample: with 3 channels, pixel 2 of channel 1 is at
                    // index 2 * 3 + 1 = 7.
                    plane[x] = row[x * std::size_t(channels) + std::size_t(c)];
                }
            }
            const uint8_t* in[4] = {reinterpret_cast<const uint8_t*>(inPlane.data()), nullptr, nullptr, nullptr};
            uint8_t* out[4] = {reinterpret_cast<uint8_t*>(outPlane.data()), nullptr, nullptr, nullptr};
            const int inStep[4] = {int(inRow * sizeof(Sample)), 0, 0, 0};
            const int outStep[4] = {int(outRow * sizeof(Sample)), 0, 0, 0};
            if (sws_scale(context, in, inStep, 0, sourceHeight, out, outStep) != destinationHeight) {
                result = -1;
            }
            // This merge also runs for a channel that failed to scale; the loop ends afterwards.
            // On a result of -1 the destination may therefore already be partly overwritten.
            for (int y = 0; y < destinationHeight; ++y) {
                Sample* row = reinterpret_cast<Sample*>(destinationBytes + std::ptrdiff_t(y) * destinationStep);
                const Sample* plane = outPlane.data() + std::size_t(y) * outRow;
                for (std::size_t x = 0; x < outRow; ++x) {
                    row[x * std::size_t(channels) + std::size_t(c)] = plane[x];
                }
            }
        }
    }
    sws_freeContext(context);
    return result;
}

} // namespace

int resizeWithIpp(const uint8_t* source, int sourceStep, uint8_t* destination, int destinationStep,
                  int interpolation, int sourceWidth, int sourceHeight, int destinationWidth,
                  int destinationHeight, int channels)
{
    return resizeChannels(source, sourceStep, destination, destinationStep, interpolation, sourceWidth,
                          sourceHeight, destinationWidth, destinationHeight, channels, AV_PIX_FMT_GRAY8);
}

int resizeWithIpp(const uint16_t* source, int sourceStep, uint16_t* destination, int destinationStep,
                  int interpolation, int sourceWidth, int sourceHeight, int destinationWidth,
                  int destinationHeight, int channels)
{
    return resizeChannels(source, sourceStep, destination, destinationStep, interpolation, sourceWidth,
                          sourceHeight, destinationWidth, destinationHeight, channels, AV_PIX_FMT_GRAY16);
}

} // namespace MIR
