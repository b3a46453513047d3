/*
 * Answers an automation client's calls: starting and stopping the receiver, its properties and
 * settings files, new sessions and control panels, and the notice of exit. Settings file work and
 * session making are posted to the GUI thread while the call waits, and that wait is given up once
 * the adapter is deactivated. Each new object passes through reserve, making, addServant and keep
 * in this order, and a failure on the way ends in release. The exit signal arrives in onExit,
 * which passes it to the one installed event handler; m_mutex guards that handler.
 */
#include "automation/IceQxreceiverApp.h"

#include "app/AutomationControls.h"
#include "app/IAutomationDirector.h"
#include "app/IReceiverApplication.h"
#include "app/IUiDirector.h"
#include "app/ReceiverProgramInfo.h"
#include "app/StartupOptions.h"
#include "app/UserProperties.h"
#include "automation/AutomationSettingsFile.h"
#include "automation/IceQxreceiverSession.h"
#include "automation/IceTokenInterceptor.h"
#include "core/CustomEvent.h"
#include "core/CustomEventInvoker.h"
#include "core/Exception.h"
#include "core/Log.h"
#include "core/LogRepeatLimit.h"
#include "core/PostObject.h"
#include "core/Singleton.h"

#include <Ice/Endpoint.h>
#include <Ice/LocalException.h>
#include <IceUtil/UUID.h>

#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <map>
#include <new>
#include <vector>

namespace KvrQxreceiver {

namespace {

// Settings file work handed to the GUI thread.
class SettingsFileEvent : public Utilities::CustomEvent<SettingsFileEvent>
{
};

// One work item for both directions, with its own copy of the path. runSettingsFile reads the
// outcome through isSucceeded and getErrorText.
class SettingsFileObject : public Utilities::PostObject
{
public:
    SettingsFileObject(bool load, const std::string& path) : m_load(load), m_path(path) {}

protected:
    void run() override
    {
        Receiver::UserProperties* store = Utilities::Singleton<Receiver::UserProperties>::instance();
        if (m_load)
            Receiver::AutomationSettingsFile::load(*store, m_path);
        else
            Receiver::AutomationSettingsFile::save(*store, m_path);
    }

private:
    const bool m_load;
    const std::string m_path;
};

// A new session's servant, made on the GUI thread.
class CreateSessionEvent : public Utilities::CustomEvent<CreateSessionEvent>
{
};

class CreateSessionObject : public Utilities::PostObject
{
public:
    CreateSessionObject(const std::shared_ptr<IIceSessionFactory>& sessions, const Ice::ObjectAdapterPtr& adapter,
                        Receiver::IAutomationDirector* director)
        : m_sessions(sessions), m_adapter(adapter), m_director(director)
    {
    }

    // Set by the work.
    Ice::ObjectPtr servant;

protected:
    void run() override
    {
        if (!m_sessions)
            throw Utilities::Exception("no session factory");
        servant = m_sessions->createSession(m_adapter, m_director);
        // With this check a successful run means a servant that is not null, and
        // CreateReceiverSession uses it without testing again.
        if (!servant)
            throw Utilities::Exception("no session made");
    }

private:
    const std::shared_ptr<IIceSessionFactory> m_sessions;
    const Ice::ObjectAdapterPtr m_adapter;
    Receiver::IAutomationDirector* const m_director;
};

// Null when there is no application or when its UI director does not implement the automation
// interface. The constructor stores the result as it is, so both factories may be handed a null
// director.
Receiver::IAutomationDirector* automationDirectorOf(Receiver::IReceiverApplication* application)
{
    if (!application)
        return nullptr;
    return dynamic_cast<Receiver::IAutomationDirector*>(application->getUiDirector());
}

// Takes numeric addresses only. inet_pton resolves no names, so even "localhost" yields false.
bool isLoopbackHost(const std::string& host)
{
    in_addr v4;
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6;
    if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

// Plain int copies of the kinds, because reserve, keep and release of this class take an int and
// cast it back.
const int kSessionObjects = IceClientObjects::Sessions;
const int kPanelObjects = IceClientObjects::Panels;

} // namespace

IceQxreceiverApp::IceQxreceiverApp(const Ice::ObjectAdapterPtr& adapter, Receiver::IReceiverApplication* application,
                                   const std::shared_ptr<IceAutomationToken>& token,
                                   const std::shared_ptr<IIceSessionFactory>& sessions,
                                   const std::shared_ptr<IIceControlPanelFactory>& controlPanels,
                                   int exitCallbackTimeoutMs)
    : m_adapter(adapter), m_application(application), m_uiDirector(automationDirectorOf(application)),
      m_token(token), m_sessions(sessions), m_controlPanels(controlPanels),
      m_exitCallbackTimeoutMs(exitCallbackTimeoutMs), m_exitSlot(this, &IceQxreceiverApp::onExit),
      m_clients(std::make_shared<IceClientObjects>(adapter))
{
    // Connected in the body, when all members are set up, because onExit may be called from here
    // on. Without an application there is no exit notice, and Stop fails.
    if (m_application)
        m_application->exitSignal.connect(&m_exitSlot);
}

IceQxreceiverApp::~IceQxreceiverApp()
{
    // First, so that an exit signal on another thread has left onExit.
    m_exitSlot.disconnectAll();
}

void IceQxreceiverApp::GetVersion(std::string& version, const Ice::Current&)
{
    version = Receiver::ReceiverProgramInfo::instance()->getVersion().toUtf8().toStdString();
}

void IceQxreceiverApp::Start(const Ice::Current&)
{
    QX_LOG_DEBUG("IceQxreceiverApp::Start");
    if (Receiver::AutomationControls* controls = Receiver::AutomationControls::instance())
        controls->signalStarted();
}

void IceQxreceiverApp::Stop(const Ice::Current&)
{
    QX_LOG_DEBUG("IceQxreceiverApp::Stop");
    if (!Receiver::AutomationControls::isStarted())
        throw IIcePendingException();
    if (!m_application) {
        QX_LOG_ERROR("IceQxreceiverApp::Stop: no application");
        throw IIceFailedException();
    }
    try {
        // Whatever exit throws becomes IIceFailedException. An ordinary C++ exception leaving a
        // servant would reach the client only as an unknown error.
        m_application->exit();
    } catch (const std::exception& e) {
        QX_LOG_ERROR("IceQxreceiverApp::Stop: " << e.what());
        throw IIceFailedException();
    } catch (...) {
        QX_LOG_ERROR("IceQxreceiverApp::Stop: Unhandled exception!");
        throw IIceFailedException();
    }
}

void IceQxreceiverApp::GetProperty(const std::string& name, std::string& value, const Ice::Current&)
{
    QX_LOG_DEBUG("IceQxreceiverApp::GetProperty");
    try {
        Receiver::UserProperties* store = Utilities::Singleton<Receiver::UserProperties>::instance();
        // A name without a property and an exception from the store both end at the throw below;
        // `value` is assigned only when the property was found.
        const Utilities::QProperty* property = store->getProperty(Receiver::UserProperties::makeKey(name));
        if (property) {
            value = property->getValue();
            return;
        }
    } catch (const std::exception&) {
    }
    throw IIceInvalidArgumentException();
}

void IceQxreceiverApp::SetProperty(const std::string& name, const std::string& value, const Ice::Current&)
{
    QX_LOG_DEBUG("IceQxreceiverApp::SetProperty");
    bool set = false;
    try {
        set = Utilities::Singleton<Receiver::UserProperties>::instance()->setProperty(name, value);
    } catch (const std::exception&) {
        set = false;
    }
    if (!set)
        throw IIceInvalidArgumentException();
}

void IceQxreceiverApp::LoadProperties(const std::string& path, const Ice::Current&)
{
    QX_LOG_DEBUG("IceQxreceiverApp::LoadProperties");
    runSettingsFile(true, path, "LoadProperties");
}

void IceQxreceiverApp::SaveProperties(const std::string& path, const Ice::Current&)
{
    QX_LOG_DEBUG("IceQxreceiverApp::SaveProperties");
    runSettingsFile(false, path, "SaveProperties");
}

void IceQxreceiverApp::runSettingsFile(bool load, const std::string& path, const char* operation)
{
    try {
        auto work = Utilities::CustomEventObject::create<SettingsFileObject>(load, path);
        work->post(new SettingsFileEvent());
        // The wait also ends when the adapter is deactivated, so a call does not hang on a GUI
        // thread that no longer gets round to the event during shutdown.
        if (!work->waitForDoneUnless([this] { return isWithdrawn(); })) {
            QX_LOG_DEBUG("IceQxreceiverApp::" << operation << ": the receiver is shutting down");
            throw IIceFailedException();
        }
        if (!work->isSucceeded()) {
            QX_LOG_DEBUG("IceQxreceiverApp::" << operation << ": " << work->getErrorText());
            throw IIceFailedException();
        }
    } catch (const IIceFailedException&) {
        throw;
    } catch (...) {
        // Reached by exceptions from creating, posting or waiting for the work. The client sees
        // the same error for these as for a failed load or save.
        throw IIceFailedException();
    }
}

void IceQxreceiverApp::CreateReceiverSession(IIceSessionPrx& session, const Ice::Current& current)
{
    if (!Receiver::AutomationControls::isStarted())
        throw IIcePendingException();
    QX_LOG_DEBUG("IceQxreceiverApp::CreateReceiverSession");
    // The place is taken before the session is made, so calls running side by side cannot pass the
    // cap together. With a cap of 4, three sessions held and one still being made refuse the next
    // call.
    if (!reserve(current.con, kSessionObjects, kMaxSessionsPerClient, kMaxSessionsPerProcess)) {
        // A client can ask again at will: the refusals cost the log a few lines.
        QX_LOG_REPEATED(TRACE_WARN, "IceQxreceiverApp::CreateReceiverSession: refusals",
                        "IceQxreceiverApp::CreateReceiverSession: refused; the client's connection holds "
                            << kMaxSessionsPerClient << " sessions already, or all clients together "
                            << kMaxSessionsPerProcess);
        throw IIceFailedException();
    }
    try {
        // Taken only for the GUI thread's making, whose wait ends with the
        // withdrawal; a call that finds the server withdrawn posts nothing.
        std::unique_lock<std::mutex> creating(m_creatingSession);
        // Asked after the lock is taken: a call may have waited there behind another one's session
        // while the server was being withdrawn.
        if (isWithdrawn())
            throw Utilities::Exception("the receiver is shutting down");
        auto work = Utilities::CustomEventObject::create<CreateSessionObject>(m_sessions, m_adapter, m_uiDirector);
        work->post(new CreateSessionEvent());
        if (!work->waitForDoneUnless([this] { return isWithdrawn(); }))
            throw Utilities::Exception("the receiver is shutting down");
        if (!work->isSucceeded())
            throw Utilities::Exception(work->getErrorText());
        // The session's virtual displays count against its client's share.
        if (IceQxreceiverSession* made = dynamic_cast<IceQxreceiverSession*>(work->servant.get()))
            made->setClientObjects(m_clients);
        // From here on requests can reach the session, so setClientObjects has to come before it.
        // A servant of another class than IceQxreceiverSession skips that step and is added all
        // the same.
        const Ice::ObjectPrx added = addServant(work->servant);
        // False when the close hook has already dropped the connection's entry. The hook could not
        // know of this object, so it is taken off the adapter here, or it would stay there without
        // an owner. The release in the handler below then finds no entry and changes nothing.
        if (!keep(current.con, kSessionObjects, added->ice_getIdentity())) {
            m_adapter->remove(added->ice_getIdentity());
            throw Utilities::Exception("the client's connection closed");
        }
        // uncheckedCast makes no remote call, whereas checkedCast would ask the object for its
        // type first.
        session = IIceSessionPrx::uncheckedCast(added);
    } catch (const std::bad_alloc&) {
        release(current.con, kSessionObjects);
        QX_LOG_DEBUG("IceQxreceiverApp::CreateReceiverSession: Out of memory!");
        throw IIceOutOfMemoryException();
    } catch (const Ice::LocalException& e) {
        release(current.con, kSessionObjects);
        QX_LOG_DEBUG("IceQxreceiverApp::CreateReceiverSession: " << e.ice_id());
        // Ice's own errors go on unchanged, while the handler below turns the rest into
        // IIceFailedException. Each handler gives the place back first; otherwise a failed attempt
        // would count against the client until its connection closes.
        throw;
    } catch (...) {
        release(current.con, kSessionObjects);
        QX_LOG_DEBUG("IceQxreceiverApp::CreateReceiverSession: Unspecified exception!");
        throw IIceFailedException();
    }
}

void IceQxreceiverApp::AddEventHandler(const IIceAppEventsPrx& handler, const Ice::Current&)
{
    QX_LOG_DEBUG("IceQxreceiverApp::AddEventHandler");
    if (!handler)
        throw IIceInvalidArgumentException();
    // onExit will call whatever address this proxy names, so a handler on another host is turned
    // away before it is stored.
    if (!isLoopbackOnly(handler)) {
        QX_LOG_WARN("IceQxreceiverApp::AddEventHandler: refused a handler outside this computer");
        throw IIceInvalidArgumentException();
    }
    // Returns a new proxy with the time limit and leaves `handler` as it was. The limit is what
    // keeps onExit from waiting without end for a client that does not answer.
    const IIceAppEventsPrx bounded = handler->ice_invocationTimeout(m_exitCallbackTimeoutMs);
    std::lock_guard<std::mutex> lock(m_mutex);
    // There is one slot: a second handler replaces the first without an error.
    m_eventHandler = bounded;
}

void IceQxreceiverApp::RemoveEventHandler(const Ice::Current&)
{
    QX_LOG_DEBUG("IceQxreceiverApp::RemoveEventHandler");
    // Declared outside the locked block, so that if this is the last reference, the proxy is
    // destroyed after m_mutex is free.
    IIceAppEventsPrx released;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Removing when nothing is installed is an error, so a second call in a row fails.
        if (!m_eventHandler)
            throw IIceFailedException();
        released = m_eventHandler;
        m_eventHandler = 0;
    }
}

void IceQxreceiverApp::IsEventHandlerInstalled(bool& installed, const Ice::Current&)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    installed = m_eventHandler.get() != nullptr;
}

void IceQxreceiverApp::CreateControlPanel(IIceControlPanelPrx& panel, const Ice::Current& current)
{
    if (!Receiver::AutomationControls::isStarted()) {
        QX_LOG_ERROR("IceQxreceiverApp::CreateControlPanel: Not connected!");
        throw IIcePendingException();
    }
    if (!reserve(current.con, kPanelObjects, kMaxControlPanelsPerClient, kMaxControlPanelsPerProcess)) {
        QX_LOG_REPEATED(TRACE_WARN, "IceQxreceiverApp::CreateControlPanel: refusals",
                        "IceQxreceiverApp::CreateControlPanel: refused; the client's connection holds "
                            << kMaxControlPanelsPerClient << " control panels already, or all clients together "
                            << kMaxControlPanelsPerProcess);
        throw IIceFailedException();
    }
    try {
        // Tested after the place was reserved, so the throw has to pass through the handlers
        // below, which give the place back.
        if (!m_controlPanels)
            throw Utilities::Exception("no control panel factory");
        // Unlike a session, a panel is made directly on the thread of this call, with no event
        // posted and no wait for the GUI thread.
        const Ice::ObjectPtr servant = m_controlPanels->createControlPanel(m_uiDirector);
        if (!servant)
            throw Utilities::Exception("no control panel made");
        const Ice::ObjectPrx added = addServant(servant);
        // The same rule as for sessions: if the connection closed while the panel was being made,
        // nobody else will remove the object, so it goes here.
        if (!keep(current.con, kPanelObjects, added->ice_getIdentity())) {
            m_adapter->remove(added->ice_getIdentity());
            throw Utilities::Exception("the client's connection closed");
        }
        panel = IIceControlPanelPrx::uncheckedCast(added);
    } catch (const std::bad_alloc&) {
        release(current.con, kPanelObjects);
        QX_LOG_ERROR("IceQxreceiverApp::CreateControlPanel: Out of memory!");
        throw IIceOutOfMemoryException();
    } catch (...) {
        // Catches Ice's local exceptions as well, so here they reach the client as
        // IIceFailedException, whereas CreateReceiverSession passes them on.
        release(current.con, kPanelObjects);
        QX_LOG_ERROR("IceQxreceiverApp::CreateControlPanel: Unhandled exception!");
        throw IIceFailedException();
    }
}

void IceQxreceiverApp::DisableSplash(const Ice::Current&)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Receiver::StartupOptions::instance().splashRequested = false;
}

void IceQxreceiverApp::onExit()
{
    QX_LOG_DEBUG("IceQxreceiverApp::onExit");
    IIceAppEventsPrx handler;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only the proxy is copied under the lock. Were m_mutex held during OnExit, a client that
        // calls RemoveEventHandler from its handler would be blocked until the call timed out.
        handler = m_eventHandler;
    }
    if (!handler)
        return;
    try {
        // Waits for the client's answer, at most for the time set in AddEventHandler. Running out
        // of time raises an Ice::Exception too, so a silent client only delays the exit.
        handler->OnExit();
    } catch (const Ice::Exception&) {
        // The client is gone or does not answer in time.
    } catch (...) {
        QX_LOG_ERROR("IceQxreceiverApp::onExit() Unexpected exception!");
    }
}

// Delivers settings file events that are already queued without returning to the event loop, which
// lets calls waiting in runSettingsFile finish. It does nothing off the main thread, because Qt
// delivers posted events only in the thread of their receivers. The null receiver stands for all
// receivers; the event type narrows it down, so queued session making stays where it is.
void IceQxreceiverApp::runPendingGuiWork()
{
    if (QCoreApplication::instance() && Utilities::isMainThread())
        QCoreApplication::sendPostedEvents(nullptr, SettingsFileEvent::eventType());
}

// Every endpoint has to name a loopback address, since Ice may pick any of them for the call; a
// single other one refuses the proxy.
bool IceQxreceiverApp::isLoopbackOnly(const Ice::ObjectPrx& proxy)
{
    if (!proxy)
        return false;
    const Ice::EndpointSeq endpoints = proxy->ice_getEndpoints();
    // A proxy that is resolved through a locator carries no endpoints. Where it leads cannot be
    // told here, so it is refused.
    if (endpoints.empty())
        return false;
    for (const Ice::EndpointPtr& endpoint : endpoints) {
        Ice::EndpointInfoPtr info = endpoint->getInfo();
        // Secure and WebSocket endpoints wrap the one they run on, so the loop goes down through
        // `underlying` to the IP layer: for wss from WebSocket through SSL to TCP. If the chain
        // ends without one, `info` is null and the proxy is refused below.
        while (info && !Ice::IPEndpointInfoPtr::dynamicCast(info))
            info = info->underlying;
        const Ice::IPEndpointInfoPtr ip = Ice::IPEndpointInfoPtr::dynamicCast(info);
        if (!ip || !isLoopbackHost(ip->host))
            return false;
    }
    return true;
}

Ice::ObjectPrx IceQxreceiverApp::addServant(const Ice::ObjectPtr& servant)
{
    Ice::Identity identity;
    // A fresh UUID for each object keeps add from meeting an identity already in use.
    // IceClientObjects later finds and removes the object by this same identity.
    identity.name = IceUtil::generateUUID();
    // The adapter gets the interceptor around the servant, so adapter->find returns the
    // interceptor and not the servant itself.
    return m_adapter->add(new IceTokenInterceptor(servant, m_token), identity);
}

bool IceQxreceiverApp::reserve(const Ice::ConnectionPtr& connection, int kind, int cap, int processCap)
{
    // The cast checks nothing, and the kind is used as an index into arrays of three, so callers
    // must pass one of the Kind values, 0 to 2.
    return m_clients->reserve(connection, static_cast<IceClientObjects::Kind>(kind), cap, processCap);
}

bool IceQxreceiverApp::keep(const Ice::ConnectionPtr& connection, int kind, const Ice::Identity& identity)
{
    return m_clients->keep(connection, static_cast<IceClientObjects::Kind>(kind), identity);
}

void IceQxreceiverApp::release(const Ice::ConnectionPtr& connection, int kind)
{
    // Does nothing when the connection's entry is gone or no place is reserved, so the failure
    // handlers can call it without knowing how far the attempt got.
    m_clients->release(connection, static_cast<IceClientObjects::Kind>(kind));
}

bool IceQxreceiverApp::isWithdrawn() const
{
    try {
        return m_adapter->isDeactivated();
    } catch (const Ice::Exception&) {
        // An adapter that cannot even answer counts as withdrawn, which ends the waits that use
        // this test instead of prolonging them.
        return true;
    }
}

} // namespace KvrQxreceiver
