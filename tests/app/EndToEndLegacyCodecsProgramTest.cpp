// The receiver program end to end on the legacy image path with every codec
// it decodes there: started with H.264 off, it connects to the scripted
// Sender, whose image updates cut the desktop into strips coded RAW, JPEG-LS
// (lossless and near-lossless, from CharLS and from the codec's own encoder,
// line and pixel interleaved), NC and Fenra, each update closed by
// endImageUpdate. The display window shows the picture: RAW and lossless
// JPEG-LS strips as sent, near-lossless ones within their NEAR, NC and Fenra
// ones as the codec library decodes the same payloads in this process. One
// NC strip of each update is cut short: it is dropped, every other strip is
// right and the program stays up. SIGTERM ends it cleanly.
// Needs an X display (scripts/test starts Xvfb) and xdotool.
#include "ConnectedProgram.h"
#include "IceAppTestSupport.h"
#include "XDisplayTest.h"
#include "codecs/DecoderImpl.h"
#include "codecs/ImageRegion.h"
#include "codecs/legacy/encoders/FenraEncoder.h"
#include "codecs/legacy/encoders/JpegLsPayloadEncoder.h"
#include "codecs/legacy/encoders/NcEncoder.h"
#include "support/EventLoop.h"
#include "support/ProgramProcess.h"
#include "support/ScriptedImageUpdates.h"
#include "support/ScriptedSender.h"
#include "support/XWindows.h"

#include <charls/charls.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using QxTest::ScriptedImageUpdates;
using QxTest::ScriptedSender;

constexpr int kDesktopWidth = 640;
constexpr int kDesktopHeight = 360;
constexpr int kStripHeight = 24;
constexpr int kStrips = kDesktopHeight / kStripHeight;

// How one strip of the desktop is coded.
enum class Coding { Raw, JpegLsCharls, JpegLsOwn, Nc, Fenra, NcCutShort };

struct StripCoding
{
    Coding coding;
    int near;       // JPEG-LS
    int interleave; // JPEG-LS: 1 line, 2 pixel
};

// Strip by strip from the top; the first rows lie under the display
// window's menubar. The NC strip cut short sits amid the others.
const StripCoding kCodings[kStrips] = {
    {Coding::Raw, 0, 0},          {Coding::JpegLsCharls, 0, 1}, {Coding::JpegLsOwn, 0, 1},
    {Coding::JpegLsCharls, 2, 2}, {Coding::JpegLsOwn, 2, 2},    {Coding::Nc, 0, 0},
    {Coding::Fenra, 0, 0},        {Coding::NcCutShort, 0, 0},   {Coding::Raw, 0, 0},
    {Coding::JpegLsCharls, 0, 2}, {Coding::JpegLsOwn, 2, 1},    {Coding::Fenra, 0, 0},
    {Coding::Nc, 0, 0},           {Coding::JpegLsCharls, 2, 1}, {Coding::JpegLsOwn, 0, 2},
};

const StripCoding& codingOf(int y)
{
    return kCodings[y / kStripHeight];
}

// A JPEG-LS stream of the strip's pixels (four 8-bit samples each) from
// CharLS.
std::vector<uint8_t> charlsStream(const std::vector<uint8_t>& pixels, int width, int height, int near,
                                  int interleave)
{
    charls::jpegls_encoder encoder;
    encoder.frame_info({static_cast<uint32_t>(width), static_cast<uint32_t>(height), 8, 4});
    encoder.interleave_mode(static_cast<charls::interleave_mode>(interleave));
    encoder.near_lossless(near);
    std::vector<uint8_t> stream(encoder.estimated_destination_size());
    encoder.destination(stream);
    stream.resize(encoder.encode(pixels));
    return stream;
}

// The Sender's coder of each strip (the same payload for the same strip).
void codeStrip(const std::vector<uint8_t>& pixels, ScriptedImageUpdates::Strip& strip)
{
    std::vector<uint32_t> words(pixels.size() / 4);
    std::memcpy(words.data(), pixels.data(), words.size() * 4);
    const StripCoding& coding = codingOf(strip.y);
    switch (coding.coding) {
    case Coding::Raw:
        strip.codec = KvrCodec::Raw;
        strip.payload = pixels;
        break;
    case Coding::JpegLsCharls:
        strip.codec = KvrCodec::JpegLs;
        strip.payload = JpegLsPayloadEncoder::wrap(
            charlsStream(pixels, strip.width, strip.height, coding.near, coding.interleave));
        break;
    case Coding::JpegLsOwn:
        strip.codec = KvrCodec::JpegLs;
        strip.payload = JpegLsPayloadEncoder::encode(words.data(), strip.width, strip.height, strip.width,
                                                     coding.near, coding.interleave);
        break;
    case Coding::Nc:
    case Coding::NcCutShort:
        strip.codec = KvrCodec::Nc;
        strip.payload = NcEncoder().encode(words.data(), strip.width, strip.height, strip.width);
        if (coding.coding == Coding::NcCutShort)
            strip.payload.resize(strip.payload.size() / 2);
        break;
    case Coding::Fenra:
        strip.codec = KvrCodec::Fenra;
        strip.payload = FenraEncoder().encode(words.data(), strip.width, strip.height, strip.width);
        break;
    }
}

// The picture as the codec library decodes the Sender's strips in this
// process (BGRA rows; the strip cut short stays zero).
std::vector<uint8_t> decodedHere(const std::vector<uint8_t>& picture)
{
    auto frame = std::make_shared<std::vector<uint8_t>>(picture.size(), 0);
    auto target = std::make_shared<KvrCodec::ImageRegion>();
    target->data = frame->data();
    target->width = kDesktopWidth;
    target->height = kDesktopHeight;
    target->size = kDesktopWidth * kDesktopHeight * 4;
    target->stride = kDesktopWidth;
    target->owner = frame;
    const size_t rowBytes = size_t(kDesktopWidth) * 4;
    for (int y = 0; y < kDesktopHeight; y += kStripHeight) {
        ScriptedImageUpdates::Strip strip;
        strip.y = y;
        strip.width = kDesktopWidth;
        strip.height = kStripHeight;
        const std::vector<uint8_t> pixels(picture.begin() + y * rowBytes,
                                          picture.begin() + (y + kStripHeight) * rowBytes);
        codeStrip(pixels, strip);
        auto payload = std::make_shared<std::vector<uint8_t>>(std::move(strip.payload));
        auto source = std::make_shared<KvrCodec::ImageRegion>();
        source->data = payload->data();
        source->length = payload->size();
        source->owner = payload;
        source->x = 0;
        source->y = y;
        source->width = kDesktopWidth;
        source->height = kStripHeight;
        source->size = kDesktopWidth * kStripHeight * 4;
        source->stride = kDesktopWidth;
        KvrCodec::DecoderImplPtr codec = new KvrCodec::DecoderImpl;
        codec->setCodec(strip.codec);
        codec->decode(source, target);
    }
    return *frame;
}

// The largest difference of a colour between the two pictures in the strip.
int largestDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int strip)
{
    int largest = 0;
    const size_t begin = size_t(strip) * kStripHeight * kDesktopWidth * 4;
    for (size_t i = begin; i < begin + size_t(kStripHeight) * kDesktopWidth * 4; ++i)
        if (i % 4 != 3)
            largest = std::max(largest, std::abs(int(a[i]) - int(b[i])));
    return largest;
}

QImage windowShot(WId window)
{
    return QGuiApplication::primaryScreen()->grabWindow(window).toImage().convertToFormat(
        QImage::Format_RGB32);
}

// The display window's menubar floats over the top of the picture: the rows
// below it are compared.
constexpr int kRowsUnderTheMenubar = 32;

// Whether the expected picture (BGRA rows) lies in the shot with its top
// left corner at (x, y), each colour within ±2, leaving out the rows under
// the menubar and the strip cut short.
bool pictureAt(const QImage& shot, const std::vector<uint8_t>& expected, int x, int y)
{
    for (int row = kRowsUnderTheMenubar; row < kDesktopHeight; ++row) {
        if (codingOf(row).coding == Coding::NcCutShort)
            continue;
        const QRgb* line = reinterpret_cast<const QRgb*>(shot.constScanLine(y + row)) + x;
        const uint8_t* pixel = expected.data() + size_t(row) * kDesktopWidth * 4;
        for (int col = 0; col < kDesktopWidth; ++col, pixel += 4)
            if (std::abs(pixel[0] - qBlue(line[col])) > 2 || std::abs(pixel[1] - qGreen(line[col])) > 2 ||
                std::abs(pixel[2] - qRed(line[col])) > 2)
                return false;
    }
    return true;
}

bool showsPicture(const QImage& shot, const std::vector<uint8_t>& expected)
{
    for (int y = 0; y + kDesktopHeight <= shot.height(); ++y)
        for (int x = 0; x + kDesktopWidth <= shot.width(); ++x)
            if (pictureAt(shot, expected, x, y))
                return true;
    return false;
}

class EndToEndLegacyCodecsProgramTest : public QxAppTest::XDisplayTest
{
protected:
    QxAppTest::ConnectedProgram connected;
    QxTest::ProgramProcess& program = connected.program;
};

TEST_F(EndToEndLegacyCodecsProgramTest, EveryLegacyCodecsStripsAreShownAndAStripCutShortIsDropped)
{
    ScriptedSender sender(QxAppTest::sslProperties());
    QxAppTest::ConnectedProgram::acceptAnonymously(sender);
    ScriptedImageUpdates updates(sender, kDesktopWidth, kDesktopHeight, kStripHeight, codeStrip);

    // What the window is to show, checked against what was sent: RAW and
    // lossless JPEG-LS as sent, near-lossless within NEAR; NC and Fenra as
    // decoded here.
    const std::vector<uint8_t> expected = decodedHere(updates.picture());
    for (int strip = 0; strip < kStrips; ++strip) {
        const StripCoding& coding = kCodings[strip];
        if (coding.coding == Coding::Raw || coding.coding == Coding::JpegLsCharls ||
            coding.coding == Coding::JpegLsOwn) {
            EXPECT_LE(largestDifference(expected, updates.picture(), strip), coding.near)
                << "strip " << strip;
        }
    }

    const WId window =
        connected.startConnectedTo(sender, {QStringLiteral("-Qxreceiver.Log.MaxFileSize=1048576"),
                                            QStringLiteral("-Qxreceiver.ImageCodec.IsH264Enabled=0")});
    ASSERT_NE(window, WId(0));
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return updates.updatesEnded() >= 3; }, 60000))
        << updates.updatesEnded() << " updates ended of " << updates.requests()
        << " requested; failures: " << ::testing::PrintToString(updates.failures()) << "\n"
        << program.log();

    QImage shot;
    const bool shown = QxTest::processEventsUntil(
        [&] {
            shot = windowShot(window);
            return showsPicture(shot, expected);
        },
        30000);
    const QString shotFile =
        QDir::current().filePath(QStringLiteral("EndToEndLegacyCodecsProgramTest-window.png"));
    if (!shown)
        shot.save(shotFile);
    EXPECT_TRUE(shown) << "window " << shot.width() << "x" << shot.height() << ", screenshot "
                       << shotFile.toStdString() << ", updates ended " << updates.updatesEnded() << "\n"
                       << program.log();

    // Updates keep coming after the strips cut short: the program is up.
    const int ended = updates.updatesEnded();
    EXPECT_TRUE(QxTest::processEventsUntil([&] { return updates.updatesEnded() >= ended + 2; }, 30000))
        << ::testing::PrintToString(updates.failures()) << "\n"
        << program.log();
    EXPECT_TRUE(updates.failures().empty()) << ::testing::PrintToString(updates.failures());
    const std::string log = program.log();
    EXPECT_NE(log.find("NcDecoder::decode: Could not perform NC decoding"), std::string::npos) << log;
    for (const char* used :
         {"DecoderImpl::setCodec, Using RAW codec", "DecoderImpl::setCodec, Using Kv2 codec",
          "DecoderImpl::setCodec, Using NC codec", "DecoderImpl::setCodec, Using JPEG-LS codec"})
        EXPECT_NE(log.find(used), std::string::npos) << used << "\n" << log;
    for (const char* failure : {"JpegLsDecoder::decode", "FenraDecoder::decode"})
        EXPECT_EQ(log.find(failure), std::string::npos) << failure << "\n" << log;
    connected.expectCleanEnd();
}

} // namespace
