#pragma once
// A scripted stand-in for the Sender in tests. It serves Sender-side objects on
// its own communicator ("tcp -h 127.0.0.1 -p 0", or ssl with the SSL plug-in;
// encoding 1.0), logs every
// request with its arrival time, and lets a test script any operation of any
// object: a result, a delay, a user exception, or "operation does not exist"
// as an older Sender answers. It calls the receiver back only over the
// connection on which the receiver called it (current.con->createProxy).
//
//   QxTest::ScriptedSender sender;
//   sender.script(QxTest::ScriptedSender::codecName, "setQualityBoost",
//   QxTest::OperationScript().notExist()); auto codec =
//   sender.proxyOn<KvrCodec::ICodecIntfPrx>(receiverCommunicator, QxTest::ScriptedSender::codecName);
//
// Standard objects, each under its name: the session object with its device
// factory (which answers createPenDevice with the pen object,
// createVirtualNullDevice with the do-nothing device and createVirtualChannel
// with the channel end), a device factory of its own, the codec object, the
// pen device session, the do-nothing device, a channel end, and the main,
// display and lens objects (the main object hands out the others), and the
// security interface, and the media streams (offered with
// offerStreamControl), and the virtual audio device (offered with
// offerAudio), and the clipboard device session (offered with
// offerClipboard). Further
// Sender objects join with serve().
#include "support/IceTestSupport.h"
#include "support/OperationScript.h"
#include "support/ScriptedAudioDevice.h"
#include "support/ScriptedChannel.h"
#include "support/ScriptedClipboardSession.h"
#include "support/ScriptedCodec.h"
#include "support/ScriptedDeviceFactory.h"
#include "support/ScriptedKeybdMouseSession.h"
#include "support/ScriptedMain.h"
#include "support/ScriptedNullDevice.h"
#include "support/ScriptedPenSession.h"
#include "support/ScriptedSecurity.h"
#include "support/ScriptedSenderSession.h"
#include "support/ScriptedSmartcardBus.h"
#include "support/ScriptedStreams.h"
#include "support/SenderCallLog.h"
#include "support/SenderScripts.h"

#include <Ice/Ice.h>

#include <memory>
#include <string>

namespace QxTest {

class ScriptedSender
{
public:
    static const std::string sessionName;
    static const std::string deviceFactoryName;
    static const std::string codecName;
    static const std::string penName;
    static const std::string nullDeviceName;
    static const std::string channelName;
    static const std::string mainName;
    static const std::string displayName;
    static const std::string lensName;
    // The security interface, whose Authorize hands out the main object.
    static const std::string securityName;
    // The keyboard/mouse device session, with the extended-mouse facet.
    static const std::string keybdMouseName;
    // The media streams' control; the streams' objects use it as category.
    static const std::string streamControlName;
    // The virtual audio device (offered with offerAudio).
    static const std::string audioName;
    // The clipboard device session (offered with offerClipboard).
    static const std::string clipboardName;
    // The smart-card bus transport (offered with offerSmartcard).
    static const std::string smartcardName;

    // Extra properties for the Sender's communicator (the encoding stays 1.0).
    explicit ScriptedSender(const IceProperties& properties = {});
    ~ScriptedSender();

    ScriptedSender(const ScriptedSender&) = delete;
    ScriptedSender& operator=(const ScriptedSender&) = delete;

    const Ice::CommunicatorPtr& communicator() const { return m_communicator; }
    const Ice::ObjectAdapterPtr& adapter() const { return m_adapter; }
    int port() const { return m_port; }
    // "tcp -h 127.0.0.1 -p <port>" ("ssl" with the SSL plug-in among the properties)
    std::string endpoint() const;

    // Serves the servant under the name, behind the log and the scripts.
    Ice::ObjectPrx serve(const std::string& name, const Ice::ObjectPtr& servant);
    void withdraw(const std::string& name);
    // A facet of a served object, behind the log and the scripts.
    void serveFacet(const std::string& name, const std::string& facet, const Ice::ObjectPtr& servant);
    void withdrawFacet(const std::string& name, const std::string& facet);
    // The object's proxy on the Sender's communicator, and as text for another one.
    Ice::ObjectPrx proxy(const std::string& name) const;
    std::string proxyString(const std::string& name) const;
    template <class Prx> Prx proxyOn(const Ice::CommunicatorPtr& communicator, const std::string& name) const
    {
        return Prx::uncheckedCast(communicator->stringToProxy(proxyString(name)));
    }

    void script(const std::string& object, const std::string& operation, OperationScript script);
    SenderScripts& scripts() { return *m_scripts; }
    SenderCallLog& log() { return *m_log; }

    ScriptedSenderSession& session() { return *m_session; }
    ScriptedDeviceFactory& deviceFactory() { return *m_deviceFactory; }
    ScriptedCodec& codec() { return *m_codec; }
    ScriptedPenSession& pen() { return *m_pen; }
    ScriptedNullDevice& nullDevice() { return *m_nullDevice; }
    ScriptedChannel& channel() { return *m_channel; }
    // The Sender opens a virtual channel of the type: asks the receiver's
    // session object, over the connection on which it connected, to create it
    // with the channel end. Returns once the receiver has created, connected
    // and announced it; throws std::runtime_error while no receiver session
    // has connected, and passes on what the call raises.
    void createVirtualChannel(const std::string& type);
    ScriptedMain& main() { return *m_main; }
    ScriptedDisplay& display() { return *m_display; }
    ScriptedSecurity& security() { return *m_security; }
    ScriptedKeybdMouseSession& keybdMouse() { return *m_keybdMouse; }
    // What the keyboard/mouse session and its facet received, in order.
    InputRecordLog& inputLog() { return *m_inputLog; }
    ScriptedStreams& streams() { return *m_streams; }
    // The main object's createStreamControl answers the stream control (a
    // null proxy otherwise, as from a Sender without media streams).
    void offerStreamControl();
    ScriptedAudioDevice& audio() { return *m_audio; }
    // createVirtualAudioDevice answers the virtual audio device (a null proxy
    // otherwise, as from a Sender without sound).
    void offerAudio();
    ScriptedClipboardSession& clipboard() { return *m_clipboard; }
    // createClipboardDevice answers the clipboard device session (a null
    // proxy otherwise, as from a Sender without clipboard redirection).
    void offerClipboard();
    ScriptedSmartcardBus& smartcard() { return *m_smartcard; }
    // createSmartcardBusTransport answers the smart-card bus transport (a
    // null proxy otherwise, as from a Sender without smart-card redirection).
    void offerSmartcard();

    // Ends scripted delays and destroys the communicator, which closes every
    // connection to the receiver; the destructor does the same.
    void shutdown();

private:
    std::shared_ptr<SenderScripts> m_scripts;
    std::shared_ptr<SenderCallLog> m_log;
    Ice::CommunicatorPtr m_communicator;
    Ice::ObjectAdapterPtr m_adapter;
    int m_port = 0;
    std::string m_transport = "tcp";
    IceUtil::Handle<ScriptedSenderSession> m_session;
    IceUtil::Handle<ScriptedDeviceFactory> m_deviceFactory;
    IceUtil::Handle<ScriptedCodec> m_codec;
    IceUtil::Handle<ScriptedPenSession> m_pen;
    IceUtil::Handle<ScriptedNullDevice> m_nullDevice;
    IceUtil::Handle<ScriptedChannel> m_channel;
    IceUtil::Handle<ScriptedMain> m_main;
    IceUtil::Handle<ScriptedDisplay> m_display;
    IceUtil::Handle<ScriptedLens> m_lens;
    IceUtil::Handle<ScriptedSecurity> m_security;
    std::shared_ptr<InputRecordLog> m_inputLog;
    IceUtil::Handle<ScriptedKeybdMouseSession> m_keybdMouse;
    std::unique_ptr<ScriptedStreams> m_streams;
    IceUtil::Handle<ScriptedAudioDevice> m_audio;
    IceUtil::Handle<ScriptedClipboardSession> m_clipboard;
    IceUtil::Handle<ScriptedSmartcardBus> m_smartcard;
};

} // namespace QxTest
