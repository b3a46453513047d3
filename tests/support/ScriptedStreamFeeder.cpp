/*
 * Produces H.264 test video: a picture is computed from a formula, cut into slices, and each slice
 * goes to its own encoder. The constructor fixes the slice rectangles and opens the encoders;
 * encodeFrame then returns one payload per slice and keeps the bare access units, and send passes
 * payloads to the plane. Slices, encoders and kept units are parallel lists indexed by slice
 * number, and openEncoders rebuilds the last two for each generation. Nothing is locked, so calls
 * that change one feeder must not overlap.
 */
#include "support/ScriptedStreamFeeder.h"

#include "support/AvCodecHandles.h"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <cstring>
#include <stdexcept>
#include <string>

namespace QxTest {

// Completing the type only here keeps the libav headers out of the class's own header.
struct ScriptedStreamFeeder::Encoder : AvCodecHandles
{
};

namespace {

void fail(const std::string& what, int error = 0)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (error)
        av_strerror(error, text, sizeof text);
    throw std::runtime_error("ScriptedStreamFeeder: " + what + (error ? std::string(": ") + text : std::string()));
}

void appendInt32(ScriptedStreamFeeder::Bytes& out, int32_t value)
{
    // The lowest byte goes first whatever the host's byte order: 640 (0x280) becomes 80 02 00 00.
    const uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

int even(int value)
{
    // Clears the lowest bit, so 51 becomes 50. Slice edges must be even because one 4:2:0 chroma
    // sample covers two pixels each way.
    return value & ~1;
}

} // namespace

ScriptedStreamFeeder::ScriptedStreamFeeder(int width, int height, int slices) : m_width(width), m_height(height)
{
    if (width < 2 || height < 2 || width % 2 || height % 2 || slices < 1 || slices > 32)
        fail("unsupported geometry " + std::to_string(width) + "x" + std::to_string(height) + " in " +
             std::to_string(slices) + " slices");
    if (slices == 4) {
        // The right and lower cells take what the rounding leaves: a width of 642 gives 321,
        // rounded to 320, and leaves 322 for the right column.
        const int left = even(width / 2), top = even(height / 2);
        m_slices = {{0, 0, left, top}, {left, 0, width - left, top}, {0, top, left, height - top},
                    {left, top, width - left, height - top}};
    } else {
        // The last band takes the remainder: 360 rows in 7 slices give six bands of 50 and a last
        // one of 60.
        const int band = even(height / slices);
        if (band < 2)
            fail("bands too thin");
        for (int i = 0; i < slices; ++i)
            m_slices.push_back({0, i * band, width, i == slices - 1 ? height - i * band : band});
    }
    openEncoders();
}

// Defaulted here, where Encoder is complete, because unique_ptr needs the full type to delete it.
ScriptedStreamFeeder::~ScriptedStreamFeeder() = default;

void ScriptedStreamFeeder::openEncoders()
{
    // The level is process-wide, so it also affects other users of libav in the same program.
    av_log_set_level(AV_LOG_ERROR); // the encoder's information lines are noise here
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        fail("no libx264 encoder");
    m_encoders.clear();
    // Units of the previous generation are dropped, and references that accessUnits returned
    // earlier become invalid.
    m_sent.assign(m_slices.size(), {});
    for (const Slice& slice : m_slices) {
        auto encoder = std::make_unique<Encoder>();
        encoder->context = avcodec_alloc_context3(codec);
        encoder->frame = av_frame_alloc();
        encoder->packet = av_packet_alloc();
        if (!encoder->context || !encoder->frame || !encoder->packet)
            fail("out of memory");
        AVCodecContext* c = encoder->context;
        c->width = slice.width;
        c->height = slice.height;
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->time_base = AVRational{1, 25};
        c->framerate = AVRational{25, 1};
        // No B-frames, one thread and the zerolatency tune let each frame give its packet at once,
        // which encodeFrame relies on.
        c->max_b_frames = 0;
        c->gop_size = 250;
        c->thread_count = 1;
        av_opt_set(c->priv_data, "preset", "ultrafast", 0);
        av_opt_set(c->priv_data, "tune", "zerolatency", 0);
        av_opt_set_int(c->priv_data, "forced-idr", 1, 0);
        av_opt_set(c->priv_data, "x264-params", "annexb=1:repeat-headers=1", 0);
        if (int error = avcodec_open2(c, codec, nullptr))
            fail("cannot open libx264", error);
        // Format and size must be set before av_frame_get_buffer, which works out the planes from
        // them. It may pad the rows, hence the row-by-row copy in encodeFrame.
        AVFrame* f = encoder->frame;
        f->format = AV_PIX_FMT_YUV420P;
        f->width = slice.width;
        f->height = slice.height;
        if (int error = av_frame_get_buffer(f, 0))
            fail("no frame buffer", error);
        m_encoders.push_back(std::move(encoder));
    }
    m_frame = 0;
}

void ScriptedStreamFeeder::forceKeyFrame()
{
    m_forceKey = true;
}

void ScriptedStreamFeeder::newGeneration()
{
    // send stamps the number current when it is called, so payloads already encoded must be sent
    // before this.
    ++m_generation;
    openEncoders();
}

const std::vector<ScriptedStreamFeeder::Bytes>& ScriptedStreamFeeder::accessUnits(int slice) const
{
    // An index out of range, negative ones included, throws std::out_of_range.
    return m_sent.at(size_t(slice));
}

ScriptedStreamFeeder::Bytes ScriptedStreamFeeder::picture(int width, int height, int frame)
{
    // U and V take a quarter of Y's size each: 640x360 needs 230400 + 57600 + 57600 = 345600
    // bytes.
    Bytes yuv(size_t(width) * height * 3 / 2);
    uint8_t* y = yuv.data();
    uint8_t* u = y + size_t(width) * height;
    uint8_t* v = u + size_t(width / 2) * (height / 2);
    // The modulo keeps luma within 16 to 235. Row 10, column 100 of frame 1 gives 300 + 20 + 8 =
    // 328, then 108 after the modulo, so the sample is 124.
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col)
            y[size_t(row) * width + col] = uint8_t(16 + (col * 3 + row * 2 + frame * 8) % 220);
    for (int row = 0; row < height / 2; ++row)
        for (int col = 0; col < width / 2; ++col) {
            u[size_t(row) * (width / 2) + col] = uint8_t(64 + (col + frame * 4) % 128);
            v[size_t(row) * (width / 2) + col] = uint8_t(64 + (row * 2 + frame * 2) % 128);
        }
    return yuv;
}

void ScriptedStreamFeeder::sendFrame(const MediaStream::IMediaPlanePrx& plane)
{
    send(plane, encodeFrame());
}

void ScriptedStreamFeeder::send(const MediaStream::IMediaPlanePrx& plane, const std::vector<Bytes>& payloads) const
{
    const Ice::LongSeq header{m_generation};
    // The constructor allows at most 32 slices, so the count fits in a byte.
    const Ice::Byte count = static_cast<Ice::Byte>(m_slices.size());
    for (const Bytes& payload : payloads)
        plane->sendData(header, 0, count, payload);
}

std::vector<ScriptedStreamFeeder::Bytes> ScriptedStreamFeeder::encodeFrame()
{
    // The offset gives each generation other pictures. Frame 5 of generation 2 shows picture 2005,
    // the number to pass to picture() when comparing decoded output.
    const Bytes whole = picture(m_width, m_height, m_frame + 1000 * m_generation);
    const uint8_t* planes[3] = {whole.data(), whole.data() + size_t(m_width) * m_height,
                                whole.data() + size_t(m_width) * m_height * 5 / 4};
    const int strides[3] = {m_width, m_width / 2, m_width / 2};
    std::vector<Bytes> payloads;
    for (size_t s = 0; s < m_slices.size(); ++s) {
        const Slice& slice = m_slices[s];
        Encoder& encoder = *m_encoders[s];
        AVFrame* f = encoder.frame;
        // The encoder may still hold a reference to the buffer; in that case the frame gets a new
        // one before it is overwritten.
        if (int error = av_frame_make_writable(f))
            fail("frame not writable", error);
        for (int p = 0; p < 3; ++p) {
            // Chroma has half the rows and columns: a slice at (320, 180) starts at column 160,
            // row 90 of U and V.
            const int shift = p ? 1 : 0;
            for (int row = 0; row < (slice.height >> shift); ++row)
                std::memcpy(f->data[p] + size_t(row) * f->linesize[p],
                            planes[p] + size_t((slice.y >> shift) + row) * strides[p] + (slice.x >> shift),
                            size_t(slice.width >> shift));
        }
        f->pts = m_frame;
        f->pict_type = (m_forceKey || m_frame == 0) ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        if (int error = avcodec_send_frame(encoder.context, f))
            fail("encoding failed", error);
        if (int error = avcodec_receive_packet(encoder.context, encoder.packet))
            fail("no access unit for the frame", error);
        Bytes unit(encoder.packet->data, encoder.packet->data + encoder.packet->size);
        av_packet_unref(encoder.packet);
        m_sent[s].push_back(unit);
        // Seven 32-bit values follow the unit. In a 640x360 grid, slice 3 of frame 0 ends with
        // 320, 180, 320, 180, 3, 0, 0.
        if (m_slices.size() > 1) {
            appendInt32(unit, slice.x);
            appendInt32(unit, slice.y);
            appendInt32(unit, slice.width);
            appendInt32(unit, slice.height);
            appendInt32(unit, int32_t(s));
            appendInt32(unit, m_frame);
            appendInt32(unit, 0);
        }
        payloads.push_back(std::move(unit));
    }
    // Changed only after the loop, so all slices of a picture share one type and number.
    m_forceKey = false;
    ++m_frame;
    return payloads;
}

} // namespace QxTest
