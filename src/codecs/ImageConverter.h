#pragma once
// Media-graph task that converts every raw image arriving on "in"/"image" to
// the listed target format that resembles the image's own format most, and
// to the configured size, and pushes the result on "out"/"image". An image
// that already fits passes through untouched (the same media object).
//
//   auto* converter = new ImageConverter("imgconverterbgra0");
//   MIR::Format bgra("BGRA", MIR::UINT8, MIR::PIXEL, MIR::ALIGN8, MIR::PROGRE);
//   converter->setFormats({bgra});
//   Muvra::connect(decoder, "out", "image", "in", "image", converter);
//
// Setters may be called while the graph runs: each image uses a snapshot of
// the configuration taken under the state's mutex.
#include "codecs/Format.h"
#include "codecs/Matrix.h"
#include "codecs/Media_Image_Raw.h"
#include "muvra/Mutex.h"
#include "muvra/Task.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ImageConverter : public Muvra::Task
{
public:
    explicit ImageConverter(const std::string& name);
    ~ImageConverter() override;

    void setFormat(const MIR::Format& format);
    void setFormats(const std::vector<MIR::Format>& formats);
    std::vector<MIR::Format> getFormats() const;
    // 0 keeps the input's size in that dimension. Interpolation: 0 nearest
    // neighbour, 1 linear, 2 cubic, 3 super-sampling.
    void setOutputSize(uint32_t width, uint32_t height, int interpolation);
    // Kept for the owner; no conversion reads it.
    void setColorMatrix(const Matrix& matrix);
    // A copy of the stored matrix; null before the first set.
    std::unique_ptr<Matrix> getColorMatrix() const;
    // Fills the alpha of images that gain an alpha channel.
    void setAlphaFill(bool enabled, float value);

    static void setVerbose(bool verbose);
    static bool isVerbose();
    // The library needs no initialisation; kept for callers.
    static void initIpp();
    static int exactMatchScore() { return 17; }

    // 8 for equal meanings, 4 for types, 2 for layouts, 2 for interlace modes,
    // 1 for the same natural alignment at width.
    static int matchScore(const MIR::Format& image, const MIR::Format& candidate, uint32_t width);
    // The first exact match, else the best score (the earlier of equal ones).
    static MIR::Format mapFormat(const std::vector<MIR::Format>& list, uint32_t width, const MIR::Format& image);
    // Writes value (truncated toward zero) into the alpha channel of every pixel.
    static void setAlpha(Media_Image_Raw* image, float value);

    void commence() override;
    void conclude() override;
    bool process(const std::string& inputGroup, std::vector<Muvra::Media*>& media, ThreadContext* context) override;

private:
    // Converts one image and pushes the result; ends the input's usage only
    // when it succeeds.
    void convertImage(Media_Image_Raw* input, ThreadContext* context);

    struct State;
    std::unique_ptr<State> m_state;
};
