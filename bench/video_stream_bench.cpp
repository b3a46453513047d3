// Video stream benchmark: pre-encoded H.264 frames (libx264, the scripted
// Sender's picture) sent by the scripted Sender over loopback Ice to the
// receiver's video plane servant, decoded by the media graph and written
// into a display model, whole and in 4 slices, 1080p and 4K, on 1, 2 and 4
// scheduler threads; against ffmpeg decoding the same pictures in the same
// structure in the same run (target: 0.9 of ffmpeg or better):
//
// - whole frames: one slice per picture, decoded by one decoder with N
//   slice threads, as the receiver's decoder is set up:
//   `ffmpeg -threads N -thread_type slice -filter_threads N -i clip
//   -pix_fmt bgra -f null -`. ffmpeg's own default, frame threads (which
//   hold N-1 pictures back), is printed beside it for scale, not as the
//   ratio's reference.
// - 4 slices: the receiver decodes the four slice streams side by side, one
//   decoder each, on its N threads; the reference runs one single-threaded
//   ffmpeg per slice stream (`-threads 1 -filter_threads 1`), N of them at a
//   time, and counts one frame per four slice pictures.
//
// Each row runs both sides once per repetition (3 by default), in turn, the
// order reversed every other repetition, so that a change in the machine's
// load falls on both alike; the ratio is the median of the repetitions' own
// ratios (receiver over ffmpeg in the same repetition) with the lowest and
// highest, and the other figures are medians of the repetitions.
//
// Each ffmpeg clip holds its frames kClipRepeats times over (every copy
// begins with an IDR picture and its headers); the times are ffmpeg's own
// (`-benchmark` rtime, without its start-up), a group of processes run side
// by side taking as long as the slowest of them. ffmpeg reads its clip from
// a file: no transport is on its side.
//
// The pictures are checked against FFmpeg's reference decode of the same
// access units, each slice in its place, converted to BGRA by libswscale
// (not by the receiver's own converter), within 1 per colour byte. Before a
// row's timed runs an untimed check run of the same configuration compares
// every frame as it is written into the model with the reference's frame of
// its number, so a frame lost, repeated or written after its successor
// fails. Every timed run is checked too: after its timed frames, the last
// frame sent must come out (within a bound), every frame sent must have been
// written into the model, and the model's picture must then be the last
// frame sent. Every ffmpeg
// run must exit with 0 having decoded every frame of its clip. A check or
// run that fails fails its row, and the first failed row ends the program
// with exit status 1.
//
// Also prints p50/p99 latency from the first sendData of a frame to the end
// of its write into the model, the bytes copied per frame, and the receiver
// over SSL at N=2: its ratio is against the same file reference as the TCP
// rows (in the same repetition), and its rate against the receiver's own TCP
// row at N=2 in the same repetition is printed beside it (SSL/TCP).
//
// The scheduler's thread count is set once per process, so every
// configuration runs in a child process of this program ("--child").
//
//   video_stream_bench [frames (150)] [repetitions (3)]
#include "WorkersNice.h"
#include "app/IceAppTestSupport.h"
#include "app/PropertyAccessors.h"
#include "core/ZindraRegistry.h"
#include "display/Bitmap.h"
#include "display/DisplayModel.h"
#include "muvra/Framework.h"
#include "support/IceTestSupport.h"
#include "support/ScriptedSender.h"
#include "support/AvCodecHandles.h"
#include "support/H264ReferenceDecoder.h"
#include "support/ScriptedStreamFeeder.h"
#include "video/ConsumerFactoryBase.h"
#include "video/DisplayModelAdapter.h"
#include "video/IStreamAdapterSession.h"
#include "video/MediaControl.h"
#include "video/VideoStreamAdapter.h"
#include "video/FeederReference.h"

#include "Percentile.h"

#include <QGuiApplication>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t kSession = 3;
// ffmpeg's clips hold the frames this many times over, so that its start-up
// weighs little.
constexpr int kClipRepeats = 5;
constexpr int kDefaultRepetitions = 3;

// Counts the bytes written into the model and time-stamps each frame's end.
class TimedModel : public Receiver::IDisplayModel
{
public:
    explicit TimedModel(Receiver::DisplayModel& model) : m_inner(model) {}
    int width() override { return m_inner.width(); }
    int height() override { return m_inner.height(); }
    int bufferSize() override { return m_inner.bufferSize(); }
    void lock() override { m_inner.lock(); }
    void unlock() override { m_inner.unlock(); }
    void setResolution(int w, int h) override { m_inner.setResolution(w, h); }
    void writePixels(const uint8_t* source, int length, int offset) override
    {
        m_inner.writePixels(source, length, offset);
        written += uint64_t(length);
        if (int64_t(offset) + length >= int64_t(m_inner.bufferSize())) {
            ++m_framesWritten;
            if (frameWritten)
                frameWritten(m_framesWritten - 1);
        }
    }
    void modify(int x, int y, int w, int h) override { m_inner.modify(x, y, w, h); }
    void addDirtyRect(int x, int y, int w, int h) override { m_inner.addDirtyRect(x, y, w, h); }
    void endUpdate() override
    {
        m_inner.endUpdate();
        std::lock_guard<std::mutex> lock(m_mutex);
        ends.push_back(Clock::now());
        m_changed.notify_all();
    }
    void setCursorPosition(int x, int y) override { m_inner.setCursorPosition(x, y); }
    void postCursorShape(const Cursors::ICursorShapeData& shape) override { m_inner.postCursorShape(shape); }

    bool waitFor(size_t count, std::chrono::seconds bound = std::chrono::seconds(120))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, bound, [&] { return ends.size() >= count; });
    }
    std::vector<Clock::time_point> endTimes()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return ends;
    }
    std::atomic<uint64_t> written{0};
    // Called under the model's lock with the number (from 0) of each frame
    // as soon as it is written whole into the model; set before any frame.
    std::function<void(size_t)> frameWritten;
    // Frames written into the model so far (the writes that reach the end
    // of its buffer): exact while the model's lock is held, as every frame
    // is written under it.
    size_t framesWritten() const { return m_framesWritten; }

private:
    std::atomic<size_t> m_framesWritten{0};
    Receiver::DisplayModelAdapter m_inner;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Clock::time_point> ends;
};

class BenchSession : public Receiver::IStreamAdapterSession
{
public:
    explicit BenchSession(Receiver::IDisplayModel* model) : m_model(model) {}
    Receiver::IDisplayModel* getDisplayModel() override { return m_model; }
    std::shared_ptr<Utilities::IConnectionStatisticsProvider> getConnectionStatisticsProvider() override
    {
        return nullptr;
    }
    bool isConnected() override { return true; }

private:
    Receiver::IDisplayModel* m_model;
};

class TcpFactory : public MediaStream::ConsumerFactoryBase
{
public:
    using ConsumerFactoryBase::ConsumerFactoryBase;

protected:
    std::string endpointWord() const override { return "tcp"; }
};

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

// A tightly packed planar 4:2:0 picture converted to BGRA by libswscale, not
// by the receiver's own converter, so that a fault there cannot pass on
// both sides: BT.601 studio range, every chroma sample taken for its 2 x 2
// luma samples (no interpolation), as the receiver converts.
VideoKit::Frame swscaleBgra(const std::vector<uint8_t>& yuv, int width, int height)
{
    SwsContext* context =
        sws_getContext(width, height, AV_PIX_FMT_YUV420P, width, height, AV_PIX_FMT_BGRA,
                       SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP, nullptr, nullptr,
                       nullptr);
    if (!context)
        throw std::runtime_error("libswscale refused the conversion");
    const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
    sws_setColorspaceDetails(context, bt601, 0, bt601, 1, 0, 1 << 16, 1 << 16);
    const uint8_t* planes[3] = {yuv.data(), yuv.data() + size_t(width) * height,
                                yuv.data() + size_t(width) * height * 5 / 4};
    const int strides[3] = {width, width / 2, width / 2};
    VideoKit::Frame bgra(size_t(width) * height * 4);
    uint8_t* out[1] = {bgra.data()};
    const int outStrides[1] = {width * 4};
    const int rows = sws_scale(context, planes, strides, 0, height, out, outStrides);
    sws_freeContext(context);
    if (rows != height)
        throw std::runtime_error("libswscale converted " + std::to_string(rows) + " of " + std::to_string(height) +
                                 " rows");
    return bgra;
}

// FFmpeg's decode of the feeder's slice streams one frame at a time, in
// sending order: each slice's picture in its place, converted to BGRA by
// libswscale. Holds no more than a picture or two of each slice stream.
class ReferenceStream
{
public:
    explicit ReferenceStream(const QxTest::ScriptedStreamFeeder& feeder) : m_feeder(feeder)
    {
        for (int s = 0; s < feeder.sliceCount(); ++s) {
            auto decoder = std::make_unique<SliceDecoder>();
            const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
            QxTest::AvCodecHandles& h = decoder->handles;
            h.context = codec ? avcodec_alloc_context3(codec) : nullptr;
            h.frame = av_frame_alloc();
            h.packet = av_packet_alloc();
            if (!h.context || !h.frame || !h.packet)
                throw std::runtime_error("no H.264 decoder");
            h.context->thread_count = 1;
            if (avcodec_open2(h.context, codec, nullptr) < 0)
                throw std::runtime_error("cannot open the H.264 decoder");
            m_decoders.push_back(std::move(decoder));
        }
    }

    // The next frame; throws std::runtime_error when the decode fails or the
    // streams hold no further frame.
    VideoKit::Frame next()
    {
        const int width = m_feeder.width(), height = m_feeder.height();
        std::vector<uint8_t> yuv(size_t(width) * height * 3 / 2);
        for (int s = 0; s < m_feeder.sliceCount(); ++s) {
            const auto& slice = m_feeder.slices()[size_t(s)];
            SliceDecoder& decoder = *m_decoders[size_t(s)];
            while (decoder.pictures.empty() && !decoder.flushed)
                feed(decoder, s);
            if (decoder.pictures.empty())
                throw std::runtime_error("slice stream " + std::to_string(s) + " holds no frame " +
                                         std::to_string(m_frames));
            const uint8_t* src = decoder.pictures.front().data();
            for (int p = 0; p < 3; ++p) {
                const int shift = p ? 1 : 0;
                const int planeWidth = width >> shift, sliceWidth = slice.width >> shift;
                uint8_t* plane = yuv.data() + (p == 0 ? 0 : size_t(width) * height * (p == 1 ? 4 : 5) / 4);
                for (int row = 0; row < (slice.height >> shift); ++row, src += sliceWidth)
                    std::copy(src, src + sliceWidth,
                              plane + size_t((slice.y >> shift) + row) * planeWidth + (slice.x >> shift));
            }
            decoder.pictures.pop_front();
        }
        ++m_frames;
        return swscaleBgra(yuv, width, height);
    }

private:
    struct SliceDecoder
    {
        QxTest::AvCodecHandles handles;
        size_t nextUnit = 0;
        bool flushed = false;
        std::deque<std::vector<uint8_t>> pictures; // tightly packed 4:2:0
    };

    // Sends the slice stream's next access unit (or the end of the stream)
    // and keeps the pictures that come out.
    void feed(SliceDecoder& decoder, int s)
    {
        QxTest::AvCodecHandles& h = decoder.handles;
        const auto& units = m_feeder.accessUnits(s);
        if (decoder.nextUnit < units.size()) {
            const auto& unit = units[decoder.nextUnit++];
            if (av_new_packet(h.packet, int(unit.size())) < 0)
                throw std::runtime_error("out of memory");
            std::memcpy(h.packet->data, unit.data(), unit.size());
            const int sent = avcodec_send_packet(h.context, h.packet);
            av_packet_unref(h.packet);
            if (sent < 0)
                throw std::runtime_error("the reference decoder refused an access unit");
        } else {
            avcodec_send_packet(h.context, nullptr);
            decoder.flushed = true;
        }
        while (avcodec_receive_frame(h.context, h.frame) == 0) {
            const AVFrame* f = h.frame;
            if (f->format != AV_PIX_FMT_YUV420P && f->format != AV_PIX_FMT_YUVJ420P)
                throw std::runtime_error("the reference decoder's picture is not 4:2:0");
            std::vector<uint8_t> picture;
            for (int p = 0; p < 3; ++p) {
                const int w = p ? f->width / 2 : f->width, rows = p ? f->height / 2 : f->height;
                for (int row = 0; row < rows; ++row)
                    picture.insert(picture.end(), f->data[p] + size_t(row) * f->linesize[p],
                                   f->data[p] + size_t(row) * f->linesize[p] + w);
            }
            decoder.pictures.push_back(std::move(picture));
            av_frame_unref(h.frame);
        }
    }

    const QxTest::ScriptedStreamFeeder& m_feeder;
    std::vector<std::unique_ptr<SliceDecoder>> m_decoders;
    size_t m_frames = 0;
};

// "; first at (x, y): B G R b g r instead of ..." for the first pixel of
// the picture more than 1 off the reference's in a colour byte.
std::string firstDifference(const VideoKit::Frame& expected, const VideoKit::Frame& shown, int width)
{
    for (size_t i = 0; i + 3 < expected.size() && i + 3 < shown.size(); i += 4)
        for (size_t c = 0; c < 3; ++c)
            if (std::abs(int(expected[i + c]) - int(shown[i + c])) > 1) {
                const size_t pixel = i / 4;
                char text[160];
                std::snprintf(text, sizeof text, "; first at (%zu, %zu): B G R %d %d %d instead of %d %d %d",
                              pixel % size_t(width), pixel / size_t(width), shown[i], shown[i + 1], shown[i + 2],
                              expected[i], expected[i + 1], expected[i + 2]);
                return text;
            }
    return std::string();
}

// Every frame written into the model, checked as it is written against the
// reference decode's frame of its number (frame n the n-th written, from 0):
// a frame lost, written twice or after its successor shows at once.
class FrameCheck
{
public:
    explicit FrameCheck(const QxTest::ScriptedStreamFeeder& feeder) : m_feeder(feeder), m_reference(feeder) {}

    // Frame n has just been written whole into the model's pixels.
    void written(size_t n, const uint8_t* pixels, size_t bytes)
    {
        if (!m_error.empty())
            return;
        try {
            // The reference frames n - 1 ... n + 1, to say which one the
            // picture is when it is not frame n.
            const size_t available = size_t(m_feeder.framesSent());
            while (!m_window.empty() && m_window.front().first + 1 < n)
                m_window.pop_front();
            while ((m_window.empty() || m_window.back().first < n + 1) && m_decoded < available) {
                m_window.emplace_back(m_decoded, m_reference.next());
                ++m_decoded;
            }
            const VideoKit::Frame shown(pixels, pixels + bytes);
            const VideoKit::Frame* expected = nullptr;
            for (const auto& [frame, picture] : m_window)
                if (frame == n)
                    expected = &picture;
            if (expected && VideoKit::sameColours(*expected, shown)) {
                ++m_checked;
                return;
            }
            std::string instead = "none of the frames around it";
            for (const auto& [frame, picture] : m_window)
                if (frame != n && VideoKit::sameColours(picture, shown))
                    instead = "frame " + std::to_string(frame);
            m_error = "frame " + std::to_string(n) + " as written into the model (the " + std::to_string(n + 1) +
                      (n == 0 ? "st" : n == 1 ? "nd" : n == 2 ? "rd" : "th") +
                      " written) is not the reference decode's frame " + std::to_string(n) + " but " + instead;
            if (expected)
                m_error += firstDifference(*expected, shown, m_feeder.width());
        } catch (const std::exception& e) {
            m_error = std::string("the reference decode failed: ") + e.what();
        }
    }
    size_t checked() const { return m_checked; }
    const std::string& error() const { return m_error; }

private:
    const QxTest::ScriptedStreamFeeder& m_feeder;
    ReferenceStream m_reference;
    std::deque<std::pair<size_t, VideoKit::Frame>> m_window;
    size_t m_decoded = 0;
    size_t m_checked = 0;
    std::string m_error;
};

// FFmpeg's reference decode of the feeder's frames first ... last (frame
// numbers from 0 in sending order): each slice's picture in its place,
// converted to BGRA by libswscale.
std::vector<VideoKit::Frame> referencePictures(const QxTest::ScriptedStreamFeeder& feeder, size_t first, size_t last)
{
    const int width = feeder.width(), height = feeder.height();
    std::vector<std::vector<uint8_t>> yuv(last - first + 1, std::vector<uint8_t>(size_t(width) * height * 3 / 2));
    for (int s = 0; s < feeder.sliceCount(); ++s) {
        const auto& slice = feeder.slices()[size_t(s)];
        const auto& units = feeder.accessUnits(s);
        const std::vector<QxTest::H264ReferenceDecoder::Bytes> prefix(
            units.begin(), units.begin() + std::ptrdiff_t(std::min(units.size(), last + 1)));
        const auto pictures = QxTest::H264ReferenceDecoder::decode(prefix);
        for (size_t f = first; f <= last && f < pictures.size(); ++f) {
            const uint8_t* src = pictures[f].yuv.data();
            for (int p = 0; p < 3; ++p) {
                const int shift = p ? 1 : 0;
                const int planeWidth = width >> shift, sliceWidth = slice.width >> shift;
                uint8_t* plane = yuv[f - first].data() + (p == 0 ? 0 : size_t(width) * height * (p == 1 ? 4 : 5) / 4);
                for (int row = 0; row < (slice.height >> shift); ++row, src += sliceWidth)
                    std::copy(src, src + sliceWidth,
                              plane + size_t((slice.y >> shift) + row) * planeWidth + (slice.x >> shift));
            }
        }
    }
    std::vector<VideoKit::Frame> out;
    for (const auto& picture : yuv)
        out.push_back(swscaleBgra(picture, width, height));
    return out;
}

// "" when every frame sent has been written into the model and its picture
// is the reference decode's last frame sent (so a frame lost or held back
// shows); else what is wrong.
std::string checkPicture(Receiver::DisplayModel& model, TimedModel& timed, const QxTest::ScriptedStreamFeeder& feeder)
{
    VideoKit::Frame shown;
    size_t written = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(model.mutex());
        if (model.width() != feeder.width() || model.height() != feeder.height())
            return "the model is " + std::to_string(model.width()) + "x" + std::to_string(model.height());
        const uint8_t* pixels = model.frameBuffer().data();
        shown.assign(pixels, pixels + size_t(feeder.width()) * feeder.height() * 4);
        written = timed.framesWritten();
    }
    const size_t sent = size_t(feeder.framesSent());
    if (written != sent)
        return std::to_string(written) + " frames written into the model of " + std::to_string(sent) + " sent";
    // The frames before it, to say which one the picture is when it is not.
    const size_t last = sent - 1;
    const size_t first = last >= 4 ? last - 4 : 0;
    std::vector<VideoKit::Frame> references;
    try {
        references = referencePictures(feeder, first, last);
    } catch (const std::exception& e) {
        return std::string("the reference decode failed: ") + e.what();
    }
    const size_t expected = last;
    if (VideoKit::sameColours(references[expected - first], shown))
        return std::string();
    std::string instead = "none of frames " + std::to_string(first) + "-" + std::to_string(last);
    for (size_t f = first; f <= last; ++f)
        if (VideoKit::sameColours(references[f - first], shown))
            instead = "frame " + std::to_string(f);
    return "after " + std::to_string(written) + " frames written the model's picture is not the reference decode's frame " +
           std::to_string(expected) + " (the last sent) but " + instead;
}

// One configuration; prints "RESULT fps p50 p99 modelBytes payloadBytes"
// when every frame came out and the picture is right, else says on stderr
// what failed and returns 1. With a clip prefix, also writes each slice
// stream s as <prefix><s>.h264. A check run (check set) compares every
// frame with the reference decode's as it is written, which costs time on
// the receiver's side: its figures are not taken.
int child(int width, int height, int slices, int threads, bool ssl, int frames, const std::string& clip, bool check)
{
    Receiver::setIntProperty("ImageCodec.DecodePipeline.Threads", threads);
    Muvra::begin();
    const QxTest::IceProperties properties = ssl ? QxAppTest::sslProperties() : QxTest::IceProperties();
    int status = 0;
    {
        QxTest::ScriptedSender sender(properties);
        QxTest::IceTestPair ice({}, properties);
        Ice::ObjectAdapterPtr adapter = ice.clientAdapter();
        auto makeAdapter = [adapter](bool) { return adapter; };
        std::shared_ptr<MediaStream::ConsumerFactoryBase> factory =
            ssl ? MediaStream::ConsumerFactoryBase::createById(kSession, new MediaStream::ConsumerFactoryBase(makeAdapter))
                : MediaStream::ConsumerFactoryBase::createById(kSession, new TcpFactory(makeAdapter));
        factory->createMediaControl();
        auto control = Zindra::ZindraRegistry::instance()->get<MediaStream::MediaControl>();
        Receiver::DisplayModel model;
        TimedModel timed(model);
        BenchSession session(&timed);
        auto streamControl = sender.proxyOn<MediaStream::IStreamControlPrx>(ice.client(),
                                                                           QxTest::ScriptedSender::streamControlName);
        factory->createVideoStream("127.0.0.1", sender.port(), std::make_shared<Receiver::VideoStreamAdapter>(&session),
                                   false, kSession, streamControl);
        control->startAllStreams(kSession);
        auto plane = sender.streams().videoPlane();

        QxTest::ScriptedStreamFeeder feeder(width, height, slices);
        const int warm = 10;
        std::vector<std::vector<QxTest::ScriptedStreamFeeder::Bytes>> encoded;
        uint64_t payloadBytes = 0;
        for (int f = 0; f < warm + frames; ++f) {
            encoded.push_back(feeder.encodeFrame());
            if (f >= warm)
                for (const auto& p : encoded.back())
                    payloadBytes += p.size();
        }
        if (!clip.empty()) {
            // Each slice stream as sent (without its trailers), for ffmpeg,
            // kClipRepeats times in its own file; every copy starts with an
            // IDR picture.
            for (int s = 0; s < feeder.sliceCount(); ++s) {
                std::ofstream out(clip + std::to_string(s) + ".h264", std::ios::binary);
                for (int r = 0; r < kClipRepeats; ++r)
                    for (const auto& unit : feeder.accessUnits(s))
                        out.write(reinterpret_cast<const char*>(unit.data()), std::streamsize(unit.size()));
            }
        }
        std::unique_ptr<FrameCheck> frameCheck;
        if (check) {
            frameCheck = std::make_unique<FrameCheck>(feeder);
            timed.frameWritten = [&model, &frameCheck](size_t n) {
                frameCheck->written(n, model.frameBuffer().data(), size_t(model.width()) * model.height() * 4);
            };
        }
        for (int f = 0; f < warm; ++f)
            feeder.send(plane, encoded[size_t(f)]);
        timed.waitFor(size_t(warm - 2));
        // Every frame still held by a decoder is out once the next ones came.
        const size_t base = timed.endTimes().size();
        const uint64_t writtenBefore = timed.written;
        std::vector<Clock::time_point> sent;
        for (int f = warm; f < warm + frames; ++f) {
            sent.push_back(Clock::now());
            feeder.send(plane, encoded[size_t(f)]);
        }
        // The timed part: every frame but the ones a decoder may still hold.
        const size_t wanted = size_t(warm + frames) - 2;
        if (!timed.waitFor(wanted)) {
            std::fprintf(stderr, "video_stream_bench: frames missing: %zu of %zu came out in 120 s\n",
                         timed.endTimes().size(), wanted);
            status = 1;
        }
        // Untimed: the last frame sent must come out too, or a receiver that
        // holds a frame back (showing the one before) would pass.
        const std::vector<Clock::time_point> ends = timed.endTimes();
        if (status == 0 && !timed.waitFor(size_t(warm + frames), std::chrono::seconds(30))) {
            std::fprintf(stderr,
                         "video_stream_bench: the last frame sent never came out: %zu of %d frames came out "
                         "(waited 30 s after the timed part)\n",
                         timed.endTimes().size(), warm + frames);
            status = 1;
        }
        if (frameCheck) {
            std::lock_guard<std::recursive_mutex> lock(model.mutex());
            if (!frameCheck->error().empty()) {
                std::fprintf(stderr, "video_stream_bench: %s\n", frameCheck->error().c_str());
                status = 1;
            } else if (frameCheck->checked() != timed.framesWritten()) {
                std::fprintf(stderr, "video_stream_bench: %zu of %zu frames written were checked\n",
                             frameCheck->checked(), timed.framesWritten());
                status = 1;
            }
            timed.frameWritten = nullptr; // the check and the feeder go before the streams
        }
        const std::string pictureError = status == 0 ? checkPicture(model, timed, feeder) : std::string();
        if (!pictureError.empty()) {
            std::fprintf(stderr, "video_stream_bench: %s\n", pictureError.c_str());
            status = 1;
        }
        // Frame k of the measured run ends as the (warm + k)-th end overall;
        // ends before base belong to the warm-up.
        std::vector<double> latencies;
        const size_t held = (warm + frames) - wanted; // never ended: decoder-held
        for (size_t k = 0; k + held < sent.size() && warm + k < ends.size(); ++k)
            if (warm + k >= base)
                latencies.push_back(std::chrono::duration<double, std::milli>(ends[warm + k] - sent[k]).count());
        if (status == 0) {
            const double seconds = std::chrono::duration<double>(ends.back() - sent.front()).count();
            const double measured = double(ends.size() - base);
            const uint64_t copied = timed.written - writtenBefore;
            std::printf("RESULT %.2f %.2f %.2f %.0f %.0f\n", measured / seconds, percentile(latencies, 0.5),
                        percentile(latencies, 0.99), double(copied) / measured, double(payloadBytes) / frames);
        }
        {
            std::lock_guard<std::recursive_mutex> lock(model.mutex());
            timed.frameWritten = nullptr;
        }
        control->destroyAllStreamsWithoutCommunication(kSession);
        control.reset();
        factory.reset();
        Zindra::ZindraRegistry::instance()->removeAll();
    }
    Muvra::end();
    return status;
}

struct Result
{
    bool ok = false;
    double fps = 0, p50 = 0, p99 = 0, copied = 0, payload = 0;
    std::string error; // why the run failed
};

// The child's lines naming this program on its standard error, or its last
// line when none does.
std::string childError(const std::string& path)
{
    std::ifstream in(path);
    std::string line, last, named;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        last = line;
        if (line.compare(0, 20, "video_stream_bench: ") == 0)
            named += (named.empty() ? "" : "; ") + line.substr(20);
    }
    return named.empty() ? last : named;
}

// Runs one configuration in a child process; its standard error goes to
// errorFile, and a child that exits otherwise than with 0 or prints no
// result fails.
Result runChild(const std::string& self, int w, int h, int slices, int threads, bool ssl, int frames,
                const std::string& clip, const std::string& errorFile, bool check = false)
{
    const std::string command = self + " --child " + std::to_string(w) + " " + std::to_string(h) + " " +
                                std::to_string(slices) + " " + std::to_string(threads) + " " + (ssl ? "1" : "0") +
                                " " + std::to_string(frames) + " " + (clip.empty() ? "-" : clip) + " " +
                                (check ? "check" : "time") + " 2>" + errorFile;
    Result r;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        r.error = "the child could not be started";
        return r;
    }
    std::string output;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    const int status = pclose(pipe);
    const size_t at = output.find("RESULT ");
    const bool parsed = at != std::string::npos &&
                        std::sscanf(output.c_str() + at + 7, "%lf %lf %lf %lf %lf", &r.fps, &r.p50, &r.p99,
                                    &r.copied, &r.payload) == 5;
    const bool exited = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    r.ok = parsed && exited && r.fps > 0;
    if (!r.ok) {
        std::string how = status == -1               ? "no exit status"
                          : WIFSIGNALED(status)      ? "killed by signal " + std::to_string(WTERMSIG(status))
                          : WEXITSTATUS(status) != 0 ? "exit status " + std::to_string(WEXITSTATUS(status))
                                                     : "no result printed";
        const std::string why = childError(errorFile);
        r.error = how + (why.empty() ? "" : ": " + why);
    }
    return r;
}

// The seconds of one ffmpeg decode to BGRA, started now: its output pipe,
// read by finish(). The run must decode every frame of its clip (frames):
// ffmpeg can end early with exit status 0, and its time would then be for
// fewer frames than it is counted for.
class FfmpegRun
{
public:
    FfmpegRun(const std::string& clip, const std::string& threading, int frames)
        : m_pipe(popen(("ffmpeg -nostdin -hide_banner " + threading + " -benchmark -i " + clip +
                        " -pix_fmt bgra -f null - 2>&1")
                           .c_str(),
                       "r")),
          m_clip(clip), m_frames(frames)
    {
    }
    FfmpegRun(const FfmpegRun&) = delete;
    FfmpegRun& operator=(const FfmpegRun&) = delete;
    ~FfmpegRun() { finish(); }
    // ffmpeg's own time (rtime), 0 when it failed (error() says how).
    double finish()
    {
        if (!m_pipe) {
            if (m_seconds <= 0 && m_error.empty())
                m_error = "ffmpeg could not be started";
            return m_seconds;
        }
        std::string output;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, m_pipe)) > 0)
            output.append(buffer, n);
        const int status = pclose(m_pipe);
        m_pipe = nullptr;
        const std::string name = m_clip.substr(m_clip.rfind('/') + 1);
        // Its last progress line counts the frames it decoded.
        const size_t count = output.rfind("frame=");
        const size_t at = output.find("rtime=");
        if (status == -1 || !WIFEXITED(status))
            m_error = "ffmpeg on " + name + " did not exit normally";
        else if (WEXITSTATUS(status) != 0)
            m_error = "ffmpeg on " + name + " exited with status " + std::to_string(WEXITSTATUS(status));
        else if (count == std::string::npos)
            m_error = "ffmpeg on " + name + " printed no frame count";
        else if (std::atoi(output.c_str() + count + 6) != m_frames)
            m_error = "ffmpeg decoded " + std::to_string(std::atoi(output.c_str() + count + 6)) + " of the " +
                      std::to_string(m_frames) + " frames of " + name;
        else if (at == std::string::npos)
            m_error = "ffmpeg on " + name + " printed no time";
        else
            m_seconds = std::atof(output.c_str() + at + 6);
        return m_seconds;
    }
    const std::string& error() const { return m_error; }

private:
    FILE* m_pipe;
    std::string m_clip;
    int m_frames;
    double m_seconds = 0;
    std::string m_error;
};

// Frames per second of one ffmpeg run decoding the clip and converting to
// BGRA with the given threading options; 0 when it failed, with error set.
double ffmpegFps(const std::string& clip, const std::string& threading, int framesPerPass, std::string& error)
{
    FfmpegRun run(clip, threading, framesPerPass * kClipRepeats);
    const double seconds = run.finish();
    error = run.error();
    return seconds > 0 ? framesPerPass * kClipRepeats / seconds : 0.0;
}

// The same for slice streams decoded side by side as the receiver does: one
// single-threaded ffmpeg per slice stream, `threads` of them at a time. A
// group takes as long as its slowest; a pass of the four slice streams
// counts framesPerPass whole frames.
double ffmpegSlicesFps(const std::vector<std::string>& clips, int threads, int framesPerPass, std::string& error)
{
    const size_t group = size_t(std::max(1, threads));
    double seconds = 0;
    for (size_t first = 0; first < clips.size(); first += group) {
        std::vector<std::unique_ptr<FfmpegRun>> runs;
        for (size_t c = first; c < std::min(clips.size(), first + group); ++c)
            runs.push_back(
                std::make_unique<FfmpegRun>(clips[c], "-threads 1 -filter_threads 1", framesPerPass * kClipRepeats));
        double slowest = 0;
        for (auto& r : runs) {
            const double t = r->finish();
            if (t <= 0) {
                error = r->error();
                return 0.0;
            }
            slowest = std::max(slowest, t);
        }
        seconds += slowest;
    }
    return seconds > 0 ? framesPerPass * kClipRepeats / seconds : 0.0;
}

// One row's repetitions: the receiver's runs, the reference's rates and the
// receiver's rate over the reference's in each; error when a run failed.
struct Row
{
    std::vector<double> fps, reference, frameThreads, ratios, p50, p99, copied, payload;
    std::vector<double> overTcp; // the SSL row: its rate over the TCP row's in the same repetition
    std::string error;

    void add(const Result& r, double referenceFps)
    {
        fps.push_back(r.fps);
        reference.push_back(referenceFps);
        ratios.push_back(r.fps / referenceFps);
        p50.push_back(r.p50);
        p99.push_back(r.p99);
        copied.push_back(r.copied);
        payload.push_back(r.payload);
    }
};

} // namespace

int main(int argc, char** argv)
{
    // Both sides at the nice value of the receiver's workers: the child
    // processes (the receiver's side and every ffmpeg) take it from here.
    const int nice = QxBench::runAtWorkersNice();
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (argc == 10 && std::string(argv[1]) == "--child") {
        QGuiApplication app(argc, argv);
        return child(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                     std::string(argv[6]) == "1", std::atoi(argv[7]), std::string(argv[8]) == "-" ? "" : argv[8],
                     std::string(argv[9]) == "check");
    }
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return 1;
    const int frames = argc > 1 ? std::max(20, std::atoi(argv[1])) : 150;
    const int repetitions = argc > 2 ? std::max(1, std::atoi(argv[2])) : kDefaultRepetitions;
    char folder[] = "/tmp/video_stream_benchXXXXXX";
    if (!mkdtemp(folder))
        return 1;
    const std::string errorFile = std::string(folder) + "/child.err";
    std::printf("ffmpeg: whole rows one decoder on N slice threads (frame threads beside it, for scale); "
                "4-slice rows one single-threaded decoder per slice stream, N side by side. %d repetitions, "
                "both sides in turn in each (order reversed every other one); ratio: the median of the "
                "repetitions' receiver/ffmpeg ratios (lowest-highest); other figures medians. Before a "
                "row's timed runs, a check run of the same configuration compares every frame written "
                "into the model, in order, with FFmpeg's reference decode converted by libswscale; every "
                "timed run's frames are counted and its last picture checked the same way, and every "
                "ffmpeg run must decode all of its clip's frames. The first row that fails ends the "
                "program. Every thread of both sides runs at nice %d (that of the receiver's workers; ffmpeg "
                "and the receiver's process take it from this one).\n",
                repetitions, nice);
    std::printf("%-26s %8s %8s %13s %18s %9s %9s %9s %12s %12s\n", "configuration", "frames/s", "ffmpeg",
                "ffmpeg range", "ratio (min-max)", "frame-thr", "p50 ms", "p99 ms", "model B/fr", "payload B/fr");
    bool failed = false;
    auto line = [&failed](const std::string& name, const Row& row, const std::string& note) {
        if (!row.error.empty() || row.fps.empty()) {
            std::printf("%-26s FAILED: %s\n", name.c_str(), row.error.empty() ? "no run" : row.error.c_str());
            std::fflush(stdout);
            failed = true;
            return;
        }
        const QxBench::Spread reference = QxBench::spreadOf(row.reference);
        const QxBench::Spread ratio = QxBench::spreadOf(row.ratios);
        char frameColumn[16] = "-";
        if (!row.frameThreads.empty())
            std::snprintf(frameColumn, sizeof frameColumn, "%.1f", QxBench::median(row.frameThreads));
        std::printf("%-26s %8.1f %8.1f %6.0f-%-6.0f %18s %9s %9.2f %9.2f %12.0f %12.0f%s%s\n", name.c_str(),
                    QxBench::median(row.fps), reference.median, reference.lowest, reference.highest,
                    QxBench::spreadText(ratio).c_str(), frameColumn, QxBench::median(row.p50),
                    QxBench::median(row.p99), QxBench::median(row.copied), QxBench::median(row.payload),
                    ratio.median >= 0.9 ? "" : "  (below 0.9)", note.c_str());
        std::fflush(stdout);
    };
    struct Stream
    {
        const char* name;
        int width, height, slices, frames;
    };
    const int frames4k = std::max(20, frames / 4);
    const Stream streams[] = {{"1080p whole", 1920, 1080, 1, frames},
                              {"1080p 4 slices", 1920, 1080, 4, frames},
                              {"4K whole", 3840, 2160, 1, frames4k},
                              {"4K 4 slices", 3840, 2160, 4, frames4k}};
    const int warm = 10; // the child's warm-up frames, which its clips hold too
    for (const Stream& stream : streams) {
        const std::string prefix = std::string(folder) + "/clip";
        std::vector<std::string> clips;
        for (int s = 0; s < stream.slices; ++s)
            clips.push_back(prefix + std::to_string(s) + ".h264");
        bool clipsWritten = false;
        for (int threads : {1, 2, 4}) {
            const std::string n = std::to_string(threads);
            const bool withSsl = threads == 2 && stream.height == 1080;
            Row tcp, ssl;
            // The untimed check runs: every frame written, in order (the
            // first of a stream writes its clips).
            for (bool overSsl : {false, true}) {
                if (overSsl && !withSsl)
                    continue;
                const Result checked = runChild(self, stream.width, stream.height, stream.slices, threads, overSsl,
                                                stream.frames, clipsWritten ? "" : prefix, errorFile, true);
                clipsWritten = clipsWritten || checked.ok;
                if (!checked.ok) {
                    tcp.error = ssl.error = std::string("the check run") + (overSsl ? " over SSL" : "") +
                                            " failed: " + checked.error;
                    break;
                }
            }
            for (int repetition = 0; repetition < repetitions && tcp.error.empty() && ssl.error.empty();
                 ++repetition) {
                Result tcpRun, sslRun;
                double referenceFps = 0, frameThreadsFps = 0;
                // The receiver, then ffmpeg, the order reversed every other
                // repetition; the first receiver run of a stream writes its
                // clips (the stream is the same in every child), so it comes
                // first.
                auto receiver = [&] {
                    tcpRun = runChild(self, stream.width, stream.height, stream.slices, threads, false,
                                      stream.frames, clipsWritten ? "" : prefix, errorFile);
                    clipsWritten = clipsWritten || tcpRun.ok;
                    if (withSsl && tcpRun.ok)
                        sslRun = runChild(self, stream.width, stream.height, stream.slices, 2, true, stream.frames,
                                          "", errorFile);
                };
                std::string ffmpegError;
                auto reference = [&] {
                    if (!clipsWritten)
                        return;
                    referenceFps =
                        stream.slices == 1
                            ? ffmpegFps(clips[0], "-threads " + n + " -thread_type slice -filter_threads " + n,
                                        stream.frames + warm, ffmpegError)
                            : ffmpegSlicesFps(clips, threads, stream.frames + warm, ffmpegError);
                    // ffmpeg's frame threads are the same as its slice threads on one.
                    if (stream.slices == 1 && threads > 1 && referenceFps > 0)
                        frameThreadsFps =
                            ffmpegFps(clips[0], "-threads " + n + " -thread_type frame -filter_threads " + n,
                                      stream.frames + warm, ffmpegError);
                };
                if (repetition % 2 == 0 || !clipsWritten) {
                    receiver();
                    reference();
                } else {
                    reference();
                    receiver();
                }
                const std::string at = " (repetition " + std::to_string(repetition + 1) + ")";
                if (!tcpRun.ok) {
                    tcp.error = "the receiver's run failed" + at + ": " + tcpRun.error;
                    ssl.error = "not run: the TCP run failed";
                    break;
                }
                if (referenceFps <= 0 || (stream.slices == 1 && threads > 1 && frameThreadsFps <= 0)) {
                    tcp.error = ssl.error = "an ffmpeg run failed" + at + ": " + ffmpegError;
                    break;
                }
                tcp.add(tcpRun, referenceFps);
                if (frameThreadsFps > 0)
                    tcp.frameThreads.push_back(frameThreadsFps);
                if (withSsl) {
                    if (!sslRun.ok) {
                        ssl.error = "the receiver's run failed" + at + ": " + sslRun.error;
                        break;
                    }
                    ssl.add(sslRun, referenceFps);
                    ssl.overTcp.push_back(sslRun.fps / tcpRun.fps);
                }
            }
            line(std::string(stream.name) + ", N=" + n, tcp, "");
            if (withSsl) {
                std::string note = "  (SSL/TCP -)";
                if (!ssl.overTcp.empty())
                    note = "  (SSL/TCP " + QxBench::spreadText(QxBench::spreadOf(ssl.overTcp)) + ")";
                line(std::string(stream.name) + " SSL, N=2", ssl, note);
            }
            if (failed)
                break;
        }
        for (const std::string& clip : clips)
            std::remove(clip.c_str());
        if (failed)
            break;
    }
    std::remove(errorFile.c_str());
    rmdir(folder);
    if (failed) {
        std::printf("FAILED: a row's receiver or ffmpeg runs failed (see the row).\n");
        return 1;
    }
    return 0;
}
