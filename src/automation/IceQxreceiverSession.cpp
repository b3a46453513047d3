/*
 * Lets an automation client drive one receiver session: operations arrive on Ice dispatch threads,
 * and connecting, disconnecting and destroying are posted to the GUI thread and waited for. In the
 * other direction, the session's signals enter through slots and are queued on a sender, which
 * calls the client's event handler, so a slow client does not hold up the thread that raised a
 * plain event. Prompts use the same sender, but their raising thread waits for the answer. The
 * handler proxies sit in a shared, locked holder that queued work keeps alive without keeping the
 * servant. Teardown has a fixed order: sender, slots, handler, disconnect, and last the director's
 * release of the session.
 */
#include "automation/IceQxreceiverSession.h"

#include "app/ConnectionFailureException.h"
#include "app/IAutomationDirector.h"
#include "automation/IceQxreceiverApp.h"
#include "automation/IceQxreceiverVirtualDisplay.h"
#include "automation/IceTokenInterceptor.h"
#include "automation/PromptRecord.h"
#include "automation/SenderAddress.h"
#include "core/CustomEvent.h"
#include "core/CustomEventObject.h"
#include "core/Log.h"
#include "core/LogRepeatLimit.h"
#include "session/IReceiverSession.h"

#include <Ice/LocalException.h>
#include <IceUtil/UUID.h>

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <exception>
#include <algorithm>
#include <new>

namespace KvrQxreceiver {
namespace {

// The event classes here carry no data: the parameters and results live in the work object that
// each event is posted to.
class ConnectSessionEvent : public Utilities::CustomEvent<ConnectSessionEvent>
{
};

class DisconnectSessionEvent : public Utilities::CustomEvent<DisconnectSessionEvent>
{
};

class DestroySessionEvent : public Utilities::CustomEvent<DestroySessionEvent>
{
};

// The director's connect operation on the GUI thread.
class ConnectSessionObject : public Utilities::CustomEventObject
{
public:
    // Connect turns these into its reply: Started returns normally, Refused gives
    // IIcePendingException and Failed gives IIceFailedException.
    enum class Result { Started, Refused, Failed };

    ConnectSessionObject(Receiver::IAutomationDirector* director, Receiver::IReceiverSession* session, std::string address)
        : m_director(director), m_session(session), m_address(std::move(address))
    {
    }

    // Set by the work.
    Result result = Result::Started;
    // Written on the GUI thread and read by the dispatch thread only after waitForDone has
    // returned true, so it needs no lock of its own.
    std::string errorText;

protected:
    void run() override
    {
        // Exceptions are turned into a result here because the client's call waits on another
        // thread, where they could not be caught.
        try {
            if (!m_director)
                throw Utilities::Exception("no director");
            m_director->connectToSender(m_session, m_address);
        } catch (const Utilities::ConnectionFailureException& e) {
            // A connection failure is kept apart from other errors, since the client gets a
            // different exception for it.
            result = Result::Refused;
            errorText = e.what();
        } catch (const std::exception& e) {
            result = Result::Failed;
            errorText = e.what();
        } catch (...) {
            result = Result::Failed;
            errorText = "Unspecified exception!";
        }
    }

private:
    Receiver::IAutomationDirector* const m_director;
    Receiver::IReceiverSession* const m_session;
    const std::string m_address;
};

// The session's disconnect (reason 1: asked by an automation client).
class DisconnectSessionObject : public Utilities::CustomEventObject
{
public:
    explicit DisconnectSessionObject(Receiver::IReceiverSession* session) : m_session(session) {}

protected:
    void run() override { m_session->disconnect(Receiver::DisconnectReason1); }

private:
    Receiver::IReceiverSession* const m_session;
};

// The director forgets the session and hands it back to this servant.
class DestroySessionObject : public Utilities::CustomEventObject
{
public:
    DestroySessionObject(Receiver::IAutomationDirector* director, Receiver::IReceiverSession* session,
                         std::shared_ptr<std::atomic<bool>> handedBack)
        : m_director(director), m_session(session), m_handedBack(std::move(handedBack))
    {
    }

protected:
    void run() override
    {
        if (m_director)
            m_director->destroySession(m_session);
        // Set only after destroySession has returned. If that throws, the flag stays false and the
        // session's deleter leaves the object to the director, which avoids deleting it twice. The
        // flag is shared, so this store is valid even if the servant stopped waiting and is gone.
        m_handedBack->store(true);
    }

private:
    Receiver::IAutomationDirector* const m_director;
    Receiver::IReceiverSession* const m_session;
    const std::shared_ptr<std::atomic<bool>> m_handedBack;
};

// False also when there is no application object, so releaseSession tests for that case
// separately.
bool isSessionOnGuiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// The session goes on the GUI thread, where its Qt object lives.
void releaseSession(Receiver::IReceiverSession* session)
{
    if (!session)
        return;
    // Without an application object there is no event loop to carry out deleteLater, so the
    // session is deleted on the spot; the same goes for a caller already on the GUI thread. Any
    // other thread only queues the deletion.
    if (!QCoreApplication::instance() || isSessionOnGuiThread())
        delete session;
    else
        session->deleteLater();
}

// The director keeps every session it knows and deletes those it still
// knows when it goes; a session goes with its last holder here only once the
// director has handed it back (destroySession ran).
std::shared_ptr<Receiver::IReceiverSession> createSessionOf(Receiver::IAutomationDirector* director,
                                                            const std::shared_ptr<std::atomic<bool>>& handedBack)
{
    // Throwing here makes the servant's constructor fail, so a servant that exists has a non-null
    // m_session and the other methods use it unchecked.
    if (!director)
        throw Utilities::Exception("no director");
    Receiver::IReceiverSession* session = director->createSession();
    if (!session)
        throw Utilities::Exception("the director made no session");
    // The deleter reads the flag when the last holder lets go, not now. With the flag false it
    // does nothing, because the director still lists the session and will delete it itself.
    return std::shared_ptr<Receiver::IReceiverSession>(session, [handedBack](Receiver::IReceiverSession* s) {
        if (handedBack->load())
            releaseSession(s);
    });
}

} // namespace

// ---- Handler ----

void IceQxreceiverSession::Handler::set(const IIceSessionEventsPrx& events, const IIceSessionEventsPrx& prompts)
{
    // Both proxies change under one lock, so they are installed and removed as a pair.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events = events;
    m_prompts = prompts;
}

bool IceQxreceiverSession::Handler::clear()
{
    // Declared before the lock guard on purpose: locals are destroyed in reverse order, so the
    // mutex is unlocked before these drop what may be the last reference to a proxy.
    IIceSessionEventsPrx events;
    IIceSessionEventsPrx prompts;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_events)
        return false;
    // The proxies are released after the lock.
    events.swap(m_events);
    prompts.swap(m_prompts);
    // True tells the caller that a handler really was removed. Of two overlapping removals only
    // one gets true, so the session's installed mark is cleared once.
    return true;
}

bool IceQxreceiverSession::Handler::isSet() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Looking at the event proxy is enough, because set and clear treat both proxies together and
    // AddEventHandler refuses a null handler.
    return m_events.get() != nullptr;
}

// Returns a copy of the handle, so the remote call that follows runs without the lock and the
// proxy survives a removal in the meantime.
IIceSessionEventsPrx IceQxreceiverSession::Handler::events() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
}

IIceSessionEventsPrx IceQxreceiverSession::Handler::prompts() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_prompts;
}

// ---- Servant ----

IceQxreceiverSession::IceQxreceiverSession(const Ice::ObjectAdapterPtr& adapter,
                                           Receiver::IAutomationDirector* director,
                                           const std::shared_ptr<IceAutomationToken>& token,
                                           const Timeouts& timeouts)
    : m_adapter(adapter), m_uiDirector(director), m_token(token), m_timeouts(timeouts),
      m_retired(std::make_shared<std::atomic<bool>>(false)),
      m_handedBack(std::make_shared<std::atomic<bool>>(false)), m_eventHandler(std::make_shared<Handler>()),
      m_sender("IceQxreceiverSession"), m_connectingSlot(this, &IceQxreceiverSession::onConnecting),
      m_connectedSlot(this, &IceQxreceiverSession::onConnected),
      m_unableToConnectSlot(this, &IceQxreceiverSession::onUnableToConnect),
      m_disconnectedSlot(this, &IceQxreceiverSession::onDisconnect),
      m_authenticatingSlot(this, &IceQxreceiverSession::onAuthenticating),
      m_authenticatedSlot(this, &IceQxreceiverSession::onAuthenticated),
      m_notAuthenticatedSlot(this, &IceQxreceiverSession::onNotAuthenticatedException),
      m_authorizingSlot(this, &IceQxreceiverSession::onAuthorizing),
      m_authorizedSlot(this, &IceQxreceiverSession::onAuthorized),
      m_notAuthorizedSlot(this, &IceQxreceiverSession::onNotAuthorizedException),
      m_vantorConsoleEnabledSlot(this, &IceQxreceiverSession::onVantorConsoleEnabledException),
      m_dnsLookupFailedSlot(this, &IceQxreceiverSession::onDnsLookupFailed),
      m_connectTimeoutSlot(this, &IceQxreceiverSession::onConnectTimeout),
      m_connectionOkSlot(this, &IceQxreceiverSession::onConnectionOk),
      m_connectionWarningSlot(this, &IceQxreceiverSession::onConnectionWarning),
      m_connectionErrorSlot(this, &IceQxreceiverSession::onConnectionError),
      m_getUsernamePasswordSlot(this, &IceQxreceiverSession::onGetUsernamePassword),
      m_getPamResponseSlot(this, &IceQxreceiverSession::onGetPamResponse)
{
    QX_LOG_DEBUG("IceQxreceiverSession::ctor: entry");
    // The director is called directly, with no hand-over, so the servant has to be constructed on
    // the GUI thread, where sessions are made. The session must exist before connectSlots, which
    // dereferences it.
    m_session = createSessionOf(m_uiDirector, m_handedBack);
    connectSlots();
    QX_LOG_DEBUG("IceQxreceiverSession::ctor: exit");
}

IceQxreceiverSession::~IceQxreceiverSession()
{
    QX_LOG_DEBUG("IceQxreceiverSession::dtor: entry");
    // No exception may leave a destructor, so failures end in the log. If a step throws before the
    // director has handed the session back, the flag stays false and the session remains the
    // director's.
    try {
        // Nothing queued goes out any more, a waiting prompt returns as
        // cancelled, and an event raised from here on is refused; then the
        // slots let go (which waits for a signal being raised right now, so
        // the prompt must be released first).
        m_sender.close("the session object was destroyed");
        disconnectSlots();
        // The session is told only if a handler was still installed; after an earlier
        // RemoveEventHandler clear returns false and the mark is already gone.
        if (m_eventHandler->clear())
            m_session->clearEventHandlerInstalled();
        // Every virtual display made by this servant was given this same flag object, so the
        // change reaches displays that outlive the servant.
        m_retired->store(true);
        // Once shutdown has begun the application disconnects every session
        // itself.
        if (!Utilities::CustomEventObject::isShutdownStarted()
            && (m_session->isConnected() || m_session->isConnecting()))
            disconnectOnGuiThread();
        // The last holder may be a dispatch thread of the server that the GUI
        // thread is tearing down (and joining): once the adapter is
        // deactivated the wait gives up, as at shutdown.
        auto work = Utilities::CustomEventObject::create<DestroySessionObject>(m_uiDirector, m_session.get(), m_handedBack);
        // Posted after the disconnect, and only now: once the director forgets the session, its
        // lifetime rests on the shared pointer alone.
        work->post(new DestroySessionEvent());
        if (!work->waitForDoneUnless([this] { return isWithdrawn(); }))
            QX_LOG_DEBUG("IceQxreceiverSession::dtor: the receiver or its automation server is shutting down; "
                         "the director keeps the session");
    } catch (const std::exception& e) {
        // Reached for instance when making a work object fails; the remaining teardown steps are
        // then skipped.
        QX_LOG_ERROR("IceQxreceiverSession::dtor: " << e.what());
    } catch (...) {
        QX_LOG_ERROR("IceQxreceiverSession::dtor: Unhandled exception!");
    }
    QX_LOG_DEBUG("IceQxreceiverSession::dtor: exit");
}

// The slots hold a pointer to this servant and run on whichever thread raises the signal. A signal
// added here needs its counterpart in disconnectSlots, or it could still call into a servant that
// is being torn down.
void IceQxreceiverSession::connectSlots()
{
    Receiver::IReceiverSession& s = *m_session;
    s.m_onConnecting.connect(&m_connectingSlot);
    s.m_onConnected.connect(&m_connectedSlot);
    s.m_onUnableToConnect.connect(&m_unableToConnectSlot);
    s.m_onDisconnected.connect(&m_disconnectedSlot);
    s.m_onAuthenticating.connect(&m_authenticatingSlot);
    s.m_onAuthenticated.connect(&m_authenticatedSlot);
    s.m_onNotAuthenticated.connect(&m_notAuthenticatedSlot);
    s.m_onAuthorizing.connect(&m_authorizingSlot);
    s.m_onAuthorized.connect(&m_authorizedSlot);
    s.m_onNotAuthorized.connect(&m_notAuthorizedSlot);
    s.m_onVantorConsoleEnabled.connect(&m_vantorConsoleEnabledSlot);
    s.m_onDnsLookupFailed.connect(&m_dnsLookupFailedSlot);
    s.m_onConnectTimeout.connect(&m_connectTimeoutSlot);
    s.m_onConnectionOk.connect(&m_connectionOkSlot);
    s.m_onConnectionWarning.connect(&m_connectionWarningSlot);
    s.m_onConnectionError.connect(&m_connectionErrorSlot);
    s.m_onGetUsernamePassword.connect(&m_getUsernamePasswordSlot);
    s.m_onGetPamResponse.connect(&m_getPamResponseSlot);
}

// Must run while the members that the callbacks use, such as m_eventHandler and m_sender, still
// exist, which is why the destructor calls it in its body and does not leave it to member
// destruction.
void IceQxreceiverSession::disconnectSlots()
{
    m_connectingSlot.disconnectAll();
    m_connectedSlot.disconnectAll();
    m_unableToConnectSlot.disconnectAll();
    m_disconnectedSlot.disconnectAll();
    m_authenticatingSlot.disconnectAll();
    m_authenticatedSlot.disconnectAll();
    m_notAuthenticatedSlot.disconnectAll();
    m_authorizingSlot.disconnectAll();
    m_authorizedSlot.disconnectAll();
    m_notAuthorizedSlot.disconnectAll();
    m_vantorConsoleEnabledSlot.disconnectAll();
    m_dnsLookupFailedSlot.disconnectAll();
    m_connectTimeoutSlot.disconnectAll();
    m_connectionOkSlot.disconnectAll();
    m_connectionWarningSlot.disconnectAll();
    m_connectionErrorSlot.disconnectAll();
    m_getUsernamePasswordSlot.disconnectAll();
    m_getPamResponseSlot.disconnectAll();
}

// Keeps a value outside the Ice enumeration from being cast and sent. For example, 5 is passed on
// as it is, while 6 and -1 both become DisconnectReasonOther.
IIceDisconnectReason IceQxreceiverSession::disconnectReasonOf(int reason)
{
    return reason >= 0 && reason <= 5 ? static_cast<IIceDisconnectReason>(reason) : DisconnectReasonOther;
}

// Styles 0 to 3 pass unchanged; anything else, say 4, is treated as a prompt without echo, the
// choice that does not show what the user types.
IIcePamMessageStyle IceQxreceiverSession::pamStyleOf(int style)
{
    return style >= 0 && style <= 3 ? static_cast<IIcePamMessageStyle>(style) : PamStylePromptEchoOff;
}

// ---- Operations ----

void IceQxreceiverSession::Destroy(const Ice::Current& current)
{
    // This only takes the object off the adapter. The real teardown is in the destructor, which
    // runs when the last reference goes, and that may be the one held by this very call.
    try {
        current.adapter->remove(current.id);
        QX_LOG_DEBUG("IceQxreceiverSession::Destroy");
    } catch (const Ice::Exception& e) {
        QX_LOG_DEBUG("IceQxreceiverSession::Destroy: " << e);
        throw IIceFailedException();
    } catch (...) {
        QX_LOG_DEBUG("IceQxreceiverSession::Destroy: Unspecified exception!");
        throw IIceFailedException();
    }
}

void IceQxreceiverSession::Connect(const std::string& host, Ice::Int port, const Ice::Current&)
{
    QX_LOG_DEBUG("IceQxreceiverSession::Connect");
    std::string address;
    std::string why;
    // The host and port are checked before anything is posted, so bad input costs the GUI thread
    // nothing. The reason goes to the log; the client sees only the exception type.
    if (!Receiver::SenderAddress::compose(host, port, address, why)) {
        QX_LOG_ERROR("IceQxreceiverSession::Connect: " << why);
        throw IIceInvalidArgumentException();
    }
    ConnectSessionObject::Result result = ConnectSessionObject::Result::Failed;
    std::string errorText;
    try {
        auto work = Utilities::CustomEventObject::create<ConnectSessionObject>(m_uiDirector, m_session.get(), address);
        work->post(new ConnectSessionEvent());
        // False means the work was not done because of shutdown, so its result fields must not be
        // read.
        if (!work->waitForDone()) {
            QX_LOG_DEBUG("IceQxreceiverSession::Connect: the receiver is shutting down");
            throw IIcePendingException();
        }
        // The initial Started is what remains when connectToSender returns without throwing.
        result = work->result;
        errorText = work->errorText;
    } catch (const std::bad_alloc&) {
        QX_LOG_ERROR("IceQxreceiverSession::Connect: Out of memory!");
        throw IIceOutOfMemoryException();
    }
    // Started means only that the attempt is under way. Whether it succeeds is told later through
    // the session's signals, such as onConnected or onUnableToConnect.
    switch (result) {
    case ConnectSessionObject::Result::Started:
        return;
    case ConnectSessionObject::Result::Refused:
        QX_LOG_DEBUG("IceQxreceiverSession::Connect: " << errorText);
        throw IIcePendingException();
    case ConnectSessionObject::Result::Failed:
        QX_LOG_ERROR("IceQxreceiverSession::Connect: " << errorText);
        throw IIceFailedException();
    }
}

// Shared by Disconnect and the destructor. Returns false when the wait was given up, in which case
// the disconnect may not have happened.
bool IceQxreceiverSession::disconnectOnGuiThread()
{
    QX_LOG_DEBUG("IceQxreceiverSession::Disconnect");
    auto work = Utilities::CustomEventObject::create<DisconnectSessionObject>(m_session.get());
    work->post(new DisconnectSessionEvent());
    // The condition ends the wait once the adapter is deactivated. Without it, a dispatch thread
    // could wait for the GUI thread while the GUI thread waits to join that dispatch thread.
    return work->waitForDoneUnless([this] { return isWithdrawn(); });
}

bool IceQxreceiverSession::isWithdrawn() const
{
    // With no adapter there is nothing to be withdrawn from, so the waits then end only when the
    // work is done or the program shuts down.
    if (!m_adapter)
        return false;
    try {
        return m_adapter->isDeactivated();
    } catch (const Ice::Exception&) {
        // If the adapter cannot even be asked, it counts as gone: giving up a wait is preferable
        // to blocking for good.
        return true;
    }
}

void IceQxreceiverSession::Disconnect(const Ice::Current&)
{
    bool done = false;
    try {
        done = disconnectOnGuiThread();
    } catch (const std::bad_alloc&) {
        QX_LOG_ERROR("IceQxreceiverSession::Disconnect: Out of memory!");
        throw IIceOutOfMemoryException();
    }
    // The client is told of a failure, because nothing confirms that the session was disconnected.
    if (!done) {
        QX_LOG_DEBUG("IceQxreceiverSession::Disconnect: the receiver is shutting down");
        throw IIceFailedException();
    }
}

void IceQxreceiverSession::AddEventHandler(const IIceSessionEventsPrx& handler, const Ice::Current&)
{
    QX_LOG_DEBUG("IceQxreceiverSession::AddEventHandler");
    if (!handler)
        throw IIceInvalidArgumentException();
    // Session events and password prompts go to this proxy, so one with any endpoint off the
    // loopback interface is refused before it is stored.
    if (!IceQxreceiverApp::isLoopbackOnly(handler)) {
        QX_LOG_WARN("IceQxreceiverSession::AddEventHandler: refused a handler outside this computer");
        throw IIceInvalidArgumentException();
    }
    // ice_invocationTimeout returns a new proxy and leaves the client's one unchanged. Two are
    // kept because a prompt waits for a person and an event does not. A second call replaces the
    // earlier handler without an error.
    m_eventHandler->set(handler->ice_invocationTimeout(m_timeouts.eventMs),
                        handler->ice_invocationTimeout(m_timeouts.promptMs));
    // Marked only after the proxies are stored, so that the session does not count on a handler
    // that is not there yet.
    m_session->setEventHandlerInstalled();
}

void IceQxreceiverSession::RemoveEventHandler(const Ice::Current&)
{
    QX_LOG_DEBUG("IceQxreceiverSession::RemoveEventHandler");
    // Clearing comes first: events still queued look the handler up when their turn comes and then
    // find none. Removing when nothing is installed is an error for the client.
    if (!m_eventHandler->clear())
        throw IIceFailedException();
    m_session->clearEventHandlerInstalled();
    // Releases a thread that is blocked in one of the prompt slots. The wait below uses the longer
    // of the two time-outs, as the call in progress may be of either kind: with 5000 and 60000 ms
    // it lasts up to 60000 ms.
    m_sender.cancelPrompts("the event handler was removed");
    // An event already on its way to the handler ends first (bounded by its
    // time-out); later ones find no handler.
    if (!m_sender.waitForCurrent(std::chrono::milliseconds(std::max(m_timeouts.eventMs, m_timeouts.promptMs))))
        QX_LOG_WARN("IceQxreceiverSession::RemoveEventHandler: an event to the removed handler is still out");
}

void IceQxreceiverSession::IsEventHandlerInstalled(bool& installed, const Ice::Current&)
{
    installed = m_eventHandler->isSet();
}

void IceQxreceiverSession::ShowAuthenticationDialogs(const Ice::Current&)
{
    // Called directly on the dispatch thread, unlike connecting and disconnecting, which are
    // handed to the GUI thread.
    m_session->showAuthenticationDialogs();
}

void IceQxreceiverSession::HideAuthenticationDialogs(const Ice::Current&)
{
    m_session->hideAuthenticationDialogs();
}

void IceQxreceiverSession::IsConnected(bool& connected, const Ice::Current&)
{
    connected = m_session->isConnected();
}

void IceQxreceiverSession::CreateVirtualDisplay(IIceVirtualDisplayPrx& display, const Ice::Current& current)
{
    // A local copy, so that reserve, keep and release all act on the same object throughout this
    // call. It may be null, and then no cap applies.
    const std::shared_ptr<IceClientObjects> objects = m_clientObjects;
    // The place is taken before the display is made, so that parallel calls cannot each see the
    // last free place and together exceed the cap. From here on, each way out must either fill the
    // place or give it back.
    if (objects && !objects->reserve(current.con, IceClientObjects::Displays, kMaxVirtualDisplaysPerClient,
                                     kMaxVirtualDisplaysPerProcess)) {
        // A client can ask again at will: the refusals cost the log a few lines.
        QX_LOG_REPEATED(TRACE_WARN, "IceQxreceiverSession::CreateVirtualDisplay: refusals",
                        "IceQxreceiverSession::CreateVirtualDisplay: refused; the client's connection holds "
                            << kMaxVirtualDisplaysPerClient << " virtual displays already, or all clients together "
                            << kMaxVirtualDisplaysPerProcess);
        throw IIceFailedException();
    }
    // Used by the failure paths below; it does nothing when no places are counted.
    const auto release = [&] {
        if (objects)
            objects->release(current.con, IceClientObjects::Displays);
    };
    try {
        // The display gets the session and the retired flag, not this servant, so it does not keep
        // the servant alive.
        Ice::ObjectPtr servant = new IceQxreceiverVirtualDisplay(m_session, m_retired);
        // With a token set, the interceptor is what goes on the adapter, so calls reach the
        // display only through its check.
        if (m_token)
            servant = new IceTokenInterceptor(servant, m_token);
        // A fresh UUID keeps add from failing on an identity already in use.
        Ice::Identity identity;
        identity.name = IceUtil::generateUUID();
        // The unchecked cast makes no remote call; the type is known, as the servant was made a
        // few lines up.
        display = IIceVirtualDisplayPrx::uncheckedCast(m_adapter->add(servant, identity));
        // The connection can close between reserve and here, and its clean-up would not know of
        // this new object. So a refused keep takes the display off the adapter again, or it would
        // stay there with no owner.
        if (objects && !objects->keep(current.con, IceClientObjects::Displays, identity)) {
            m_adapter->remove(identity);
            display = 0;
            QX_LOG_DEBUG("IceQxreceiverSession::CreateVirtualDisplay: the client's connection closed");
            throw IIceFailedException();
        }
    } catch (const IIceFailedException&) {
        // The refused keep arrives here and is passed on without release, because the connection
        // that held the place has closed.
        throw;
    } catch (const std::bad_alloc&) {
        release();
        QX_LOG_ERROR("IceQxreceiverSession::CreateVirtualDisplay: Out of memory!");
        throw IIceOutOfMemoryException();
    } catch (const Ice::ObjectAdapterDeactivatedException&) {
        // The exception is passed on as it is, so that a server going down is not reported as an
        // ordinary failure.
        release();
        throw;
    } catch (...) {
        release();
        QX_LOG_ERROR("IceQxreceiverSession::CreateVirtualDisplay: Unhandled exception!");
        throw IIceFailedException();
    }
}

// ---- Forwarders ----

void IceQxreceiverSession::forward(const char* name, void (*call)(const IIceSessionEventsPrx&, int), int value)
{
    // Saves queueing when nobody listens. It is no guarantee, so the queued work checks again.
    if (!m_eventHandler->isSet())
        return;
    // The work captures the shared holder and not this servant, so it stays valid if the servant
    // goes while the work is queued or running.
    const std::shared_ptr<Handler> handler = m_eventHandler;
    m_sender.post(
        [handler, call, value] {
            // Looked up at delivery and not at posting: an event queued before the handler was
            // replaced goes to the new one, and one queued before a removal goes nowhere.
            const IIceSessionEventsPrx events = handler->events();
            if (!events)
                return;
            try {
                call(events, value);
            } catch (const Ice::Exception&) {
                // The client is slow, gone or failing: the session goes on.
            }
        },
        name);
}

void IceQxreceiverSession::onConnecting()
{
    QX_LOG_DEBUG("IceQxreceiverSession::onConnecting");
    // The lambda captures nothing, so it converts to the plain function pointer that forward
    // takes. The 0 is a filler for events that carry no reason.
    forward("onConnecting", [](const IIceSessionEventsPrx& h, int) { h->OnConnecting(); }, 0);
}

void IceQxreceiverSession::onConnected()
{
    QX_LOG_DEBUG("IceQxreceiverSession::onConnected");
    forward("onConnected", [](const IIceSessionEventsPrx& h, int) { h->OnConnected(); }, 0);
}

namespace {
// The reason travels through the queue as an int, so that one signature serves all events, and
// becomes the enumeration again here.
void sendConnectFailed(const IIceSessionEventsPrx& h, int reason)
{
    h->OnConnectFailed(static_cast<IIceConnectFailedReason>(reason));
}
// Its callers pass values that are already valid for the enumeration: one comes from
// disconnectReasonOf, the other is a constant.
void sendDisconnect(const IIceSessionEventsPrx& h, int reason)
{
    h->OnDisconnect(static_cast<IIceDisconnectReason>(reason));
}
} // namespace

void IceQxreceiverSession::onUnableToConnect()
{
    QX_LOG_DEBUG("IceQxreceiverSession::onConnectFailed");
    // The client interface has one event for all failed attempts. The slots for authentication,
    // authorization, the Vantor console, DNS and the connect time-out send the same event and
    // differ only in the reason.
    forward("onUnableToConnect", sendConnectFailed, ConnectFailedUnableToConnect);
}

void IceQxreceiverSession::onDisconnect(Receiver::EmbeddedDisconnectReason reason)
{
    QX_LOG_DEBUG("IceQxreceiverSession::onDisconnect");
    // The reason is brought into range here, on the raising thread, so the queue holds only values
    // that can be sent.
    forward("onDisconnected", sendDisconnect, disconnectReasonOf(static_cast<int>(reason)));
}

void IceQxreceiverSession::onAuthenticating()
{
    QX_LOG_DEBUG("IceQxreceiverSession::onAuthenticating");
    forward("onAuthenticating", [](const IIceSessionEventsPrx& h, int) { h->OnAuthenticating(); }, 0);
}

void IceQxreceiverSession::onAuthenticated()
{
    QX_LOG_DEBUG("IceQxreceiverSession::onAuthenticated");
    forward("onAuthenticated", [](const IIceSessionEventsPrx& h, int) { h->OnAuthenticated(); }, 0);
}

void IceQxreceiverSession::onNotAuthenticatedException()
{
    QX_LOG_DEBUG("IceQxreceiverSession::onConnectFailed (auth failed)");
    // Reported as a failed connect, not as a disconnect, so a client that waits for the outcome of
    // Connect has to watch OnConnectFailed for this case too.
    forward("onNotAuthenticatedException", sendConnectFailed, ConnectFailedNotAuthenticated);
}

void IceQxreceiverSession::onAuthorizing()
{
    QX_LOG_DEBUG("IceQxreceiverSession::onAuthorizing");
    forward("onAuthorizing", [](const IIceSessionEventsPrx& h, int) { h->OnAuthorizing(); }, 0);
}

void IceQxreceiverSession::onAuthorized()
{
    QX_LOG_DEBUG("IceQxreceiverSession::onAuthorized");
    forward("onAuthorized", [](const IIceSessionEventsPrx& h, int) { h->OnAuthorized(); }, 0);
}

void IceQxreceiverSession::onNotAuthorizedException()
{
    QX_LOG_DEBUG("IceQxreceiverSession::onConnectFailed(authorization failed)");
    forward("onNotAuthorizedException", sendConnectFailed, ConnectFailedNotAuthorized);
}

void IceQxreceiverSession::onVantorConsoleEnabledException()
{
    QX_LOG_DEBUG("IceQxreceiverSession::onConnectFailed(Vantor console enabled)");
    forward("onVantorConsoleEnabledException", sendConnectFailed, ConnectFailedVantorConsoleEnabled);
}

void IceQxreceiverSession::onDnsLookupFailed()
{
    QX_LOG_DEBUG("IceQxreceiverSession::onConnectFailed(DNS lookup)");
    forward("onDnsLookupFailed", sendConnectFailed, ConnectFailedDnsLookup);
}

void IceQxreceiverSession::onConnectTimeout()
{
    forward("onConnectTimeout", sendConnectFailed, ConnectFailedConnectTimeout);
}

void IceQxreceiverSession::onConnectionOk()
{
    forward("onConnectionOk", [](const IIceSessionEventsPrx& h, int) { h->OnConnectionOk(); }, 0);
}

void IceQxreceiverSession::onConnectionWarning()
{
    forward("onConnectionWarning", [](const IIceSessionEventsPrx& h, int) { h->OnConnectionWarning(); }, 0);
}

void IceQxreceiverSession::onConnectionError()
{
    QX_LOG_DEBUG("IceQxreceiverSession::onConnectionError");
    // A connection error has no event of its own: the client receives OnDisconnect with the remote
    // reason, just as if onDisconnect had been raised with it.
    forward("onConnectionError", sendDisconnect, DisconnectReasonRemote);
}

// Queues a question whose raising thread is waiting on the record. Each path through the work must
// therefore end in answer or cancel; a path that did neither would leave that thread waiting until
// its time-out.
void IceQxreceiverSession::postPrompt(const std::shared_ptr<Receiver::PromptRecord>& prompt, const Ask& ask,
                                      const char* name)
{
    const std::shared_ptr<Handler> handler = m_eventHandler;
    m_sender.postPrompt(
        prompt,
        [handler, prompt, ask] {
            // Uses the proxy with the prompt time-out, looked up at delivery like that of an
            // event.
            const IIceSessionEventsPrx client = handler->prompts();
            if (!client) {
                // The handler can be removed after the slot's own check; cancelling lets the
                // waiting thread go on at once.
                prompt->cancel("no event handler");
                return;
            }
            try {
                // Filled completely before it is handed over, so the waiting thread does not see a
                // half-written answer when the call fails midway.
                Receiver::PromptAnswer answer;
                ask(client, answer);
                prompt->answer(answer);
            } catch (const Ice::Exception&) {
                // A slow or vanished client ends the prompt but is otherwise ignored, as with
                // events.
                prompt->cancel("the call failed");
            } catch (...) {
                prompt->cancel("the call failed");
                // Anything that is not an Ice exception goes on to the sender, but only after the
                // waiting thread has been released.
                throw;
            }
        },
        name);
}

// Runs on the thread that raised the signal and blocks it until the client answers, the prompt is
// cancelled or its time-out passes. The results go back through the three pointers.
void IceQxreceiverSession::onGetUsernamePassword(bool* ok, std::string* userName, std::string* password)
{
    // Without a handler the outputs stay as the caller set them, so this slot does not turn into a
    // refusal when no client is there to ask.
    if (!ok || !userName || !password || !m_eventHandler->isSet())
        return;
    try {
        // The record is shared by this thread and the queued work, so a late answer still finds a
        // valid object after this method has returned.
        auto prompt = Receiver::PromptRecord::raise("OnPromptUsernamePassword",
                                                    std::chrono::milliseconds(m_timeouts.promptMs));
        postPrompt(
            prompt,
            [](const IIceSessionEventsPrx& client, Receiver::PromptAnswer& answer) {
                // The client fills the record's answer and not the caller's strings, which may no
                // longer exist if the wait has already ended.
                client->OnPromptUsernamePassword(answer.ok, answer.userName, answer.password);
            },
            "onGetUsernamePassword");
        Receiver::PromptAnswer answer;
        // A client that answers ok with a name and a password sets all three outputs. A cancelled
        // or timed-out prompt sets only ok, to false, and leaves the two strings alone.
        if (prompt->wait(answer)) {
            *ok = answer.ok;
            *userName = answer.userName;
            *password = answer.password;
        } else {
            *ok = false;
        }
    } catch (...) {
        // No exception is let out into the code that raised the signal; the caller sees a refused
        // prompt.
        QX_LOG_ERROR("IceQxreceiverSession::onGetUsernamePassword() Unexpected exception!");
        *ok = false;
    }
}

// Works like the user name prompt, but has no ok output: an unanswered prompt shows only in that
// the response string is left unchanged.
void IceQxreceiverSession::onGetPamResponse(const Receiver::PamMessage& message, std::string* response)
{
    if (!response || !m_eventHandler->isSet())
        return;
    try {
        auto prompt =
            Receiver::PromptRecord::raise("OnPromptPamResponse", std::chrono::milliseconds(m_timeouts.promptMs));
        // Converted before queueing, so an unknown style has already become the echo-off prompt
        // when the client is called.
        const IIcePamMessageStyle style = pamStyleOf(static_cast<int>(message.style));
        // Copied because message is a reference owned by the caller: after a time-out this method
        // returns while the queued work may still need the text.
        const std::string text = message.text;
        postPrompt(
            prompt,
            [style, text](const IIceSessionEventsPrx& client, Receiver::PromptAnswer& answer) {
                client->OnPromptPamResponse(style, text, answer.response);
                // The client call returns no verdict of its own, so coming back without an
                // exception counts as an answer, even with an empty response.
                answer.ok = true;
            },
            "onGetPamResponse");
        Receiver::PromptAnswer answer;
        if (prompt->wait(answer))
            *response = answer.response;
    } catch (...) {
        // The response keeps the caller's value, as it does when the prompt is cancelled.
        QX_LOG_ERROR("IceQxreceiverSession::onGetPamResponse() Unexpected exception!");
    }
}

} // namespace KvrQxreceiver
