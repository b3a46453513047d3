// The video decoder task against ffmpeg's own decoding of the same clips,
// its handling of bad and changing input, and the task inside a graph.
#include "ClipKit.h"

#include "codecs/Media_Image_Raw.h"
#include "codecs/UMCVideoDecompressor.h"
#include "muvra/Framework.h"
#include "muvra/Media.h"
#include "muvra/TaskSource.h"
#include "muvra/ThreadContext.h"

#include "Thrown.h"
#include "core/LogCapture.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace {

using ClipKit::Bytes;

using CodecsTest::thrownText;

// Reaches the codec numbers that setCodec never selects.
class AnyCodecDecoder : public UMCVideoDecompressor
{
public:
    using UMCVideoDecompressor::UMCVideoDecompressor;
    using UMCVideoDecompressor::setCodecNumber;
    using UMCVideoDecompressor::setPictureBudget;
};

// Brings the framework up and down around each test and owns the tasks. Tests end the usage of the
// images they receive; TearDown fails the test if a media is still outstanding.
class DecoderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Damaged input is expected here: keep the decoder's complaints out of the log.
        av_log_set_level(AV_LOG_FATAL);
        Muvra::begin();
    }
    // The order matters: the tasks go first, so that media they still hold are released before the
    // leak check, and the framework ends last.
    void TearDown() override
    {
        for (Muvra::Task* task : m_tasks) {
            Muvra::destroy(task);
        }
        EXPECT_EQ(Muvra::outstandingMedia2string(), "");
        Muvra::end();
    }

    // Registers a task for destruction in TearDown and hands it back with its own type, so a test
    // must not destroy it itself. It also works for plain tasks that need no codec.
    template <typename T> T* own(T* task)
    {
        m_tasks.push_back(task);
        return task;
    }

    // A decoder as the video path sets it up: H.264 selected.
    UMCVideoDecompressor* newDecoder(const std::string& name)
    {
        auto* decoder = own(new UMCVideoDecompressor(name));
        decoder->setCodec(0);
        return decoder;
    }

    // Decodes one access unit outside a graph.
    static Media_Image_Raw* decode(UMCVideoDecompressor* decoder, const Bytes& unit, int64_t timestamp = 0)
    {
        Muvra::Media* video = ClipKit::newVideo(unit, timestamp);
        Media_Image_Raw* image = nullptr;
        try {
            image = decoder->decompress(video);
        } catch (...) {
            Muvra::endMediaUsage(video);
            throw;
        }
        Muvra::endMediaUsage(video);
        return image;
    }

private:
    std::vector<Muvra::Task*> m_tasks;
};

// A clip with the record fields its pictures must have. frames is the number of access units,
// which is also the number of pictures, since each unit must yield one.
struct ClipCase
{
    const char* clip;
    const char* meaning;
    uint32_t type;
    int32_t bitDepth;
    uint32_t width;
    uint32_t height;
    std::size_t frames;
    uint32_t interlace;
};

TEST_F(DecoderTest, PlanesEqualFfmpegsOwnOnePicturePerAccessUnit)
{
    // The 10-bit clip comes out in 16-bit samples with the depth noted as BD10; the 8-bit clips
    // keep the default depth. The full-range clip has the same meaning as the others, and the
    // interlaced one differs only in its interlace field.
    const ClipCase cases[] = {
        {"baseline", "YUV420", MIR::UINT8, MIR::BDDEF, 200, 120, 5, MIR::PROGRE},
        {"high", "YUV420", MIR::UINT8, MIR::BDDEF, 320, 176, 5, MIR::PROGRE},
        {"fullrange", "YUV420", MIR::UINT8, MIR::BDDEF, 160, 96, 4, MIR::PROGRE},
        {"high10", "YUV420", MIR::UINT16, MIR::BD10, 160, 96, 4, MIR::PROGRE},
        {"yuv422", "YUV422", MIR::UINT8, MIR::BDDEF, 200, 96, 4, MIR::PROGRE},
        {"yuv444", "YUV444", MIR::UINT8, MIR::BDDEF, 128, 80, 4, MIR::PROGRE},
        {"interlaced", "YUV420", MIR::UINT8, MIR::BDDEF, 160, 96, 4, MIR::TOPINT},
    };
    for (const ClipCase& c : cases) {
        SCOPED_TRACE(c.clip);
        const std::vector<Bytes> units = ClipKit::accessUnits(std::string(c.clip) + ".h264");
        const Bytes reference = ClipKit::readFile(std::string(c.clip) + ".yuv");
        ASSERT_EQ(units.size(), c.frames);
        auto* decoder = newDecoder(std::string("umcdecoder") + c.clip);
        for (std::size_t i = 0; i < units.size(); ++i) {
            // The timestamp is different for each unit and is checked on the image, so a decoder
            // that ran one picture late would be caught even if the pictures looked alike.
            Media_Image_Raw* image = decode(decoder, units[i], int64_t(1000 + i));
            ASSERT_NE(image, nullptr) << "access unit " << i;
            EXPECT_STREQ(image->getType(), "Image_Raw");
            EXPECT_STREQ(image->format.meaning, c.meaning);
            EXPECT_EQ(image->format.type, c.type);
            EXPECT_EQ(image->format.layout, MIR::PLANAR);
            EXPECT_EQ(image->format.bitDepth, c.bitDepth);
            EXPECT_EQ(image->format.interlace, c.interlace);
            EXPECT_EQ(image->width, c.width);
            EXPECT_EQ(image->height, c.height);
            EXPECT_EQ(image->getTimestamp(), int64_t(1000 + i));
            // comparePlanes gives an empty text when the image equals picture i of the reference
            // file, and otherwise a text that shows in the failure.
            EXPECT_EQ(ClipKit::comparePlanes(image, reference, i), "");
            Muvra::endMediaUsage(image);
        }
    }
}

TEST_F(DecoderTest, SlicedPicturesComeOutWholeAndInStepOnAnyThreadCount)
{
    // Four slices per picture: more threads decode them side by side, yet
    // each access unit still gives its own picture at once. Counts beyond
    // the decoder's limit are held to it.
    const std::vector<Bytes> units = ClipKit::accessUnits("slices4.h264");
    const Bytes reference = ClipKit::readFile("slices4.yuv");
    ASSERT_EQ(units.size(), 6u);
    // The last count is beyond kMaxThreads and must still decode correctly. Each count gets a new
    // decoder, and the number is set before its first unit.
    for (int32_t threads : {1, 2, 4, UMCVideoDecompressor::kMaxThreads, 1000}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        auto* decoder = newDecoder("umcdecoderslices" + std::to_string(threads));
        decoder->setNumThreads(threads);
        for (std::size_t i = 0; i < units.size(); ++i) {
            // One unit in, one picture out: threads working on whole frames would hold pictures
            // back and give null for the first units.
            Media_Image_Raw* image = decode(decoder, units[i], int64_t(i));
            ASSERT_NE(image, nullptr) << "access unit " << i;
            EXPECT_EQ(image->getTimestamp(), int64_t(i));
            EXPECT_EQ(ClipKit::comparePlanes(image, reference, i), "");
            Muvra::endMediaUsage(image);
        }
    }
}

// A plain test without the fixture, as threadsFor is static and needs no framework.
TEST(DecoderThreadRule, PipelineThreadsWithinTheProcessorsSharedByTheDecoders)
{
    struct Case
    {
        int pipelineThreads;
        int decoders;
        unsigned processors;
        int32_t expected;
    };
    // The expected values follow min(pipeline threads, processors) / decoders, held between 1 and
    // 16. 8 threads on 8 processors for 4 decoders give 2; 2 threads for 4 decoders give 0, raised
    // to 1; 100 threads on 64 processors give 64, cut to 16. Zero and negative counts must not
    // divide by zero or come out below one.
    const Case cases[] = {
        {1, 1, 8, 1},   {2, 1, 8, 2},     {4, 1, 8, 4},   {8, 1, 4, 4},    // the processors bound the pipeline's
        {8, 4, 8, 2},   {4, 4, 8, 1},     {2, 4, 8, 1},   {100, 1, 64, 16}, // shared by slices; at most the limit
        {0, 1, 8, 1},   {-3, 0, 0, 1},    {8, -2, 0, 1},  {8, 1, 0, 1},     // nonsense counts give one thread
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UMCVideoDecompressor::threadsFor(c.pipelineThreads, c.decoders, c.processors), c.expected)
            << c.pipelineThreads << " pipeline threads, " << c.decoders << " decoders, " << c.processors
            << " processors";
    }
}

TEST_F(DecoderTest, ChromaRowsFollowTheRecordsPaddedStride)
{
    // 200 pixels: the record is ALIGN8, so the 100-byte chroma rows sit in
    // 104-byte strides and the padding stays out of the picture.
    const std::vector<Bytes> units = ClipKit::accessUnits("baseline.h264");
    auto* decoder = newDecoder("umcdecoderstride");
    Media_Image_Raw* image = decode(decoder, units[0]);
    ASSERT_NE(image, nullptr);
    const MIR::Planes planes = image->getPlanes();
    // 200 is a multiple of 8, so the luma rows need no padding. The third plane starts after 200 *
    // 120 = 24000 luma bytes and 104 * 60 = 6240 bytes of the second, at 30240; with its own 6240
    // bytes the buffer is 36480 long.
    EXPECT_EQ(planes.plane[0].stride, 200u);
    EXPECT_EQ(planes.plane[1].stride, 104u);
    EXPECT_EQ(planes.plane[2].offset, 200u * 120u + 104u * 60u);
    EXPECT_EQ(image->getBufferSize(0), (200u + 104u) * 120u);
    Muvra::endMediaUsage(image);
}

// Input that cannot be decoded yet gives null and no exception, and must not spoil the decoder for
// the proper stream that follows.
TEST_F(DecoderTest, NothingComesOutUntilTheHeadersArrive)
{
    const std::vector<Bytes> units = ClipKit::accessUnits("baseline.h264");
    const Bytes reference = ClipKit::readFile("baseline.yuv");
    auto* decoder = newDecoder("umcdecoderheaders");
    // A predicted picture without parameter sets, noise, an empty buffer.
    EXPECT_EQ(decode(decoder, units[1]), nullptr);
    EXPECT_EQ(decode(decoder, Bytes{0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0x33}), nullptr);
    EXPECT_EQ(decode(decoder, Bytes{}), nullptr);
    // The same decoder now gets the clip from its first unit, which carries the headers, and no
    // picture may be missing or differ.
    for (std::size_t i = 0; i < units.size(); ++i) {
        Media_Image_Raw* image = decode(decoder, units[i]);
        ASSERT_NE(image, nullptr) << i;
        EXPECT_EQ(ClipKit::comparePlanes(image, reference, i), "");
        Muvra::endMediaUsage(image);
    }
}

TEST_F(DecoderTest, SizeChangeDropsExactlyOneFrame)
{
    const std::vector<Bytes> units = ClipKit::accessUnits("sizechange.h264");
    const Bytes small = ClipKit::readFile("small720.yuv");
    const Bytes big = ClipKit::readFile("big1080.yuv");
    ASSERT_EQ(units.size(), 6u);
    auto* decoder = newDecoder("umcdecodersize");
    // The images are held until the end of the test, so the first three are compared after the
    // decoder has moved on to the larger size. This shows that a finished record does not share
    // memory the decoder writes to again.
    std::vector<Media_Image_Raw*> images;
    for (const Bytes& unit : units) {
        images.push_back(decode(decoder, unit));
    }
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_NE(images[i], nullptr) << i;
        EXPECT_EQ(images[i]->width, 1280u);
        EXPECT_EQ(ClipKit::comparePlanes(images[i], small, i), "");
    }
    // Unit 3 is the first of the larger size and the one that is lost.
    EXPECT_EQ(images[3], nullptr);
    for (std::size_t i = 4; i < 6; ++i) {
        ASSERT_NE(images[i], nullptr) << i;
        EXPECT_EQ(images[i]->width, 1920u);
        EXPECT_EQ(images[i]->height, 1080u);
        // 1920 * 1080 * 3 / 2 = 3110400 bytes. H.264 codes whole 16-row macroblocks, and 1080 is
        // no multiple of 16, so this also shows that the extra coded rows are cropped.
        EXPECT_EQ(images[i]->getBufferSize(0), 1920u * 1080u * 3u / 2u);
        // The big clip's picture 0 belongs to the dropped unit 3, so unit 4 is compared with
        // picture 1 and unit 5 with picture 2.
        EXPECT_EQ(ClipKit::comparePlanes(images[i], big, i - 3), "");
    }
    for (Media_Image_Raw* image : images) {
        if (image != nullptr) {
            Muvra::endMediaUsage(image);
        }
    }
}

TEST_F(DecoderTest, FramesBeyondTheFrameLimitsAreDroppedWithOneWarning)
{
    struct Case
    {
        const char* clip;
        std::size_t refused;  // leading units whose frames are refused
        // Read only for units from refused onward; the cases whose units are all refused leave it
        // at 0.
        uint32_t width;       // of the frames that come out
    };
    const Case cases[] = {
        {"side8192.h264", 0, 8192},          // at the side limit
        {"side8208.h264", 2, 0},             // one side over
        {"area8192x4064.h264", 2, 0},        // both sides within, the pixel count over
        {"oversizethensmall.h264", 2, 200},  // a refused stream, then one that fits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clip);
        const std::vector<Bytes> units = ClipKit::accessUnits(c.clip);
        ASSERT_FALSE(units.empty());
        ASSERT_GE(units.size(), c.refused);
        // A new capture for each clip, opened before the decoder runs, so the count below starts
        // from zero.
        QxTest::LogCapture log;
        auto* decoder = newDecoder(std::string("umcdecoderlimits") + c.clip);
        for (std::size_t i = 0; i < units.size(); ++i) {
            Media_Image_Raw* image = nullptr;
            ASSERT_NO_THROW(image = decode(decoder, units[i])) << i;
            if (i < c.refused) {
                EXPECT_EQ(image, nullptr) << i;
            } else {
                ASSERT_NE(image, nullptr) << i;
                EXPECT_EQ(image->width, c.width) << i;
            }
            if (image != nullptr) {
                Muvra::endMediaUsage(image);
            }
        }
        // Two refused frames still give a single warning, so a long stream of oversized pictures
        // cannot flood the log.
        EXPECT_EQ(log.count("UMCVideoDecompressor: frames dropped"), c.refused > 0 ? 1u : 0u);
    }
}

TEST_F(DecoderTest, PicturesBeyondTheMemoryBudgetAreDroppedWithOneWarning)
{
    // 320x176 4:2:0 pictures take 84,480 bytes and more with the decoder's
    // padding: the small budget holds one at most, the large one every
    // picture the decoder keeps.
    const std::vector<Bytes> units = ClipKit::accessUnits("high.h264");
    const Bytes reference = ClipKit::readFile("high.yuv");
    // The first budget is below two pictures, 2 * 84,480 = 168,960 bytes; the second is 64 MiB.
    // The 1 MiB comparisons below merely tell the two runs apart.
    for (const int64_t budget : {int64_t(100000), int64_t(64) << 20}) {
        SCOPED_TRACE(budget);
        QxTest::LogCapture log;
        // setPictureBudget is reached through AnyCodecDecoder, and the budget is set before the
        // first unit is decoded.
        auto* decoder = own(new AnyCodecDecoder("umcdecoderbudget" + std::to_string(budget)));
        decoder->setCodec(0);
        decoder->setPictureBudget(budget);
        std::size_t decoded = 0;
        for (std::size_t i = 0; i < units.size(); ++i) {
            Media_Image_Raw* image = nullptr;
            ASSERT_NO_THROW(image = decode(decoder, units[i])) << i;
            if (image != nullptr) {
                // Pixels are compared only with the large budget. With the small one the test asks
                // for drops without exceptions, not for the content of what still comes out.
                if (budget >= (int64_t(1) << 20)) {
                    EXPECT_EQ(ClipKit::comparePlanes(image, reference, i), "");
                }
                Muvra::endMediaUsage(image);
                ++decoded;
            }
        }
        if (budget < (int64_t(1) << 20)) {
            // The exact number of dropped pictures is left open, as it depends on how many the
            // decoder wants to keep at a time.
            EXPECT_LT(decoded, units.size());
            EXPECT_EQ(log.count("UMCVideoDecompressor: frames dropped"), 1u);
        } else {
            EXPECT_EQ(decoded, units.size());
            EXPECT_EQ(log.count("UMCVideoDecompressor: frames dropped"), 0u);
        }
    }
}

TEST_F(DecoderTest, DamagedAccessUnitsAreDroppedAndDecodingGoesOn)
{
    const std::vector<Bytes> units = ClipKit::accessUnits("high.h264");
    auto* decoder = newDecoder("umcdecoderdamage");
    // The fixed seed makes the damage the same on each run, so a failure can be repeated.
    std::mt19937 random(13);
    for (int round = 0; round < 20; ++round) {
        // The unit is taken by value, so the damage stays in this copy and the intact stream is
        // there for the final pass. All rounds go through one decoder, which carries its state
        // from one damaged unit to the next.
        for (Bytes unit : units) {
            switch (round % 3) {
            case 0: // flipped bytes
                for (int k = 0; k < 8; ++k) {
                    // The mask is 1 to 255 and never 0, so each step really changes the byte it
                    // picks.
                    unit[random() % unit.size()] ^= uint8_t(1 + random() % 255);
                }
                break;
            case 1: // cut short
                // The new length is between 0 and size - 1: at least one byte is lost, and the
                // unit may become empty.
                unit.resize(random() % unit.size());
                break;
            default: // noise after the start code
                // The first five bytes stay, so the decoder still finds the start of a unit and
                // goes on to read the noise.
                for (std::size_t k = 5; k < unit.size(); ++k) {
                    unit[k] = uint8_t(random());
                }
            }
            Media_Image_Raw* image = nullptr;
            EXPECT_EQ(thrownText([&] { image = decode(decoder, unit); }), "(nothing thrown)");
            if (image != nullptr) {
                // A damaged unit may still give a picture. Its pixels are not judged, but its
                // buffer must have the size that its own width, height and format call for.
                EXPECT_EQ(image->getBufferSize(0), MIR::getImageSize(image->width, image->height, image->format));
                Muvra::endMediaUsage(image);
            }
        }
    }
    // The intact stream decodes again from its next key frame.
    const Bytes reference = ClipKit::readFile("high.yuv");
    // Recovery is checked on the same decoder. The first unit must already give a picture equal to
    // the reference, with no trace left of the damaged ones.
    for (std::size_t i = 0; i < units.size(); ++i) {
        Media_Image_Raw* image = decode(decoder, units[i]);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(ClipKit::comparePlanes(image, reference, i), "");
        Muvra::endMediaUsage(image);
    }
}

TEST_F(DecoderTest, OtherCodecNumbersReachTheirDecoders)
{
    const std::vector<Bytes> units = ClipKit::accessUnits("mpeg4.m4v");
    const Bytes reference = ClipKit::readFile("mpeg4.yuv");
    auto* decoder = own(new AnyCodecDecoder("umcdecodermpeg4"));
    decoder->setCodecNumber(UMCVideoDecompressor::CODEC_MPEG4);
    ASSERT_EQ(units.size(), 3u);
    for (std::size_t i = 0; i < units.size(); ++i) {
        Media_Image_Raw* image = decode(decoder, units[i]);
        ASSERT_NE(image, nullptr) << i;
        EXPECT_EQ(ClipKit::comparePlanes(image, reference, i), "");
        Muvra::endMediaUsage(image);
    }
    // The setter takes an unknown number without complaint; the exception comes when the next unit
    // is decoded.
    decoder->setCodecNumber(5);
    EXPECT_EQ(thrownText([&] { decode(decoder, units[0]); }), "UMCVideoDecompressor: codec unknown or unspecified.");
    // setCodec selects H.264 whatever it is given.
    decoder->setCodec(5);
    // A decoder that has just thrown must be usable again once a valid codec is selected.
    Media_Image_Raw* image = decode(decoder, ClipKit::accessUnits("baseline.h264")[0]);
    ASSERT_NE(image, nullptr);
    Muvra::endMediaUsage(image);
}

// process ends the usage of the media it refuses, so the test neither ends nor reuses them, and
// makes new media for each call.
TEST_F(DecoderTest, ProcessRefusesWrongInputWithItsMessages)
{
    auto* decoder = newDecoder("umcdecoderinput");
    const Bytes unit = ClipKit::accessUnits("baseline.h264")[0];
    std::vector<Muvra::Media*> two = {ClipKit::newVideo(unit), ClipKit::newVideo(unit)};
    EXPECT_EQ(thrownText([&] { decoder->process("in", two, nullptr); }),
              "UMCVideoDecompressor: Received 2 media on input group [in], but expected 1.");
    std::vector<Muvra::Media*> one = {ClipKit::newVideo(unit)};
    EXPECT_EQ(thrownText([&] { decoder->process("out", one, nullptr); }),
              "UMCVideoDecompressor: Invalid input group [out].");
    // The media type is judged by its type text, so a bare Media named Image_Raw is enough to be
    // refused. A null entry gets the same message.
    std::vector<Muvra::Media*> image = {
        Muvra::createMedia<Muvra::Media>("Image_Raw", uint32_t(sizeof(Muvra::Media)), 1u)};
    EXPECT_EQ(thrownText([&] { decoder->process("in", image, nullptr); }),
              "UMCVideoDecompressor::process: null media input or type was not Media_Video.");
    std::vector<Muvra::Media*> none = {nullptr};
    EXPECT_EQ(thrownText([&] { decoder->process("in", none, nullptr); }),
              "UMCVideoDecompressor::process: null media input or type was not Media_Video.");
    // Every refused media's usage has ended (checked in TearDown).
}

// Keeps a copy of every image it receives.
class DecodedImageSink : public Muvra::Task
{
public:
    explicit DecodedImageSink(const std::string& name) : Task(name, "ImageSink", false)
    {
        addInputPin("in", "image", "Image_Raw");
    }
    void commence() override {}
    void conclude() override {}
    // Compares the image at once and keeps the resulting text, so the image's usage can end here.
    // The lock covers the comparison, which keeps the results whole if images arrive on different
    // threads.
    bool process(const std::string&, std::vector<Muvra::Media*>& media, ThreadContext*) override
    {
        auto* image = static_cast<Media_Image_Raw*>(media[0]);
        std::lock_guard<std::mutex> lock(m_mutex);
        // The timestamp is used as the picture's index in the reference, so the source must stamp
        // the units 0, 1, 2 and so on.
        m_results.push_back(ClipKit::comparePlanes(image, *reference, std::size_t(image->getTimestamp())));
        Muvra::endMediaUsage(image);
        m_changed.notify_all();
        return true;
    }
    // Blocks until count results are in or 60 seconds have passed, then returns a copy of what
    // there is. It may hold fewer than count, so the caller must check the size.
    std::vector<std::string> waitFor(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_results.size() >= count; });
        return m_results;
    }
    // Not owned. It must be set before the graph starts, because process reads it without a null
    // check, and must stay valid while images arrive.
    const Bytes* reference = nullptr;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_results; // comparison result per image, in arrival order
};

// The completion callback that start asks for; the test waits on the sink instead and has no use
// for it.
void concluded(bool, const std::string&) {}

TEST_F(DecoderTest, DecodesInAGraphOnOneAndTwoWorkers)
{
    const std::vector<Bytes> units = ClipKit::accessUnits("high.h264");
    const Bytes reference = ClipKit::readFile("high.yuv");
    for (unsigned workers : {1u, 2u}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        Muvra::setNumThreads(workers);
        const std::string suffix = std::to_string(workers);
        auto* source = new ClipKit::ClipSource("clip" + suffix, &units);
        auto* decoder = new UMCVideoDecompressor("umcdecoder" + suffix);
        auto* sink = new DecodedImageSink("sink" + suffix);
        sink->reference = &reference;
        Muvra::connect(source, "out", "video", "video", "in", decoder);
        Muvra::connect(decoder, "out", "image", "image", "in", sink);
        // Only the source is registered for TearDown; the decoder and the sink, connected behind
        // it, are not passed to destroy one by one.
        own<Muvra::Task>(source);
        // Selected before the start, since the setters throw once the graph runs.
        decoder->setCodec(0);
        Muvra::start(source, concluded, "decoder test");
        // The graph is not stopped until the results are in, so the refusals below are checked
        // while it is still running.
        const std::vector<std::string> results = sink->waitFor(units.size());
        // Running: the setters are refused and change nothing.
        EXPECT_EQ(thrownText([&] { decoder->setCodec(0); }),
                  "UMCVideoDecompressor::setCodec: codec cannot be changed while running.");
        EXPECT_EQ(thrownText([&] { decoder->setReodrer(true); }),
                  "UMCVideoDecompressor::setReodrer: reordering mode cannot be changed while running.");
        EXPECT_EQ(thrownText([&] { decoder->setNumThreads(2); }),
                  "UMCVideoDecompressor::setNumThreads: number of threads cannot be changed while running.");
        Muvra::stop(source);
        // This fatal check stands after the stop: had it failed earlier, the test would return
        // with the graph still running.
        ASSERT_EQ(results.size(), units.size());
        for (std::size_t i = 0; i < results.size(); ++i) {
            EXPECT_EQ(results[i], "") << i;
        }
        // Stopped: the setters work again.
        EXPECT_EQ(thrownText([&] { decoder->setNumThreads(1); }), "(nothing thrown)");
    }
}

} // namespace
