#include "codecs/UMCVideoDecompressor.h"

#include "codecs/Format.h"
#include "codecs/Media_Image_Raw.h"
#include "core/FrameLimits.h"
#include "core/Log.h"
#include "muvra/Media.h"
#include "muvra/Semaphore.h"
#include "muvra/StringFormat.h"
#include "muvra/ThreadContext.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace {

// Decoder statuses that only drop the frame: more data needed, and damaged
// or undecodable data.
bool dropsFrame(int status)
{
    return status == AVERROR(EAGAIN) || status == AVERROR_INVALIDDATA || status == AVERROR_EOF;
}

[[noreturn]] void throwFailure(int status)
{
    throw stringf("UMCVideoDecompressor::decompress failed, error code: %i", status);
}

AVCodecID codecId(int32_t codec)
{
    switch (codec) {
    case UMCVideoDecompressor::CODEC_MPEG2: return AV_CODEC_ID_MPEG2VIDEO;
    case UMCVideoDecompressor::CODEC_MPEG4: return AV_CODEC_ID_MPEG4;
    case UMCVideoDecompressor::CODEC_H264: return AV_CODEC_ID_H264;
    case UMCVideoDecompressor::CODEC_H263: return AV_CODEC_ID_H263;
    case UMCVideoDecompressor::CODEC_H261: return AV_CODEC_ID_H261;
    case UMCVideoDecompressor::CODEC_DV: return AV_CODEC_ID_DVVIDEO;
    default: return AV_CODEC_ID_NONE;
    }
}

// The record format of a decoded picture: planar YUV with 4:2:0, 4:2:2 or
// 4:4:4 chroma (full-range variants included), 8 bits as UINT8, 9 to 16 bits
// as UINT16 with the stream's bit depth. False for anything else.
bool mapFormat(int pixelFormat, MIR::Format& format)
{
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(pixelFormat));
    if (desc == nullptr || desc->nb_components != 3 || !(desc->flags & AV_PIX_FMT_FLAG_PLANAR) ||
        (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_ALPHA | AV_PIX_FMT_FLAG_BE | AV_PIX_FMT_FLAG_PAL |
                        AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_FLOAT))) {
        return false;
    }
    const int depth = desc->comp[0].depth;
    for (int i = 0; i < 3; ++i) {
        if (desc->comp[i].plane != i || desc->comp[i].depth != depth || desc->comp[i].step != (depth > 8 ? 2 : 1)) {
            return false;
        }
    }
    const char* meaning;
    if (desc->log2_chroma_w == 1 && desc->log2_chroma_h == 1) {
        meaning = "YUV420";
    } else if (desc->log2_chroma_w == 1 && desc->log2_chroma_h == 0) {
        meaning = "YUV422";
    } else if (desc->log2_chroma_w == 0 && desc->log2_chroma_h == 0) {
        meaning = "YUV444";
    } else {
        return false;
    }
    format = MIR::Format(meaning, depth > 8 ? MIR::UINT16 : MIR::UINT8, MIR::PLANAR, MIR::ALIGN1, MIR::PROGRE);
    if (depth > 8) {
        try {
            format.setBitDepth(depth);
        } catch (const std::string&) {
            return false;
        }
    }
    return true;
}

uint32_t interlaceOf(const AVFrame* frame)
{
    if (!frame->interlaced_frame) {
        return MIR::PROGRE;
    }
    return frame->top_field_first ? MIR::TOPINT : MIR::BOTINT;
}

// The bytes of pictures one decoder holds, kept by the picture allocator:
// each picture buffer the decoder takes is counted until its last reference
// ends, on whatever thread that happens. Shared by the decoder state and
// every buffer it handed out, so it outlives both.
struct PictureAccount
{
    std::atomic<int64_t> held{0};
    std::atomic<int64_t> budget{UMCVideoDecompressor::kPictureBudget};
    // Set when a picture was refused, until the next decode call reads it.
    std::atomic<bool> refused{false};
};

// One counted picture buffer: the allocator's buffer it stands for.
struct CountedBuffer
{
    std::shared_ptr<PictureAccount> account;
    AVBufferRef* allocated;
    int64_t bytes;
};

void releaseCounted(void* opaque, uint8_t*)
{
    auto* counted = static_cast<CountedBuffer*>(opaque);
    counted->account->held -= counted->bytes;
    av_buffer_unref(&counted->allocated);
    delete counted;
}

// The decoder's picture allocator: refuses a picture beyond the frame limits
// or beyond the budget before allocating it, and counts the buffers of the
// pictures it allocates.
int allocatePicture(AVCodecContext* context, AVFrame* frame, int flags)
{
    auto& account = *static_cast<std::shared_ptr<PictureAccount>*>(context->opaque);
    const int64_t estimate = av_image_get_buffer_size(AVPixelFormat(frame->format), frame->width, frame->height, 1);
    if (!Utilities::FrameLimits::accepts(frame->width, frame->height) || estimate < 0 ||
        account->held + estimate > account->budget) {
        account->refused = true;
        return AVERROR(ENOMEM);
    }
    const int status = avcodec_default_get_buffer2(context, frame, flags);
    if (status < 0) {
        return status;
    }
    for (AVBufferRef*& buffer : frame->buf) {
        if (buffer == nullptr) {
            continue;
        }
        auto* counted = new (std::nothrow) CountedBuffer{account, buffer, int64_t(buffer->size)};
        AVBufferRef* wrapper =
            counted != nullptr ? av_buffer_create(buffer->data, buffer->size, releaseCounted, counted, 0) : nullptr;
        if (wrapper == nullptr) {
            delete counted;
            av_frame_unref(frame);
            return AVERROR(ENOMEM);
        }
        account->held += counted->bytes;
        buffer = wrapper;
    }
    return 0;
}

} // namespace

struct UmcDecoderState
{
    explicit UmcDecoderState(const std::string& name) : semaphore(name + "sem") {}
    ~UmcDecoderState()
    {
        destroyDecoder();
        av_packet_free(&input);
        av_frame_free(&output);
        av_frame_free(&received);
    }

    void destroyDecoder()
    {
        avcodec_free_context(&decoder);
        if (parser != nullptr) {
            av_parser_close(parser);
            parser = nullptr;
        }
        avcodec_free_context(&parserContext);
        decoderReady = false;
    }

    // Logs the first frame dropped for the limits or the budget; the next
    // picture that comes out re-arms it.
    void warnDropped(const std::string& what)
    {
        if (warnedDrop) {
            return;
        }
        warnedDrop = true;
        QX_LOG_WARN("UMCVideoDecompressor: frames dropped: " << what << " (at most "
                    << Utilities::FrameLimits::kMaximumSide << " a side, "
                    << Utilities::FrameLimits::kMaximumPixels << " pixels in all, "
                    << account->budget.load() << " bytes of pictures held by the decoder)");
    }

    // Holds one token while the task's graph is stopped.
    Tolm::Semaphore semaphore;
    bool initialized = false;
    bool decoderReady = false;
    int32_t codec = 0;
    bool reorder = false;
    // The decoder hands its planes in Y, U, V order: never swapped.
    bool swapChroma = false;
    // Handed to nothing: the decoder has no such option.
    uint8_t h264Option = 1;
    int32_t numThreads = 1;
    AVCodecContext* decoder = nullptr;
    // Reads the size each access unit names before the decoder sees it;
    // null for a codec without a parser. Its context is its own.
    AVCodecParserContext* parser = nullptr;
    AVCodecContext* parserContext = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t chromaStepX = 2;
    int32_t chromaStepY = 2;
    MIR::Format format;
    AVPacket* input = nullptr;
    AVFrame* output = nullptr;
    AVFrame* received = nullptr;
    void (*h264Callback)() = nullptr;
    // The access unit followed by the zero padding the decoder reads ahead into.
    std::vector<uint8_t> padded;
    // The decoder's opaque: its picture allocator reads it.
    std::shared_ptr<PictureAccount> account = std::make_shared<PictureAccount>();
    bool warnedDrop = false;
};

UMCVideoDecompressor::UMCVideoDecompressor(const std::string& name)
    : Task(name, "UMCVideoDecompressor", false)
{
    m_state.reset(new (std::nothrow) UmcDecoderState(name));
    if (!m_state) {
        throw std::string("UMCVideoDecompressor: Not enough memory for internal state.");
    }
    m_state->input = av_packet_alloc();
    m_state->output = av_frame_alloc();
    m_state->received = av_frame_alloc();
    if (!m_state->input || !m_state->output || !m_state->received) {
        throw std::string("UMCVideoDecompressor: Unable to allocate internal data structures.");
    }
    m_state->semaphore.post(1);
    addInputPin("in", "video", "Video");
    addOutputPin("out", "image", "Image_Raw");
}

UMCVideoDecompressor::~UMCVideoDecompressor() = default;

template <typename Change> void UMCVideoDecompressor::changeSetting(const char* refusal, Change change)
{
    if (!m_state->semaphore.tryWait(0)) {
        throw std::string(refusal);
    }
    m_state->destroyDecoder();
    m_state->h264Callback = nullptr;
    m_state->initialized = false;
    change(*m_state);
    m_state->semaphore.post(1);
}

void UMCVideoDecompressor::setCodec(int32_t)
{
    setCodecNumber(CODEC_H264);
}

void UMCVideoDecompressor::setCodecNumber(int32_t codec)
{
    changeSetting("UMCVideoDecompressor::setCodec: codec cannot be changed while running.",
                  [codec](UmcDecoderState& state) { state.codec = codec; });
}

void UMCVideoDecompressor::setPictureBudget(int64_t bytes)
{
    changeSetting("UMCVideoDecompressor::setPictureBudget: budget cannot be changed while running.",
                  [bytes](UmcDecoderState& state) { state.account->budget = bytes; });
}

void UMCVideoDecompressor::setReodrer(bool reorder)
{
    changeSetting("UMCVideoDecompressor::setReodrer: reordering mode cannot be changed while running.",
                  [reorder](UmcDecoderState& state) { state.reorder = reorder; });
}

void UMCVideoDecompressor::setNumThreads(int32_t count)
{
    changeSetting("UMCVideoDecompressor::setNumThreads: number of threads cannot be changed while running.",
                  [count](UmcDecoderState& state) { state.numThreads = count; });
}

int32_t UMCVideoDecompressor::threadsFor(int pipelineThreads, int decodersSideBySide, unsigned processors)
{
    const int64_t usable = std::min<int64_t>(std::max(pipelineThreads, 1), std::max(processors, 1u));
    return int32_t(std::clamp<int64_t>(usable / std::max(decodersSideBySide, 1), 1, kMaxThreads));
}

void UMCVideoDecompressor::commence()
{
    m_state->semaphore.wait();
}

void UMCVideoDecompressor::conclude()
{
    m_state->semaphore.post(1);
}

bool UMCVideoDecompressor::process(const std::string& group, std::vector<Muvra::Media*>& media,
                                   ThreadContext* context)
{
    // The task owns one usage of every media it receives, whatever happens.
    struct Usages
    {
        std::vector<Muvra::Media*>& media;
        ~Usages()
        {
            for (Muvra::Media* item : media) {
                if (item != nullptr) {
                    Muvra::endMediaUsage(item);
                }
            }
        }
    } usages{media};

    if (group != "in") {
        throw stringf("UMCVideoDecompressor: Invalid input group [%s].", group.c_str());
    }
    if (media.size() != 1) {
        throw stringf("UMCVideoDecompressor: Received %zu media on input group [%s], but expected 1.", media.size(),
                      group.c_str());
    }
    Muvra::Media* video = media[0];
    if (video == nullptr || std::strcmp(video->getType(), "Video") != 0) {
        throw std::string("UMCVideoDecompressor::process: null media input or type was not Media_Video.");
    }
    Media_Image_Raw* image = decompress(video);
    if (image != nullptr) {
        struct Release
        {
            Media_Image_Raw* image;
            ~Release() { Muvra::endMediaUsage(image); }
        } release{image};
        context->push("out", "image", image);
    }
    return true;
}

Media_Image_Raw* UMCVideoDecompressor::decompress(Muvra::Media* video)
{
    UmcDecoderState& state = *m_state;
    const uint8_t* data = static_cast<const uint8_t*>(video->getBuffer(0));
    const uint32_t size = video->getBufferSize(0);
    if (data == nullptr || size == 0 || size > uint32_t(INT32_MAX) - AV_INPUT_BUFFER_PADDING_SIZE) {
        return nullptr;
    }
    if (!state.decoderReady) {
        const AVCodec* codec = avcodec_find_decoder(codecId(state.codec));
        if (codec == nullptr) {
            throw std::string("UMCVideoDecompressor: codec unknown or unspecified.");
        }
        state.decoder = avcodec_alloc_context3(codec);
        if (state.decoder == nullptr) {
            throw std::string("UMCVideoDecompressor: Unable to allocate internal data structures.");
        }
        state.decoder->thread_count = std::clamp<int32_t>(state.numThreads, 1, kMaxThreads);
        // Slice threads only: frame threads would hold pictures back.
        state.decoder->thread_type = FF_THREAD_SLICE;
        // The decoder itself refuses sizes beyond the pixel limit, should the
        // parser miss one, before it sizes anything for them.
        state.decoder->max_pixels = Utilities::FrameLimits::kMaximumPixels;
        state.decoder->opaque = &state.account;
        state.decoder->get_buffer2 = allocatePicture;
        if (!state.reorder) {
            state.decoder->flags |= AV_CODEC_FLAG_LOW_DELAY;
        }
        const int status = avcodec_open2(state.decoder, codec, nullptr);
        if (status < 0) {
            state.destroyDecoder();
            throwFailure(status);
        }
        state.parser = av_parser_init(codec->id);
        if (state.parser != nullptr) {
            state.parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
            state.parserContext = avcodec_alloc_context3(nullptr);
            if (state.parserContext == nullptr) {
                state.destroyDecoder();
                throw std::string("UMCVideoDecompressor: Unable to allocate internal data structures.");
            }
        }
        state.decoderReady = true;
    }

    state.padded.resize(std::size_t(size) + AV_INPUT_BUFFER_PADDING_SIZE);
    std::memcpy(state.padded.data(), data, size);
    std::memset(state.padded.data() + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);

    // The frame size is known from the unit's headers: a frame beyond the
    // limits never reaches the decoder, so nothing is allocated for it.
    if (state.parser != nullptr) {
        uint8_t* parsed = nullptr;
        int parsedSize = 0;
        av_parser_parse2(state.parser, state.parserContext, &parsed, &parsedSize, state.padded.data(), int(size),
                         AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        const int width = state.parser->coded_width;
        const int height = state.parser->coded_height;
        if ((width != 0 || height != 0) && !Utilities::FrameLimits::accepts(width, height)) {
            state.warnDropped("the stream names a " + std::to_string(width) + "x" + std::to_string(height) +
                              " frame");
            return nullptr;
        }
    }

    AVPacket* packet = state.input;
    packet->data = state.padded.data();
    packet->size = int(size);
    packet->pts = video->getTimestamp();
    packet->dts = packet->pts;
    const int sent = avcodec_send_packet(state.decoder, packet);
    packet->data = nullptr;
    packet->size = 0;
    // A picture the allocator refused only drops the frame.
    if (sent < 0 && !dropsFrame(sent) && !state.account->refused) {
        throwFailure(sent);
    }

    // One picture per access unit; should more come out, the last one counts.
    bool havePicture = false;
    for (;;) {
        const int status = avcodec_receive_frame(state.decoder, state.received);
        if (status < 0) {
            if (!dropsFrame(status) && !state.account->refused) {
                av_frame_unref(state.output);
                throwFailure(status);
            }
            break;
        }
        av_frame_unref(state.output);
        av_frame_move_ref(state.output, state.received);
        havePicture = true;
    }
    if (state.account->refused.exchange(false)) {
        av_frame_unref(state.output);
        state.warnDropped("a picture beyond the frame limits or the memory budget");
        return nullptr;
    }
    if (!havePicture) {
        return nullptr;
    }
    struct Unref
    {
        AVFrame* frame;
        ~Unref() { av_frame_unref(frame); }
    } unref{state.output};
    const AVFrame* picture = state.output;

    MIR::Format format;
    if (!mapFormat(picture->format, format) || picture->width <= 0 || picture->height <= 0) {
        throw std::string("UMCVideoDecompressor: Unknown chroma format");
    }
    const bool sameFormat = format.isMeaning(state.format.meaning) && format.type == state.format.type &&
                            format.bitDepth == state.format.bitDepth;
    const bool changed = !sameFormat || picture->width != state.width || picture->height != state.height;
    if (changed) {
        const bool first = !state.initialized;
        state.width = picture->width;
        state.height = picture->height;
        state.format = format;
        state.chromaStepX = format.isMeaning("YUV444") ? 1 : 2;
        state.chromaStepY = format.isMeaning("YUV420") ? 2 : 1;
        state.initialized = true;
        // A picture of a new size or format costs one frame; the first one
        // comes out.
        if (!first) {
            return nullptr;
        }
    }

    Media_Image_Raw* image;
    try {
        image = Media_Image_Raw::create(uint32_t(state.width), uint32_t(state.height), state.format);
    } catch (const std::string&) {
        throw std::string("UMCVideoDecompressor: Not enough memory for new media.");
    }
    const MIR::Planes planes = image->getPlanes();
    const int sampleBytes = state.format.type == MIR::UINT16 ? 2 : 1;
    uint8_t* pixels = image->getPixels();
    for (int i = 0; i < 3; ++i) {
        const MIR::Plane& plane = planes.plane[i];
        if (plane.width == 0 || plane.height == 0) {
            continue;
        }
        av_image_copy_plane(pixels + plane.offset, int(plane.stride), picture->data[i], picture->linesize[i],
                            int(plane.width) * sampleBytes, int(plane.height));
    }
    state.warnedDrop = false;
    image->format.interlace = interlaceOf(picture);
    image->setTimestamp(picture->pts != AV_NOPTS_VALUE ? picture->pts : video->getTimestamp());
    return image;
}
