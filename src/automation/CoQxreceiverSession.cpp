/*
 * Joins one receiver session to one automation client. Connect, Disconnect and the final give-back
 * run on the GUI thread through onGuiThread, and their outcome becomes an HRESULT. In the other
 * direction the session's signals reach slots, which queue events on m_sender; the queued work
 * looks up the client's sink only when it runs. Prompts take the same queue, but the signalling
 * thread waits in ask for the answer. The sink lives in a shared Handler, so queued work does not
 * need this object, and the destructor depends on its order of steps.
 */
#include "automation/CoQxreceiverSession.h"

#include "app/ConnectionFailureException.h"
#include "app/IAutomationDirector.h"
#include "automation/CoQxreceiverException.h"
#include "automation/CoQxreceiverVirtualDisplay.h"
#include "automation/ComAutomationControls.h"
#include "automation/ComServerLifetime.h"
#include "automation/ConnectSessionEvent.h"
#include "automation/DeactivateSessionEvent.h"
#include "automation/DisconnectSessionEvent.h"
#include "automation/SenderAddress.h"
#include "automation/dispatchToGuiThread.h"
#include "core/BinderFirst.h"
#include "core/CustomEventObject.h"
#include "core/GenericFunctor.h"
#include "core/Log.h"
#include "core/Typelist.h"
#include "platform/ComPtr.h"
#include "platform/ComServerProcess.h"
#include "session/IReceiverSession.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <exception>
#include <new>
#include <utility>

namespace Receiver {

// The client's sink, shared with the events on their way to it.
struct CoQxreceiverSession::Handler
{
    // Guards sink. It is held through the whole table lookup in fetch, so a removal either waits
    // for the lookup to finish or has already left a null sink for it to find.
    std::mutex lock;
    // The client's pointer as it gave it (one reference held); also its key
    // in the global interface table.
    ICoQxreceiverSessionEvents* sink = nullptr;

    // Only a snapshot: the handler may go as soon as the lock is released. Callers use it to avoid
    // needless queueing, and fetch tests the sink again.
    bool installed()
    {
        std::lock_guard<std::mutex> guard(lock);
        return sink != nullptr;
    }

    // The sink for the calling thread, or null (logged when the table
    // failed).
    Platform::ComPtr<ICoQxreceiverSessionEvents> fetch()
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!sink)
            return Platform::ComPtr<ICoQxreceiverSessionEvents>();
        // Without a current server there is no table to ask, so events stays null and the same
        // error is logged as for a failed lookup.
        const std::shared_ptr<ComAutomationControls> server = ComAutomationControls::current();
        Platform::ComPtr<ICoQxreceiverSessionEvents> events;
        if (server)
            events = server->getInterface<ICoQxreceiverSessionEvents>(sink);
        if (!events)
            QX_LOG_ERROR("CoQxreceiverSession::on: getInterfaceFromGit failed!");
        return events;
    }
};

namespace {

// The handler whose event the calling thread is sending, if any: a client may
// remove its handler from inside an event, and must not wait for itself then.
thread_local const void* t_sendingFor = nullptr;

// Marks the calling thread for the length of one queued call, early returns and exceptions
// included. The end puts back null and not an earlier value, so scopes must not be nested on a
// thread.
class SendingScope
{
public:
    explicit SendingScope(const void* handler) { t_sendingFor = handler; }
    ~SendingScope() { t_sendingFor = nullptr; }
    SendingScope(const SendingScope&) = delete;
    SendingScope& operator=(const SendingScope&) = delete;
};

// The receiver session of one object: the director owns it until it has
// forgotten it (`released`); from then the last holder deletes it, on the GUI
// thread.
std::shared_ptr<IReceiverSession> adoptSession(IReceiverSession* session,
                                               const std::shared_ptr<std::atomic<bool>>& released)
{
    // The deleter holds the flag by shared pointer, because the last holder of the session may
    // outlive the object that sets it.
    return std::shared_ptr<IReceiverSession>(session, [released](IReceiverSession* s) {
        // Not given back yet, or giving back failed: the director still owns the session, so
        // deleting it here would destroy it twice.
        if (!released->load())
            return;
        // A QObject should be deleted on its own thread. From another thread the deletion is
        // queued to the application object; with no application left there is no queue to use, and
        // it happens on the spot.
        QCoreApplication* application = QCoreApplication::instance();
        if (!application || QThread::currentThread() == s->thread())
            delete s;
        else
            QMetaObject::invokeMethod(application, [s] { delete s; }, Qt::QueuedConnection);
    });
}

// Calls the sink through the functor library and logs a failure.
void invoke(nFunctor::GenericFunctor<long, nType::NullType>& call)
{
    // Starts as a failure, so a call that throws is logged just like one that returns a failing
    // HRESULT.
    long result = E_FAIL;
    try {
        result = call();
    } catch (...) {
    }
    if (FAILED(static_cast<HRESULT>(result)))
        QX_LOG_ERROR("CoQxreceiverSession::on: Invocation of event failed!");
}

// 1 to 5 pass; anything else is 0.
int disconnectReasonOf(int reason)
{
    // For example 5 stays 5, while 6 and -1 both become 0.
    return reason >= 1 && reason <= 5 ? reason : 0;
}

// The failure codes the client knows; anything else is 0.
int connectFailedReasonOf(int code)
{
    // The known codes are listed by name, so a new code reaches the client as
    // ConnectFailedUnableToConnect until it gets a case here.
    switch (code) {
    case ConnectFailedNotAuthenticated:
    case ConnectFailedNotAuthorized:
    case ConnectFailedVantorConsoleEnabled:
    case ConnectFailedDnsLookup:
    case ConnectFailedConnectTimeout:
        return code;
    default:
        return ConnectFailedUnableToConnect;
    }
}

// PAM's four styles pass; anything else is 0.
int pamStyleOf(int style)
{
    // For example 3 stays 3, while 4 becomes 0.
    return style >= 0 && style <= 3 ? style : 0;
}

// A host text that holds a NUL of its own is refused, not cut short.
bool holdsNul(BSTR text)
{
    // SysStringLen reads the stored length and does not stop at a NUL: "a", NUL, "b" has length 3
    // and is refused at index 1. A null BSTR has length 0, so the loop never reads it.
    const UINT length = SysStringLen(text);
    for (UINT i = 0; i < length; ++i)
        if (text[i] == 0)
            return true;
    return false;
}

} // namespace

CoQxreceiverSession::CoQxreceiverSession(IAutomationDirector* director)
    : CoQxreceiverSession(director, Timeouts())
{
}

CoQxreceiverSession::CoQxreceiverSession(IAutomationDirector* director, Timeouts timeouts)
    : CoQxreceiverUnknownTemplate<ICoQxreceiverSession>(IID_ICoQxreceiverSession),
      m_disconnectedSlot(this, &CoQxreceiverSession::onDisconnected),
      m_usernamePasswordSlot(this, &CoQxreceiverSession::onGetUsernamePassword),
      m_pamResponseSlot(this, &CoQxreceiverSession::onGetPamResponse), m_timeouts(timeouts),
      m_director(director), m_released(std::make_shared<std::atomic<bool>>(false)),
      m_retired(std::make_shared<std::atomic<bool>>(false)), m_handler(std::make_shared<Handler>()),
      m_sender("CoQxreceiverSession")
{
    // Both checks throw before the server count is taken and before a slot is connected, so a
    // failed construction has neither to undo.
    if (!m_director)
        throw CoQxreceiverException("no director to make a session");
    IReceiverSession* session = m_director->createSession();
    if (!session)
        throw CoQxreceiverException("the director made no session");
    // The flag is still false here, so dropping this pointer leaves the session to the director.
    m_session = adoptSession(session, m_released);

    using Signal = KvrUtils::CSignal<> IReceiverSession::*;
    // Pairs each signal that has no arguments with its handler; another such signal needs only one
    // more row.
    static const struct
    {
        Signal signal;
        void (CoQxreceiverSession::*handler)();
    } kPlain[] = {
        {&IReceiverSession::m_onConnecting, &CoQxreceiverSession::onConnecting},
        {&IReceiverSession::m_onConnected, &CoQxreceiverSession::onConnected},
        {&IReceiverSession::m_onAuthenticating, &CoQxreceiverSession::onAuthenticating},
        {&IReceiverSession::m_onAuthenticated, &CoQxreceiverSession::onAuthenticated},
        {&IReceiverSession::m_onAuthorizing, &CoQxreceiverSession::onAuthorizing},
        {&IReceiverSession::m_onAuthorized, &CoQxreceiverSession::onAuthorized},
        {&IReceiverSession::m_onConnectionOk, &CoQxreceiverSession::onConnectionOk},
        {&IReceiverSession::m_onConnectionWarning, &CoQxreceiverSession::onConnectionWarning},
        {&IReceiverSession::m_onConnectionError, &CoQxreceiverSession::onConnectionError},
        {&IReceiverSession::m_onUnableToConnect, &CoQxreceiverSession::onUnableToConnect},
        {&IReceiverSession::m_onNotAuthenticated, &CoQxreceiverSession::onNotAuthenticated},
        {&IReceiverSession::m_onNotAuthorized, &CoQxreceiverSession::onNotAuthorized},
        {&IReceiverSession::m_onVantorConsoleEnabled, &CoQxreceiverSession::onVantorConsoleEnabled},
        {&IReceiverSession::m_onDnsLookupFailed, &CoQxreceiverSession::onDnsLookupFailed},
        {&IReceiverSession::m_onConnectTimeout, &CoQxreceiverSession::onConnectTimeout},
    };
    for (const auto& entry : kPlain) {
        // The signal gets the slot's raw address. Holding each slot by unique_ptr keeps that
        // address fixed when the vector grows and moves its elements.
        m_plainSlots.push_back(std::make_unique<PlainSlot>(this, entry.handler));
        (session->*entry.signal).connect(m_plainSlots.back().get());
    }
    // These three signals carry arguments, so they have typed slots of their own and stay out of
    // the table.
    session->m_onDisconnected.connect(&m_disconnectedSlot);
    session->m_onGetUsernamePassword.connect(&m_usernamePasswordSlot);
    session->m_onGetPamResponse.connect(&m_pamResponseSlot);

    // Taken last: the destructor does not run for an object whose constructor threw, so an earlier
    // count would never be given back.
    CoAddRefServerProcess();
}

// Works from the outside in: prompts are released, signals left, the sender closed and the sink
// dropped, and only then is the session given back and the server count released. Each step relies
// on the one before it having stopped new work.
CoQxreceiverSession::~CoQxreceiverSession()
{
    // The same flag is handed to the virtual displays made by CreateVirtualDisplay, so they can
    // tell that this object is gone.
    m_retired->store(true);
    // A prompt being raised holds its signal until it is answered: release it
    // first, so that leaving the signals does not wait for the client.
    {
        // ask tests m_closing and posts under this lock. A prompt is therefore either posted
        // already, and cancelled just below, or it sees the flag and is never posted.
        std::lock_guard<std::mutex> lock(m_promptLock);
        m_closing = true;
    }
    m_sender.cancelPrompts("the session object was destroyed");

    // No notification reaches this object from here on.
    for (auto& slot : m_plainSlots)
        slot->disconnectAll();
    m_disconnectedSlot.disconnectAll();
    m_usernamePasswordSlot.disconnectAll();
    m_pamResponseSlot.disconnectAll();

    // The queued events go; the sender thread ends after its current call.
    m_sender.close("the session object was destroyed");

    {
        // dropSink expects its caller to hold this lock.
        std::lock_guard<std::mutex> lock(m_handler->lock);
        dropSink();
    }

    try {
        // Once the receiver is shutting down it disconnects every session
        // itself.
        if (!Utilities::CustomEventObject::isShutdownStarted() && m_session->isConnected()) {
            // The work captures its own pointer to the session and not this object, which is being
            // destroyed.
            std::shared_ptr<IReceiverSession> session = m_session;
            onGuiThread(
                "Disconnect", [session] { session->disconnect(DisconnectReason1); }, new DisconnectSessionEvent);
        }
        // The flag is set only after destroySession has returned normally on the GUI thread. From
        // then on the last holder, which may be a virtual display, deletes the session; on any
        // other outcome the deleter leaves it alone.
        std::shared_ptr<IReceiverSession> session = m_session;
        IAutomationDirector* director = m_director;
        if (onGuiThread(
                "~CoQxreceiverSession", [director, session] { director->destroySession(session.get()); },
                new DeactivateSessionEvent) == S_OK)
            m_released->store(true);
    } catch (...) {
        QX_LOG_ERROR("CoQxreceiverSession::~CoQxreceiverSession: the session could not be given back");
    }

    // The last object gone stops the receiver; a failing stop must not end
    // the process here.
    try {
        // Comes after the session has been given back, because this release may stop the receiver
        // that the steps above still need.
        releaseServerProcess();
    } catch (const std::exception& e) {
        QX_LOG_ERROR("CoQxreceiverSession::~CoQxreceiverSession: " << e.what());
    } catch (...) {
        QX_LOG_ERROR("CoQxreceiverSession::~CoQxreceiverSession: Unhandled exception!");
    }
}

// ---- Requests of the client ----

HRESULT CoQxreceiverSession::Connect(BSTR host, LONG port)
{
    try {
        std::string address;
        std::string why;
        // Tested before the conversion to UTF-8, while the full stored length of the host is still
        // known.
        if (holdsNul(host)) {
            why = "control character in the host name";
        } else if (SenderAddress::compose(Platform::bstrToUtf8(host), port, address, why)) {
            std::shared_ptr<IReceiverSession> session = m_session;
            IAutomationDirector* director = m_director;
            // The work refers to the local address by reference, which relies on onGuiThread
            // returning only when the work has run or has been refused.
            return onGuiThread(
                "Connect", [director, session, &address] { director->connectToSender(session.get(), address); },
                new ConnectSessionEvent);
        }
        QX_LOG_ERROR("CoQxreceiverSession::Connect: " << why);
        return E_INVALIDARG;
    } catch (const std::bad_alloc&) {
        QX_LOG_DEBUG("CoQxreceiverSession::Connect: Out of memory!");
        return E_OUTOFMEMORY;
    } catch (...) {
        QX_LOG_ERROR("CoQxreceiverSession::Connect: Unhandled exception!");
        return E_FAIL;
    }
}

HRESULT CoQxreceiverSession::Disconnect()
{
    try {
        // The work holds the session itself, so it stays valid even if the client lets go of this
        // object meanwhile.
        std::shared_ptr<IReceiverSession> session = m_session;
        return onGuiThread(
            "Disconnect", [session] { session->disconnect(DisconnectReason1); }, new DisconnectSessionEvent);
    } catch (const std::bad_alloc&) {
        QX_LOG_DEBUG("CoQxreceiverSession::Disconnect: Out of memory!");
        return E_OUTOFMEMORY;
    } catch (...) {
        QX_LOG_ERROR("CoQxreceiverSession::Disconnect: Unhandled exception!");
        return E_FAIL;
    }
}

// Runs work on the GUI thread and turns its outcome into an HRESULT. Exceptions are caught inside
// the dispatched function, so none passes through the event loop. E_PENDING stands for two cases:
// a ConnectionFailureException from the work, and a receiver that is shutting down and did not run
// it.
HRESULT CoQxreceiverSession::onGuiThread(const char* method, const std::function<void()>& work, QEvent* event)
{
    // Stays E_FAIL for exceptions without a code of their own; those set only the text to log.
    HRESULT result = E_FAIL;
    std::string failure;
    const bool ran = dispatchToGuiThread(
        [&](const QEvent&) {
            try {
                work();
                result = S_OK;
            } catch (const Utilities::ConnectionFailureException& e) {
                result = E_PENDING;
                failure = e.what();
            } catch (const std::bad_alloc&) {
                result = E_OUTOFMEMORY;
            } catch (const std::exception& e) {
                failure = e.what();
            } catch (...) {
                failure = "Unhandled exception!";
            }
        },
        event);
    if (!ran) {
        QX_LOG_DEBUG("CoQxreceiverSession::" << method << ": the receiver is shutting down");
        return E_PENDING;
    }
    // E_PENDING and E_OUTOFMEMORY are failing codes too, so they must be tested before FAILED, or
    // they would be logged as errors.
    if (result == E_PENDING)
        QX_LOG_DEBUG("CoQxreceiverSession::" << method << ": " << failure);
    else if (result == E_OUTOFMEMORY)
        QX_LOG_DEBUG("CoQxreceiverSession::" << method << ": Out of memory!");
    else if (FAILED(result))
        QX_LOG_ERROR("CoQxreceiverSession::" << method << ": " << failure);
    return result;
}

// Installs the handler, replacing an earlier one. The new sink is registered and referenced before
// the old one is given up, so a failure on the way leaves the old handler working.
HRESULT CoQxreceiverSession::AddEventHandler(ICoQxreceiverSessionEvents* handler)
{
    if (!handler)
        return E_POINTER;
    try {
        const std::shared_ptr<ComAutomationControls> server = ComAutomationControls::current();
        if (!server) {
            QX_LOG_ERROR("CoQxreceiverSession::AddEventHandler: no automation server");
            return E_FAIL;
        }
        std::lock_guard<std::mutex> lock(m_handler->lock);
        ICoQxreceiverSessionEvents* previous = m_handler->sink;
        // Giving the same pointer again adds no second registration and no second reference, so
        // one RemoveEventHandler still undoes it.
        if (previous != handler) {
            if (!server->registerInterfaceInGit(handler, IID_ICoQxreceiverSessionEvents)) {
                QX_LOG_ERROR("CoQxreceiverSession::AddEventHandler: registerInterfaceInGit failed!");
                return E_INVALIDARG;
            }
            // A count of 0 after AddRef is taken as a failure, and the registration just made is
            // undone before the throw.
            if (handler->AddRef() == 0) {
                server->revokeInterfaceFromGit(handler);
                throw CoQxreceiverException("AddRef failed");
            }
            m_handler->sink = handler;
            if (previous) {
                server->revokeInterfaceFromGit(previous);
                previous->Release();
            }
        }
        // Also reached for an unchanged handler, so the session's mark is set on every successful
        // call.
        m_session->setEventHandlerInstalled();
        return S_OK;
    } catch (const CoQxreceiverException& e) {
        QX_LOG_ERROR("CoQxreceiverSession::AddEventHandler: " << e.what());
    } catch (...) {
        QX_LOG_ERROR("CoQxreceiverSession::AddEventHandler: Unhandled exception!");
    }
    return E_FAIL;
}

HRESULT CoQxreceiverSession::RemoveEventHandler()
{
    ICoQxreceiverSessionEvents* sink = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_handler->lock);
        // Taking the pointer out under the lock means that of two simultaneous calls only one gets
        // it and releases it; the other finds null and returns E_FAIL.
        sink = std::exchange(m_handler->sink, nullptr);
    }
    if (!sink)
        return E_FAIL;
    m_session->clearEventHandlerInstalled();
    // Cancelling frees a thread that waits in ask. The wait that follows is skipped when this
    // thread is itself sending an event for this handler, since it would be waiting for its own
    // call to end.
    m_sender.cancelPrompts("the event handler was removed");
    // An event on its way holds a sink of its own; later ones find none.
    if (t_sendingFor != m_handler.get() && !m_sender.waitForCurrent(m_timeouts.event))
        QX_LOG_WARN("CoQxreceiverSession::RemoveEventHandler: an event is still being sent");
    // The pointer is the key in the table, so the entry is revoked while the reference is still
    // held.
    if (const std::shared_ptr<ComAutomationControls> server = ComAutomationControls::current())
        server->revokeInterfaceFromGit(sink);
    sink->Release();
    return S_OK;
}

// The removal without cancelling or waiting, for the destructor, which has closed the sender by
// then. The caller holds m_handler->lock; without a sink nothing happens.
void CoQxreceiverSession::dropSink()
{
    ICoQxreceiverSessionEvents* sink = std::exchange(m_handler->sink, nullptr);
    if (!sink)
        return;
    m_session->clearEventHandlerInstalled();
    if (const std::shared_ptr<ComAutomationControls> server = ComAutomationControls::current())
        server->revokeInterfaceFromGit(sink);
    sink->Release();
}

HRESULT CoQxreceiverSession::IsEventHandlerInstalled(LONG* installed)
{
    if (!installed)
        return E_POINTER;
    *installed = m_handler->installed() ? 1 : 0;
    return S_OK;
}

HRESULT CoQxreceiverSession::ShowAuthenticationDialogs()
{
    m_session->showAuthenticationDialogs();
    return S_OK;
}

HRESULT CoQxreceiverSession::HideAuthenticationDialogs()
{
    m_session->hideAuthenticationDialogs();
    return S_OK;
}

HRESULT CoQxreceiverSession::IsConnected(LONG* connected)
{
    if (!connected)
        return E_POINTER;
    *connected = m_session->isConnected() ? 1 : 0;
    return S_OK;
}

HRESULT CoQxreceiverSession::CreateVirtualDisplay(ICoQxreceiverVirtualDisplay** display)
{
    if (!display)
        return E_POINTER;
    *display = nullptr;
    try {
        // The holder adds the first reference and detach hands it to the client. The display
        // shares the session, which can therefore outlive this object.
        Platform::ComPtr<CoQxreceiverVirtualDisplay> made(new CoQxreceiverVirtualDisplay(m_session, m_retired));
        *display = made.detach();
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        QX_LOG_ERROR("CoQxreceiverSession::CreateVirtualDisplay: Unhandled exception!");
        return E_FAIL;
    }
}

std::size_t CoQxreceiverSession::droppedEvents() const
{
    return m_sender.dropped();
}

// ---- Events ----

void CoQxreceiverSession::send(const char* name, Method method)
{
    // Saves queueing an event that nobody would receive; the queued work makes its own check.
    if (!m_handler->installed())
        return;
    // The work captures the handler and not this object, so an event still being sent does not
    // depend on the session object's life.
    std::shared_ptr<Handler> handler = m_handler;
    m_sender.post(
        [handler, method] {
            SendingScope sending(handler.get());
            // The sink is looked up when the event is sent, not when it is posted. An event queued
            // before RemoveEventHandler finds no sink and is dropped, and one queued before a
            // replacement goes to the new handler.
            Platform::ComPtr<ICoQxreceiverSessionEvents> events = handler->fetch();
            if (!events)
                return;
            nFunctor::GenericFunctor<long, nType::NullType> call(events.get(), method);
            invoke(call);
        },
        name);
}

// The form for events with one argument. The value is copied into the work, because the signal's
// own argument is gone by the time the sender thread runs it.
template <class A>
void CoQxreceiverSession::send(const char* name, HRESULT (ICoQxreceiverSessionEvents::*method)(A), A value)
{
    if (!m_handler->installed())
        return;
    std::shared_ptr<Handler> handler = m_handler;
    m_sender.post(
        [handler, method, value] {
            SendingScope sending(handler.get());
            Platform::ComPtr<ICoQxreceiverSessionEvents> events = handler->fetch();
            if (!events)
                return;
            using Arguments = nType::Typelist<A, nType::NullType>;
            using Unary = nFunctor::GenericFunctor<long, Arguments>;
            // The binder fixes value as the only argument, which leaves a call without arguments
            // for invoke. forward is made from the address of member, so member has to stay alive
            // until invoke returns.
            Unary member(events.get(), method);
            Unary forward(&member);
            nFunctor::GenericFunctor<long, nType::NullType> call(
                std::make_unique<nFunctor::BinderFirst<Unary, long, Arguments>>(forward, value));
            invoke(call);
        },
        name);
}

void CoQxreceiverSession::onConnecting()
{
    send("OnConnecting", &ICoQxreceiverSessionEvents::OnConnecting);
}

void CoQxreceiverSession::onConnected()
{
    send("OnConnected", &ICoQxreceiverSessionEvents::OnConnected);
}

void CoQxreceiverSession::onAuthenticating()
{
    send("OnAuthenticating", &ICoQxreceiverSessionEvents::OnAuthenticating);
}

void CoQxreceiverSession::onAuthenticated()
{
    send("OnAuthenticated", &ICoQxreceiverSessionEvents::OnAuthenticated);
}

void CoQxreceiverSession::onAuthorizing()
{
    send("OnAuthorizing", &ICoQxreceiverSessionEvents::OnAuthorizing);
}

void CoQxreceiverSession::onAuthorized()
{
    send("OnAuthorized", &ICoQxreceiverSessionEvents::OnAuthorized);
}

void CoQxreceiverSession::onConnectionOk()
{
    send("OnConnectionOk", &ICoQxreceiverSessionEvents::OnConnectionOk);
}

void CoQxreceiverSession::onConnectionWarning()
{
    send("OnConnectionWarning", &ICoQxreceiverSessionEvents::OnConnectionWarning);
}

void CoQxreceiverSession::onConnectionError()
{
    // A connection error reaches the client as OnDisconnect with DisconnectBySender, not as an
    // event of its own.
    fireDisconnect(DisconnectBySender);
}

void CoQxreceiverSession::onDisconnected(EmbeddedDisconnectReason reason)
{
    // The session's reason goes on as a plain number, which fireDisconnect limits to the values
    // the client knows.
    fireDisconnect(static_cast<int>(reason));
}

void CoQxreceiverSession::onUnableToConnect()
{
    // This and the five handlers below share the client's OnConnectFailed event and differ only in
    // the code they pass.
    fireConnectFailed(ConnectFailedUnableToConnect);
}

void CoQxreceiverSession::onNotAuthenticated()
{
    fireConnectFailed(ConnectFailedNotAuthenticated);
}

void CoQxreceiverSession::onNotAuthorized()
{
    fireConnectFailed(ConnectFailedNotAuthorized);
}

void CoQxreceiverSession::onVantorConsoleEnabled()
{
    fireConnectFailed(ConnectFailedVantorConsoleEnabled);
}

void CoQxreceiverSession::onDnsLookupFailed()
{
    fireConnectFailed(ConnectFailedDnsLookup);
}

void CoQxreceiverSession::onConnectTimeout()
{
    fireConnectFailed(ConnectFailedConnectTimeout);
}

void CoQxreceiverSession::fireConnectFailed(int code)
{
    // The code is narrowed before the cast, so the client never gets an enum value outside the
    // known set.
    send("OnConnectFailed", &ICoQxreceiverSessionEvents::OnConnectFailed,
         static_cast<ConnectFailedReason>(connectFailedReasonOf(code)));
}

void CoQxreceiverSession::fireDisconnect(int reason)
{
    // A reason outside 1 to 5 is sent as 0: the client still learns of the disconnection, without
    // a specific reason.
    send("OnDisconnect", &ICoQxreceiverSessionEvents::OnDisconnect,
         static_cast<SessionDisconnectReason>(disconnectReasonOf(reason)));
}

// ---- Prompts ----

bool CoQxreceiverSession::ask(const char* name,
                              const std::function<HRESULT(ICoQxreceiverSessionEvents&, PromptAnswer&)>& call,
                              PromptAnswer& answer, bool& asked)
{
    // Separates two kinds of false: with asked false there was no handler to ask, with asked true
    // the prompt ended without an answer.
    asked = false;
    if (!m_handler->installed())
        return false;
    asked = true;
    std::shared_ptr<PromptRecord> prompt = PromptRecord::raise(name, m_timeouts.prompt);
    // The record can already be closed when raise returns; nothing is posted then.
    if (!prompt->isOpen())
        return false;
    std::shared_ptr<Handler> handler = m_handler;
    {
        // Covers the test and the posting together, so the destructor cannot begin closing between
        // them.
        std::lock_guard<std::mutex> lock(m_promptLock);
        if (m_closing) {
            prompt->cancel("the session object was destroyed");
            return false;
        }
        // The work holds copies and reports through the shared prompt, never through answer: the
        // wait may end first, and the caller's variables are gone then.
        m_sender.postPrompt(
            prompt,
            [handler, prompt, call] {
                // A prompt that was closed while it stood in the queue is not shown to the client.
                if (!prompt->isOpen())
                    return;
                SendingScope sending(handler.get());
                Platform::ComPtr<ICoQxreceiverSessionEvents> events = handler->fetch();
                if (!events) {
                    prompt->cancel("no event handler");
                    return;
                }
                PromptAnswer reply;
                HRESULT result = E_FAIL;
                try {
                    result = call(*events, reply);
                } catch (...) {
                }
                // Cancelling ends the wait below at once, so a failed call does not hold the
                // signalling thread for the rest of the prompt's time.
                if (FAILED(result)) {
                    QX_LOG_ERROR("CoQxreceiverSession::on: Invocation of event failed!");
                    prompt->cancel("the client's call failed");
                    return;
                }
                prompt->answer(reply);
            },
            name);
    }
    // Waits without m_promptLock, which the destructor needs to set m_closing and cancel this very
    // prompt.
    return prompt->wait(answer);
}

void CoQxreceiverSession::onGetUsernamePassword(bool* ok, std::string* userName, std::string* password)
{
    if (!ok || !userName || !password)
        return;
    try {
        PromptAnswer answer;
        bool asked = false;
        const bool answered = ask(
            "OnPromptUsernamePassword",
            [](ICoQxreceiverSessionEvents& events, PromptAnswer& reply) {
                LONG given = 0;
                BSTR user = nullptr;
                BSTR secret = nullptr;
                const HRESULT result = events.OnPromptUsernamePassword(&given, &user, &secret);
                // The out values are read only after success. A given of 0 is still an answer:
                // reply.ok becomes false.
                if (SUCCEEDED(result)) {
                    reply.ok = given != 0;
                    reply.userName = Platform::bstrToUtf8(user);
                    reply.password = Platform::bstrToUtf8(secret);
                }
                // SysFreeString accepts null, so strings the client left unset need no test.
                SysFreeString(user);
                SysFreeString(secret);
                return result;
            },
            answer, asked);
        // An answer sets all three outputs. A prompt without an answer sets only *ok, to false.
        // With no handler installed nothing is written, and the caller's values stand.
        if (answered) {
            *ok = answer.ok;
            *userName = answer.userName;
            *password = answer.password;
        } else if (asked) {
            *ok = false;
        }
    } catch (...) {
        *ok = false;
        QX_LOG_ERROR("CoQxreceiverSession::onGetUsernamePassword: Unhandled exception!");
    }
}

void CoQxreceiverSession::onGetPamResponse(const PamMessage& message, std::string* response)
{
    if (!response)
        return;
    try {
        const int style = pamStyleOf(static_cast<int>(message.style));
        // Copied because the queued work may run after this function has returned, when message
        // may no longer exist.
        const std::string text = message.text;
        PromptAnswer answer;
        bool asked = false;
        const bool answered = ask(
            "OnPromptPamResponse",
            [style, text](ICoQxreceiverSessionEvents& events, PromptAnswer& reply) {
                BSTR shown = Platform::bstrFromUtf8(text);
                // A failing result makes ask cancel the prompt, so the client is not called
                // without its text.
                if (!shown)
                    return E_OUTOFMEMORY;
                BSTR given = nullptr;
                const HRESULT result = events.OnPromptPamResponse(static_cast<PamPromptStyle>(style), shown, &given);
                SysFreeString(shown);
                if (SUCCEEDED(result)) {
                    reply.ok = true;
                    reply.response = Platform::bstrToUtf8(given);
                }
                SysFreeString(given);
                return result;
            },
            answer, asked);
        // There is no ok flag here: without an answer the response keeps what the caller put in
        // it.
        if (answered)
            *response = answer.response;
    } catch (...) {
        QX_LOG_ERROR("CoQxreceiverSession::onGetPamResponse: Unhandled exception!");
    }
}

} // namespace Receiver
