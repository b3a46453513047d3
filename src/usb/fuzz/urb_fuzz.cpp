// libFuzzer target over the USB request translator: the first byte picks
// the direction of each message (one bit per message), the rest is a run of
// messages back to back, as a batch from the driver or a series from the
// Sender. Whatever the bytes, the translator must stay inside the message
// and its buffer, and every converted message must describe itself: a total
// length within the buffer and a URB no longer than the message.
#include "core/TraceLog.h"
#include "usb/PusbTranslator.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::uint32_t word(const unsigned char* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = [] {
        traceLog.setLevel(TRACE_NONE);
        return true;
    }();
    (void)quiet;
    if (size < 1)
        return 0;
    const unsigned directions = data[0];
    // The messages in a buffer of exactly their size.
    std::vector<unsigned char> bytes(data + 1, data + size);
    bytes.shrink_to_fit();

    // One translator for the run (its buffers are large); device keys 0 to 3
    // start every input with fresh tables, so handles map through them.
    static KvrUsb::PusbTranslator translator(KvrUsb::UrbTranslator::kBufferSize, true);
    for (std::uint32_t key = 0; key < 4; ++key) {
        unsigned char table[30] = {30, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 2};
        table[26] = static_cast<unsigned char>(key);
        translator.translate(table, sizeof table, KvrUsb::UrbTranslator::kToDriver);
        table[22] = 1;
        translator.translate(table, sizeof table, KvrUsb::UrbTranslator::kToDriver);
    }

    std::size_t offset = 0;
    for (unsigned index = 0; offset < bytes.size() && index < 64; ++index) {
        const unsigned char* message = bytes.data() + offset;
        const std::size_t remaining = bytes.size() - offset;
        const int direction = (directions >> (index % 8)) & 1 ? KvrUsb::UrbTranslator::kToWire
                                                              : KvrUsb::UrbTranslator::kToDriver;
        const unsigned char* result = translator.translate(message, remaining, direction);
        if (result != nullptr && result != message) {
            const std::uint32_t total = word(result);
            if (total < 20 || total > KvrUsb::UrbTranslator::kBufferSize)
                std::abort();
            const std::uint32_t urbLength = result[20] | result[21] << 8;
            if (urbLength > total - 20)
                std::abort();
            if (std::memcmp(result + 4, message + 4, 16) != 0)
                std::abort();
        }
        if (remaining < 4)
            break;
        const std::uint32_t total = word(message);
        if (total < 20 || total > remaining)
            break;
        offset += total;
    }
    return 0;
}
