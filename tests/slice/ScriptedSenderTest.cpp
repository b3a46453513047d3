// The scripted Sender as a receiver-side test sees it: scripted answers, user
// exceptions, missing operations, delays, the call log, and call-backs that
// travel only over the receiver's own connection.
#include "support/ScriptedSender.h"
#include "support/IceTestSupport.h"
#include "support/ScriptedDispatch.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using QxTest::OperationScript;
using QxTest::ScriptedSender;
using ReceiverSideSession = QxTest::ScriptedSessionT<KvrCore::SessionIceIntf>;

// The receiver's end: its own communicator, and an adapter without endpoints
// that serves the Sender's call-backs over the receiver's outgoing connection.
class ScriptedSenderTest : public ::testing::Test
{
protected:
    ScriptedSenderTest()
        // One client thread: the call-backs of a connection are dispatched
        // in the order they were sent.
        : receiver(QxTest::makeIceCommunicator({{"Ice.ThreadPool.Client.Size", "1"}})), callbacks(receiver->createObjectAdapter("")),
          codec(sender.proxyOn<KvrCodec::ICodecIntfPrx>(receiver, ScriptedSender::codecName)),
          session(sender.proxyOn<KvrCore::SenderSessionIceIntfPrx>(receiver, ScriptedSender::sessionName))
    {
        callbacks->activate();
        session->ice_getConnection()->setAdapter(callbacks);
    }

    ~ScriptedSenderTest() override
    {
        sender.shutdown();
        receiver->destroy();
    }

    // Serves a receiver-side session behind a call log of its own.
    Ice::Identity serveReceiverSession(const IceUtil::Handle<ReceiverSideSession>& servant)
    {
        Ice::Identity identity;
        identity.name = IceUtil::generateUUID();
        callbacks->add(new QxTest::ScriptedDispatch(servant, receiverScripts, receiverLog), identity);
        return identity;
    }

    ScriptedSender sender;
    Ice::CommunicatorPtr receiver;
    Ice::ObjectAdapterPtr callbacks;
    KvrCodec::ICodecIntfPrx codec;
    KvrCore::SenderSessionIceIntfPrx session;
    std::shared_ptr<QxTest::SenderScripts> receiverScripts = std::make_shared<QxTest::SenderScripts>();
    std::shared_ptr<QxTest::SenderCallLog> receiverLog = std::make_shared<QxTest::SenderCallLog>();
};

} // namespace

TEST_F(ScriptedSenderTest, ScriptedAnswersReplaceTheDefaultOnes)
{
    EXPECT_EQ((KvrCodec::ImageCodecSeq{KvrCodec::Fenra, KvrCodec::Nc, KvrCodec::JpegLs, KvrCodec::Raw}),
              codec->getSupportedCodecs());
    sender.script(ScriptedSender::codecName, "getSupportedCodecs",
                  OperationScript().answer(KvrCodec::ImageCodecSeq{KvrCodec::Nc}));
    EXPECT_EQ(KvrCodec::ImageCodecSeq{KvrCodec::Nc}, codec->getSupportedCodecs());

    codec->setCodec(KvrCodec::JpegLs);
    codec->setQualityFactor(75);
    EXPECT_EQ(KvrCodec::JpegLs, sender.codec().codec());
    EXPECT_EQ(75, codec->getQualityFactor());

    // The session answers createPenDevice with the pen object unless scripted.
    KvrPen::PenSenderSessionIceIntfPrx pen = session->createPenDevice();
    ASSERT_TRUE(pen);
    EXPECT_EQ(1, pen->getPenInterfaceVersion());
    sender.script(ScriptedSender::penName, "getPenInterfaceVersion", OperationScript().answer(0));
    EXPECT_EQ(0, pen->getPenInterfaceVersion());
    sender.script(ScriptedSender::sessionName, "createPenDevice",
                  OperationScript().answer(KvrPen::PenSenderSessionIceIntfPrx()));
    EXPECT_FALSE(session->createPenDevice());
    EXPECT_FALSE(session->createClipboardDevice());

    // A result of the wrong type is a fault of the test, reported as such.
    sender.script(ScriptedSender::codecName, "getQualityFactor", OperationScript().answer("75"));
    EXPECT_THROW(codec->getQualityFactor(), Ice::UnknownException);
}

TEST_F(ScriptedSenderTest, ScriptedUserExceptionsAndMissingOperations)
{
    sender.script(ScriptedSender::sessionName, "createClipboardDevice",
                  OperationScript().raise(KvrCore::SessionAuthorizeException()));
    EXPECT_THROW(session->createClipboardDevice(), KvrCore::SessionAuthorizeException);
    // Undeclared by the operation: the receiver sees an unknown user exception.
    sender.script(ScriptedSender::codecName, "getCodec",
                  OperationScript().raise(KvrCore::SessionException()));
    try {
        codec->getCodec();
        FAIL() << "no exception";
    } catch (const Ice::UnknownUserException& e) {
        EXPECT_EQ("::KvrCore::SessionException", e.unknown);
    }

    // An older Sender: the operation does not exist, the rest still answers.
    sender.script(ScriptedSender::codecName, "setQualityBoost", OperationScript().notExist());
    EXPECT_THROW(codec->setQualityBoost(true), Ice::OperationNotExistException);
    EXPECT_FALSE(sender.codec().qualityBoost());
    sender.script(ScriptedSender::sessionName, "*", OperationScript().notExist());
    EXPECT_THROW(session->createSmartcardBusTransport(), Ice::OperationNotExistException);
    EXPECT_THROW(session->getSessionId(), Ice::OperationNotExistException);
    EXPECT_NO_THROW(session->ice_ping());
    EXPECT_TRUE(session->ice_isA("::KvrCore::SenderSessionIceIntf"));
}

TEST_F(ScriptedSenderTest, CallLogKeepsEveryRequestInArrivalOrder)
{
    const auto start = std::chrono::steady_clock::now();
    sender.script(ScriptedSender::codecName, "getSupportedCodecs",
                  OperationScript().delay(std::chrono::milliseconds(50)));
    codec->getSupportedCodecs();
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    codec->setCodec(KvrCodec::Nc);
    session->createVirtualChannel("clipboard");
    codec->ice_oneway()->setQualityBoost(true);
    ASSERT_TRUE(
        sender.log().waitFor(ScriptedSender::codecName, "setQualityBoost", 1, std::chrono::seconds(60)));

    EXPECT_EQ((std::vector<std::string>{"Codec.getSupportedCodecs", "Codec.setCodec",
                                        "SenderSession.createVirtualChannel", "Codec.setQualityBoost"}),
              sender.log().operations());
    EXPECT_EQ(
        (std::vector<std::string>{"Codec.getSupportedCodecs", "Codec.setCodec", "Codec.setQualityBoost"}),
        sender.log().operations(ScriptedSender::codecName));
    const std::vector<QxTest::SenderCall> calls = sender.log().calls();
    ASSERT_EQ(4u, calls.size());
    for (std::size_t i = 1; i < calls.size(); ++i) {
        EXPECT_LE(calls[i - 1].time, calls[i].time);
    }
    EXPECT_GE(calls.front().time, start);
    EXPECT_EQ(Ice::Normal, calls.front().mode);
    EXPECT_FALSE(calls.front().connection.empty());
    EXPECT_EQ(std::vector<std::string>{"clipboard"}, sender.session().channelTypes());
}

TEST_F(ScriptedSenderTest, CallsBackOnlyOverTheReceiversConnection)
{
    IceUtil::Handle<ReceiverSideSession> receiverSession =
        new ReceiverSideSession(receiverScripts, "Receiver");
    const Ice::Identity identity = serveReceiverSession(receiverSession);
    session->connectRemoteSession(identity);
    ASSERT_TRUE(sender.session().peer());
    EXPECT_EQ(receiverSession->sessionId(), sender.session().peer()->getSessionId());

    // A proxy naming an endpoint where nothing answers is used for its
    // identity alone (behind a router the proxy answers and is the way back).
    auto elsewhere = KvrCore::SessionIceIntfPrx::uncheckedCast(
        receiver->stringToProxy(receiver->identityToString(identity) + ":tcp -h 127.0.0.1 -p 1"));
    session->disconnectRemoteSession();
    EXPECT_FALSE(sender.session().peer());
    session->connectRemoteSessionAsProxy(elsewhere);
    ASSERT_TRUE(sender.session().peer());
    EXPECT_EQ(receiverSession->sessionId(), sender.session().peer()->getSessionId());

    // Switching the Sender's session off mirrors to the receiver's once.
    session->disable();
    EXPECT_FALSE(sender.session().enabled());
    session->disable();
    // A twoway call from the Sender over the same connection, made after both
    // disable calls returned: the receiver's single client thread dispatches
    // that connection's requests in order, so its reply comes only after every
    // oneway the Sender sent before it.
    ASSERT_TRUE(sender.session().peer());
    EXPECT_EQ(receiverSession->sessionId(), sender.session().peer()->getSessionId());
    EXPECT_EQ(1u, receiverLog->count("*", "disable"));

    KvrPen::PenSenderSessionIceIntfPrx pen = session->createPenDevice();
    ASSERT_TRUE(pen);
    pen->ice_getConnection()->setAdapter(callbacks);
    EXPECT_TRUE(pen->registerReceiver(identity, 1, 2));
    ASSERT_TRUE(sender.pen().receiver());
    EXPECT_NO_THROW(sender.pen().receiver()->ice_ping());
}
