// libFuzzer target over the JPEG-LS codec's decoder: the input is a JPEG-LS
// stream. The header is parsed first and images larger than a receiver's
// rectangle would be are left out, as the receiver's decoder does; the rest
// is decoded into a destination with canary bytes on both sides. Whatever
// the bytes, the codec must not crash, read outside the input or write
// outside the destination.
#include "codecs/legacy/JlsMemorySource.h"
#include "codecs/legacy/JpegLs.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr std::size_t kJlsFuzzMaxSamples = std::size_t{1} << 22;
constexpr std::size_t kJlsFuzzCanary = 64;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace JpegLs;
    JlsMemorySource header{data, size, 0};
    JlsInfo info;
    if (!JlsReadHeader(JlsMemorySource::read, &header, &info))
        return 0;
    const std::size_t samples = static_cast<std::size_t>(info.width) * static_cast<std::size_t>(info.height) *
                                static_cast<std::size_t>(info.components);
    if (samples > kJlsFuzzMaxSamples)
        return 0;
    JlsContext* context = JlsCreate();
    JlsMemorySource source{data, size, 0};
    if (StartDecode(context, JlsMemorySource::read, &source) && GetInfo(context, &info)) {
        const std::size_t line = JlsOutputLineBytes(info);
        const std::size_t bytes = line * static_cast<std::size_t>(info.height);
        std::vector<uint8_t> destination(bytes + 2 * kJlsFuzzCanary, 0xA5);
        Decode(context, destination.data() + kJlsFuzzCanary, static_cast<std::ptrdiff_t>(line));
        for (std::size_t i = 0; i < kJlsFuzzCanary; ++i)
            if (destination[i] != 0xA5 || destination[kJlsFuzzCanary + bytes + i] != 0xA5)
                std::abort();
    }
    JlsDestroy(context);
    return 0;
}
