#pragma once
// The media-graph task that decodes compressed video: one "Video" media (one
// access unit in buffer 0) in on group "in", pin "video"; at most one planar
// YUV Media_Image_Raw out on group "out", pin "image" ("Image_Raw"). The
// decoder runs with one thread by default, without frame reordering, one
// picture per access unit. More threads decode the slices of a picture side
// by side; pictures are never decoded ahead of their access unit (that would
// hold the latest picture back until later ones arrive), so a stream of
// one-slice pictures decodes on one thread whatever the count.
//
// Output formats: "YUV420", "YUV422" or "YUV444", PLANAR, UINT8 for 8-bit
// streams and UINT16 with the stream's bit depth above 8 bits, planes where
// MIR::getPlanes puts them. The format is learnt from the first picture; a
// picture of another size or format is dropped and the next one comes out in
// the new size. Undecodable input (missing headers, damaged access units)
// only drops the frame, and so does a picture beyond the frame limits or the
// picture budget below.
//
// Setters work only while the task's graph is stopped; each discards the
// decoder and the learnt format.
#include "muvra/Task.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Media_Image_Raw;

namespace Muvra {
class Media;
}

struct UmcDecoderState;

class UMCVideoDecompressor : public Muvra::Task
{
public:
    // Codec numbers.
    static constexpr int32_t CODEC_MPEG2 = 2;
    static constexpr int32_t CODEC_MPEG4 = 4;
    static constexpr int32_t CODEC_H264 = 6;
    static constexpr int32_t CODEC_H263 = 7;
    static constexpr int32_t CODEC_H261 = 8;
    static constexpr int32_t CODEC_DV = 9;

    // Throws "UMCVideoDecompressor: Not enough memory for internal state." or
    // "UMCVideoDecompressor: Unable to allocate internal data structures.".
    explicit UMCVideoDecompressor(const std::string& name);
    ~UMCVideoDecompressor() override;

    // Selects H.264 whatever value is given.
    void setCodec(int32_t value);
    void setReodrer(bool reorder);
    void setNumThreads(int32_t count);
    // The decoder threads the video path gives each decoder: the pipeline's
    // threads, at most the processors present, shared among the decoders
    // that run side by side (one per slice stream); at least 1, at most
    // kMaxThreads.
    static int32_t threadsFor(int pipelineThreads, int decodersSideBySide, unsigned processors);
    static constexpr int32_t kMaxThreads = 16;
    // The bytes of decoded pictures one decoder holds at most (its references
    // and the picture being decoded): 512 MiB, ten 8K pictures at 4:2:0 and
    // 8 bits, two at 4:4:4 and 16 bits. A picture that would pass it is
    // dropped, as is one beyond Utilities::FrameLimits, with one warning
    // until a picture comes out again.
    static constexpr int64_t kPictureBudget = int64_t(512) << 20;

    void commence() override;
    void conclude() override;
    bool process(const std::string& group, std::vector<Muvra::Media*>& media, ThreadContext* context) override;

    // Decodes one "Video" media; the picture that comes out (holding its
    // creator's usage) or null. Throws "UMCVideoDecompressor::decompress
    // failed, error code: %i" for a decoder failure other than lack of data
    // or damaged data.
    Media_Image_Raw* decompress(Muvra::Media* video);

protected:
    // Selects one of the codec numbers above as setCodec does (which always
    // takes H.264). A number outside the table throws "UMCVideoDecompressor:
    // codec unknown or unspecified." at the next decode.
    void setCodecNumber(int32_t codec);
    // Sets the bytes of decoded pictures the decoder may hold at once
    // (kPictureBudget by default).
    void setPictureBudget(int64_t bytes);

private:
    // Runs change with the stopped graph's token held, after discarding the
    // decoder; throws refusal while the graph runs.
    template <typename Change> void changeSetting(const char* refusal, Change change);

    std::unique_ptr<UmcDecoderState> m_state;
};
