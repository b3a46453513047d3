/*
 * Drives the device holders of a ReceiverSession (keyboard and mouse, pen, USB, clipboard,
 * smartcard) against a scripted Sender, from creation through pairing to destruction. The local
 * side is replaced in two places: a recording redirection, installed for the whole test by the
 * fixture, writes down what the holders ask of it, and a selective factory can refuse to make a
 * device. Both are reached through static instances, so the fixture clears them when a test ends.
 * The session has to be connected before a create call yields a holder. The last test leaves
 * sessions out and checks the static support probes.
 */
#include "ConnectTestSupport.h"

#include "app/LogCapture.h"
#include "session/NullDeviceRedirection.h"
#include "session/NullDeviceSessionFactory.h"
#include "session/UsbSession.h"

#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <set>
#include <string>

namespace QxSessionTest {
namespace {

using QxTest::ScriptedSender;

// Turns the redirection calls into text in one shared list, so a test can compare the order of
// calls across different devices, not just their number.
class RecordingRedirection : public Receiver::NullDeviceRedirection
{
public:
    void addRemoteClipboard(const KvrCore::SessionIntfPtr& device, int localType) override
    {
        // A call without a device gets a suffix, so it cannot pass for the "addRemoteClipboard 1"
        // a test expects.
        record("addRemoteClipboard " + std::to_string(localType) + (device ? "" : " (none)"));
    }
    void enableClipboardEvents(bool on) override { record(std::string("enableClipboardEvents ") + (on ? "1" : "0")); }
    void broadcastClipboardFilter(const std::string& filter, const std::string& source) override
    {
        record("broadcastClipboardFilter " + filter + " " + source);
    }
    void enableUsbSession(bool on, const std::string& sessionId) override
    {
        // The switch comes before the id, as in "enableUsbSession 1 <id>"; the expected list below
        // is built in the same form.
        record(std::string("enableUsbSession ") + (on ? "1 " : "0 ") + sessionId);
    }
    void setCtrlAltDeletePassThrough(const KvrCore::SessionIntfPtr&, bool on) override
    {
        record(std::string("setCtrlAltDeletePassThrough ") + (on ? "1" : "0"));
    }
    void startSmartcard(const KvrCore::SessionIntfPtr&) override { record("startSmartcard"); }
    void stopSmartcard(const KvrCore::SessionIntfPtr&) override { record("stopSmartcard"); }
    // The smartcard probe in the last test depends on this answer: it reports support with this
    // object installed and none once the instance is null.
    bool isSmartcardSupported() override { return true; }

    std::vector<std::string> calls;

private:
    void record(const std::string& call) { calls.push_back(call); }
};

class DeviceSubSessionTest : public ConnectFixture
{
protected:
    // The member is declared further down, but its initializer runs before this body, so the
    // pointer is already set here.
    DeviceSubSessionTest() { Receiver::IDeviceRedirection::setInstance(redirection); }
    ~DeviceSubSessionTest() override
    {
        // Both instances are static and would otherwise stay in place for the next test. The
        // factory is cleared too because one test installs its own.
        Receiver::IDeviceRedirection::setInstance(nullptr);
        KvrCore::IDeviceSessionFactory::setInstance(nullptr);
    }

    std::shared_ptr<RecordingRedirection> redirection = std::make_shared<RecordingRedirection>();
};

TEST_F(DeviceSubSessionTest, HoldersAreBuiltOnlyWhileConnected)
{
    // The session is made but not connected, so the create calls answer null and the redirection
    // hears nothing.
    Receiver::ReceiverSession& session = makeSession();
    EXPECT_EQ(nullptr, session.createClipboardSession());
    EXPECT_EQ(nullptr, session.createKeybdMouseSession());
    EXPECT_EQ(nullptr, session.getClipboardSession());
    EXPECT_TRUE(redirection->calls.empty());
}

TEST_F(DeviceSubSessionTest, HoldersPairTheirDevicesAndGoInOrder)
{
    // One peer stands for four devices. The pen is not in the list, as the scripted Sender has a
    // separate object for it, which is waited for by its own name below.
    const Ice::ObjectPrx peer = sender->proxy(ScriptedSender::nullDeviceName);
    for (const char* operation : {"createKeybdMouseDevice", "createVirtualUsbDevice", "createClipboardDevice",
                                  "createSmartcardBusTransport"})
        sender->session().setDevice(operation, peer);
    Receiver::ReceiverSession& session = makeSession();
    connectAndSettle(session);
    ASSERT_TRUE(session.isConnected());

    // The Sender gives no audio peer: the exception reaches the caller.
    EXPECT_ANY_THROW(session.createAudioSession());
    ASSERT_NE(nullptr, session.createKeybdMouseSession());
    ASSERT_NE(nullptr, session.createPenSession());
    ASSERT_NE(nullptr, session.createSmartcardSession());
    Receiver::UsbSession* usb = session.createUsbSession();
    ASSERT_NE(nullptr, usb);
    // The USB switch is keyed by the device session's own id, which no other
    // session shares (its name is the class's).
    const std::string usbId = usb->device()->getSessionId();
    EXPECT_NE(usbId, usb->getSessionName());
    Receiver::ClipboardSession* clipboard = session.createClipboardSession();
    ASSERT_NE(nullptr, clipboard);
    // Four connects on the shared peer are keyboard, USB, clipboard and smartcard; with the one on
    // the pen object that makes the five holders.
    EXPECT_TRUE(sender->log().waitFor(ScriptedSender::nullDeviceName, "connectRemoteSession", 4, 60s));
    EXPECT_TRUE(sender->log().waitFor(ScriptedSender::penName, "connectRemoteSession", 1, 60s));

    KvrCore::SessionIntfPtr keyboard = session.getKeybdMouseSession()->getKeybdMouseSession();
    EXPECT_TRUE(keyboard->isConnected());
    clipboard->setFilter("text");
    session.setUsbEnabled(true);
    session.setUsbEnabled(true); // already on

    // Audio device session (listed, not paired) plus five holders.
    EXPECT_EQ(6u, session.getReceiverSessionIce()->getDeviceSessions().size());
    // Drops the five holders and their device sessions: six become one. The USB id was copied
    // earlier because the expected list is built after this point.
    session.destroyDeviceSessions();
    EXPECT_TRUE(session.getReceiverSessionIce()->getDeviceSessions().size() == 1); // the unpaired audio session
    EXPECT_EQ(nullptr, session.getKeybdMouseSession());

    // The whole list is compared, so an extra, missing or reordered call fails. The second
    // setUsbEnabled(true) adds no entry, the pen leaves none, and the last two entries come from
    // destroyDeviceSessions.
    const std::vector<std::string> expected = {
        "startSmartcard",
        "addRemoteClipboard 1",
        "enableClipboardEvents 1",
        "setCtrlAltDeletePassThrough 0",
        "broadcastClipboardFilter text none",
        "enableUsbSession 1 " + usbId,
        "stopSmartcard",
        "enableUsbSession 0 " + usbId,
    };
    EXPECT_EQ(expected, redirection->calls);
}

// Makes the device sessions of the null factory, or none for the devices
// it is told are not available here.
class SelectiveFactory : public KvrCore::NullDeviceSessionFactory
{
public:
    // Keys of the devices to refuse. They must match the names in the test's device table, and an
    // empty set lets the null factory make each of them.
    std::set<std::string> missing;
    KvrCore::SessionIcePtr createPhysicalAudioDeviceSession(const Ice::CommunicatorPtr& c,
                                                            const Ice::ObjectAdapterPtr& a) override
    {
        // The qualified call goes straight to the base class; without the qualifier it would
        // dispatch back to this override and recurse without end.
        return missing.count("audio") ? nullptr : NullDeviceSessionFactory::createPhysicalAudioDeviceSession(c, a);
    }
    KvrCore::SessionIcePtr createKeybdMouseSession(const Ice::CommunicatorPtr& c,
                                                   const Ice::ObjectAdapterPtr& a) override
    {
        return missing.count("keybdMouse") ? nullptr : NullDeviceSessionFactory::createKeybdMouseSession(c, a);
    }
    KvrCore::SessionIcePtr createPenSession(const Ice::CommunicatorPtr& c, const Ice::ObjectAdapterPtr& a) override
    {
        return missing.count("pen") ? nullptr : NullDeviceSessionFactory::createPenSession(c, a);
    }
    KvrCore::SessionIcePtr createPhysicalUsbDeviceSession(const Ice::CommunicatorPtr& c,
                                                          const Ice::ObjectAdapterPtr& a) override
    {
        return missing.count("usb") ? nullptr : NullDeviceSessionFactory::createPhysicalUsbDeviceSession(c, a);
    }
    KvrCore::SessionIcePtr createClipboardDeviceSession(const Ice::CommunicatorPtr& c,
                                                        const Ice::ObjectAdapterPtr& a) override
    {
        return missing.count("clipboard") ? nullptr : NullDeviceSessionFactory::createClipboardDeviceSession(c, a);
    }
    KvrCore::SessionIcePtr createSmartcardReceiverSession(const Ice::CommunicatorPtr& c,
                                                          const Ice::ObjectAdapterPtr& a) override
    {
        return missing.count("smartcard") ? nullptr : NullDeviceSessionFactory::createSmartcardReceiverSession(c, a);
    }
};

// A device the factory cannot make, or that the Sender does not offer, is
// not available: no holder, no device session left behind, no exception and
// no ERROR line; the Sender is asked only for a device that was made.
TEST_F(DeviceSubSessionTest, DevicesThatAreNotAvailableLeaveNoHolder)
{
    // The test keeps its own pointer to the installed factory, so it can change the missing set
    // between rounds without installing a new one.
    auto factory = std::make_shared<SelectiveFactory>();
    KvrCore::IDeviceSessionFactory::setInstance(factory);
    Receiver::ReceiverSession& session = makeSession();
    connectAndSettle(session);
    ASSERT_TRUE(session.isConnected());
    KvrCore::ReceiverSessionIcePtr object = session.getReceiverSessionIce();

    // The create functions return different holder types; void* lets them share one table, which
    // is enough because the pointer is just compared with null.
    struct Device
    {
        const char* name;
        const char* senderOperation;
        std::function<void*()> create;
    };
    const Device devices[] = {
        {"keybdMouse", "createKeybdMouseDevice", [&] { return (void*)session.createKeybdMouseSession(); }},
        {"pen", "createPenDevice", [&] { return (void*)session.createPenSession(); }},
        {"usb", "createVirtualUsbDevice", [&] { return (void*)session.createUsbSession(); }},
        {"clipboard", "createClipboardDevice", [&] { return (void*)session.createClipboardSession(); }},
        {"smartcard", "createSmartcardBusTransport", [&] { return (void*)session.createSmartcardSession(); }},
    };
    // Three answers of the Sender: a peer, a null peer, or an operation it does not have. The
    // trace prints them as 0, 1 and 2.
    enum class Offer { Device, None, OperationMissing };
    const Ice::ObjectPrx peer = sender->proxy(ScriptedSender::nullDeviceName);
    // Five devices, made or not, under three offers give 30 rounds on one session, so each round
    // has to leave the session as it found it.
    for (const Device& device : devices) {
        for (bool made : {true, false}) {
            for (Offer offer : {Offer::Device, Offer::None, Offer::OperationMissing}) {
                SCOPED_TRACE(std::string(device.name) + (made ? " made" : " not made") + ", offer " +
                             std::to_string(static_cast<int>(offer)));
                factory->missing = made ? std::set<std::string>{} : std::set<std::string>{device.name};
                sender->session().setDevice(device.senderOperation, offer == Offer::Device ? peer : nullptr);
                // The script is set in each round, also when it is the default one, because a
                // notExist from the round before would otherwise stay in force.
                sender->script(ScriptedSender::sessionName, device.senderOperation,
                               offer == Offer::OperationMissing ? QxTest::OperationScript().notExist()
                                                                : QxTest::OperationScript());
                // The Sender's log keeps growing over the rounds, so the test compares with the
                // count taken before the call. A made device adds one, a refused one adds nothing.
                const std::size_t asked = sender->log().count(ScriptedSender::sessionName, device.senderOperation);
                const bool available = made && offer == Offer::Device;
                // Captured down to debug level: the reason for a missing device must be logged,
                // yet not as an ERROR line.
                QxAppTest::LogCapture log(TRACE_DEBUG);
                void* holder = nullptr;
                // The holder is declared outside the macro, so its value can still be checked
                // afterwards; it stays null if the call throws.
                EXPECT_NO_THROW(holder = device.create());
                EXPECT_EQ(available, holder != nullptr);
                EXPECT_EQ(available ? 1u : 0u, object->getDeviceSessions().size());
                EXPECT_EQ(asked + (made ? 1 : 0),
                          sender->log().count(ScriptedSender::sessionName, device.senderOperation));
                EXPECT_EQ(0, log.count("ERROR - ")) << ::testing::PrintToString(log.lines());
                // Exactly one of the three reasons may appear, so the sum must be 1. A device
                // refused by the factory must not also be reported as not offered.
                if (!available)
                    EXPECT_EQ(1, log.count("not available here") + log.count("not offered by the Sender") +
                                     log.count("smartcard transport unavailable"))
                        << ::testing::PrintToString(log.lines());
                // Puts the session back to no device sessions, the state from which the next round
                // expects 1 or 0.
                session.destroyDeviceSessions();
            }
        }
    }
    // The last round left a notExist script for the smartcard operation; the audio check starts
    // without scripts.
    sender->scripts().clear();

    // Audio: nothing is asked of the Sender for a device that cannot be made.
    factory->missing = {"audio"};
    // Audio is asked of the servant directly, which reports the failure as false where the holders
    // above are null.
    EXPECT_FALSE(object->createPhysicalAudioDevice());
    EXPECT_EQ(0u, sender->log().count(ScriptedSender::sessionName, "createVirtualAudioDevice"));
    EXPECT_TRUE(object->getDeviceSessions().empty());
}

TEST_F(DeviceSubSessionTest, ProbesLookAtTheirFilesOnly)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    Receiver::UsbSession::setDriverPath((folder.path() + "/missing").toStdString());
    EXPECT_FALSE(Receiver::UsbSession::isSupported());
    QFile driver(folder.path() + "/kvrpusbh");
    ASSERT_TRUE(driver.open(QIODevice::WriteOnly));
    // The file stays empty: its presence at the given path is enough for the probe.
    driver.close();
    Receiver::UsbSession::setDriverPath(driver.fileName().toStdString());
    EXPECT_TRUE(Receiver::UsbSession::isSupported());
    // The path is static and outlives the test, while the temporary folder is deleted with it.
    Receiver::UsbSession::setDriverPath("/dev/kvrpusbh");

    // The folder holds just the driver file at this point, so the clipboard probe must fail
    // although the folder itself exists.
    Receiver::ClipboardSession::setLibraryFolder(folder.path().toStdString());
    EXPECT_FALSE(Receiver::ClipboardSession::isSupported());
    if (!QFile::exists("/usr/lib/x86_64-linux-gnu/libz.so.1")) {
        GTEST_SKIP() << "no shared library to stand in for the clipboard hook library";
    }
    ASSERT_TRUE(QFile::copy("/usr/lib/x86_64-linux-gnu/libz.so.1", folder.path() + "/libkvrclipboard.so"));
    EXPECT_TRUE(Receiver::ClipboardSession::isSupported());

    // Here the answer follows the installed redirection: yes from the recording one, no when there
    // is none.
    EXPECT_TRUE(Receiver::SmartcardSession::isSupported());
    Receiver::IDeviceRedirection::setInstance(nullptr);
    EXPECT_FALSE(Receiver::SmartcardSession::isSupported());
}

} // namespace
} // namespace QxSessionTest
