/*
 * Feeds a payload to a chosen NC back end, drawing into the frame's rectangle; backends and
 * makeDecoder test the same build switch, so each listed name can be created.
 */
#include "NcTestFrame.h"

#include "codecs/legacy/NcBaseDecoderPortable.h"
#include "codecs/legacy/NcBaseDecoderSse2.h"
#include "codecs/legacy/NcSubStreams.h"

#include <stdexcept>

int NcTestFrame::decode(NcBaseDecoder& decoder, const std::vector<uint8_t>& payload)
{
    NcSubStreams streams;
    if (!streams.parse(payload.data(), payload.size()))
        return -2;
    return decoder.decode(rectOrigin(), frameWidth(), rectWidth(), rectHeight(), streams);
}

std::vector<std::string> NcTestFrame::backends()
{
#if defined(QX_NC_HAVE_SSE2)
    return {"portable", "sse2"};
#else
    return {"portable"};
#endif
}

std::unique_ptr<NcBaseDecoder> NcTestFrame::makeDecoder(const std::string& backend)
{
#if defined(QX_NC_HAVE_SSE2)
    if (backend == "sse2")
        return std::make_unique<NcBaseDecoderSse2>();
#endif
    // Without SSE2 in the build, "sse2" matches nothing here and ends in the exception.
    if (backend == "portable")
        return std::make_unique<NcBaseDecoderPortable>();
    throw std::invalid_argument("NcTestFrame: unknown back end " + backend);
}
