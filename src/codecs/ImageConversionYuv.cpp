// Routes between the YUV meanings and the RGB meanings, between packed and
// planar YUV, and from YUV to grey (BT.601).
#include "codecs/ImageConversion.h"

#include "codecs/ImageConverter.h"
#include "codecs/PixelKernels.h"
#include "codecs/TemporaryImage.h"
#include "muvra/StringFormat.h"
#include "muvra/Thread.h"

#include <cstring>

namespace ImageConversion {

namespace {

using PixelKernels::Plane;

// Pairs the start of one plane with its row stride in bytes, the form in which the kernels take
// their sources. The planes argument must come from the same image, because the pointer and the
// stride are looked up separately.
Plane plane(const Media_Image_Raw* image, const MIR::Planes& planes, int index)
{
    return Plane{planeData(image, planes, index), std::ptrdiff_t(planes.plane[index].stride)};
}

// Refusals in these routes leave as a std::string, so a handler for std::exception will not catch
// them. The function never returns, which lets the checks below stand one after another without
// else branches.
[[noreturn]] void fail(const std::string& message)
{
    throw message;
}

// Puts the input's format into a message. The format string must hold exactly one %s, because that
// text is the only argument passed.
std::string inputText(const char* format, const Media_Image_Raw* input)
{
    return stringf(format, text(input->format).c_str());
}

// The checks every planar-to-packed route starts with.
void checkPlanarToPacked(Media_Image_Raw* input, Media_Image_Raw* output, const char* sameDepth,
                         const char* unsupported, const char* nonPlanar)
{
    // The order of the checks decides which message the caller sees. UINT16 input with UINT8
    // output stops here as a depth mismatch, while UINT16 on both sides passes this test and is
    // refused by the next one.
    if (input->format.type != output->format.type)
        fail(sameDepth);
    if (!input->isType(MIR::UINT8))
        fail(inputText(unsupported, input));
    // Packed input gets a message of its own. The test after it catches the other non-planar
    // inputs and also an output that is not packed; its text names the input's format in both
    // cases.
    if (input->isLayout(MIR::PIXEL))
        fail(nonPlanar);
    if (!input->isLayout(MIR::PLANAR) || !output->isLayout(MIR::PIXEL))
        fail(inputText(unsupported, input));
}

// Grey is the luma plane as it stands: plane 0 is copied and the chroma planes are not read, which
// is why one routine serves both 4:2:0 and 4:2:2. No range scaling takes place, so limited-range
// luma stays limited in the grey image.
void yuvToMono(Media_Image_Raw* input, Media_Image_Raw* output, const char* sameDepth, const char* nonPlanar,
               const char* unsupported)
{
    if (input->format.type != output->format.type)
        fail(sameDepth);
    // Bytes per sample, with zero meaning that no supported combination has been found yet. The
    // single test after the branches then refuses whatever is left, such as packed UINT16 or float
    // input.
    int sample = 0;
    if (input->isType(MIR::UINT8)) {
        if (input->isLayout(MIR::PIXEL))
            fail(nonPlanar);
        if (input->isLayout(MIR::PLANAR))
            sample = 1;
    } else if (input->isType(MIR::UINT16) && input->isLayout(MIR::PLANAR)) {
        // UINT16 samples may use fewer than 16 bits, so the output takes over the input's depth.
        // Without this, 10-bit samples would be copied unchanged but described with whatever depth
        // the output had before.
        output->format.setBitDepth(MIR::getBitDepth(input->format));
        sample = 2;
    }
    if (!sample)
        fail(inputText(unsupported, input));
    MIR::Planes in = input->getPlanes(), out = output->getPlanes();
    // The row length is passed in bytes and the height in rows: 1920 samples of UINT16 give 1920 *
    // 2 = 3840 bytes per row.
    PixelKernels::copyPlane(plane(input, in, 0), planeData(output, out, 0), out.plane[0].stride,
                            int(input->width) * sample, int(input->height));
}

// The limited-range and full-range routes differ only in their messages and in the full flag,
// which is handed on to the kernel.
void yuv422ToRgb(Media_Image_Raw* input, Media_Image_Raw* output, bool full)
{
    if (full)
        checkPlanarToPacked(input, output, "ImageConverter: YUVJ422_RGB conversion requires same bit depth currently.",
                            "ImageConverter: Conversion from YUVJ422 %s to RGB not yet supported. ",
                            "ImageConverter: YUVJ422_RGB cannot input from non-planar images");
    else
        checkPlanarToPacked(input, output, "ImageConverter: YUV422_RGB conversion requires same bit depth currently.",
                            "ImageConverter: Conversion from YUV422 %s to RGB not yet supported. ",
                            "ImageConverter: YUV422_RGB cannot input from non-planar images");
    MIR::Planes in = input->getPlanes(), out = output->getPlanes();
    PixelKernels::yuv422ToRgb(plane(input, in, 0), plane(input, in, 1), plane(input, in, 2), planeData(output, out, 0),
                              out.plane[0].stride, int(input->width), int(input->height), full);
}

// Packed 4:2:2 to packed RGB or BGRA: name is "YUYV" or "UYVY", target "RGB"
// or "BGRA".
void packed422ToRgb(Media_Image_Raw* input, Media_Image_Raw* output, const char* name, const char* target)
{
    if (input->format.type != output->format.type)
        fail(stringf("ImageConverter: %s_%s conversion requires same bit depth currently.", name, target));
    if (!input->isType(MIR::UINT8) || !input->isLayout(MIR::PIXEL))
        fail(stringf("ImageConverter: Conversion from %s %s to %s %s not yet supported. ", name,
                     text(input->format).c_str(), target, text(output->format).c_str()));
    // Only equal UINT8 types with packed input get this far. A planar output is refused because
    // the kernels write interleaved pixels through plane 0 alone.
    if (output->isLayout(MIR::PLANAR))
        fail(stringf("ImageConverter: %s_%s cannot output to planar images", name, target));
    // The strings do more than fill the messages. Any name other than UYVY selects the YUYV byte
    // order, and any target other than BGRA selects RGB, so a misspelt argument would convert with
    // the wrong layout instead of failing.
    bool uyvy = std::strcmp(name, "UYVY") == 0;
    MIR::Planes in = input->getPlanes(), out = output->getPlanes();
    if (std::strcmp(target, "BGRA") == 0)
        PixelKernels::packed422ToBgra(plane(input, in, 0), uyvy, planeData(output, out, 0), out.plane[0].stride,
                                      int(input->width), int(input->height));
    else
        PixelKernels::packed422ToRgb(plane(input, in, 0), uyvy, planeData(output, out, 0), out.plane[0].stride,
                                     int(input->width), int(input->height));
}

// The RGB-side routes into planar 4:2:0; name is the input meaning.
void rgbToYuv420(Media_Image_Raw* input, Media_Image_Raw* output, const char* name, PixelKernels::RgbOrder order)
{
    if (input->format.type != output->format.type)
        fail(stringf("ImageConverter: %s_YUV420 conversion requires same bit depth currently.", name));
    if (!input->isType(MIR::UINT8))
        fail(stringf("ImageConverter: Conversion from %s %s to YUV420 not yet supported. ", name,
                     text(input->format).c_str()));
    // The kernel reads the input through plane 0 only and finds the channels by the given order,
    // so planar input has no route here.
    if (input->isLayout(MIR::PLANAR))
        fail(stringf("ImageConverter: %s_YUV420 planar to planar not supported currently.", name));
    if (!output->isLayout(MIR::PLANAR))
        fail(stringf("ImageConverter: %s_YUV420 cannot output to non-planar images", name));
    // One chroma sample covers two columns and two rows, so an odd edge is cut off. Clearing the
    // lowest bit turns 641 x 481 into 640 x 480 and leaves even sizes alone. The input keeps its
    // size; its last column or row is just not converted.
    uint32_t width = output->width & ~1u, height = output->height & ~1u;
    if (width != output->width || height != output->height) {
        if (ImageConverter::isVerbose())
            Tolm::Thread::plogf("ImageConverter:%s_YUV420: converting from %i, %i to %i, %i\n",
                                std::strcmp(name, "RGBA") == 0 ? "RGBA" : "RGB", int(output->width),
                                int(output->height), int(width), int(height));
        // The output shrinks in place, so a caller has to read its size again afterwards. This
        // must come before getPlanes, so that the plane layout is taken from the trimmed size.
        output->width = width;
        output->height = height;
    }
    MIR::Planes in = input->getPlanes(), out = output->getPlanes();
    PixelKernels::rgbToYuv420(plane(input, in, 0), order, planeData(output, out, 0), out.plane[0].stride,
                              planeData(output, out, 1), out.plane[1].stride, planeData(output, out, 2),
                              out.plane[2].stride, int(width), int(height));
}

} // namespace

// Picks the route by the input's meaning and then by the output's. Sample type, layout and
// interlacing are left to the routes, so a pair accepted here can still be refused there. The
// output must already be allocated, since the routes only fill it.
void convertFromYuv(Media_Image_Raw* input, Media_Image_Raw* output)
{
    const MIR::Format& out = output->format;
    auto target = [&](const char* name) { return out.isMeaning(name); };
    // Ends a branch whose input is known but whose target has no route. It throws, so control does
    // not come back to the branch.
    auto other = [&](const char* from) {
        fail(stringf("ImageConverter: Conversion from %s to %s not yet supported.", from, text(out).c_str()));
    };
    if (input->isMeaning("YUV420")) {
        if (target("RGB"))
            YUV420_RGB(input, output);
        else if (target("BGR"))
            YUV420_BGR(input, output);
        else if (target("RGBA")) {
            // RGBA is reached in two steps through an RGB image of the input's size. That image is
            // built from the output's format with RGB as its meaning, which keeps the sample type
            // equal to the output's for the depth check in YUV420_RGB.
            TemporaryImage rgb(input->width, input->height, out, "RGB");
            YUV420_RGB(input, rgb.get());
            RGB_RGBA(rgb.get(), output);
        } else if (target("BGRA"))
            YUV420_BGRA(input, output);
        else if (target("MONO"))
            YUV420_MONO(input, output);
        else
            other("YUV420");
    } else if (input->isMeaning("YUV422") || input->isMeaning("YUVJ422")) {
        // Both meanings offer the same targets, so they share this branch, and the flag decides
        // which functions and which name in the message apply.
        bool full = input->isMeaning("YUVJ422");
        auto toRgb = full ? YUVJ422_RGB : YUV422_RGB;
        if (target("RGB"))
            toRgb(input, output);
        else if (target("RGBA")) {
            // The same two steps as for YUV420. The function was chosen above, so full-range input
            // is also decoded as full range on the way to RGBA.
            TemporaryImage rgb(input->width, input->height, out, "RGB");
            toRgb(input, rgb.get());
            RGB_RGBA(rgb.get(), output);
        } else if (target("MONO"))
            full ? YUVJ422_MONO(input, output) : YUV422_MONO(input, output);
        else
            other(full ? "YUVJ422" : "YUV422");
    } else if (input->isMeaning("YUV444")) {
        if (target("RGB"))
            YUV444_RGB(input, output);
        else
            other("YUV444");
    } else if (input->isMeaning("YUYV")) {
        // Packed 4:2:2 can go to planar YUV420, RGB or BGRA. RGBA and MONO are refused for it,
        // although the planar 4:2:0 and 4:2:2 inputs offer both.
        if (target("YUV420"))
            YUYV_YUV420(input, output);
        else if (target("RGB"))
            YUYV_RGB(input, output);
        else if (target("BGRA"))
            YUYV_BGRA(input, output);
        else
            other("YUYV");
    } else if (input->isMeaning("UYVY")) {
        if (target("YUV420"))
            UYVY_YUV420(input, output);
        else if (target("RGB"))
            UYVY_RGB(input, output);
        else if (target("BGRA"))
            UYVY_BGRA(input, output);
        else
            other("UYVY");
    } else {
        // Here the input's own meaning has no branch, so the message gives its format alone and
        // not a pair.
        fail(stringf("ImageConverter: Conversion from format %s not yet supported.", text(input->format).c_str()));
    }
}

// Goes from the three planes to BGRA in one kernel call, without the intermediate RGB image that
// the RGBA target needs.
void YUV420_BGRA(Media_Image_Raw* input, Media_Image_Raw* output)
{
    const char* unsupported = "ImageConverter: Conversion from YUV420 %s to BGRA not yet supported. ";
    if (!input->isType(MIR::UINT8))
        fail(inputText(unsupported, input));
    if (input->isLayout(MIR::PIXEL))
        fail("ImageConverter: YUV420_BGRA cannot input from non-planar images");
    if (!input->isLayout(MIR::PLANAR))
        fail(inputText(unsupported, input));
    MIR::Planes in = input->getPlanes();
    if (!output->isLayout(MIR::PIXEL))
        fail(inputText("ImageConverter: Conversion from YUV420 %s to BRGA not yet supported. ", input));
    MIR::Planes out = output->getPlanes();
    PixelKernels::yuv420ToBgra(plane(input, in, 0), plane(input, in, 1), plane(input, in, 2),
                               planeData(output, out, 0), out.plane[0].stride, int(input->width),
                               int(input->height), 0);
}

// Besides serving the RGB target, this is the first step towards RGBA, and output is then the
// temporary image made in convertFromYuv.
void YUV420_RGB(Media_Image_Raw* input, Media_Image_Raw* output)
{
    checkPlanarToPacked(input, output, "ImageConverter: YUV420_RGB conversion requires same bit depth currently.",
                        "ImageConverter: Conversion from YUV420 %s to RGB not yet supported. ",
                        "ImageConverter: YUV420_RGB cannot input from non-planar images");
    MIR::Planes in = input->getPlanes(), out = output->getPlanes();
    PixelKernels::yuv420ToRgb(plane(input, in, 0), plane(input, in, 1), plane(input, in, 2), planeData(output, out, 0),
                              out.plane[0].stride, int(input->width), int(input->height), false);
}

void YUV420_BGR(Media_Image_Raw* input, Media_Image_Raw* output)
{
    checkPlanarToPacked(input, output, "ImageConverter: YUV420_BGR conversion requires same bit depth currently.",
                        "ImageConverter: Conversion from YUV420 %s to RGB not yet supported. ",
                        "ImageConverter: YUV420_BGR cannot input from non-planar images");
    MIR::Planes in = input->getPlanes(), out = output->getPlanes();
    // The kernel is the one YUV420_RGB uses; the last argument makes it write blue first instead
    // of red.
    PixelKernels::yuv420ToRgb(plane(input, in, 0), plane(input, in, 1), plane(input, in, 2), planeData(output, out, 0),
                              out.plane[0].stride, int(input->width), int(input->height), true);
}

// Takes planar UINT16 as well as UINT8, unlike the colour routes from YUV420, because copying luma
// needs no arithmetic on the samples.
void YUV420_MONO(Media_Image_Raw* input, Media_Image_Raw* output)
{
    yuvToMono(input, output, "ImageConverter: YUV420_MONO conversion requires same bit depth currently.",
              "ImageConverter: YUV420_MONO cannot input from non-planar images",
              "ImageConverter: Conversion from YUV420 %s to MONO not yet supported. ");
}

void YUV422_MONO(Media_Image_Raw* input, Media_Image_Raw* output)
{
    yuvToMono(input, output, "ImageConverter: YUV422_MONO conversion requires same bit depth currently.",
              "ImageConverter: YUV422_MONO cannot input from non-planar images",
              "ImageConverter: Conversion from YUV422 %s to MONO not yet supported. ");
}

// Full-range luma passes through the same plain copy as in YUV422_MONO, so grey values keep the
// range of their source: equal luma bytes give equal grey bytes under either meaning.
void YUVJ422_MONO(Media_Image_Raw* input, Media_Image_Raw* output)
{
    yuvToMono(input, output, "ImageConverter: YUVJ422_MONO conversion requires same bit depth currently.",
              "ImageConverter: YUVJ422_MONO cannot input from non-planar images",
              "ImageConverter: Conversion from YUVJ422 %s to MONO not yet supported. ");
}

void YUV422_RGB(Media_Image_Raw* input, Media_Image_Raw* output)
{
    yuv422ToRgb(input, output, false);
}

// Differs from YUV422_RGB in the flag alone. In full range, luma 0 to 255 spans black to white,
// where the limited range of BT.601 uses 16 to 235.
void YUVJ422_RGB(Media_Image_Raw* input, Media_Image_Raw* output)
{
    yuv422ToRgb(input, output, true);
}

// Planar input can go to packed or planar RGB, packed input only to packed RGB. There is no chroma
// subsampling, so each pixel has its own U and V and no size has to be even.
void YUV444_RGB(Media_Image_Raw* input, Media_Image_Raw* output)
{
    if (input->format.type != output->format.type)
        fail("ImageConverter: YUV444_RGB conversion requires same bit depth currently.");
    if (!input->isType(MIR::UINT8))
        fail(inputText("ImageConverter: Conversion from YUV %s to RGB not yet supported. ", input));
    MIR::Planes in = input->getPlanes(), out = output->getPlanes();
    int w = int(input->width), h = int(input->height);
    if (input->isLayout(MIR::PIXEL)) {
        // Packed input is written packed; a planar output is refused rather
        // than filled with packed rows.
        if (!output->isLayout(MIR::PIXEL))
            fail(inputText("ImageConverter: Conversion from YUV %s to RGB not yet supported. ", input));
        PixelKernels::yuv444PackedToRgb(plane(input, in, 0), planeData(output, out, 0), out.plane[0].stride, w, h);
    } else if (output->isLayout(MIR::PLANAR)) {
        // One stride is passed for all three output planes, so they must share the row length of
        // plane 0.
        PixelKernels::yuv444ToRgbPlanes(plane(input, in, 0), plane(input, in, 1), plane(input, in, 2),
                                        planeData(output, out, 0), planeData(output, out, 1),
                                        planeData(output, out, 2), out.plane[0].stride, w, h);
    } else {
        // Interleaves the three input planes into plane 0 of an output that is not planar.
        PixelKernels::yuv444ToRgb(plane(input, in, 0), plane(input, in, 1), plane(input, in, 2),
                                  planeData(output, out, 0), out.plane[0].stride, w, h);
    }
}

void YUYV_RGB(Media_Image_Raw* input, Media_Image_Raw* output)
{
    packed422ToRgb(input, output, "YUYV", "RGB");
}

void YUYV_BGRA(Media_Image_Raw* input, Media_Image_Raw* output)
{
    packed422ToRgb(input, output, "YUYV", "BGRA");
}

void UYVY_RGB(Media_Image_Raw* input, Media_Image_Raw* output)
{
    packed422ToRgb(input, output, "UYVY", "RGB");
}

void UYVY_BGRA(Media_Image_Raw* input, Media_Image_Raw* output)
{
    packed422ToRgb(input, output, "UYVY", "BGRA");
}

// Splits the packed bytes into three planes. Luma is copied at full resolution; chroma is already
// halved across, so it only has to be halved down, which is done by averaging pairs of rows.
void YUYV_YUV420(Media_Image_Raw* input, Media_Image_Raw* output)
{
    if (input->format.type != output->format.type)
        fail("ImageConverter: YUYV_YUV420 conversion requires same bit depth currently.");
    if (!input->isType(MIR::UINT8) || !input->isLayout(MIR::PIXEL))
        fail(stringf("ImageConverter: Conversion from YUYV %s to YUV420 %s not yet supported. ",
                     text(input->format).c_str(), text(output->format).c_str()));
    if (!output->isLayout(MIR::PLANAR))
        fail("ImageConverter: YUYV_YUV420 cannot output to non-planar images");
    // Two neighbouring rows of interlaced video belong to different fields, taken at different
    // moments. The chroma average below would blend them, so such input is refused.
    if (!input->isInterlace(MIR::PROGRE))
        fail("ImageConverter: YUYV_YUV420 not implemented for interlaced video");
    MIR::Planes in = input->getPlanes(), out = output->getPlanes();
    uint8_t* y = planeData(output, out, 0);
    for (uint32_t r = 0; r < input->height; ++r) {
        const uint8_t* s = planeData(input, in, 0) + r * in.plane[0].stride;
        uint8_t* d = y + r * out.plane[0].stride;
        // Luma sits in the even bytes: in Y0 U0 Y1 V0 Y2 U1 Y3 V1, pixel 3 is byte 6.
        for (uint32_t x = 0; x < input->width; ++x)
            d[x] = s[2 * x];
    }
    // Chroma row j is made from input rows 2j and 2j + 1, so row 3 averages rows 6 and 7. The
    // bounds come from the output's chroma plane and not from the input's size.
    for (uint32_t j = 0; j < out.plane[1].height; ++j) {
        const uint8_t* top = planeData(input, in, 0) + 2 * j * in.plane[0].stride;
        const uint8_t* bottom = top + in.plane[0].stride;
        uint8_t* u = planeData(output, out, 1) + j * out.plane[1].stride;
        uint8_t* v = planeData(output, out, 2) + j * out.plane[2].stride;
        for (uint32_t k = 0; k < out.plane[1].width; ++k) {
            // Four bytes hold two pixels that share a U at offset 1 and a V at offset 3, hence the
            // step of 4. The sum is formed in int, so 255 + 255 does not wrap, and the shift
            // rounds down: 100 and 103 give 101.
            u[k] = uint8_t((top[4 * k + 1] + bottom[4 * k + 1]) >> 1);
            v[k] = uint8_t((top[4 * k + 3] + bottom[4 * k + 3]) >> 1);
        }
    }
}

// Does for UYVY what YUYV_YUV420 does for YUYV, but accepts interlaced input too. A progressive
// image takes one kernel pass, an interlaced one takes a pass per field, and rows that do not fill
// both fields are finished by hand.
void UYVY_YUV420(Media_Image_Raw* input, Media_Image_Raw* output)
{
    if (input->format.type != output->format.type)
        fail("ImageConverter: UYVY_YUV420 conversion requires same bit depth currently.");
    if (!input->isType(MIR::UINT8) || !input->isLayout(MIR::PIXEL))
        fail(stringf("ImageConverter: Conversion from UYVY %s to YUV420 %s not yet supported. ",
                     text(input->format).c_str(), text(output->format).c_str()));
    if (!output->isLayout(MIR::PLANAR))
        fail("ImageConverter: UYVY_YUV420 cannot output to non-planar images");
    MIR::Planes in = input->getPlanes(), out = output->getPlanes();
    const uint8_t* s = planeData(input, in, 0);
    std::ptrdiff_t ss = in.plane[0].stride;
    uint8_t* y = planeData(output, out, 0);
    uint8_t* u = planeData(output, out, 1);
    uint8_t* v = planeData(output, out, 2);
    std::ptrdiff_t ys = out.plane[0].stride, us = out.plane[1].stride, vs = out.plane[2].stride;
    int w = int(input->width), h = int(input->height);
    if (input->isInterlace(MIR::PROGRE)) {
        PixelKernels::uyvyToYuv420({s, ss}, y, ys, u, us, v, vs, w, h);
        return;
    }
    // Each field on its own: rows of one field and their chroma rows never
    // mix with the other field.
    int n = 2 * (h / 4);
    // Each field gives n rows, kept even so that a pass has whole row pairs for its chroma. For h
    // = 486, h / 4 is 121 and n is 242, so both passes together cover 484 rows. The doubled
    // strides make a pass step over the rows of the other field.
    PixelKernels::uyvyToYuv420({s, 2 * ss}, y, 2 * ys, u, 2 * us, v, 2 * vs, w, n);
    // The second field starts one row lower in the source and in all three planes, so its chroma
    // lands in the odd rows and the first field's in the even ones.
    PixelKernels::uyvyToYuv420({s + ss, 2 * ss}, y + ys, 2 * ys, u + us, 2 * us, v + vs, 2 * vs, w, n);
    // Rows below the two fields: luma of every row, the chroma row n from row 2n.
    for (int r = 2 * n; r < h; ++r) {
        const uint8_t* source = s + r * ss;
        for (int x = 0; x < w; ++x)
            y[r * ys + x] = source[2 * x + 1];
        // The passes filled chroma rows 0 to n - 1, so n is the next free one: row 242 for h =
        // 486, read from input row 484. It is taken from that single row without averaging, and
        // only if the output's chroma plane has such a row.
        if (r == 2 * n && uint32_t(n) < out.plane[1].height)
            for (uint32_t k = 0; k < out.plane[1].width; ++k) {
                u[n * us + k] = source[4 * k];
                v[n * vs + k] = source[4 * k + 2];
            }
    }
}

// Converts pixel by pixel without subsampling, so odd sizes need no special care. The loops follow
// the input's size and expect an output at least as large.
void RGB_YUV444(Media_Image_Raw* input, Media_Image_Raw* output)
{
    if (input->format.type != output->format.type)
        fail("ImageConverter: RGB_YUV444 conversion requires same bit depth currently.");
    if (!input->isType(MIR::UINT8))
        fail(inputText("ImageConverter: Conversion from RGB %s to YUV not yet supported. ", input));
    // Each side is read or written through its own sample steps, so packed
    // and planar images pair in any way.
    MIR::Planes in = input->getPlanes(), out = output->getPlanes();
    // Finds the distance to the next pixel and to the next channel. Packed data gives 3 and 1;
    // planar data gives 1 and the distance from plane 0 to plane 1.
    auto steps = [](const Media_Image_Raw* image, const MIR::Planes& planes, std::ptrdiff_t& pixel,
                    std::ptrdiff_t& channel) {
        bool planar = image->isLayout(MIR::PLANAR);
        pixel = planar ? 1 : 3;
        // The third channel is later reached at twice this distance, so the three planes must be
        // evenly spaced. Unpadded 640 x 480 planes start at 0, 307200 and 614400, which gives a
        // step of 307200.
        channel = planar ? std::ptrdiff_t(planes.plane[1].offset - planes.plane[0].offset) : 1;
    };
    std::ptrdiff_t inPixel, inChannel, outPixel, outChannel;
    steps(input, in, inPixel, inChannel);
    steps(output, out, outPixel, outChannel);
    for (uint32_t r = 0; r < input->height; ++r) {
        // Rows advance by the stride of plane 0 alone, so the planes of a planar image must all
        // share that stride.
        const uint8_t* s = planeData(input, in, 0) + r * in.plane[0].stride;
        uint8_t* d = planeData(output, out, 0) + r * out.plane[0].stride;
        for (uint32_t x = 0; x < input->width; ++x, s += inPixel, d += outPixel)
            PixelKernels::rgbToYuvPixel(s[0], s[inChannel], s[2 * inChannel], d[0], d[outChannel],
                                        d[2 * outChannel]);
    }
}

// The name and the order have to agree: the order decides how the bytes are read, while the name
// only appears in messages.
void RGB_YUV420(Media_Image_Raw* input, Media_Image_Raw* output)
{
    rgbToYuv420(input, output, "RGB", PixelKernels::RgbOrder::Rgb);
}

// YUV420 has no place for a fourth channel, so alpha is dropped.
void RGBA_YUV420(Media_Image_Raw* input, Media_Image_Raw* output)
{
    rgbToYuv420(input, output, "RGBA", PixelKernels::RgbOrder::Rgba);
}

void BGR_YUV420(Media_Image_Raw* input, Media_Image_Raw* output)
{
    rgbToYuv420(input, output, "BGR", PixelKernels::RgbOrder::Bgr);
}

void BGRA_YUV420(Media_Image_Raw* input, Media_Image_Raw* output)
{
    rgbToYuv420(input, output, "BGRA", PixelKernels::RgbOrder::Bgra);
}

} // namespace ImageConversion
