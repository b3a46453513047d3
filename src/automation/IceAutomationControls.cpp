#include "automation/IceAutomationControls.h"

#include "app/IceAppFactory.h"
#include "automation/IceQxreceiverApp.h"
#include "automation/IceTokenInterceptor.h"
#include "core/Exception.h"
#include "core/Log.h"

#include <Ice/Initialize.h>
#include <Ice/LocalException.h>
#include <Ice/Properties.h>
#include <IceUtil/UUID.h>

#include <chrono>
#include <string>

namespace Receiver {

namespace {

// How often the start-up wait looks for settings work of clients.
const std::chrono::milliseconds kGuiWorkRound(80);

} // namespace

Ice::PropertiesPtr IceAutomationControls::makeProperties()
{
    Ice::PropertiesPtr properties = Ice::createProperties();
    properties->setProperty("Ice.Plugin.IceSSL", "IceSSL:createIceSSL");
    properties->setProperty("IceSSL.DefaultDir", "certs");
    properties->setProperty("IceSSL.VerifyPeer", "0");
    // OpenSSL 3 offers the anonymous suites only at security level 0, and
    // only up to TLS 1.2.
    properties->setProperty("IceSSL.Ciphers", "ADH:@SECLEVEL=0");
    properties->setProperty("IceSSL.Protocols", "tls1_2");
    properties->setProperty("Ice.Default.EncodingVersion", "1.0");
    properties->setProperty("Ice.ThreadPool.Server.SizeMax", "8");
    // Any local program can connect; a connection that sends nothing valid
    // must not keep a descriptor. One that has not finished its handshake
    // within 10 s is closed, and so is one over which nothing came for 10 s
    // (forcefully), unless a request with the token came over it: the token
    // check then lifts the close for that connection and has heartbeats sent
    // over it, so that a client's own idle check never closes a quiet
    // client's connection, and with it the sessions it holds. (A heartbeat
    // counts as traffic, so the others get none.)
    properties->setProperty("Ice.Override.ConnectTimeout", "10000");
    properties->setProperty("Ice.ACM.Server.Timeout", "10");
    properties->setProperty("Ice.ACM.Server.Close", "4");
    properties->setProperty("Ice.ACM.Server.Heartbeat", "0");
    // A connection being closed waits at most this long for its peer: a
    // client that holds a call of the program (an event it does not answer)
    // or reads nothing has its connection closed forcefully then, and the
    // call fails.
    properties->setProperty("Ice.Override.CloseTimeout", std::to_string(kCloseTimeoutMs));
    return properties;
}

IceAutomationControls::IceAutomationControls(const std::shared_ptr<KvrQxreceiver::IceAutomationToken>& token)
    : m_token(token)
{
    try {
        if (!m_token)
            throw Utilities::Exception("no automation token");
        Ice::InitializationData data;
        data.properties = makeProperties();
        m_communicator = Ice::initialize(data);
        m_adapter = m_communicator->createObjectAdapterWithEndpoints(IceUtil::generateUUID(), "ssl -h 127.0.0.1");
    } catch (const Ice::Exception& e) {
        QX_LOG_ERROR("IceAutomationControls::IceAutomationControls: " << e);
        if (m_communicator)
            m_communicator->destroy();
        throw;
    } catch (...) {
        QX_LOG_ERROR("IceAutomationControls::IceAutomationControls: Unresolved exception!");
        if (m_communicator)
            m_communicator->destroy();
        throw;
    }
}

IceAutomationControls::~IceAutomationControls()
{
    // The end waits for no client. Destroying the communicator deactivates
    // the adapter (the requests that wait for the GUI thread give up), closes
    // the connections to the clients' event objects, each within the close
    // time-out whatever its client holds, so that the calls out to them fail,
    // and then waits for the requests still running, which those calls no
    // longer hold up. (Shutting down and waiting for it first would wait for
    // a request, Stop or RemoveEventHandler, that waits for a held event.)
    try {
        m_communicator->destroy();
    } catch (const Ice::Exception& e) {
        QX_LOG_ERROR("IceAutomationControls::~IceAutomationControls: " << e);
    }
    m_appProxy = 0;
    m_communicator = 0;
    m_adapter = 0;
}

void IceAutomationControls::signalStarted()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    setStarted(true);
    m_changed.notify_all();
}

void IceAutomationControls::releaseStartWait()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_released = true;
    m_changed.notify_all();
}

void IceAutomationControls::waitForStart()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!isStarted() && !m_released) {
        m_changed.wait_for(lock, kGuiWorkRound);
        lock.unlock();
        KvrQxreceiver::IceQxreceiverApp::runPendingGuiWork();
        lock.lock();
    }
}

void IceAutomationControls::enableReceiverApp(IReceiverApplication* application)
{
    try {
        KvrQxreceiver::IIceAppPtr servant = KvrQxreceiver::IceAppFactory().create(m_adapter, application);
        if (!servant)
            throw Utilities::Exception("no automation application object");
        Ice::Identity identity;
        identity.name = IceUtil::generateUUID();
        const Ice::ObjectPrx proxy =
            m_adapter->add(new KvrQxreceiver::IceTokenInterceptor(servant, m_token), identity);
        // Active before the checked cast: a request to a holding adapter waits
        // until it is activated.
        m_adapter->activate();
        Ice::Context context;
        context[KvrQxreceiver::IceAutomationToken::kContextKey] = m_token->value();
        if (!KvrQxreceiver::IIceAppPrx::checkedCast(proxy->ice_context(context)))
            throw Utilities::Exception("the automation application object has the wrong type");
        m_appProxy = KvrQxreceiver::IIceAppPrx::uncheckedCast(proxy);
    } catch (const Ice::Exception& e) {
        QX_LOG_ERROR("IceAutomationControls::enableReceiverApp: " << e);
        throw;
    } catch (...) {
        QX_LOG_ERROR("IceAutomationControls::enableReceiverApp: Unresolved exception!");
        throw;
    }
}

void IceAutomationControls::disableReceiverApp()
{
    try {
        m_adapter->deactivate();
    } catch (const Ice::Exception& e) {
        QX_LOG_ERROR("IceAutomationControls::disableReceiverApp: " << e);
        throw;
    } catch (...) {
        QX_LOG_ERROR("IceAutomationControls::disableReceiverApp: Unresolved exception!");
        throw;
    }
}

std::string IceAutomationControls::getProxyString()
{
    if (!m_appProxy)
        return std::string();
    return m_communicator->proxyToString(m_appProxy);
}

std::string IceAutomationControls::getAccessToken()
{
    return m_token->value();
}

} // namespace Receiver
