#pragma once
// Decoded slices as the decoders deliver them: flat planar 4:2:0 images, and
// a source task that pushes them round by round, one image per pin.
#include "codecs/Media_Image_Raw.h"
#include "codecs/PixelKernels.h"
#include "muvra/TaskSource.h"
#include "muvra/ThreadContext.h"

#include <array>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace VideoKit {

inline MIR::Format yuv420Format()
{
    return MIR::Format("YUV420", MIR::UINT8, MIR::PLANAR, MIR::ALIGN1, MIR::PROGRE);
}

// A w × h slice of one colour, carrying the frame number in its time stamp.
inline Media_Image_Raw* flatSlice(uint32_t w, uint32_t h, uint8_t y, uint8_t u, uint8_t v, int64_t frame)
{
    Media_Image_Raw* image = Media_Image_Raw::create(w, h, yuv420Format());
    MIR::Planes planes = image->getPlanes();
    const uint8_t values[3] = {y, u, v};
    for (int p = 0; p < planes.count; ++p)
        for (uint32_t row = 0; row < planes.plane[p].height; ++row)
            std::memset(image->getPixels() + planes.plane[p].offset + row * planes.plane[p].stride, values[p],
                        planes.plane[p].width);
    image->setTimestamp(frame);
    return image;
}

// The BGRA pixel the conversion gives for one colour, alpha 0.
inline std::array<uint8_t, 4> bgraOf(uint8_t y, uint8_t u, uint8_t v)
{
    uint8_t ys[4] = {y, y, y, y};
    std::array<uint8_t, 16> out{};
    PixelKernels::yuv420ToBgra({ys, 2}, {&u, 1}, {&v, 1}, out.data(), 8, 2, 2, 0);
    return {out[0], out[1], out[2], out[3]};
}

// Pushes one prepared round per production: round k gives every pin its
// k-th image. Production is suggested by the test.
class SliceSource : public Muvra::TaskSource
{
public:
    SliceSource(const std::string& name, int pins) : TaskSource(name, "SliceSource"), m_pins(pins)
    {
        for (int i = 0; i < pins; ++i)
            addOutputPin("out", "image" + std::to_string(i), "Image_Raw");
    }
    ~SliceSource() override
    {
        for (auto& round : m_rounds)
            for (Media_Image_Raw* m : round)
                Muvra::endMediaUsage(m);
    }
    void addRound(std::vector<Media_Image_Raw*> round)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_rounds.push_back(std::move(round));
    }
    void commence() override {}
    void conclude() override {}
    bool produce(ThreadContext* context) override
    {
        std::vector<Media_Image_Raw*> round;
        bool more = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_rounds.empty())
                return true;
            round = std::move(m_rounds.front());
            m_rounds.erase(m_rounds.begin());
            more = !m_rounds.empty();
        }
        for (int i = 0; i < m_pins; ++i) {
            context->push("out", "image" + std::to_string(i), round[size_t(i)]);
            Muvra::endMediaUsage(round[size_t(i)]);
        }
        if (more)
            suggestProduction();
        return true;
    }

private:
    int m_pins;
    std::mutex m_mutex;
    std::vector<std::vector<Media_Image_Raw*>> m_rounds;
};

} // namespace VideoKit
