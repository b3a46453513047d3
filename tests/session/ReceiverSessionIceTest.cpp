/*
 * Exercises a receiver session against a scripted Sender, checking how local device sessions are
 * created, paired with the Sender's counterpart, listed and removed. Tests call the fixture's
 * `object`, or a session of their own, then compare its device lists with the calls recorded in
 * `sender.log()`. Where a test depends on calls reaching the Sender, it waits on that log for up
 * to 60 seconds before going on. Scripted answers stand for a Sender that lacks an operation or
 * raises an exception.
 */
#include "SessionTestSupport.h"

#include "app/LogCapture.h"
#include "session/NullPhysicalDeviceSessionIce.h"
#include "session/ReceiverSessionException.h"
#include "session/ReceiverSessionIceImpl.h"

namespace QxSessionTest {
namespace {

using QxTest::ScriptedSender;

class ReceiverSessionIceTest : public ReceiverSessionFixture
{
};

TEST_F(ReceiverSessionIceTest, DeviceSessionIsPairedOverAConnectionOfItsOwn)
{
    connectObject();
    KvrCore::SessionIntfPtr device = object->createPhysicalNullDevice();
    // A fatal assertion, because the loop below reads the log and would find no device connection
    // if this call had not arrived yet.
    ASSERT_TRUE(sender.log().waitFor(ScriptedSender::nullDeviceName, "connectRemoteSession", 1, 60s));
    EXPECT_TRUE(device->isConnected());
    // The two lists differ in meaning: the first holds every device session kept locally, the
    // second just those paired with a peer. A paired device is counted in both.
    EXPECT_EQ(1u, object->getDeviceSessions().size());
    EXPECT_EQ(1u, object->getPeerConnectedDeviceSessions().size());

    std::string sessionConnection, deviceConnection;
    // Sorts the connect calls by target: those on the session object set one variable, those on
    // any other object set the other. A later call overwrites an earlier one.
    for (const auto& call : sender.log().calls()) {
        if (call.operation != "connectRemoteSession")
            continue;
        (call.object == ScriptedSender::sessionName ? sessionConnection : deviceConnection) = call.connection;
    }
    // Without this check an empty device connection would still differ from the session's, and the
    // next expectation would pass for nothing.
    EXPECT_FALSE(deviceConnection.empty());
    EXPECT_NE(sessionConnection, deviceConnection);
    EXPECT_EQ(1u, sender.log().count(ScriptedSender::sessionName, "createVirtualNullDevice"));
}

TEST_F(ReceiverSessionIceTest, BeforeConnectingDevicesAreListedButNotPaired)
{
    createObject();
    KvrCore::SessionIntfPtr clipboard = object->createClipboardDevice();
    ASSERT_TRUE(clipboard);
    EXPECT_EQ("ClipboardDeviceSessionIce", clipboard->getSessionName());
    EXPECT_FALSE(clipboard->isEnabled());
    EXPECT_EQ(1u, object->getDeviceSessions().size());
    EXPECT_TRUE(object->getPeerConnectedDeviceSessions().empty());
    // Unlike the clipboard device, the smartcard transport yields null before connecting and adds
    // no entry, so the count stays at the clipboard's 1.
    EXPECT_FALSE(object->createSmartcardDeviceTransport());
    EXPECT_EQ(1u, object->getDeviceSessions().size());
    EXPECT_TRUE(sender.log().calls().empty());
}

TEST_F(ReceiverSessionIceTest, EmptyPeerProxiesAndMissingOperations)
{
    connectObject();
    // The Sender answers createVirtualAudioDevice with no proxy.
    try {
        object->createPhysicalAudioDevice();
        FAIL() << "no exception";
    } catch (const KvrCore::ReceiverSessionException& e) {
        EXPECT_STREQ("unable to create virtual audio device", e.what());
    }
    // The audio session stays listed, unpaired, although its creation threw. It is the 1 that the
    // clipboard check below still finds.
    EXPECT_EQ(1u, object->getDeviceSessions().size());
    EXPECT_TRUE(object->getPeerConnectedDeviceSessions().empty());

    // Any other device the Sender answers with no proxy is not available:
    // its local session is shut down and not kept.
    QxAppTest::LogCapture debug(TRACE_DEBUG);
    EXPECT_FALSE(object->createClipboardDevice());
    EXPECT_EQ(1u, object->getDeviceSessions().size());
    EXPECT_EQ(1, debug.count("DEBUG - ReceiverSessionIce::createClipboardDevice: device not offered by the Sender"));
    EXPECT_EQ(0, debug.count("ERROR - "));

    QxAppTest::LogCapture log(TRACE_ERROR);
    // An operation the Sender does not have gives a null result and no error line, whereas the
    // exception scripted further down reaches the caller.
    sender.script(ScriptedSender::sessionName, "createSmartcardBusTransport", QxTest::OperationScript().notExist());
    EXPECT_FALSE(object->createSmartcardDeviceTransport());
    EXPECT_TRUE(log.lines().empty());

    sender.script(ScriptedSender::sessionName, "createVirtualUsbDevice",
                  QxTest::OperationScript().raise(KvrCore::SessionAuthorizeException()));
    EXPECT_THROW(object->createPhysicalUsbDevice(), KvrCore::SessionAuthorizeException);
}

TEST_F(ReceiverSessionIceTest, PeerProxiesAreRedirectedToTheSessionsConnection)
{
    connectObject();
    Ice::ObjectPrx far = receiverCommunicator->stringToProxy("Thing -t -e 1.0:tcp -h 192.168.1.2 -p 5000 -t 7000");
    Ice::ObjectPrx near = object->redirectProxy(far);
    EXPECT_EQ("Thing -t -e 1.0:tcp -h 127.0.0.1 -p " + std::to_string(sender.port()) + " -t 7000",
              receiverCommunicator->proxyToString(near));
    EXPECT_THROW(object->redirectProxy(nullptr), IceUtil::NullHandleException);
}

class RecordingRemovals : public KvrCore::ReceiverSessionIce
{
public:
    using ReceiverSessionIce::ReceiverSessionIce;
    // Notes each id before passing it to the real removal, so `removed` holds the order in which
    // the session drops its devices.
    void removeDeviceSession(const std::string& sessionId) override
    {
        removed.push_back(sessionId);
        ReceiverSessionIce::removeDeviceSession(sessionId);
    }
    std::vector<std::string> removed;
};

TEST_F(ReceiverSessionIceTest, DisconnectRemovesDevicesInCreationOrderThenItself)
{
    IceUtil::Handle<RecordingRemovals> session = new RecordingRemovals(&owner, receiverCommunicator, nullptr, nullptr);
    session->setServant(new KvrCore::ReceiverSessionIceImpl(session));
    session->connect(senderSessionProxy(), nullptr, "", IceUtil::generateUUID(), IceUtil::generateUUID());
    std::vector<std::string> created;
    for (int i = 0; i < 3; ++i)
        created.push_back(session->createPhysicalNullDevice()->getSessionId());
    ASSERT_TRUE(sender.log().waitFor(ScriptedSender::nullDeviceName, "connectRemoteSession", 3, 60s));

    session->disconnect();
    // Comparing whole vectors checks order and number together: a skipped, repeated or swapped
    // removal fails.
    EXPECT_EQ(created, session->removed);
    EXPECT_TRUE(session->getDeviceSessions().empty());
    EXPECT_TRUE(session->getPeerConnectedDeviceSessions().empty());
    EXPECT_FALSE(session->isConnected());
    ASSERT_TRUE(sender.log().waitFor(ScriptedSender::sessionName, "disconnectRemoteSession", 1, 60s));
    EXPECT_TRUE(sender.log().waitFor(ScriptedSender::nullDeviceName, "disconnectRemoteSession", 3, 60s));
    // This session was built here and is not the fixture's `object`, so the test shuts it down
    // itself.
    session->shutdown();
}

TEST_F(ReceiverSessionIceTest, TheSenderSeesOneDeviceTypeAndRemovesByIdSafely)
{
    connectObject();
    KvrCore::ReceiverSessionIceIntfPrx receiver = receiverAtSender();
    KvrCore::DeviceTypeSeq types = receiver->getSupportedDeviceTypes();
    ASSERT_EQ(1u, types.size());
    EXPECT_EQ(KvrCore::DeviceTypeVirtualChannel, types[0]);

    // Pairs of input and expected result: 9 and 10 swap places, while 3 and 0 both give 0.
    const std::pair<int32_t, int32_t> conversions[] = {{9, 10}, {10, 9}, {3, 0}, {0, 0}};
    for (const auto& c : conversions)
        EXPECT_EQ(c.second, KvrCore::DeviceFactoryIce::toSliceDeviceType(c.first));

    KvrCore::SessionIntfPtr device = object->createPhysicalNullDevice();
    // An unknown id must neither raise an exception to the Sender nor disturb the device that is
    // present.
    receiver->removeDeviceSession("no-such-id");
    EXPECT_EQ(1u, object->getDeviceSessions().size());
    receiver->removeDeviceSession(device->getSessionId());
    EXPECT_TRUE(object->getDeviceSessions().empty());
    EXPECT_FALSE(device->isConnected());
    EXPECT_EQ("ReceiverSessionIce", receiver->getSessionName());
}

TEST_F(ReceiverSessionIceTest, RemovedDeviceLeavesTheTotalsAndTheRemoteState)
{
    connectObject();
    KvrCore::SessionIntfPtr device = object->createPhysicalNullDevice();
    ASSERT_TRUE(device->isConnected());
    // Bytes over no device sessions are 0; the object's own are not counted.
    object->removeDeviceSession(device->getSessionId());
    EXPECT_EQ(0u, object->getBytesSent());
    // Removing the last device must not end the session's own link to the Sender.
    EXPECT_TRUE(object->isRemoteSessionConnected());
}

} // namespace
} // namespace QxSessionTest
