#include "codecs/MirResize.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <vector>

namespace MIR {

namespace {

// One scaler per pixel format and thread, reused while the sizes and the
// method stay the same.
struct Scalers
{
    SwsContext* context[4] = {};
    ~Scalers()
    {
        for (SwsContext* c : context)
            sws_freeContext(c);
    }
};

int swsFlags(int interpolation, double* params)
{
    params[0] = params[1] = SWS_PARAM_DEFAULT;
    switch (interpolation) {
    case 1:
        return SWS_POINT;
    case 2:
        return SWS_BILINEAR;
    case 6:
        params[0] = 0.0;
        params[1] = 0.5;
        return SWS_BICUBIC;
    case 8:
        return SWS_AREA;
    case 16:
        params[0] = 2.0;
        return SWS_LANCZOS;
    default:
        return 0;
    }
}

// Scales one packed area; slot picks the thread's cached scaler.
int scale(int slot, AVPixelFormat format, const uint8_t* source, std::ptrdiff_t sourceStep, uint8_t* destination,
          std::ptrdiff_t destinationStep, int interpolation, int sw, int sh, int dw, int dh)
{
    double params[2];
    int method = swsFlags(interpolation, params);
    if (!method || sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0)
        return RESIZE_NOT_SUPPORTED;
    thread_local Scalers scalers;
    SwsContext*& context = scalers.context[slot];
    // Exact flags keep a uniform area uniform and never pass the samples
    // through another colour space.
    int flags = method | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP | SWS_BITEXACT;
    context = sws_getCachedContext(context, sw, sh, format, dw, dh, format, flags, nullptr, nullptr, params);
    if (!context)
        return RESIZE_NOT_SUPPORTED;
    const uint8_t* sourcePlanes[4] = {source, nullptr, nullptr, nullptr};
    int sourceSteps[4] = {int(sourceStep), 0, 0, 0};
    uint8_t* destinationPlanes[4] = {destination, nullptr, nullptr, nullptr};
    int destinationSteps[4] = {int(destinationStep), 0, 0, 0};
    sws_scale(context, sourcePlanes, sourceSteps, 0, sh, destinationPlanes, destinationSteps);
    return 0;
}

} // namespace

int resizeWithIpp(const uint8_t* source, std::ptrdiff_t sourceStep, uint8_t* destination,
                  std::ptrdiff_t destinationStep, int interpolation, int channels, int sw, int sh, int dw, int dh)
{
    switch (channels) {
    case 1:
        return scale(0, AV_PIX_FMT_GRAY8, source, sourceStep, destination, destinationStep, interpolation, sw, sh,
                     dw, dh);
    case 3:
        return scale(1, AV_PIX_FMT_RGB24, source, sourceStep, destination, destinationStep, interpolation, sw, sh,
                     dw, dh);
    case 4:
        return scale(2, AV_PIX_FMT_RGBA, source, sourceStep, destination, destinationStep, interpolation, sw, sh,
                     dw, dh);
    default:
        return RESIZE_NOT_SUPPORTED;
    }
}

int resizeWithIpp(const uint16_t* source, std::ptrdiff_t sourceStep, uint16_t* destination,
                  std::ptrdiff_t destinationStep, int interpolation, int channels, int sw, int sh, int dw, int dh)
{
    if (channels != 1 && channels != 3 && channels != 4)
        return RESIZE_NOT_SUPPORTED;
    auto bytes = [](const uint16_t* p) { return reinterpret_cast<const uint8_t*>(p); };
    if (channels == 1)
        return scale(3, AV_PIX_FMT_GRAY16LE, bytes(source), sourceStep, reinterpret_cast<uint8_t*>(destination),
                     destinationStep, interpolation, sw, sh, dw, dh);
    // The 16-bit packed colour formats of the scaler are not exact: each
    // channel is scaled as a grey plane of its own.
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0)
        return RESIZE_NOT_SUPPORTED;
    std::vector<uint16_t> in(size_t(sw) * sh), out(size_t(dw) * dh);
    for (int c = 0; c < channels; ++c) {
        for (int y = 0; y < sh; ++y) {
            const uint16_t* row = reinterpret_cast<const uint16_t*>(bytes(source) + y * sourceStep);
            for (int x = 0; x < sw; ++x)
                in[size_t(y) * sw + x] = row[x * channels + c];
        }
        int status = scale(3, AV_PIX_FMT_GRAY16LE, bytes(in.data()), sw * 2, reinterpret_cast<uint8_t*>(out.data()),
                           dw * 2, interpolation, sw, sh, dw, dh);
        if (status)
            return status;
        for (int y = 0; y < dh; ++y) {
            uint16_t* row = reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(destination) + y * destinationStep);
            for (int x = 0; x < dw; ++x)
                row[x * channels + c] = out[size_t(y) * dw + x];
        }
    }
    return 0;
}

} // namespace MIR
