// Bayer mosaics to colour or grey: a bilinear demosaic from the nearest
// samples of each colour.
#include "codecs/ImageConversion.h"

#include "muvra/StringFormat.h"

namespace ImageConversion {

namespace {

// The values double as indexes into the rgb[3] results, so Red must stay 0, Green 1 and Blue 2.
enum Colour { Red = 0, Green = 1, Blue = 2 };

// Colours of the 2 x 2 tile in the order (0, 0), (1, 0), (0, 1), (1, 1).
struct Mosaic
{
    const char* name;
    int code;
    Colour tile[4];
};

// To read one row: RGGB has red where x and y are both even, blue where both are odd, and green
// elsewhere. The position in this table does not matter, since lookups go by name or code.
const Mosaic kMosaics[] = {{"BGGR", 0, {Blue, Green, Green, Red}},
                           {"RGGB", 1, {Red, Green, Green, Blue}},
                           {"GBRG", 2, {Green, Blue, Red, Green}},
                           {"GRBG", 3, {Green, Red, Blue, Green}}};

const Mosaic* mosaicOf(const MIR::Format& format)
{
    for (const Mosaic& m : kMosaics)
        if (format.isMeaning(m.name))
            return &m;
    return nullptr;
}

const Mosaic* mosaicByCode(int code)
{
    for (const Mosaic& m : kMosaics)
        if (m.code == code)
            return &m;
    return nullptr;
}

// R, G, B of pixel (x, y): the site's own sample, and for each missing
// colour the integer mean of the direct neighbours of that colour, or of the
// diagonal ones when no direct neighbour has it; only neighbours inside the
// image count. In column 0 the green of a red or blue site counts its right
// neighbour twice in place of the missing left one.
void demosaicPixel(const Mosaic& mosaic, const uint8_t* in, std::size_t stride, uint32_t w, uint32_t h, uint32_t x,
                   uint32_t y, int rgb[3])
{
    // Only the parity of the coordinates counts, so the 2 × 2 tile repeats over the image: pixel
    // (3, 2) gives index 1 + 2 × 0 = 1, which is Green in RGGB.
    auto colourAt = [&](uint32_t px, uint32_t py) { return mosaic.tile[(px & 1) + 2 * (py & 1)]; };
    auto sample = [&](uint32_t px, uint32_t py) { return int(in[py * stride + px]); };
    Colour own = colourAt(x, y);
    rgb[own] = sample(x, y);
    static const int direct[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    static const int diagonal[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (int c = 0; c < 3; ++c) {
        if (c == own)
            continue;
        if (c == Green && x == 0 && w > 1) {
            // Left-column rule: the right neighbour stands in for the left one.
            int sum = 2 * sample(1, y), count = 2;
            if (y > 0) {
                sum += sample(0, y - 1);
                ++count;
            }
            if (y + 1 < h) {
                sum += sample(0, y + 1);
                ++count;
            }
            // In the top-left corner of an RGGB image with 10 to the right and 16 below, the sum
            // is 2 × 10 + 16 = 36 over 3 counts, which gives 12.
            rgb[c] = count == 4 ? sum >> 2 : count == 2 ? sum >> 1 : sum / 3;
            continue;
        }
        int sum = 0, count = 0;
        // Direct neighbours come first. A red site has only green ones there, so its blue comes
        // from the diagonals; a green site finds both red and blue on the direct ring.
        for (const auto* ring : {direct, diagonal}) {
            bool present = false;
            for (int k = 0; k < 4; ++k) {
                // Signed coordinates let column 0 have a neighbour at -1, whose lowest bit is 1,
                // so the tile pattern carries on past the edge.
                long px = long(x) + ring[k][0], py = long(y) + ring[k][1];
                // Whether the colour sits on this ring is decided by the tile,
                // inside the image or not.
                if (colourAt(uint32_t(px & 1), uint32_t(py & 1)) != c)
                    continue;
                present = true;
                if (px < 0 || py < 0 || px >= long(w) || py >= long(h))
                    continue;
                sum += sample(uint32_t(px), uint32_t(py));
                ++count;
            }
            if (present)
                break;
        }
        // Away from the edges count is 4 or 2, and edges reduce it: in the corner (0, 0) of BGGR
        // the only red neighbour inside is (1, 1), so its value is taken as it is.
        rgb[c] = count == 4 ? sum >> 2 : count == 3 ? sum / 3 : count == 2 ? sum >> 1 : sum;
    }
}

enum class Output { Mono, Rgba, Bgr, Rgb };

void demosaic(const Mosaic& mosaic, const uint8_t* in, std::size_t inStride, uint8_t* out, std::size_t outStride,
              uint32_t w, uint32_t h, Output kind)
{
    int rgb[3];
    for (uint32_t y = 0; y < h; ++y) {
        // Starting each row from the stride leaves any row padding in the output untouched.
        uint8_t* d = out + y * outStride;
        for (uint32_t x = 0; x < w; ++x) {
            demosaicPixel(mosaic, in, inStride, w, h, x, y, rgb);
            switch (kind) {
            // A plain mean of the three colours without luma weights; the sum is at most 765, so
            // the result fits a byte.
            case Output::Mono:
                *d++ = uint8_t((rgb[0] + rgb[1] + rgb[2]) / 3);
                break;
            case Output::Rgba:
                *d++ = uint8_t(rgb[0]);
                *d++ = uint8_t(rgb[1]);
                *d++ = uint8_t(rgb[2]);
                *d++ = 255;
                break;
            case Output::Bgr:
                *d++ = uint8_t(rgb[2]);
                *d++ = uint8_t(rgb[1]);
                *d++ = uint8_t(rgb[0]);
                break;
            case Output::Rgb:
                *d++ = uint8_t(rgb[0]);
                *d++ = uint8_t(rgb[1]);
                *d++ = uint8_t(rgb[2]);
                break;
            }
        }
    }
}

// Checks nothing itself: the caller must have ensured 8-bit samples, and kind must match the
// output's meaning, as it sets how many bytes are written per pixel.
void run(Media_Image_Raw* input, Media_Image_Raw* output, const Mosaic& mosaic, Output kind)
{
    // Rows are addressed with each record's own stride.
    MIR::Planes in = input->getPlanes(), out = output->getPlanes();
    demosaic(mosaic, planeData(input, in, 0), in.plane[0].stride, planeData(output, out, 0), out.plane[0].stride,
             input->width, input->height, kind);
}

} // namespace

int demosaicIpp(const uint8_t* input, std::size_t inputStride, uint8_t* output, std::size_t outputStride,
                uint32_t width, uint32_t height, int code)
{
    if (!input || !output)
        return -8;
    // Even sizes of at least 2 give every missing colour at least one neighbour inside the image.
    if (width < 2 || height < 2 || (width & 1) || (height & 1))
        return -6;
    const Mosaic* mosaic = mosaicByCode(code);
    if (!mosaic)
        return -5;
    demosaic(*mosaic, input, inputStride, output, outputStride, width, height, Output::Rgb);
    return 0;
}

std::string demosaicFailure(int status)
{
    std::string name;
    switch (status) {
    case -8:
        name = "ippStsNullPtrErr";
        break;
    case -6:
        name = "ippStsSizeErr";
        break;
    case -5:
        name = "ippStsBadArgErr";
        break;
    default:
        // The hexadecimal form shows the two's complement bits: -3 gives "Unknown Error =
        // -3(0xfffffffd)".
        name = stringf("Unknown Error = %d(0x%x)", status, unsigned(status));
        break;
    }
    return "ippiCFAT_RGB failed: " + name;
}

void convertFromBayer(Media_Image_Raw* input, Media_Image_Raw* output)
{
    const Mosaic* mosaic = mosaicOf(input->format);
    if (!mosaic)
        throw stringf("ImageConverter: Conversion from format %s not yet supported.", text(input->format).c_str());
    // Zero is even and passes; the RGB route then fails in demosaicIpp with -6, while the other
    // routes loop over no pixels.
    if ((input->width & 1) || (input->height & 1))
        throw stringf("%s_: Needs even width and height.", mosaic->name);
    auto target = [&](const char* name) { return output->isMeaning(name); };
    // A std::string, so that == below compares the text and not the pointers.
    std::string from = mosaic->name;
    bool eightBit = input->isType(MIR::UINT8) && output->isType(MIR::UINT8) && output->isLayout(MIR::PIXEL);
    auto unsupported = [&] {
        throw stringf("ImageConverter: Conversion from %s to %s not yet supported.", mosaic->name,
                      text(output->format).c_str());
    };
    // RGB is offered for all four mosaics, the other targets only for the mosaics named in their
    // branch, so BGGR to MONO ends in unsupported().
    if (target("RGB")) {
        if (!eightBit)
            unsupported();
        MIR::Planes in = input->getPlanes(), out = output->getPlanes();
        int status = demosaicIpp(planeData(input, in, 0), in.plane[0].stride, planeData(output, out, 0),
                                 out.plane[0].stride, input->width, input->height, mosaic->code);
        if (status)
            throw demosaicFailure(status);
    } else if (from == "RGGB" && target("RGBA") && eightBit) {
        run(input, output, *mosaic, Output::Rgba);
    } else if ((from == "RGGB" || from == "GRBG") && target("MONO") && eightBit) {
        run(input, output, *mosaic, Output::Mono);
    } else if (from == "BGGR" && target("BGR") && eightBit) {
        run(input, output, *mosaic, Output::Bgr);
    } else {
        unsupported();
    }
}

} // namespace ImageConversion
