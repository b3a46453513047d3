// The session's video and cursor stream adapters over a recording display
// model.
#include "RecordingDisplayModel.h"

#include "core/LogCapture.h"
#include "video/CursorStreamAdapter.h"
#include "video/VideoStreamAdapter.h"

#include <gtest/gtest.h>

using namespace VideoKit;

namespace {

// A BGRA image of width × height whose rows are padded to stride bytes;
// pixel (x, y) is {x, y, 7, 0} and the padding 0xAB.
std::vector<uint8_t> paddedImage(int width, int height, int stride)
{
    // Every byte starts as padding, so whatever the loop leaves untouched stays 0xAB. With a
    // stride of width * 4 nothing is left over, which is how the tests build the tightly packed
    // image they expect.
    std::vector<uint8_t> image(size_t(stride) * size_t(height), 0xAB);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &image[size_t(y) * size_t(stride) + size_t(x) * 4];
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = 7;
            p[3] = 0;
        }
    return image;
}

} // namespace

TEST(StreamAdapterTest, FramesOfEveryWidthArriveUnshearedAndMarkTheWholeFrame)
{
    // Rows padded to 8 bytes, as the pipelines deliver them.
    for (int width : {1, 2, 3, 5, 640}) {
        SCOPED_TRACE(width);
        AdapterSession session;
        Receiver::VideoStreamAdapter adapter(&session);
        // Rounds the row up to a multiple of 8: width 3 needs 12 bytes and gets 16, width 5 needs
        // 20 and gets 24, while widths 2 and 640 come out without padding.
        const int height = 3, stride = (width * 4 + 7) / 8 * 8;
        adapter.updateResolution(width, height);
        auto image = paddedImage(width, height, stride);
        adapter.updateData(image.data(), int32_t(image.size()));
        EXPECT_EQ(session.model.pixels(), paddedImage(width, height, width * 4));
        const std::string all = "0,0," + std::to_string(width) + "," + std::to_string(height);
        EXPECT_EQ(session.model.calls(),
                  (std::vector<std::string>{"setResolution " + std::to_string(width) + "x3", "modify " + all,
                                            "addDirtyRect " + all, "endUpdate"}));
        EXPECT_EQ(session.statistics->frames, 1);
        // Counted at three bytes per pixel and not from the buffer: width 5 gives 45, although the
        // padded image handed in has 72 bytes.
        EXPECT_EQ(session.statistics->uncompressed, width * height * 3);
        EXPECT_EQ(session.statistics->updates, 2);
    }
}

TEST(StreamAdapterTest, ImagesLargerThanTheModelAreCutAndSmallerOnesFillFromTheStart)
{
    QxTest::LogCapture log;
    AdapterSession session;
    Receiver::VideoStreamAdapter adapter(&session);
    adapter.updateResolution(2, 2);
    session.model.setResolution(2, 2);
    EXPECT_EQ(session.model.reallocations, 1); // the same size reallocates nothing
    // The pipeline's image grows to 4 × 3 while the model stays 2 × 2.
    adapter.updateResolution(4, 3);
    // updateResolution resizes the model too, as the test above shows, so the model is set back
    // here to make the two sizes differ.
    session.model.setResolution(2, 2);
    auto big = paddedImage(4, 3, 16);
    adapter.updateData(big.data(), int32_t(big.size()));
    // Pixel values depend only on x and y, so the top left 2 × 2 of the large image equals a small
    // image built directly.
    EXPECT_EQ(session.model.pixels(), paddedImage(2, 2, 8));
    EXPECT_TRUE(log.contains("VideoStreamAdapter::updateData - data size is bigger than DisplayModel size"));

    log.clear();
    adapter.updateResolution(2, 2);
    auto rowOnly = paddedImage(2, 1, 8); // one row of two
    for (auto& b : rowOnly)
        b = 0x11;
    adapter.updateData(rowOnly.data(), int32_t(rowOnly.size()));
    auto pixels = session.model.pixels();
    EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + 8), rowOnly);
    // The second row keeps what the previous update left there: bytes 16 to 23 of the large image
    // are the first two pixels of its row 1.
    EXPECT_EQ(std::vector<uint8_t>(pixels.begin() + 8, pixels.end()), std::vector<uint8_t>(big.begin() + 16, big.begin() + 24));
    EXPECT_FALSE(log.contains("bigger than DisplayModel"));
}

TEST(StreamAdapterTest, CursorUpdatesReachTheModelOnlyWhileConnected)
{
    AdapterSession session;
    Receiver::CursorStreamAdapter adapter(&session);
    Cursors::ICursorShapeData shape;
    shape.width = 32;
    shape.height = 16;
    session.connected = false;
    adapter.onCursorPosition(5, 6);
    adapter.onCursorShape(shape);
    EXPECT_TRUE(session.model.calls().empty());
    session.connected = true;
    adapter.onCursorPosition(-3, 6);
    adapter.onCursorShape(shape);
    // Calls made while disconnected are dropped, not held back: only the two later ones appear,
    // and the negative x passes unchanged.
    EXPECT_EQ(session.model.calls(), (std::vector<std::string>{"setCursorPosition -3,6,0,0", "postCursorShape 32x16"}));
}
