#include "support/ScriptedSender.h"

#include "support/ScriptedDispatch.h"

#include <KvrCore/ReceiverSessionIceIntf.h>

#include <iostream>
#include <stdexcept>

namespace QxTest {

const std::string ScriptedSender::sessionName = "SenderSession";
const std::string ScriptedSender::deviceFactoryName = "DeviceFactory";
const std::string ScriptedSender::codecName = "Codec";
const std::string ScriptedSender::penName = "Pen";
const std::string ScriptedSender::keybdMouseName = "KeybdMouse";
const std::string ScriptedSender::nullDeviceName = "NullDevice";
const std::string ScriptedSender::channelName = "Channel";
const std::string ScriptedSender::mainName = "Main";
const std::string ScriptedSender::displayName = "Display";
const std::string ScriptedSender::lensName = "Lens";
const std::string ScriptedSender::securityName = "SenderImpl";
const std::string ScriptedSender::streamControlName = "StreamControl";
const std::string ScriptedSender::audioName = "VirtualAudio";
const std::string ScriptedSender::clipboardName = "Clipboard";
const std::string ScriptedSender::smartcardName = "SmartcardBus";

namespace {

// Leaves the category empty, so the name alone identifies an object on the adapter.
Ice::Identity identityOf(const std::string& name)
{
    Ice::Identity identity;
    identity.name = name;
    return identity;
}

} // namespace

ScriptedSender::ScriptedSender(const IceProperties& properties)
    : m_scripts(std::make_shared<SenderScripts>()), m_log(std::make_shared<SenderCallLog>())
{
    // Scripted delays hold a dispatch thread; keep others free for the rest.
    IceProperties all = {{"Ice.ThreadPool.Server.Size", "4"}, {"Ice.ThreadPool.Server.SizeMax", "16"}};
    // Caller's entries go in last and win: passing "Ice.ThreadPool.Server.Size" as "1" replaces
    // the "4" above.
    for (const auto& property : properties) {
        all[property.first] = property.second;
    }
    try {
        m_communicator = makeIceCommunicator(all);
        // With the SSL plug-in the Sender speaks SSL, as a real one does.
        m_transport = properties.count("Ice.Plugin.IceSSL") ? "ssl" : "tcp";
        // Port 0 lets the operating system pick a free port, so several senders can run at once.
        m_adapter = m_communicator->createObjectAdapterWithEndpoints("ScriptedSender",
                                                                     m_transport + " -h 127.0.0.1 -p 0");
        // Reads back the port actually bound, which endpoint() reports; m_port stays 0 if no
        // endpoint carries IP information.
        for (const Ice::EndpointPtr& endpoint : m_adapter->getEndpoints()) {
            Ice::EndpointInfoPtr base = endpoint->getInfo();
            while (base && base->underlying) // SSL wraps the IP endpoint
                base = base->underlying;
            auto info = Ice::IPEndpointInfoPtr::dynamicCast(base);
            if (info) {
                m_port = info->port;
            }
        }
        m_session = new ScriptedSenderSession(m_scripts);
        m_deviceFactory = new ScriptedDeviceFactory(m_scripts);
        m_codec = new ScriptedCodec(m_scripts);
        m_pen = new ScriptedPenSession(m_scripts);
        serve(sessionName, m_session);
        serve(deviceFactoryName, m_deviceFactory);
        serve(codecName, m_codec);
        serve(penName, m_pen);
        m_nullDevice = new ScriptedNullDevice(m_scripts);
        m_channel = new ScriptedChannel(m_scripts);
        serve(nullDeviceName, m_nullDevice);
        serve(channelName, m_channel);
        // The key must equal the Ice operation name, because the session looks devices up by
        // current.operation. The proxy is built from the identity alone, so it does not matter
        // whether the servant was added before.
        m_session->setDevice("createPenDevice", proxy(penName));
        m_inputLog = std::make_shared<InputRecordLog>();
        m_keybdMouse = new ScriptedKeybdMouseSession(m_scripts, m_inputLog);
        serve(keybdMouseName, m_keybdMouse);
        // The facet shares the session's identity and its m_inputLog, so input arriving by either
        // route lands in one sequence; the log must exist before both servants.
        serveFacet(keybdMouseName, KvrKeybdMouse::ExtendedMouseFacet::ice_staticId(),
                   new ScriptedExtendedMouseFacet(m_inputLog));
        m_session->setDevice("createKeybdMouseDevice", proxy(keybdMouseName));
        m_session->setDevice("createVirtualNullDevice", proxy(nullDeviceName));
        m_session->setDevice("createVirtualChannel", proxy(channelName));
        m_main = new ScriptedMain(m_scripts);
        m_display = new ScriptedDisplay(m_scripts);
        m_lens = new ScriptedLens(m_scripts);
        serve(mainName, m_main);
        serve(displayName, m_display);
        serve(lensName, m_lens);
        // All five arguments have the same proxy type, so the compiler would not notice a changed
        // order.
        m_main->setObjects({proxy(codecName), proxy(displayName), proxy(lensName), proxy(sessionName), proxy(mainName)});
        m_security = new ScriptedSecurity(m_scripts);
        // The unchecked cast makes no call. A checked one would have to ask the object for its
        // type while the adapter is not yet dispatching.
        m_security->setSender(Sender::ISenderIntfPrx::uncheckedCast(proxy(mainName)));
        serve(securityName, m_security);
        m_streams = std::make_unique<ScriptedStreams>(m_adapter, streamControlName, m_scripts, m_log);
        serve(streamControlName, m_streams->control());
        m_audio = new ScriptedAudioDevice(m_scripts);
        serve(audioName, m_audio);
        m_clipboard = new ScriptedClipboardSession(m_scripts);
        serve(clipboardName, m_clipboard);
        m_smartcard = new ScriptedSmartcardBus(m_scripts);
        serve(smartcardName, m_smartcard);
        // Activated last, so no request is dispatched before the objects above are registered and
        // linked.
        m_adapter->activate();
    } catch (...) {
        // The destructor does not run when a constructor throws, so the communicator has to be
        // destroyed here before the exception goes on.
        shutdown();
        throw;
    }
}

ScriptedSender::~ScriptedSender()
{
    shutdown();
}

// Passes the channel end as a stringified proxy, and forces twoway mode so that the call waits for
// the receiver's reply and can raise its errors.
void ScriptedSender::createVirtualChannel(const std::string& type)
{
    const KvrCore::SessionIceIntfPrx receiver = m_session->peer();
    if (!receiver)
        throw std::runtime_error("no receiver session has connected");
    KvrCore::ReceiverSessionIceIntfPrx::uncheckedCast(receiver->ice_twoway())
        ->createVirtualChannel(proxyString(channelName), type);
}

std::string ScriptedSender::endpoint() const
{
    return m_transport + " -h 127.0.0.1 -p " + std::to_string(m_port);
}

// Ice refuses a second servant under the same name with AlreadyRegisteredException; to replace an
// object, call withdraw() first. Withdrawing a name that is not registered raises
// NotRegisteredException.
Ice::ObjectPrx ScriptedSender::serve(const std::string& name, const Ice::ObjectPtr& servant)
{
    return m_adapter->add(new ScriptedDispatch(servant, m_scripts, m_log), identityOf(name));
}

void ScriptedSender::withdraw(const std::string& name)
{
    m_adapter->remove(identityOf(name));
}

void ScriptedSender::serveFacet(const std::string& name, const std::string& facet, const Ice::ObjectPtr& servant)
{
    m_adapter->addFacet(new ScriptedDispatch(servant, m_scripts, m_log), identityOf(name), facet);
}

void ScriptedSender::withdrawFacet(const std::string& name, const std::string& facet)
{
    m_adapter->removeFacet(identityOf(name), facet);
}

// Does not check that the name is served: an unknown name still yields a proxy, and calls on it
// fail with ObjectNotExistException.
Ice::ObjectPrx ScriptedSender::proxy(const std::string& name) const
{
    return m_adapter->createProxy(identityOf(name));
}

std::string ScriptedSender::proxyString(const std::string& name) const
{
    return m_communicator->proxyToString(proxy(name));
}

void ScriptedSender::script(const std::string& object, const std::string& operation, OperationScript script)
{
    m_scripts->set(object, operation, std::move(script));
}

void ScriptedSender::offerStreamControl()
{
    // The control is already served since construction; only the main object's answer changes.
    // This offer goes through a script, whereas the other offers fill the session's device map.
    script(mainName, "createStreamControl",
           OperationScript().answer(MediaStream::IStreamControlPrx::uncheckedCast(proxy(streamControlName))));
}

void ScriptedSender::offerAudio()
{
    m_session->setDevice("createVirtualAudioDevice", proxy(audioName));
}

void ScriptedSender::offerClipboard()
{
    m_session->setDevice("createClipboardDevice", proxy(clipboardName));
}

void ScriptedSender::offerSmartcard()
{
    m_session->setDevice("createSmartcardBusTransport", proxy(smartcardName));
}

// Can be called repeatedly: a second call, such as the destructor's after an explicit one, finds
// m_communicator null and skips the destruction. The servant handles, scripts and log are kept, so
// a test can still read them afterwards.
void ScriptedSender::shutdown()
{
    // Must come before destroy(), which waits for running dispatches and would otherwise sit out
    // any scripted delay.
    m_scripts->releaseDelays();
    m_adapter = nullptr;
    if (m_communicator) {
        try {
            m_communicator->destroy();
        } catch (const std::exception& e) {
            // Errors are printed, not thrown, because this also runs in the destructor and in the
            // constructor's handler, where a new exception would end the program or hide the
            // original one.
            std::cerr << "ScriptedSender::shutdown: " << e.what() << std::endl;
        } catch (...) {
            std::cerr << "ScriptedSender::shutdown: unknown exception" << std::endl;
        }
        m_communicator = nullptr;
    }
}

} // namespace QxTest
