// The legacy image path over loopback Ice: the scripted Sender answers an
// image request with an update whose strips come as NC, JPEG-LS (lossless
// and near-lossless), Fenra and raw rectangles, one NC strip cut short; the
// receiver's call-back servant decodes them with its decoder pool into the
// display model's frame buffer. A Sender that floods the servant with
// rectangles outside the frame costs the log a bounded number of lines.
#include "app/IceAppTestSupport.h"
#include "app/IceFacade.h"
#include "app/LogCapture.h"
#include "app/PropertyAccessors.h"
#include "codecs/DecoderImpl.h"
#include "codecs/legacy/encoders/FenraEncoder.h"
#include "codecs/legacy/encoders/JpegLsPayloadEncoder.h"
#include "codecs/legacy/encoders/NcEncoder.h"
#include "display/Bitmap.h"
#include "display/DisplayModel.h"
#include "session/AnonymousReceiverSecurityContext.h"
#include "session/ProxyContainer.h"
#include "session/ReceiverImpl.h"
#include "session/ReceiverSession.h"
#include "support/EventLoop.h"
#include "support/ScriptedImageUpdates.h"
#include "support/ScriptedSender.h"

#include <gtest/gtest.h>

#include <QMutexLocker>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

namespace {

using QxTest::ScriptedImageUpdates;
using QxTest::ScriptedSender;

constexpr int kWidth = 64;
constexpr int kHeight = 72;
constexpr int kStrip = 12;

// What each strip is sent as, by its index.
enum class Coding { Nc, JpegLs, Raw, TruncatedNc, JpegLsNear2, Fenra };
const Coding kCodings[] = {Coding::Nc,          Coding::JpegLs,      Coding::Raw,
                           Coding::TruncatedNc, Coding::JpegLsNear2, Coding::Fenra};

class LegacyImagePathTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The display of this test never paints: endImageUpdate waits for
        // the paint this long.
        Receiver::setIntProperty("Network.Timeout.Error", 300);
        m_receiver = QxTest::makeIceCommunicator(QxAppTest::sslProperties());
        m_facade = std::make_unique<Receiver::IceFacade>();
        m_facade->setCommunicator(m_receiver);
        Receiver::SessionEnvironment environment;
        environment.communicator = m_receiver;
        m_session = std::make_unique<Receiver::ReceiverSession>(nullptr, "ReceiverSession", environment);
        m_model.setResolution(kWidth, kHeight);
        m_context = std::make_unique<SecurityNS::AnonymousReceiverSecurityContext>(
            "127.0.0.1",
            m_sender.proxyOn<SecurityNS::ISenderSecurityIntfPrx>(m_receiver, ScriptedSender::securityName));
        m_servant = new Receiver::ReceiverImpl(*m_session, m_model);
        m_container = std::make_unique<Receiver::ProxyContainer>(*m_facade);
        m_servant->setProxyContainer(m_container.get());
        m_container->setHostAndPort("127.0.0.1", m_sender.port());
        m_container->setReceiverImpl(m_servant);
        m_container->init(*m_context);
    }
    void TearDown() override
    {
        endServant();
        m_context.reset();
        m_session.reset();
        m_facade.reset();
        Receiver::setIntProperty("Network.Timeout.Error",
                                 Receiver::getDefaultIntProperty("Network.Timeout.Error"));
    }

    // Ends the call-back servant: nothing reaches it any more and it is gone.
    void endServant()
    {
        if (m_servant)
            m_servant->prepareForDisconnect();
        m_servant = nullptr;
        m_container.reset();
        m_receiver->destroy();
    }

    // Codes the strips as kCodings says, and keeps what was sent.
    void encode(const std::vector<uint8_t>& pixels, ScriptedImageUpdates::Strip& strip)
    {
        std::vector<uint32_t> words(pixels.size() / 4);
        std::memcpy(words.data(), pixels.data(), pixels.size());
        switch (kCodings[strip.y / kStrip]) {
        case Coding::Nc:
            strip.codec = KvrCodec::Nc;
            strip.payload = NcEncoder().encode(words.data(), strip.width, strip.height, strip.width);
            break;
        case Coding::TruncatedNc:
            strip.codec = KvrCodec::Nc;
            strip.payload = NcEncoder().encode(words.data(), strip.width, strip.height, strip.width);
            strip.payload.resize(strip.payload.size() / 2);
            break;
        case Coding::JpegLs:
        case Coding::JpegLsNear2:
            strip.codec = KvrCodec::JpegLs;
            strip.payload =
                JpegLsPayloadEncoder::encode(words.data(), strip.width, strip.height, strip.width,
                                             kCodings[strip.y / kStrip] == Coding::JpegLs ? 0 : 2);
            break;
        case Coding::Fenra:
            strip.codec = KvrCodec::Fenra;
            strip.payload = FenraEncoder().encode(words.data(), strip.width, strip.height, strip.width);
            break;
        case Coding::Raw:
            break;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sent.push_back(strip);
    }

    std::vector<uint8_t> frame()
    {
        QMutexLocker lock(&m_model.mutex());
        const uint8_t* pixels = m_model.frameBuffer().data();
        return std::vector<uint8_t>(pixels, pixels + m_model.bufferSize());
    }

    // The strip's pixels as this process's own codec object decodes its
    // payload.
    static std::vector<uint8_t> decodedHere(const ScriptedImageUpdates::Strip& strip)
    {
        std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4, 0);
        auto target = std::make_shared<KvrCodec::ImageRegion>();
        target->data = pixels.data();
        target->width = target->stride = kWidth;
        target->height = kHeight;
        target->size = kWidth * kHeight * 4;
        std::vector<uint8_t> payload = strip.payload;
        auto source = std::make_shared<KvrCodec::ImageRegion>();
        source->data = payload.data();
        source->length = payload.size();
        source->x = strip.x;
        source->y = strip.y;
        source->width = strip.width;
        source->height = strip.height;
        source->stride = kWidth;
        KvrCodec::DecoderImplPtr codec = new KvrCodec::DecoderImpl;
        codec->setCodec(strip.codec);
        codec->decode(source, target);
        return pixels;
    }

    ScriptedSender m_sender;
    Ice::CommunicatorPtr m_receiver;
    std::unique_ptr<Receiver::IceFacade> m_facade;
    std::unique_ptr<Receiver::ReceiverSession> m_session;
    Receiver::DisplayModel m_model;
    std::unique_ptr<SecurityNS::AnonymousReceiverSecurityContext> m_context;
    IceUtil::Handle<Receiver::ReceiverImpl> m_servant;
    std::unique_ptr<Receiver::ProxyContainer> m_container;
    std::mutex m_mutex;
    std::vector<ScriptedImageUpdates::Strip> m_sent;
};

TEST_F(LegacyImagePathTest, RectanglesOfEveryCodecReachTheFrameBufferDecoded)
{
    QxAppTest::LogCapture log(TRACE_ERROR);
    ScriptedImageUpdates updates(m_sender, kWidth, kHeight, kStrip,
                                 [this](const std::vector<uint8_t>& pixels,
                                        ScriptedImageUpdates::Strip& strip) { encode(pixels, strip); });
    ASSERT_TRUE(m_sender.security().receiver());
    m_sender.proxyOn<Sender::ISenderDisplayIntfPrx>(m_receiver, ScriptedSender::displayName)
        ->requestImageUpdate(true);
    ASSERT_TRUE(QxTest::processEventsUntil(
        [&] { return updates.updatesEnded() + updates.failures().size() > 0; }, 30000));
    ASSERT_TRUE(updates.failures().empty()) << ::testing::PrintToString(updates.failures());
    // Every rectangle was counted, the cut one too.
    EXPECT_EQ(0, m_servant->completedRects());
    EXPECT_EQ(1, log.count("NcDecoder::decode: Could not perform NC decoding"));

    const std::vector<uint8_t> shown = frame();
    const std::vector<uint8_t>& picture = updates.picture();
    ASSERT_EQ(picture.size(), shown.size());
    std::lock_guard<std::mutex> lock(m_mutex);
    ASSERT_EQ(std::size(kCodings), m_sent.size());
    for (const ScriptedImageUpdates::Strip& strip : m_sent) {
        const Coding coding = kCodings[strip.y / kStrip];
        SCOPED_TRACE(strip.y);
        const size_t first = size_t(strip.y) * kWidth * 4;
        const size_t end = first + size_t(strip.height) * kWidth * 4;
        if (coding == Coding::TruncatedNc)
            continue; // its pixels are whatever was decoded before the cut
        const bool lossy = coding == Coding::Nc || coding == Coding::Fenra;
        const std::vector<uint8_t> reference = lossy ? decodedHere(strip) : picture;
        const int tolerance = coding == Coding::JpegLsNear2 ? 2 : 0;
        int worst = 0;
        for (size_t i = first; i < end; ++i)
            worst = std::max(worst, std::abs(int(shown[i]) - int(reference[i])));
        EXPECT_LE(worst, tolerance);
        if (lossy) {
            // And that decode is the picture, within the quality's error.
            int64_t error = 0;
            for (size_t i = first; i < end; ++i)
                error += std::abs(int(shown[i]) - int(picture[i]));
            EXPECT_LT(error / int64_t(end - first), 8);
        }
    }
}

TEST_F(LegacyImagePathTest, AFloodOfRectanglesOutsideTheFrameWritesABoundedNumberOfLines)
{
    QxAppTest::LogCapture log(TRACE_WARN);
    const Receiver::IReceiverIntfPrx receiver = m_sender.security().receiver();
    ASSERT_TRUE(receiver);
    const auto started = std::chrono::steady_clock::now();
    const int sent = 2000;
    for (int i = 0; i < sent; ++i)
        receiver->putImageUpdate(KvrCodec::Raw, static_cast<Ice::Short>(kWidth + i % 100), 0, 1, 1,
                                 Ice::ByteSeq(4, 0xAB));
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
    // Every rectangle was counted, though none was drawn.
    EXPECT_EQ(sent, m_servant->completedRects());

    // The first five, then at most one line for each ten seconds the flood
    // took, each naming the lines left out before it.
    const int written = log.count("ReceiverImpl::processImage: dropping rectangle");
    EXPECT_GE(written, 5);
    EXPECT_LE(written, 5 + 1 + static_cast<int>(seconds / 10)) << "lines for " << sent << " rectangles";

    // The servant's end reports the rest: no rectangle goes unaccounted.
    endServant();
    static const std::regex more(R"(ReceiverImpl::processImage: .*[ (](\d+) more such lines left out)");
    int leftOut = 0;
    for (const std::string& line : log.lines()) {
        std::smatch found;
        if (std::regex_search(line, found, more))
            leftOut += std::stoi(found[1].str());
    }
    EXPECT_EQ(sent, written + leftOut) << ::testing::PrintToString(log.lines());
}

} // namespace
