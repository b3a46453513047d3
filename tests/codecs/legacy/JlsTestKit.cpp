/*
 * Builds repeatable test images and takes them through two codecs, the project's own and CharLS,
 * so that tests can cross-check streams between them. Both sides take and give samples in
 * pixel-interleaved order, whatever the interleave mode of the stream, and report failure through
 * JlsResult instead of throwing codec errors at the test. maxDifference then compares images, and
 * findMarker locates the places in a stream that tests patch or cut.
 */
#include "JlsTestKit.h"

#include "codecs/legacy/JlsMemorySource.h"
#include "codecs/legacy/JpegLs.h"

#include <charls/charls.h>

#include <algorithm>
#include <cstring>
#include <random>

namespace JlsTestKit {

namespace {

// The user pointer is the messages string of a JlsResult, which has to outlive the context; the
// callers destroy the context before they return the result.
void jlsKitCollect(void* user, const char* text)
{
    *static_cast<std::string*>(user) += text;
    *static_cast<std::string*>(user) += '\n';
}

int jlsKitWrite(void* user, const unsigned char* bytes, int count)
{
    auto* out = static_cast<std::vector<uint8_t>*>(user);
    out->insert(out->end(), bytes, bytes + count);
    return 1;
}

// Packs samples as both codecs read them: one byte each up to 8 bits, otherwise two in the
// machine's byte order. A 13 x 6 grey image of 12 bits gives 78 samples and 156 bytes.
std::vector<uint8_t> jlsKitBytes(const JlsImage& image)
{
    const size_t count = image.samples.size();
    std::vector<uint8_t> bytes(count * (image.bits > 8 ? 2 : 1));
    if (image.bits > 8)
        std::memcpy(bytes.data(), image.samples.data(), bytes.size());
    else
        for (size_t i = 0; i < count; ++i)
            bytes[i] = static_cast<uint8_t>(image.samples[i]);
    return bytes;
}

} // namespace

// Mixes areas that drive different coder paths: a flat top third, a gradient on the left below it,
// strokes and noise on the right. The seed changes the noise alone. Raw mt19937 output with a
// modulo is the same on every standard library, which a distribution object would not promise.
JlsImage makeImage(int width, int height, int components, int bits, uint32_t seed)
{
    JlsImage image;
    image.width = width;
    image.height = height;
    image.components = components;
    image.bits = bits;
    image.samples.resize(static_cast<size_t>(width) * height * components);
    std::mt19937 random(seed);
    const int maxval = (1 << bits) - 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c) {
                int value;
                if (y < height / 3) {
                    // At 8 bits the components get 0, 51, 102 and 153, so each plane is constant
                    // here.
                    value = (c * maxval) / 5; // flat: runs
                } else if (x < width / 2) {
                    // At 29 x 13 and 8 bits, x = 0, y = 4, c = 1 gives 29 * 255 / 108 = 68. Narrow
                    // images with many components can pass maxval, hence the clamp below.
                    value = ((x + y * 3 + c * 17) * maxval) / (width + height * 3 + 40); // gradient
                } else if ((x / 3 + y / 2) % 4 == 0) {
                    value = maxval - c; // strokes
                } else {
                    value = static_cast<int>(random() % static_cast<uint32_t>(maxval + 1)); // noise
                }
                image.at(x, y, c) = static_cast<uint16_t>(std::clamp(value, 0, maxval));
            }
    return image;
}

// Turns RGB order into BGR and back; a fourth sample stays in place. Needs at least three
// components, since with fewer the swap would reach into the next pixel.
JlsImage swapFirstAndThird(const JlsImage& image)
{
    JlsImage out = image;
    for (size_t i = 0; i + 2 < out.samples.size(); i += static_cast<size_t>(out.components))
        std::swap(out.samples[i], out.samples[i + 2]);
    return out;
}

// Encode runs only if StartEncode accepted the info, and the context is destroyed either way.
// After a failure the messages tell why, and bytes may hold what was written until then.
JlsResult encodeOwnInfo(const JlsImage& image, const JpegLs::JlsInfo& info)
{
    JlsResult result;
    JpegLs::JlsContext* context = JpegLs::JlsCreate();
    JpegLs::JlsSetMessageCallback(context, jlsKitCollect, &result.messages);
    const std::vector<uint8_t> bytes = jlsKitBytes(image);
    // Bytes per line of the packed source, pixel-interleaved even when the stream is coded in
    // planes.
    const std::ptrdiff_t stride =
        static_cast<std::ptrdiff_t>(image.width) * image.components * (image.bits > 8 ? 2 : 1);
    result.ok = JpegLs::StartEncode(context, jlsKitWrite, &result.bytes, &info) &&
                JpegLs::Encode(context, bytes.data(), stride);
    JpegLs::JlsDestroy(context);
    return result;
}

JlsResult encodeOwn(const JlsImage& image, const JlsOptions& options)
{
    JpegLs::JlsInfo info;
    info.width = image.width;
    info.height = image.height;
    info.components = image.components;
    info.alphabet = 1 << image.bits;
    info.scan[0].alphabet = info.alphabet;
    info.scan[0].interleave = options.interleave;
    info.scan[0].near = options.near;
    info.scan[0].colourTransform = options.transform;
    // An interval of 0 stands for no restart markers.
    info.restart = options.restartInterval > 0;
    info.restartInterval = options.restartInterval;
    return encodeOwnInfo(image, info);
}

// The image is left as it was if the header is refused. Once the header is read it takes the
// stream's shape, even if Decode then fails, so check ok before using the samples.
JlsResult decodeOwn(const std::vector<uint8_t>& stream, JlsImage& image)
{
    JlsResult result;
    JpegLs::JlsContext* context = JpegLs::JlsCreate();
    JpegLs::JlsSetMessageCallback(context, jlsKitCollect, &result.messages);
    JpegLs::JlsMemorySource source{stream.data(), stream.size(), 0};
    JpegLs::JlsInfo info;
    if (JpegLs::StartDecode(context, JpegLs::JlsMemorySource::read, &source) &&
        JpegLs::GetInfo(context, &info)) {
        // The smallest depth that holds the alphabet: 256 gives 8, and 101 (MAXVAL 100) gives 7.
        int bits = 0;
        while ((1 << bits) < info.alphabet)
            ++bits;
        image = JlsImage();
        image.width = info.width;
        image.height = info.height;
        image.components = info.components;
        image.bits = bits;
        image.samples.assign(static_cast<size_t>(info.width) * info.height * info.components, 0);
        const size_t lineBytes = JpegLs::JlsOutputLineBytes(info);
        std::vector<uint8_t> out(lineBytes * info.height);
        result.ok = JpegLs::Decode(context, out.data(), static_cast<std::ptrdiff_t>(lineBytes));
        result.bytes = out;
        // With a palette the samples stay 0, and the decoded output is found in result.bytes only.
        if (bits > 8 && !info.scan[0].paletteValid)
            std::memcpy(image.samples.data(), out.data(), out.size());
        else if (!info.scan[0].paletteValid)
            std::copy(out.begin(), out.end(), image.samples.begin());
    }
    JpegLs::JlsDestroy(context);
    return result;
}

JlsResult encodeCharls(const JlsImage& image, const JlsOptions& options)
{
    JlsResult result;
    try {
        charls::jpegls_encoder encoder;
        encoder.frame_info({static_cast<uint32_t>(image.width), static_cast<uint32_t>(image.height),
                            image.bits, image.components});
        // The numbers of JlsOptions match the CharLS enumerators: 0 none, 1 line, 2 sample.
        encoder.interleave_mode(static_cast<charls::interleave_mode>(options.interleave));
        encoder.near_lossless(options.near);
        encoder.color_transformation(static_cast<charls::color_transformation>(options.transform));
        std::vector<uint8_t> source = jlsKitBytes(image);
        if (options.interleave == 0 && image.components > 1) {
            // Planar input: one plane after the other.
            const size_t bytesPerSample = image.bits > 8 ? 2 : 1;
            // CharLS reads separate planes in this mode. For 29 x 13 RGB at 8 bits a plane is 377
            // bytes, so component 1 of pixel 2 moves from offset 7 to 379.
            const size_t pixels = static_cast<size_t>(image.width) * image.height;
            std::vector<uint8_t> planar(source.size());
            for (size_t p = 0; p < pixels; ++p)
                for (int c = 0; c < image.components; ++c)
                    std::memcpy(&planar[(c * pixels + p) * bytesPerSample],
                                &source[(p * image.components + c) * bytesPerSample], bytesPerSample);
            source.swap(planar);
        }
        result.bytes.resize(encoder.estimated_destination_size());
        encoder.destination(result.bytes);
        // The encoder writes into the vector given to destination, so it must not be resized
        // before encode has returned the true length.
        result.bytes.resize(encoder.encode(source));
        result.ok = true;
    } catch (const std::exception& error) {
        result.messages = error.what();
        result.bytes.clear();
    }
    return result;
}

JlsResult decodeCharls(const std::vector<uint8_t>& stream, JlsImage& image)
{
    JlsResult result;
    try {
        // The true makes the constructor read the header, which frame_info and destination_size
        // need.
        charls::jpegls_decoder decoder(stream, true);
        const charls::frame_info& frame = decoder.frame_info();
        image = JlsImage();
        image.width = static_cast<int>(frame.width);
        image.height = static_cast<int>(frame.height);
        image.components = frame.component_count;
        image.bits = frame.bits_per_sample;
        std::vector<uint8_t> out(decoder.destination_size());
        decoder.decode(out);
        const size_t bytesPerSample = image.bits > 8 ? 2 : 1;
        const size_t pixels = static_cast<size_t>(image.width) * image.height;
        image.samples.assign(pixels * image.components, 0);
        const bool planar = decoder.interleave_mode() == charls::interleave_mode::none;
        for (size_t p = 0; p < pixels; ++p)
            for (int c = 0; c < image.components; ++c) {
                // The reverse of the reordering in encodeCharls: plane after plane becomes pixel
                // by pixel.
                const size_t from = planar ? c * pixels + p : p * image.components + c;
                // Starts at 0 because an 8-bit sample fills one byte only, the low one on a
                // little-endian machine.
                uint16_t value = 0;
                std::memcpy(&value, &out[from * bytesPerSample], bytesPerSample);
                image.samples[p * image.components + c] = value;
            }
        result.ok = true;
    } catch (const std::exception& error) {
        result.messages = error.what();
    }
    return result;
}

// Returns -1 when the shapes differ, so a test for closeness must also ask for at least 0. The bit
// depths are not compared.
int maxDifference(const JlsImage& a, const JlsImage& b)
{
    if (a.width != b.width || a.height != b.height || a.components != b.components ||
        a.samples.size() != b.samples.size())
        return -1;
    int worst = 0;
    for (size_t i = 0; i < a.samples.size(); ++i)
        worst = std::max(worst, std::abs(static_cast<int>(a.samples[i]) - static_cast<int>(b.samples[i])));
    return worst;
}

// Returns the offset of the 0xFF byte, or npos. Coded data cannot match a marker code of 0x80 or
// more, because a zero bit follows each 0xFF there, but segment contents can. To find the next
// one, pass the last offset plus 2.
size_t findMarker(const std::vector<uint8_t>& stream, uint8_t code, size_t from)
{
    for (size_t i = from; i + 1 < stream.size(); ++i)
        if (stream[i] == 0xFF && stream[i + 1] == code)
            return i;
    return std::string::npos;
}

} // namespace JlsTestKit
