#include "app/PropertyAccessors.h"
#include "display/Bitmap.h"
#include "display/DisplayModel.h"
#include "session/ReceiverImpl.h"
#include "session/ReceiverSession.h"
#include "support/IceTestSupport.h"

#include <gtest/gtest.h>

#include <QMutexLocker>

#include <climits>
#include <condition_variable>
#include <future>
#include <mutex>
#include <numeric>
#include <vector>

namespace {

using Receiver::ReceiverImpl;

class PamAnswers : public Receiver::AMD_IReceiverIntf_getPamResponse
{
public:
    void ice_response(const Ice::StringSeq& answers) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_answers = answers;
        m_done = true;
        m_condition.notify_all();
    }
    void ice_exception(const std::exception&) override { ice_response({"failed"}); }
    void ice_exception() override { ice_response({"failed"}); }
    Ice::StringSeq wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_condition.wait(lock, [this] { return m_done; });
        return m_answers;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_done = false;
    Ice::StringSeq m_answers;
};

class ReceiverImplTest : public ::testing::Test
{
protected:
    ReceiverImplTest() : m_communicator(QxTest::makeIceCommunicator())
    {
        Receiver::SessionEnvironment environment;
        environment.communicator = m_communicator;
        m_session = std::make_unique<Receiver::ReceiverSession>(nullptr, "ReceiverSession", environment);
        m_model.setResolution(64, 48);
    }
    ~ReceiverImplTest() override
    {
        m_servant = nullptr;
        m_session.reset();
        m_communicator->destroy();
        Receiver::setIntProperty("Network.Timeout.Error", Receiver::getDefaultIntProperty("Network.Timeout.Error"));
    }
    ReceiverImpl& servant()
    {
        if (!m_servant)
            m_servant = new ReceiverImpl(*m_session, m_model);
        return *m_servant;
    }
    std::vector<uint8_t> frame()
    {
        QMutexLocker lock(&m_model.mutex());
        const uint8_t* pixels = m_model.frameBuffer().data();
        return std::vector<uint8_t>(pixels, pixels + m_model.bufferSize());
    }

    Ice::CommunicatorPtr m_communicator;
    std::unique_ptr<Receiver::ReceiverSession> m_session;
    Receiver::DisplayModel m_model;
    IceUtil::Handle<ReceiverImpl> m_servant;
};

TEST_F(ReceiverImplTest, ForgedRectanglesAreCountedButNeverWritten)
{
    struct Case
    {
        int x, y, width, height;
        size_t bytes;
        KvrCodec::ImageCodec codec;
    };
    const Case cases[] = {
        {10, 0, -5, 4, 80, KvrCodec::Raw},        // negative width
        {0, 10, 4, -5, 80, KvrCodec::Raw},        // negative height
        {-1, 0, 4, 4, 64, KvrCodec::Raw},         // negative edge
        {0, 0, 0, 4, 0, KvrCodec::Raw},           // empty
        {61, 0, 4, 4, 64, KvrCodec::Raw},         // past the right edge
        {0, 45, 4, 4, 64, KvrCodec::Raw},         // past the bottom edge
        {32767, 32767, 32767, 32767, 64, KvrCodec::Raw},
        {0, 0, 4, 4, 63, KvrCodec::Raw},          // too little data
        {0, 0, 4, 4, 65, KvrCodec::Raw},          // too much data
        {0, 0, 4, 4, 64, KvrCodec::Fenra},        // no decoder for it here
    };
    const std::vector<uint8_t> before = frame();
    int sent = 0;
    for (const Case& c : cases) {
        servant().putImageUpdate(c.codec, static_cast<Ice::Short>(c.x), static_cast<Ice::Short>(c.y),
                                 static_cast<Ice::Short>(c.width), static_cast<Ice::Short>(c.height),
                                 Ice::ByteSeq(c.bytes, 0xAB), Ice::Current());
        Imagery::IImage image{c.codec, c.x, c.y, c.width, c.height, 32, Ice::ByteSeq(c.bytes, 0xAB)};
        servant().putImage(image, Ice::Current());
        sent += 2;
        EXPECT_EQ(sent, servant().completedRects()) << c.x << "," << c.y << " " << c.width << "x" << c.height;
    }
    // 32-bit edges that overflow when added.
    Imagery::IImage wrap{KvrCodec::Raw, INT_MAX, 0, INT_MAX, 1, 32, Ice::ByteSeq(64, 0xAB)};
    servant().putImage(wrap, Ice::Current());
    EXPECT_EQ(before, frame());

    // A copy reading or writing outside the frame does nothing.
    servant().putCopy(0, 0, 8, 8, 60, 0, Ice::Current());
    servant().putCopy(-4, 0, 8, 8, 0, 0, Ice::Current());
    servant().putCopy(0, 0, -8, 8, 0, 0, Ice::Current());
    EXPECT_EQ(before, frame());

    // A rectangle touching the bottom-right corner is written.
    servant().putImageUpdate(KvrCodec::Raw, 60, 44, 4, 4, Ice::ByteSeq(64, 0xAB), Ice::Current());
    const std::vector<uint8_t> after = frame();
    EXPECT_EQ(0xAB, after[(47 * 64 + 63) * 4 + 3]);
    EXPECT_EQ(64u * 0xAB, std::accumulate(after.begin(), after.end(), 0u));
}

TEST_F(ReceiverImplTest, EndImageUpdateKeepsSurplusRectanglesAndIsFreedByDisconnect)
{
    for (int i = 0; i < 3; ++i)
        servant().putImageUpdate(KvrCodec::Raw, 0, 0, 1, 1, Ice::ByteSeq(4, 1), Ice::Current());
    servant().setImageFinished(); // painted already
    servant().endImageUpdate(2, Ice::Current());
    EXPECT_EQ(1, servant().completedRects()); // the next update's early rectangle stays

    // A count the Sender never reaches no longer parks the call for good.
    Receiver::setIntProperty("Network.Timeout.Error", 30000);
    m_servant = nullptr;
    ReceiverImpl& fresh = servant();
    auto blocked = std::async(std::launch::async, [&fresh] { fresh.endImageUpdate(5, Ice::Current()); });
    fresh.prepareForDisconnect();
    blocked.get();
    servant().endImageUpdate(INT_MAX, Ice::Current()); // returns at once while disconnecting
}

TEST_F(ReceiverImplTest, WaitsAreBoundedByTheErrorTimeOut)
{
    Receiver::setIntProperty("Network.Timeout.Error", 20);
    servant().putImageUpdate(KvrCodec::Raw, 0, 0, 1, 1, Ice::ByteSeq(4, 1), Ice::Current());
    servant().endImageUpdate(5, Ice::Current()); // neither enough rectangles nor a paint
    EXPECT_EQ(0, servant().completedRects());
    servant().endImageUpdate(-7, Ice::Current());
    EXPECT_EQ(0, servant().completedRects());
}

TEST_F(ReceiverImplTest, ResolutionOutsideOneTo16384PerSideIsIgnored)
{
    const std::pair<int, int> refused[] = {{0, 10}, {-1, 10}, {10, -5}, {16385, 10}, {10, 16385}, {INT_MAX, INT_MAX},
                                           {INT_MIN, 2}};
    for (const auto& size : refused) {
        servant().changeDisplayResolution(new Sender::IDisplayProperties(size.first, size.second), Ice::Current());
        EXPECT_EQ(64, m_model.width());
        EXPECT_EQ(48, m_model.height());
        EXPECT_FALSE(m_model.resolutionChangedBySender());
        EXPECT_FALSE(m_model.resolutionChangeDone());
        EXPECT_FALSE(m_session->isResolutionChangedBySender());
    }
    EXPECT_THROW(servant().changeDisplayResolution(nullptr, Ice::Current()), IceUtil::NullHandleException);

    servant().changeDisplayResolution(new Sender::IDisplayProperties(1, 3), Ice::Current());
    EXPECT_EQ(1, m_model.width());
    EXPECT_EQ(3, m_model.height());
    EXPECT_TRUE(m_model.resolutionChangedBySender());
    EXPECT_TRUE(m_model.resolutionChangeDone());
    EXPECT_TRUE(m_session->isResolutionChangedBySender());
}

TEST_F(ReceiverImplTest, PamPromptsAreAnsweredInOrderOffTheIceThread)
{
    std::vector<std::string> asked;
    QObject::connect(m_session.get(), &Receiver::IReceiverSession::signalGetPamResponse, m_session.get(),
                     [&](Receiver::IReceiverSession&, const Receiver::PamMessage& message, std::string& answer) {
                         asked.push_back(message.text);
                         answer = "answer to " + message.text;
                     },
                     Qt::DirectConnection);
    IceUtil::Handle<PamAnswers> none = new PamAnswers;
    servant().getPamResponse_async(none, {}, Ice::Current());
    EXPECT_TRUE(none->wait().empty());

    IceUtil::Handle<PamAnswers> three = new PamAnswers;
    servant().getPamResponse_async(three,
                                   {{Receiver::PromptEchoOn, "user"},
                                    {Receiver::PromptEchoOff, "password"},
                                    {Receiver::TextInfo, "otp"}},
                                   Ice::Current());
    EXPECT_EQ((Ice::StringSeq{"answer to user", "answer to password", "answer to otp"}), three->wait());
    EXPECT_EQ((std::vector<std::string>{"user", "password", "otp"}), asked);
}

TEST_F(ReceiverImplTest, CodecIsTheSendersFirstThatDecodesHere)
{
    EXPECT_EQ(KvrCodec::Nc, servant().selectCodec({}));
    EXPECT_EQ(KvrCodec::JpegLs, servant().selectCodec({KvrCodec::JpegLs, KvrCodec::Fenra}));
    EXPECT_EQ("7.2.4.9638", servant().getQxsReceiverVersion(Ice::Current()));
}

} // namespace
