/*
 * Carries one receiver session from the first connect to its end, with the work split over several
 * threads. A connect or reconnect thread authenticates, settles transport, devices and streams,
 * then hands the display properties to the GUI thread, which raises the connected flag and starts
 * the pulse, status and image-request threads. Settings for the Sender go as jobs to one
 * Sender-call thread, stamped with a cut count, so that a disconnect cancels the running one and
 * drops the waiting ones. Proxies, call-back servant and security context share m_stateMutex and
 * are copied or moved out before a slow call. Ending runs the other way: flag down, calls cut,
 * threads waited for, streams and devices removed, and the connection released last.
 */
#include "session/ReceiverSession.h"

#include "app/IceExceptionText.h"
#include "app/IceProxyBuilder.h"
#include "app/PropertyAccessors.h"
#include "core/CustomEventObject.h"
#include "core/Log.h"
#include "core/PeerText.h"
#include "session/AuthenticationCancelledEvent.h"
#include "session/AuthenticationException.h"
#include "session/ConnectFailureConnectTimeoutEvent.h"
#include "session/ConnectThread.h"
#include "session/ConnectionStatusThread.h"
#include "session/ConnectFailureConnectionClosedEvent.h"
#include "session/ConnectFailureDnsLookupEvent.h"
#include "session/ConnectFailureNotAuthenticatedEvent.h"
#include "session/ConnectFailureNotAuthorizedEvent.h"
#include "session/ConnectFailureUnknownEvent.h"
#include "session/ConnectedEvent.h"
#include "session/ConnectionStatisticsProvider.h"
#include "session/DisconnectEvent.h"
#include "core/WindowsDisplaysInfo.h"
#include "core/ZindraRegistry.h"
#include "display/DisplayModel.h"
#include "display/DisplayView.h"
#include "display/IDisplayViewSession.h"
#include "display/Region.h"
#include "pen/ReceiverPenSystem.h"
#include "session/IDeviceRedirection.h"
#include "session/IMediaControl.h"
#include "session/ReconnectThread.h"
#include "session/SenderCallWatch.h"
#include "session/ReconnectedEvent.h"
#include "session/RequestImageUpdateThread.h"
#include "session/SessionCallGate.h"
#include "session/SessionSyncPulseThread.h"
#include "session/SyncPulseThread.h"
#include "session/TransportProtocolMismatchEvent.h"
#include "session/TransportProtocolMismatchException.h"
#include "session/VirtualChannelOpener.h"
#include "session/VirtualChannelSession.h"

#include <IceUtil/Monitor.h>
#include <QCursor>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <thread>

namespace Receiver {

using Utilities::iceExceptionText;

namespace {

// Counts up from 0 for the life of the process, so two sessions do not share a number. The number
// is the key under which the media layer keeps a session's streams, the GUI mailbox its posts and
// the properties its window position, which is why it is fixed at construction.
std::atomic<int> s_nextSessionNumber{0};

// How long a display view's resolution request waits for the Sender to
// report its changed display before it reads the Sender's size.
constexpr std::chrono::milliseconds kResolutionChangeWait{5000};

// Waits, with no time limit, until the session thread has left its body:
// every wait of a session thread ends at its cancel (ReceiverSession.h). A
// thread never waits for itself.
template <class Thread> void waitUntilStopped(Thread& thread, const char* name)
{
    try {
        // A default-constructed ThreadControl stands for the calling thread, so equality means
        // that the caller is the thread it wants to see end. Waiting would then block for good;
        // the method logs and returns with the thread still running.
        if (thread.isRunning() && thread.getThreadControl() == IceUtil::ThreadControl()) {
            QX_LOG_ERROR("ReceiverSession: the " << name << " thread cannot wait for itself to end");
            return;
        }
    } catch (const IceUtil::Exception&) {
        // not started yet: it is not this thread
    }
    thread.waitUntilStopped();
}

} // namespace

// The hand-over of one session event: on the heap, shared by the waiting
// thread and the GUI thread; a cancelled waiter abandons it and the GUI
// thread then only frees it.
class ReceiverSession::ConnectObject : public Utilities::CustomEventObject
{
public:
    ConnectObject(ReceiverSession* session, QEvent::Type type, const Sender::IDisplayPropertiesPtr& properties,
                  int reason)
        : m_session(session), m_type(type), m_properties(properties), m_reason(reason)
    {
    }

protected:
    void run() override
    {
        // Runs on the GUI thread while the posting thread waits in postEventAndWait. Three types
        // have a handler of their own; the rest goes to handleFailureEvent, which also gets the
        // reason, a value that matters for a refused authorization alone.
        if (m_type == ConnectedEvent::eventType())
            m_session->connected(m_properties);
        else if (m_type == ReconnectedEvent::eventType())
            m_session->reconnected(m_properties);
        else if (m_type == TransportProtocolMismatchEvent::eventType())
            m_session->triggerSignalTransportProtocolMismatch();
        else
            m_session->handleFailureEvent(m_type, m_reason);
    }

private:
    ReceiverSession* const m_session;
    const QEvent::Type m_type;
    Sender::IDisplayPropertiesPtr m_properties;
    const int m_reason;
};

// Hands one event to the GUI thread and returns when it has been handled, so that the next step of
// connectSync or reconnectSync can rely on what the handler set up, such as the connected flag
// that startStreams tests. It must run while a connect or reconnect thread is registered.
template <class Event>
void ReceiverSession::postEventAndWait(const Sender::IDisplayPropertiesPtr& displayProperties, int reason)
{
    // A handle of its own, also captured by the test below: the thread object stays valid for the
    // whole wait even if startConnectThread puts another one in the slot.
    IceUtil::Handle<ConnectReconnectThread> thread = connectThread();
    if (!thread)
        throw IceUtil::NullHandleException(__FILE__, __LINE__);
    auto work = Utilities::CustomEventObject::create<ConnectObject>(this, Event::eventType(), displayProperties,
                                                                    reason);
    work->post(new Event);
    // The cancel test prevents a deadlock. A disconnect on the GUI thread waits in
    // destroyConnectReconnectThread for this thread, while this thread waits for an event that the
    // GUI thread would have to handle; the cancel set there lets this side give up first.
    work->waitForDoneUnless([thread] { return thread->isCancelled(); });
}

// The call that the Sender-call thread waits for (a two-way call's answer, a
// one-way call's sending, which a Sender that reads nothing holds), watched
// from its start to its end: cutSenderCalls cancels it, and a call begun
// after a cut that came since its job was posted is cancelled at once.
class ReceiverSession::HeldSenderCall
{
public:
    // The call is already under way when it arrives here. Comparing the count and filling the slot
    // under one lock leaves no gap: with a job stamped 3, a cut that came first has made the count
    // 4 and the call is cancelled here; a cut that comes later finds the call in the slot.
    HeldSenderCall(ReceiverSession& session, uint64_t cuts, Ice::AsyncResultPtr call)
        : m_session(session), m_call(std::move(call))
    {
        std::lock_guard<Lock> lock(m_session.m_senderCallMutex);
        if (cuts != m_session.m_senderCallCuts)
            m_call->cancel();
        else
            m_session.m_senderCall = m_call;
    }
    // Empties the slot when it still holds this call. A call cancelled in the constructor never
    // took the slot, so the comparison keeps its end from removing another entry.
    ~HeldSenderCall()
    {
        std::lock_guard<Lock> lock(m_session.m_senderCallMutex);
        if (m_session.m_senderCall == m_call)
            m_session.m_senderCall = nullptr;
    }
    HeldSenderCall(const HeldSenderCall&) = delete;
    HeldSenderCall& operator=(const HeldSenderCall&) = delete;

    const Ice::AsyncResultPtr& call() const { return m_call; }

private:
    ReceiverSession& m_session;
    const Ice::AsyncResultPtr m_call;
};

// Queues a call for the Sender-call thread and returns at once. The kind is the replacement key: a
// newer job of the same kind takes the place of one that has not begun, so a slider that moves
// quickly does not pile up calls. The job gets the count it was stamped with and passes it on to
// HeldSenderCall or heldSenderCalls.
void ReceiverSession::postSenderCall(SenderCallKind kind, std::function<void(uint64_t cuts)> call)
{
    // Read before the job is queued. Read inside the job, the count would already include a
    // disconnect that came while the job waited, and the call would go to a connection the caller
    // did not mean.
    const uint64_t cuts = senderCallCuts();
    const bool posted =
        m_senderCalls.post(static_cast<int>(kind), [this, call = std::move(call), cuts](bool cancelled) {
            // A call asked before a cut (a disconnect) is not made.
            if (!cancelled && cuts == senderCallCuts())
                call(cuts);
        });
    if (!posted)
        QX_LOG_DEBUG("ReceiverSession::postSenderCall: the session is ending; call " << kind << " not made");
}

// Wraps the watching of HeldSenderCall in the form that the media layer and sendDisplayResolution
// take, for code that begins its own calls. The result holds a plain pointer to the session and
// one job's count, so it is meant for use inside that job.
SenderCallCut ReceiverSession::heldSenderCalls(uint64_t cuts)
{
    // Nothing to watch: each call is held while it waits, and the cut cancels it.
    return SenderCallCut([](const Ice::ConnectionPtr&) {}, [this, cuts](const SenderCallCut::Begin& begin) {
        // Begun without a completion, because this thread waits for the outcome itself. A call
        // that fails or is cancelled also counts as completed: the wait returns normally and the
        // error comes out when the caller's end step reads the result.
        const Ice::AsyncResultPtr call = begin(SenderCallCut::noCompletion());
        HeldSenderCall held(*this, cuts, call);
        call->waitForCompleted();
        return call;
    });
}

// The count changes under this mutex together with the slot, so a reader sees a cut either wholly
// or not at all. Jobs compare the result with their stamp before they begin, after long waits and
// before they deliver an answer.
uint64_t ReceiverSession::senderCallCuts()
{
    std::lock_guard<Lock> lock(m_senderCallMutex);
    return m_senderCallCuts;
}

// Ends the Sender-call thread's present call and makes the queued ones void, without stopping the
// thread: a job posted after this is stamped with the new count and runs as usual. A disconnect
// uses it that way, and retire stops the thread afterwards.
void ReceiverSession::cutSenderCalls()
{
    Ice::AsyncResultPtr call;
    {
        std::lock_guard<Lock> lock(m_senderCallMutex);
        // Raised in the same locked step that reads the slot. If the running job has begun a call
        // but not registered it yet, the slot is empty here, and the new count makes the
        // HeldSenderCall constructor cancel that call.
        ++m_senderCallCuts;
        call = m_senderCall;
    }
    // A local operation: the waiting thread gets InvocationCanceledException.
    if (call)
        call->cancel();
    // A device job's calls: the receiver-session object's creations and its
    // device sessions' pairing and probes.
    cutDeviceCalls();
}

// Runs a device job on the same thread as the settings, so the two do not overlap. Adding the kind
// to DeviceCalls gives each device kind a replacement slot apart from the settings' slots.
void ReceiverSession::postDeviceCall(DeviceCall kind, std::function<void()> job)
{
    // Every call a device job makes to the Sender waits through the
    // connection's device-call watch (the receiver-session object's and its
    // device sessions' call cut), which cutSenderCalls cancels: the job's
    // calls fail at the cut, and no connection another call uses is closed.
    const auto senderCallKind = static_cast<SenderCallKind>(DeviceCalls + static_cast<int>(kind));
    postSenderCall(senderCallKind, [job = std::move(job)](uint64_t) {
        // The job runs directly on the Sender-call thread, where there is no caller to receive an
        // exception. A failed device job is logged and the next job still gets its turn.
        try {
            job();
        } catch (const std::exception& e) {
            QX_LOG_ERROR("ReceiverSession::postDeviceCall: " << Utilities::PeerText(e.what()));
        } catch (...) {
            QX_LOG_ERROR("ReceiverSession::postDeviceCall: unexpected exception");
        }
    });
}

// Copies the watch out and cancels it without the lock. The cancelled watch stays in place, so
// calls through connectionCalls keep failing as cut until connectDeviceFactory installs the watch
// of the next connection.
void ReceiverSession::cutDeviceCalls()
{
    std::shared_ptr<SenderCallWatch> calls;
    {
        std::lock_guard<Lock> lock(m_senderCallMutex);
        calls = m_deviceCalls;
    }
    if (calls)
        calls->cancel();
}

// ---------------------------------------------------------------------------
// Construction

ReceiverSession::ReceiverSession(QObject* parent, const char* name, SessionEnvironment environment)
    : IReceiverSession(parent), m_environment(std::move(environment)), m_syncPulseTime(2147483647, 2000, m_environment.clock),
      m_statisticsProvider(std::make_shared<Utilities::ConnectionStatisticsProvider>()),
      m_sessionNumber(s_nextSessionNumber++)
{
    setObjectName(QString::fromUtf8(name ? name : "ReceiverSession"));
    // Comes at the end of construction because the factory receives the session itself. Without a
    // factory the provider stays null: finishAuthentication then reports code 1, and reconnectSync
    // treats the attempt as failed.
    if (m_environment.makeAuthenticationRunner)
        m_authenticationProvider = m_environment.makeAuthenticationRunner(*this);
}

// Relies on retire to end the threads before the members they use are destroyed. Both steps may
// already have run; they find empty fields then. Exceptions stop here, since one that left a
// destructor would end the process.
ReceiverSession::~ReceiverSession()
{
    retire();
    try {
        // What a cancelled connect handed over without the session taking
        // it goes too. A call-back servant that a call still holds ends
        // with that call, off this thread; nothing waits for it.
        releaseConnection(true);
    } catch (const std::exception& e) {
        QX_LOG_ERROR("ReceiverSession::~ReceiverSession: " << e.what());
    } catch (...) {
        QX_LOG_ERROR("ReceiverSession::~ReceiverSession: unexpected exception");
    }
}

void ReceiverSession::retire()
{
    // First of all, before any part of the session goes: the call-back
    // servant, which a call the Sender holds may keep beyond the session,
    // reaches the session no more, and the calls inside have left it. The
    // wait has no time limit: a servant call holds its pass only across a
    // short call into the session. The codec notice comes from the servant
    // too. Each step finds nothing left to do when it runs again (the
    // director retires a session before its windows go, the destructor
    // after).
    callGate()->close();
    // From here createDeviceHolder refuses to make device sessions, so none appears behind
    // destroyDeviceSessions below.
    m_retiring = true;
    m_codecChangedSlot.disconnectAll();
    // No PAM question reaches the session once it goes.
    m_pamWorker.stop();
    // The Sender-call thread's held call ends at once; no job runs after.
    cutSenderCalls();
    // So do the calls that tell the Sender its streams end, which the media
    // control's thread may still make for a disconnect.
    m_streamEndCalls.cancel();
    try {
        // Every call the session has in flight fails now, so that the waits
        // for its threads below end without a time limit: the Sender-call
        // thread's too, which is joined only after.
        cancelSenderCalls();
        // Comes after the cancels: the worker's thread may be inside a call that the Sender holds,
        // and stopping it waits for that job to return.
        m_senderCalls.stop();
        destroyConnectReconnectThread();
        disconnect(DisconnectLocal);
        // The disconnect above returns early on a session that is neither connected nor
        // reconnecting, for instance one whose first connect was cancelled. Threads and devices
        // are therefore ended here as well; after a full disconnect these two calls have little
        // left to do.
        destroyThreads();
        destroyDeviceSessions();
        if (m_authenticationProvider)
            m_authenticationProvider->join();
    } catch (const std::exception& e) {
        QX_LOG_ERROR("ReceiverSession::retire: " << e.what());
    } catch (...) {
        QX_LOG_ERROR("ReceiverSession::retire: unexpected exception");
    }
}

// ---------------------------------------------------------------------------
// Accessors

KvrCore::ReceiverSessionIcePtr ReceiverSession::getReceiverSessionIce()
{
    // The returned handle keeps the object alive for the caller even when releaseConnection clears
    // the field a moment later. It may be shut down by then, so callers still have to expect
    // failing calls.
    std::lock_guard<RecursiveLock> lock(m_stateMutex);
    return m_receiverSessionIce;
}

bool ReceiverSession::isConnected()
{
    return m_connected;
}

// The slot keeps its thread after that thread has ended, until startConnectThread replaces it. A
// handle that is not null therefore does not mean that a connect is in progress; isConnecting asks
// isRunning for that.
IceUtil::Handle<ReceiverSession::ConnectReconnectThread> ReceiverSession::connectThread()
{
    std::lock_guard<Lock> lock(m_threadMutex);
    return m_connectThread;
}

bool ReceiverSession::isConnecting()
{
    IceUtil::Handle<ConnectReconnectThread> thread = connectThread();
    return thread && thread->isRunning();
}

bool ReceiverSession::isConnectionPending()
{
    return m_connectionPending;
}

int ReceiverSession::getSessionNumber()
{
    return m_sessionNumber;
}

QString ReceiverSession::getHostName()
{
    std::lock_guard<RecursiveLock> lock(m_stateMutex);
    return QString::fromStdString(m_host);
}

const std::string& ReceiverSession::getHost()
{
    return m_host;
}

QString ReceiverSession::getSenderName()
{
    return getHostName();
}

// Callers here use the result as a null test and take their proxies from the accessors further
// down, which copy them under the lock. The container itself can leave the session at any moment,
// in releaseConnection or for the time of switchToKelo.
IProxyContainer* ReceiverSession::getProxyContainer()
{
    std::lock_guard<RecursiveLock> lock(m_stateMutex);
    return m_proxyContainer.get();
}

std::shared_ptr<AuthenticationRunner> ReceiverSession::getAuthenticationProvider()
{
    return m_authenticationProvider;
}

bool ReceiverSession::isMediaStreamConnection()
{
    // Type 1 is a connection that sends media streams, type 0 one that sends codec-coded image
    // updates; setUpStreams branches on the same two values. The connected flag is part of the
    // test, so streams are not controlled before the GUI thread has taken the connection over.
    return m_connected && m_connectionType == 1;
}

// A cut apart from the one cutSenderCalls uses. A disconnect cancels the pending settings, but the
// calls that tell the Sender its streams end may still go out; retire cancels these too.
SenderCallCut ReceiverSession::streamEndCut()
{
    return m_streamEndCalls.cut();
}

void ReceiverSession::disableMediaStream()
{
    m_connectionType = 0;
}

// Gives 0 when no pulse thread has been made yet. The slot is not emptied when the thread is
// stopped, so after a disconnect the last interval is still reported.
int ReceiverSession::getSyncPulseInterval()
{
    std::lock_guard<Lock> lock(m_threadMutex);
    return m_syncPulseThread ? m_syncPulseThread->getInterval() : 0;
}

int ReceiverSession::getConnectionType()
{
    return m_connectionType;
}

bool ReceiverSession::isUdpTransport()
{
    return m_usingUdp;
}

void ReceiverSession::setAuthenticatorId(QString id)
{
    std::lock_guard<RecursiveLock> lock(m_stateMutex);
    m_authenticatorId = id;
}

QString ReceiverSession::getAuthenticatorId()
{
    std::lock_guard<RecursiveLock> lock(m_stateMutex);
    return m_authenticatorId;
}

std::shared_ptr<Utilities::IConnectionStatisticsProvider> ReceiverSession::getConnectionStatisticsProvider()
{
    return m_statisticsProvider;
}

// Adds the bytes of the statistics provider and those of the receiver-session object. The second
// part goes with the connection: 1000 and 200 give 1200 while connected, and 1000 once
// releaseConnection has cleared the object, so the total can fall.
uint64_t ReceiverSession::getSessionCounterA()
{
    uint64_t total = static_cast<uint64_t>(m_statisticsProvider->getBytesReceived());
    if (KvrCore::ReceiverSessionIcePtr servant = getReceiverSessionIce())
        total += servant->getBytesReceived();
    return total;
}

uint64_t ReceiverSession::getSessionCounterB()
{
    uint64_t total = static_cast<uint64_t>(m_statisticsProvider->getBytesSent());
    if (KvrCore::ReceiverSessionIcePtr servant = getReceiverSessionIce())
        total += servant->getBytesSent();
    return total;
}

uint64_t ReceiverSession::getProviderCounterC()
{
    return static_cast<uint64_t>(m_statisticsProvider->getFrames());
}

uint64_t ReceiverSession::getProviderCounterD()
{
    return static_cast<uint64_t>(m_statisticsProvider->getUncompressedBytes());
}

bool ReceiverSession::hasReconnectCookie()
{
    std::lock_guard<RecursiveLock> lock(m_stateMutex);
    return !m_reconnectCookie.empty();
}

void ReceiverSession::setReconnectCookie(std::string cookie)
{
    std::lock_guard<RecursiveLock> lock(m_stateMutex);
    m_reconnectCookie = std::move(cookie);
}

std::string ReceiverSession::getReconnectCookie()
{
    std::lock_guard<RecursiveLock> lock(m_stateMutex);
    return m_reconnectCookie;
}

void ReceiverSession::showAuthenticationDialogs()
{
    m_authenticationDialogsShown = true;
}

void ReceiverSession::hideAuthenticationDialogs()
{
    m_authenticationDialogsShown = false;
}

bool ReceiverSession::areAuthenticationDialogsShown()
{
    return m_authenticationDialogsShown;
}

void ReceiverSession::setEventHandlerInstalled()
{
    m_eventHandlerInstalled = true;
}

void ReceiverSession::clearEventHandlerInstalled()
{
    m_eventHandlerInstalled = false;
}

bool ReceiverSession::isEventHandlerInstalled()
{
    return m_eventHandlerInstalled;
}

int ReceiverSession::getRemoteWidth()
{
    return m_remoteWidth;
}

int ReceiverSession::getRemoteHeight()
{
    return m_remoteHeight;
}

int ReceiverSession::getNotAuthorizedReason()
{
    return m_notAuthorizedReason;
}

// Null when there is no container: before authentication, after the release, and while
// switchToKelo has it on loan. Callers in the connect sequence and in the jobs turn that into a
// NullHandleException, so that a missing proxy takes the same path as a failed Ice call.
Sender::ISenderIntfPrx ReceiverSession::twowaySender()
{
    std::lock_guard<RecursiveLock> lock(m_stateMutex);
    return m_proxyContainer ? m_proxyContainer->getTwowaySenderPrx() : Sender::ISenderIntfPrx();
}

Sender::ISenderIntfPrx ReceiverSession::onewaySender()
{
    std::lock_guard<RecursiveLock> lock(m_stateMutex);
    return m_proxyContainer ? m_proxyContainer->getOnewaySenderPrx() : Sender::ISenderIntfPrx();
}

Sender::ISenderDisplayIntfPrx ReceiverSession::twowayDisplay()
{
    std::lock_guard<RecursiveLock> lock(m_stateMutex);
    return m_proxyContainer ? m_proxyContainer->getTwowaySenderDisplayPrx() : Sender::ISenderDisplayIntfPrx();
}

Sender::ISenderDisplayIntfPrx ReceiverSession::onewayDisplay()
{
    std::lock_guard<RecursiveLock> lock(m_stateMutex);
    return m_proxyContainer ? m_proxyContainer->getOnewaySenderDisplayPrx() : Sender::ISenderDisplayIntfPrx();
}

std::shared_ptr<IReceiverCallbacks> ReceiverSession::callbacks()
{
    std::lock_guard<RecursiveLock> lock(m_stateMutex);
    return m_receiverImpl;
}

// Ends calls that no watch covers, by closing the connections beneath them. It is the last step of
// destroyConnectReconnectThread and cancelSenderCalls before somebody waits for a thread, so a
// call left out here could make that wait long.
void ReceiverSession::closeSenderConnections()
{
    // Only connections that exist: closing must not open one. A call waiting
    // on one of them fails at once.
    std::vector<Ice::ObjectPrx> proxies;
    {
        // The proxies are copied under the lock and closed without it, as the calls that fail
        // through the closing may need the same mutex in their error handling. Entries may be
        // null; the loop skips them.
        std::lock_guard<RecursiveLock> lock(m_stateMutex);
        proxies.push_back(m_deviceFactoryPrx);
        if (m_proxyContainer)
            proxies.insert(proxies.end(),
                           {m_proxyContainer->getTwowaySenderPrx(), m_proxyContainer->getOnewaySenderPrx(),
                            m_proxyContainer->getTwowaySenderDisplayPrx(),
                            m_proxyContainer->getOnewaySenderDisplayPrx(), m_proxyContainer->getCodecPrx(),
                            m_proxyContainer->getLensPrx(), m_proxyContainer->getStreamControlPrx()});
    }
    for (const Ice::ObjectPrx& proxy : proxies) {
        // A routed proxy's connection is the router's, which every session
        // shares: closing it would end the others' calls and the router
        // session. The router session's end cuts routed calls at exit.
        if (!proxy || proxy->ice_getRouter())
            continue;
        // Caught for each proxy, so that one failing connection does not leave the others open.
        // Several of the proxies may share a connection, and closing it again does no harm.
        try {
            if (Ice::ConnectionPtr connection = proxy->ice_getCachedConnection())
                connection->close(Ice::ConnectionCloseForcefully);
        } catch (const Ice::Exception& e) {
            QX_LOG_DEBUG("ReceiverSession::closeSenderConnections: " << iceExceptionText(e));
        }
    }
}

// Where a finished authentication delivers its results. Context, call-back servant and proxies
// become the session's together under one lock, so a reader does not find proxies without their
// context. They leave again through releaseConnection or cleanFailed.
void ReceiverSession::setAuthenticated(std::unique_ptr<ISessionSecurityContext> securityContext,
                                       const std::string& senderId, std::shared_ptr<IReceiverCallbacks> callbacks,
                                       std::unique_ptr<IProxyContainer> proxies)
{
    // The codec notification calls back into the state below: attached
    // outside its lock.
    if (callbacks)
        callbacks->codecSignal().connect(&m_codecChangedSlot);
    std::lock_guard<RecursiveLock> lock(m_stateMutex);
    m_securityContext = std::move(securityContext);
    m_senderId = senderId;
    m_receiverImpl = std::move(callbacks);
    m_proxyContainer = std::move(proxies);
}

// ---------------------------------------------------------------------------
// Progress reports and prompts

void ReceiverSession::slotStatusAuthenticating()
{
    // A reconnect authenticates too, but by itself and without the user having asked, so progress
    // reports are kept quiet during it.
    if (m_reconnecting)
        return;
    Q_EMIT signalAuthenticating(*this);
    m_onAuthenticating.emit();
}

void ReceiverSession::slotStatusAuthorizing()
{
    if (m_reconnecting)
        return;
    Q_EMIT signalAuthorizing(*this);
    m_onAuthorizing.emit();
}

void ReceiverSession::slotStatusAuthenticated()
{
    if (!m_reconnecting)
        m_onAuthenticated.emit();
}

void ReceiverSession::slotStatusAuthorized()
{
    if (!m_reconnecting)
        m_onAuthorized.emit();
}

void ReceiverSession::triggerSignalUnableToConnect()
{
    Q_EMIT signalUnableToConnect(*this);
    m_onUnableToConnect.emit();
}

void ReceiverSession::triggerSignalTransportProtocolMismatch()
{
    Q_EMIT signalTransportProtocolMismatch(*this);
    m_onTransportProtocolMismatch.emit();
}

// The handler writes its answer into the caller's variable before the emit returns, which needs a
// direct connection. With no handler connected, the variable keeps the value the caller gave it,
// so that value should mean a refusal.
void ReceiverSession::slotGetUsernamePassword(bool& result)
{
    Q_EMIT signalGetUsernamePassword(*this, result);
}

void ReceiverSession::slotGetUsernamePassword(bool& result, std::string& username, std::string& password)
{
    Q_EMIT signalGetUsernamePassword(*this, result, username, password);
}

void ReceiverSession::slotGetNewPassword(std::string hostname, bool& result, std::string& username,
                                         std::string& oldPassword, std::string& newPassword)
{
    Q_EMIT signalGetNewPassword(*this, hostname, result, username, oldPassword, newPassword);
}

void ReceiverSession::slotPasswordChangeRequired()
{
    Q_EMIT signalPasswordChangeRequired(*this);
}

void ReceiverSession::slotPasswordChangeFailure()
{
    Q_EMIT signalPasswordChangeFailure(*this);
}

void ReceiverSession::slotNewPasswordTooShort()
{
    Q_EMIT signalNewPasswordTooShort(*this);
}

void ReceiverSession::slotOldPasswordInvalid()
{
    Q_EMIT signalOldPasswordInvalid(*this);
}

void ReceiverSession::requestPamResponse(const PamMessage& message, std::string* response)
{
    // Without a place for the answer the question is not asked at all.
    if (!response)
        return;
    Q_EMIT signalGetPamResponse(*this, message, *response);
}

bool ReceiverSession::postPamJob(std::function<void(bool cancelled)> job)
{
    return m_pamWorker.post(std::move(job));
}

// Runs on the GUI thread through ConnectObject and translates one event into the Qt signal and the
// matching listener list. By then the failing thread has cleaned up the connection in most paths,
// so handlers should not expect proxies or a servant to be present.
void ReceiverSession::handleFailureEvent(QEvent::Type type, int reason)
{
    if (type == ConnectFailureConnectTimeoutEvent::eventType()) {
        Q_EMIT signalConnectTimeout(*this);
        m_onConnectTimeout.emit();
    } else if (type == ConnectFailureUnknownEvent::eventType()) {
        triggerSignalUnableToConnect();
    } else if (type == ConnectFailureConnectionClosedEvent::eventType()) {
        Q_EMIT signalConnectionClosedBySender(*this);
        // Listeners of this kind have no separate notice for a connection that the Sender closed;
        // they hear it as unable to connect, while the Qt signal above keeps the two apart.
        m_onUnableToConnect.emit();
    } else if (type == ConnectFailureNotAuthenticatedEvent::eventType()) {
        Q_EMIT signalNotAuthenticatedException(*this);
        m_onNotAuthenticated.emit();
    } else if (type == ConnectFailureNotAuthorizedEvent::eventType()) {
        // Stored before the signals, because handlers get the session alone and fetch the number
        // with getNotAuthorizedReason.
        m_notAuthorizedReason = reason;
        Q_EMIT signalNotAuthorizedException(*this);
        m_onNotAuthorized.emit();
    } else if (type == ConnectFailureDnsLookupEvent::eventType()) {
        Q_EMIT signalDnsLookupFailed(*this);
        m_onDnsLookupFailed.emit();
    } else if (type == AuthenticationCancelledEvent::eventType()) {
        Q_EMIT signalAuthenticationCancelled(*this);
    } else if (type == DisconnectEvent::eventType()) {
        // This event comes from a reconnect that failed. To the outside it is reported in the same
        // way as a Sender that ended the connection.
        notifyOthersOfDisconnected(DisconnectBySender);
    }
}

// ---------------------------------------------------------------------------
// Connect sequence

template <class Begin, class End>
auto ReceiverSession::callSender(const Ice::ObjectPrx& proxy, Begin begin, End end)
    -> decltype(end(Ice::AsyncResultPtr()))
{
    // Routes a two-way call through the connect thread's watch, so that cancelling the thread ends
    // the call. The begin and end steps are separate because the watch has to hold the call
    // between them; the result type is whatever end returns.
    if (IceUtil::Handle<ConnectReconnectThread> thread = connectThread())
        return thread->calls().call(proxy, begin, end);
    // With no connect thread registered the call still gets a watch, but a local one that nobody
    // else can reach: the call then waits as long as Ice lets it.
    SenderCallWatch calls("ReceiverSession");
    return calls.call(proxy, begin, end);
}

// The begin and end of one operation on a proxy, for callSender.
#define QX_SENDER_OPERATION(proxy, operation)                                                                         \
    [&](const Ice::CallbackPtr& done) { return (proxy)->begin_##operation(done); },                                    \
        [&](const Ice::AsyncResultPtr& call) { return (proxy)->end_##operation(call); }

void ReceiverSession::connect(std::string host, int port)
{
    // A second request while the first is running or connected is dropped without a signal. The
    // method does not queue it and does not change the stored host.
    if (isConnected() || isConnecting())
        return;
    m_onConnecting.emit();
    {
        std::lock_guard<RecursiveLock> lock(m_stateMutex);
        m_host = std::move(host);
        m_port = port;
    }
    try {
        // Keeps the port for later use by other code. The attempt itself reads m_port, so failing
        // to store the property costs the connection nothing and is merely logged.
        setIntProperty("Network.Port", port);
    } catch (const std::exception& e) {
        QX_LOG_DEBUG("ReceiverSession::connect: Network.Port not stored: " << e.what());
    }
    // From here the work is on another thread. The caller learns the outcome from the signals,
    // since this method has no return value to carry it.
    createConnectThread();
}

// Turns the authentication's result code into either a normal return or a reported failure
// followed by an exception. The exception is what stops connectSync; the user-visible report has
// been made before it is thrown, so whoever catches it need not report again.
void ReceiverSession::finishAuthentication()
{
    QX_LOG_DEBUG("ReceiverSession::connectSync - finishing authentication");
    if (!m_authenticationProvider) {
        reportAuthenticationFailure(1);
        throw AuthenticationException();
    }
    // The session's cancel ends the wait: the authentication's thread, whose
    // calls and prompt end at the cancel too, is waited for by retire.
    const std::optional<AuthenticationResult> ended = m_authenticationProvider->joinUnlessCancelled();
    // An empty result means cancelled, not refused. Nothing is reported, because the one who
    // cancelled already knows and may be waiting for this thread.
    if (!ended) {
        QX_LOG_DEBUG("ReceiverSession::connectSync - cancelled while waiting for the authentication");
        throw AuthenticationException();
    }
    const AuthenticationResult result = *ended;
    if (result.code == 0)
        return;
    // Code 9 carries a reason from the Sender that must reach the listeners, so it has a report of
    // its own; other codes are told apart in reportAuthenticationFailure.
    if (result.code == 9)
        reportNotAuthorized(result.reason);
    else
        reportAuthenticationFailure(result.code);
    throw AuthenticationException();
}

// The body of the connect thread, one blocking step after another. A step that throws ends the
// attempt, since the later steps build on the earlier ones: authentication yields the proxies, the
// transport decides which of them are used, and the display size must be known before the streams
// are set up.
void ReceiverSession::connectSync()
{
    QX_LOG_DEBUG("ReceiverSession::connectSync");
    {
        std::lock_guard<Lock> lock(m_imageRequestMutex);
        // A new Sender has sent nothing yet, so the first request must ask for the whole image.
        // One request at a time is allowed until askImagePrefetch has learnt whether the Sender
        // accepts more.
        m_fullUpdate = true;
        m_outstandingRequests = 0;
        m_currentMaxRequests = 1;
    }
    finishAuthentication();
    Sender::ISenderDisplayIntfPrx display = twowayDisplay();
    if (!display)
        throw IceUtil::NullHandleException(__FILE__, __LINE__);
    QX_LOG_DEBUG("ReceiverSession::connectSync: m_twowaySenderDisplayPrx is: " << display);
    selectTransport();
    // Fetched again because selectTransport may have moved the container to the other transport,
    // which can change its proxies. The proxy taken before would still lead over the first one.
    display = twowayDisplay();
    QX_LOG_DEBUG("ReceiverSession::connectSync: m_twowaySenderDisplayPrx is: " << display);
    Sender::IDisplayPropertiesPtr properties = callSender(display, QX_SENDER_OPERATION(display, getDisplayProperties));
    // Must precede setUpStreams, which passes the object holding this size to the media layer.
    // Properties that are null skip the step here; connected refuses them later.
    if (properties)
        setSenderDisplaySize(properties->width, properties->height);
    QX_LOG_DEBUG("ReceiverSession::connectSync - getting lens from sender");
    getLensFromSender();
    QX_LOG_DEBUG("ReceiverSession::connectSync - connecting device factory");
    connectDeviceFactory();
    setUpStreams();
    // Asked here, on a thread that may wait, because createSyncPulseThread runs on the GUI thread
    // and merely reads the stored interval.
    fetchSyncPulseInterval();
    // Returns once connected has run on the GUI thread or this thread has been cancelled. The
    // streams start after it, so that the view and its frame buffer exist before the first picture
    // arrives.
    postEventAndWait<ConnectedEvent>(properties);
    startStreams();
    try {
        Sender::ISenderIntfPrx sender = twowaySender();
        if (!sender)
            throw IceUtil::NullHandleException(__FILE__, __LINE__);
        // The last courtesy to the Sender. The session works without it, so a Sender that lacks
        // the operation and a call that fails are both logged without undoing the connection.
        callSender(sender, QX_SENDER_OPERATION(sender, connectionComplete));
    } catch (const Ice::OperationNotExistException&) {
        QX_LOG_INFO("ReceiverSession::ConnectSync: Sender does not support connectionComplete invocation.");
    } catch (const IceUtil::Exception&) {
        QX_LOG_ERROR("ReceiverSession::ConnectSync: The connectionComplete call to the sender did not work.");
    }
    m_connectionPending = false;
}

// Asks the Sender for its capability text and settles m_usingUdp, on which the device factory's
// adapter and the media stream setup depend. It therefore has to run before connectDeviceFactory
// and setUpStreams.
void ReceiverSession::selectTransport()
{
    QX_LOG_DEBUG("ReceiverSession::selectTransport");
    Sender::ISenderIntfPrx sender = twowaySender();
    if (!sender)
        throw IceUtil::NullHandleException(__FILE__, __LINE__);
    std::string capabilities;
    try {
        capabilities = callSender(sender, QX_SENDER_OPERATION(sender, getTransportCapabilities));
    } catch (const Ice::OperationNotExistException&) {
        QX_LOG_DEBUG("ReceiverSession::selectTransport: sender does not support KeloUDP. Connection will be using "
                     "TCP.");
        // A missing operation is an answer too: the connection stays on the TCP proxies it already
        // has, and the container is not touched.
        m_usingUdp = false;
        return;
    }
    // Tested first, so the UDP transport wins when the text names both transports.
    if (capabilities.find("transportype:keloudp") != std::string::npos) {
        QX_LOG_DEBUG("ReceiverSession::selectTransport - Connection will be using Kelo UDP");
        switchToKelo();
        // Set after the switch has succeeded. If switchToKelo throws, the flag does not claim a
        // transport that the proxies do not have.
        m_usingUdp = true;
    } else if (capabilities.find("transporttype:tcp") == std::string::npos) {
        QX_LOG_ERROR("ReceiverSession::selectTransport - no common transport with the sender: "
                     << Utilities::PeerText(capabilities));
        // The user is told and the handler has returned before the exception ends the connect, so
        // the two do not overlap on the screen.
        postEventAndWait<TransportProtocolMismatchEvent>();
        throw Utilities::TransportProtocolMismatchException();
    } else {
        m_usingUdp = false;
        QX_LOG_DEBUG("ReceiverSession::selectTransport - Connection will be using TCP");
    }
}

void ReceiverSession::getLensFromSender()
{
    Sender::IIceSenderLensPrx lens;
    {
        std::lock_guard<RecursiveLock> lock(m_stateMutex);
        if (m_proxyContainer)
            lens = m_proxyContainer->getLensPrx();
    }
    // A container without a lens proxy is an ordinary case and leaves the lens as it is.
    if (!lens)
        return;
    try {
        // Both answers are fetched before either is used. If the second call fails, the handler
        // below logs it and the lens keeps its former state instead of half of the new one.
        const bool enabled = callSender(lens, QX_SENDER_OPERATION(lens, isLensEnabled));
        const std::vector<Sender::IIceLensRect> regions = callSender(lens, QX_SENDER_OPERATION(lens, getLensViewport));
        // The rectangles go in before the switch: enableLens works out what to repaint from the
        // stored regions, and with the old ones it would invalidate the wrong part of the display.
        setLensRegions(regions);
        if (enabled)
            enableLens();
        else
            disableLens();
    } catch (const IceUtil::Exception& e) {
        QX_LOG_DEBUG("ReceiverSession::getLensFromSender: Ice exception thrown initializing lens. "
                     << iceExceptionText(e));
    }
}

// Builds a fresh receiver-session object for this connection, gives it its own watch, and pairs it
// with the device factory on the Sender. Connect and reconnect both come through here, so an
// object of the earlier connection may still be in the field.
void ReceiverSession::connectDeviceFactory()
{
    // The adapter must match the transport chosen before, as the Sender calls back to objects that
    // live on it. Reading the flag once keeps the choice the same for the whole method.
    const bool udp = m_usingUdp;
    Ice::ObjectAdapterPtr adapter = udp ? m_environment.keloAdapter : m_environment.adapter;
    if (udp)
        QX_LOG_DEBUG("ReceiverSession::connectDeviceFactory: using kelo adapter");
    KvrCore::ReceiverSessionIcePtr servant =
        KvrCore::ReceiverSessionIce::create(this, m_environment.communicator, adapter, m_environment.devices,
                                            callGate());
    // The servant's and its devices' calls wait through a watch of this
    // connection's own, which the session's cut ends. This thread's cancel
    // ends it too: a cancel that came before the watch was set is seen below,
    // one that comes after it cuts it (destroyConnectReconnectThread).
    const auto deviceCalls = std::make_shared<SenderCallWatch>("ReceiverSessionIce");
    const SenderCallCut cut = deviceCalls->cut();
    servant->setCallCut(SenderCallCut({}, cut.wait, cut.send));
    {
        std::lock_guard<Lock> lock(m_senderCallMutex);
        m_deviceCalls = deviceCalls;
    }
    if (IceUtil::Handle<ConnectReconnectThread> thread = connectThread())
        if (thread->isCancelled())
            deviceCalls->cancel();
    KvrCore::ReceiverSessionIcePtr previous;
    std::string host;
    int port;
    {
        // The new object becomes visible before it is connected. A disconnect that comes during
        // the pairing finds it through releaseConnection and shuts it down; the old one is shut
        // down after the lock is released.
        std::lock_guard<RecursiveLock> lock(m_stateMutex);
        previous = m_receiverSessionIce;
        m_receiverSessionIce = servant;
        host = m_host;
        port = m_port;
    }
    if (previous)
        previous->shutdown();
    servant->setTimeout(m_errorTimeout);
    Sender::ISenderIntfPrx sender = twowaySender();
    if (!sender)
        throw IceUtil::NullHandleException(__FILE__, __LINE__);
    Ice::ObjectPrx factory = callSender(sender, QX_SENDER_OPERATION(sender, getSenderDeviceFactory));
    if (!factory)
        throw IceUtil::NullHandleException(__FILE__, __LINE__);
    // The proxy the Sender returns names an endpoint as the Sender sees it. Host and port are
    // replaced with those this session was told to connect to, so the pairing goes to the address
    // that is known to work from here.
    factory = Utilities::IceProxyBuilder::replaceHostAndPort(factory, host, port);
    // Two new identifiers for each pairing, so a reconnect does not meet the names of the
    // connection before it.
    servant->connect(KvrCore::SessionIceIntfPrx::uncheckedCast(factory), adapter, std::string(),
                     IceUtil::generateUUID(), IceUtil::generateUUID());
    // The receiver-session object's creations go out on this proxy's
    // connection (off a router, a device session opens one of its own); they
    // wait through the device-call watch, and the session's cancel closes
    // the connection as well.
    const Ice::ObjectPrx deviceFactory = servant->senderSessionProxy();
    std::lock_guard<RecursiveLock> lock(m_stateMutex);
    // A release may have run while the pairing waited. The proxy is then not stored, because the
    // field was cleared together with the object it belongs to and should stay empty.
    if (m_receiverSessionIce.get() == servant.get())
        m_deviceFactoryPrx = deviceFactory;
}

// Lets the media layer decide between streams and image updates and stores the answer in
// m_connectionType, which many later methods branch on. Without a container the stream control
// passed along is null.
void ReceiverSession::detectConnectionType()
{
    QX_LOG_DEBUG("ReceiverSession::detectConnectionType");
    MediaStream::IStreamControlPrx streamControl;
    std::string host;
    {
        std::lock_guard<RecursiveLock> lock(m_stateMutex);
        streamControl = m_proxyContainer ? m_proxyContainer->getStreamControlPrx() : nullptr;
        host = m_host;
    }
    try {
        m_connectionType = m_environment.media->detectConnectionType(m_sessionNumber, host, streamControl, callCut());
    } catch (const std::string& text) {
        // The media layer reports its failures as a string, which no handler for std::exception
        // would catch. It is logged here and thrown on, so the attempt ends in the caller's
        // general handler.
        QX_LOG_ERROR("ReceiverSession::detectConnectionType - failed." << text);
        throw;
    }
}

// Settles the image codec for a connection without media streams: asks what the Sender supports,
// lets the call-back servant choose and tells the Sender the choice. Failures of the Ice calls are
// logged and the connect goes on.
void ReceiverSession::initCodec()
{
    KvrCodec::ICodecIntfPrx codec;
    {
        std::lock_guard<RecursiveLock> lock(m_stateMutex);
        codec = m_proxyContainer ? m_proxyContainer->getCodecPrx() : nullptr;
    }
    KvrCodec::ImageCodecSeq codecs;
    try {
        if (!codec)
            throw IceUtil::NullHandleException(__FILE__, __LINE__);
        codecs = callSender(codec, QX_SENDER_OPERATION(codec, getSupportedCodecs));
        std::ostringstream names;
        for (KvrCodec::ImageCodec c : codecs) {
            static const char* const known[] = {"RAW ", "Kv2 ", "NC ", "JPEG-LS "};
            const int value = static_cast<int>(c);
            // The table has names for 0 to 3. A value of 2 prints as NC, a value of 7 as unknown;
            // the test keeps a number from a newer Sender from reading past the array.
            names << (value >= 0 && value < 4 ? known[value] : "unknown ");
        }
        if (!codecs.empty())
            names << "  using codec " << static_cast<int>(codecs.front());
        QX_LOG_DEBUG("ReceiverSession: Sender codecs: " << names.str());
    } catch (const Ice::OperationNotExistException&) {
        QX_LOG_WARN("ReceiverSession:initCodec: getSupportedCodecs interface does not exist");
        QX_LOG_WARN("                           falling back to Kv2 codec");
        // A Sender that cannot list its codecs is taken to have one, number 1, which the table
        // above calls Kv2. On another Ice failure the list stays empty, and chooseCodec is still
        // asked with that.
        codecs.assign(1, static_cast<KvrCodec::ImageCodec>(1));
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR("ReceiverSession:initCodec: " << iceExceptionText(e));
    }
    // A second block on purpose: a choice is made and sent even when the query above failed.
    try {
        std::shared_ptr<IReceiverCallbacks> servant = callbacks();
        if (!codec || !servant)
            throw IceUtil::NullHandleException(__FILE__, __LINE__);
        const KvrCodec::ImageCodec chosen = servant->chooseCodec(codecs);
        callSender(
            codec, [&](const Ice::CallbackPtr& done) { return codec->begin_setCodec(chosen, done); },
            [&](const Ice::AsyncResultPtr& call) { codec->end_setCodec(call); });
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR("ReceiverSession::initCodec: Unable to set codec on sender. " << iceExceptionText(e));
    }
}

// Also fixes the type at 1, so that a direct call makes the later checks treat the session as a
// stream connection. Unlike in initCodec, an Ice failure is thrown on, for without its stream such
// a connection would show nothing.
void ReceiverSession::enableMediaStream()
{
    m_connectionType = 1;
    QX_LOG_DEBUG("ReceiverSession::enableMediaStream");
    MediaStream::IStreamControlPrx streamControl;
    std::string host;
    int port;
    {
        std::lock_guard<RecursiveLock> lock(m_stateMutex);
        streamControl = m_proxyContainer ? m_proxyContainer->getStreamControlPrx() : nullptr;
        host = m_host;
        port = m_port;
    }
    QX_LOG_DEBUG("ReceiverSession::enableMediaStream - proxy: " << streamControl);
    try {
        m_environment.media->enableMediaStream(m_sessionNumber, host, port, m_usingUdp, streamControl, callCut());
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR("ReceiverSession::enableMediaStream: ice exception - " << iceExceptionText(e));
        throw;
    }
}

void ReceiverSession::setUpStreams()
{
    // A connection's streams never outlive it; whatever an earlier one left
    // goes before the factory is replaced.
    tearDownStreams("ReceiverSession::setUpStreams: the earlier streams could not be torn down");
    MediaStream::IStreamControlPrx streamControl;
    {
        std::lock_guard<RecursiveLock> lock(m_stateMutex);
        streamControl = m_proxyContainer ? m_proxyContainer->getStreamControlPrx() : nullptr;
    }
    // Comes before the detection, which asks the same media layer under the same session number.
    // The size object is handed over rather than two numbers, so it has to be filled by then.
    m_environment.media->createMediaControl(m_sessionNumber, streamControl, m_senderDisplaySize, callCut());
    detectConnectionType();
    // The two known types get their setup; another value leaves the connection without streams and
    // without a negotiated codec.
    if (m_connectionType == 1)
        enableMediaStream();
    else if (m_connectionType == 0)
        initCodec();
}

// Removes what the media layer holds for this session without a word to the Sender, so it can run
// when the Sender is gone. Connect, reconnect, disconnect and the failure paths call it, often
// with nothing to remove; the text given tells them apart in the log.
void ReceiverSession::tearDownStreams(const char* failureText)
{
    // The order matters: the planes, pipeline and stream entries go first,
    // then the consumer factory whose parts the pipeline's tasks use.
    try {
        if (Zindra::ZindraRegistry::instance()->contains<IMediaControl>()) {
            if (std::shared_ptr<IMediaControl> control = Zindra::ZindraRegistry::instance()->get<IMediaControl>())
                control->destroyAllStreamsWithoutCommunication(m_sessionNumber);
        }
    } catch (const std::exception& e) {
        QX_LOG_ERROR(failureText << ": " << Utilities::PeerText(e.what()));
    } catch (...) {
        QX_LOG_ERROR(failureText);
    }
    // Has a block of its own so that a failure while destroying the streams does not leave the
    // consumer factory behind for the next connection to trip over.
    try {
        m_environment.media->removeConsumerFactory(m_sessionNumber);
    } catch (const std::exception& e) {
        QX_LOG_ERROR(failureText << ": " << Utilities::PeerText(e.what()));
    } catch (...) {
        QX_LOG_ERROR(failureText);
    }
}

void ReceiverSession::startStreams()
{
    // Asked by the connect or reconnect thread once the GUI thread has handled
    // the connection, and made on the Sender-call thread, so that a pause or
    // resume asked meanwhile comes after it; a disconnect cuts it.
    IceUtil::Handle<ConnectReconnectThread> thread = connectThread();
    // The hand-over before this also returns when the thread is cancelled, and then connected may
    // not have run. Both are therefore tested again before anything is queued.
    if ((thread && thread->isCancelled()) || !isMediaStreamConnection())
        return;
    postSenderCall(StreamStartCall, [this](uint64_t cuts) {
        try {
            m_environment.media->startAllStreams(m_sessionNumber, heldSenderCalls(cuts));
        } catch (const std::exception& e) {
            QX_LOG_ERROR("ReceiverSession::startStreams: cant start mediastream: " << Utilities::PeerText(e.what()));
        }
    });
}

// The GUI thread's half of a connect. It runs while the connect thread waits in postEventAndWait,
// so what that thread prepared, such as the pulse interval and the proxies, is complete and not
// being changed by it.
void ReceiverSession::connected(const Sender::IDisplayPropertiesPtr& displayProperties)
{
    QX_LOG_DEBUG("ReceiverSession::connected");
    // Raised before the view, the threads and the listeners come into play: image requests, device
    // sessions and queued settings are refused while it is down, and handlers of signalConnected
    // ask for just those.
    m_connected = true;
    if (!displayProperties)
        throw IceUtil::NullHandleException(__FILE__, __LINE__);
    m_remoteWidth = displayProperties->width;
    m_remoteHeight = displayProperties->height;
    setUpDisplayView();
    // Forgets the pulses of an earlier connection before the status thread starts. Otherwise their
    // age could make the new connection look lost before its first pulse.
    m_syncPulseTime.reset();
    setSenderTimeout();
    createSyncPulseThread();
    createConnectionStatusThread();
    createRequestImageUpdateThread();
    // Listeners hear of the connection when its threads already run, so a handler that starts
    // image updates finds a request thread to trigger.
    Q_EMIT signalConnected(*this);
    createReceiverPenSystem();
    m_onConnected.emit();
    std::lock_guard<RecursiveLock> lock(m_stateMutex);
    // Credentials typed at a prompt are kept while the connect might still need them for a retry.
    // With the session up, that need is over and they are wiped.
    if (m_securityContext)
        m_securityContext->clearStoredCredentials();
}

void ReceiverSession::createReceiverPenSystem()
{
    Zindra::ZindraRegistry* registry = Zindra::ZindraRegistry::instance();
    // The pen system lives in the registry, not in the session. A later connection finds the one
    // made before and refreshes it; the properties read below therefore count for the first
    // creation.
    if (registry->contains<ReceiverPenSystem>()) {
        registry->get<ReceiverPenSystem>()->refresh();
        return;
    }
    const int eventRate = getIntProperty("Pen.EventRate");
    const bool forcedRemoting = getBoolProperty("Pen.ForcedRemoting");
    const bool disabled = getBoolProperty("Pen.IsDisabled");
    const std::shared_ptr<KvrDisplayInt::IDisplaysInfo> displays = displaysInfo();
    const QRect desktop(displays->getVirtualScreenLeft(), displays->getVirtualScreenTop(),
                        displays->getVirtualScreenWidth(), displays->getVirtualScreenHeight());
    DisplayView* view = getDisplayView();
    // The view's place in screen coordinates, origin mapped from its own (0, 0). Without a view
    // the rectangle is empty, and the pen system is made all the same.
    const QRect viewGeometry = view ? QRect(view->mapToGlobal(QPoint(0, 0)), view->size()) : QRect();
    std::shared_ptr<PenSenderData> senderData;
    if (registry->contains<PenSenderData>()) {
        senderData = registry->get<PenSenderData>();
    } else {
        QX_LOG_ERROR("ReceiverSession::createReceiverPenSystem: Pen Sender Data not retrieved from registry, "
                     "defaulting to disabled.");
        // Zeros in place of the missing entry let the creation go on without a null test further
        // down.
        senderData = PenSenderData::create(0, 0, 0);
    }
    const std::shared_ptr<ReceiverPenSystem> penSystem = ReceiverPenSystem::create(
        view, eventRate, forcedRemoting, disabled, desktop, viewGeometry, QRect(0, 0, 20, 20), senderData,
        std::make_shared<Pen::Receiver::PenNativeData>());
    penSystem->sessionCreated();
    if (view)
        view->attachPenSystem();
}

// Called from connected and reconnected after the remote size is stored and before the signals go
// out, so that listeners find a view whose size is settled. A session without a view skips it.
void ReceiverSession::setUpDisplayView()
{
    // The view asks the Sender for the size it wants and sizes the frame
    // buffer to what it got (it may wait here for the Sender's answer).
    if (DisplayView* view = getDisplayView()) {
        int width = m_remoteWidth;
        int height = m_remoteHeight;
        view->setup(width, height);
    }
}

void ReceiverSession::cleanFailedConnect()
{
    cleanFailed("ReceiverSession::cleanFailedConnect(): Exception");
}

// Brings a failed connect or reconnect back to the state of a session that was never connected. It
// runs on the connect or reconnect thread, ahead of the event that tells the GUI thread, so a
// handler may start a new attempt at once.
void ReceiverSession::cleanFailed(const char* failureText)
{
    // The Sender of a failed connection is not told: its streams end with
    // the connection.
    tearDownStreams(failureText);
    stopImageUpdates();
    m_connected = false;
    m_reconnecting = false;
    try {
        std::lock_guard<RecursiveLock> lock(m_stateMutex);
        if (m_securityContext) {
            // Wiped explicitly before the context goes, so that nothing typed for the failed
            // attempt is left for the next one.
            m_securityContext->clearStoredCredentials();
            m_securityContext.reset();
        }
        // A call still dispatched keeps the call-back servant until it ends.
        m_receiverImpl.reset();
        m_proxyContainer.reset();
    } catch (...) {
        QX_LOG_ERROR(failureText);
    }
}

// Cleans up first and then reports, one event per code. The waiting posts return when the GUI
// thread has handled the event, or early when this thread is cancelled. Code 0 and code 9 are
// dealt with by the caller and do not come here.
void ReceiverSession::reportAuthenticationFailure(int code)
{
    cleanFailedConnect();
    switch (code) {
    case 1:
        postEventAndWait<ConnectFailureUnknownEvent>();
        break;
    // The one code whose listeners are called on this thread, directly and without the hand-over
    // to the GUI thread. Handlers that touch widgets need a queued connection.
    case 5:
        Q_EMIT signalVantorConsoleEnabledException(*this);
        m_onVantorConsoleEnabled.emit();
        break;
    case 7:
        postEventAndWait<AuthenticationCancelledEvent>();
        break;
    case 8:
        postEventAndWait<ConnectFailureNotAuthenticatedEvent>();
        break;
    case 10:
        postEventAndWait<ConnectFailureDnsLookupEvent>();
        break;
    case 11:
        postEventAndWait<ConnectFailureConnectTimeoutEvent>();
        break;
    // An unlisted code, 3 for instance, cleans up without a notice; finishAuthentication still
    // throws, so the attempt ends either way.
    default:
        break;
    }
}

void ReceiverSession::reportNotAuthorized(int reason)
{
    postEventAndWait<ConnectFailureNotAuthorizedEvent>(nullptr, reason);
}

// Tells a restarted Sender from the one that was there before by its id. The same id means that
// the old instance still answers, so the wait goes on; a different one means that a reconnect will
// reach the new instance. False covers a cancel, an empty id and running out of attempts.
bool ReceiverSession::waitForNewSender(ConnectReconnectThread& thread, int count)
{
    std::string host, senderId;
    int port;
    {
        std::lock_guard<RecursiveLock> lock(m_stateMutex);
        host = m_host;
        port = m_port;
        senderId = m_senderId;
    }
    for (int attempt = 0; attempt < count && !thread.isCancelled(); ++attempt) {
        try {
            // The Sender may hold the call: a cancel closes its connection.
            const std::string id = m_environment.getIdOfSender(host, port, thread.calls().cut());
            // A Sender that answers without an id can never be told apart from its predecessor, so
            // further polling would be pointless.
            if (id.empty())
                return false;
            if (id != senderId)
                return true;
        } catch (...) {
            // The Sender is not reachable yet.
        }
        // The pause follows an unreachable Sender as well as an unchanged id. With a count of 3
        // and an interval of one second, the Sender is asked at about 0, 1 and 2 seconds and false
        // is returned after about 3. A cancel ends the pause early.
        if (!thread.pause(m_environment.senderPollInterval))
            return false;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Reconnect and disconnect

int ReceiverSession::reconnect(std::string cookie)
{
    {
        // The same mutex guards the decision in disconnect. Whichever comes first changes both
        // flags in one step, so the other sees either a connected session or one that is already
        // reconnecting, not something between.
        std::lock_guard<RecursiveLock> lock(m_mutex);
        if (!isConnected() && !isConnecting()) {
            QX_LOG_DEBUG("ReceiverSession::reconnect - !isConnected() && !isConnecting()");
            return 0;
        }
        m_connected = false;
        // Set before the teardown: it silences the progress reports, and it lets disconnect see
        // that there is still something to end although the connected flag is down.
        m_reconnecting = true;
    }
    // The Sender that made the streams is gone.
    tearDownStreams("ReceiverSession::reconnect: the streams could not be torn down");
    stopImageUpdates();
    // The threads go before the connection objects they use. This also cancels and waits for a
    // connect thread that is still running, so the new reconnect thread starts alone.
    destroyThreads();
    resetLens();
    destroyDeviceSessions();
    // The connection goes: a call the Sender still has in flight on the
    // call-back servant (an endImageUpdate waiting for its rectangles) is
    // answered now, not after its time-out.
    try {
        releaseConnection(true);
    } catch (const std::exception& e) {
        QX_LOG_ERROR("ReceiverSession::reconnect: " << Utilities::PeerText(e.what()));
    }
    try {
        if (!isConnecting()) {
            QX_LOG_DEBUG("ReceiverSession::reconnectAsync - creating reconnect thread");
            createReconnectThread(cookie);
        }
    } catch (...) {
        // The reconnect thread could not be made, so nobody will report the outcome later. The
        // flag is taken back and the listeners hear of a disconnect now.
        m_reconnecting = false;
        notifyOthersOfDisconnected(DisconnectBySender);
    }
    // Says that a reconnect was taken on, not that it succeeded; the result comes through the
    // signals. A 0 above means that there was no connection to renew.
    return 1;
}

// The body of the reconnect thread. It repeats the steps of connectSync that belong to a new
// Sender instance, authenticating with the cookie. Unlike the connect, it lets no exception of the
// steps out: each failure meets at the end in one cleanup and one disconnect event.
void ReceiverSession::reconnectSync(const std::string& cookie)
{
    {
        std::lock_guard<Lock> lock(m_imageRequestMutex);
        m_fullUpdate = true;
        m_outstandingRequests = 0;
        m_currentMaxRequests = 1;
    }
    try {
        std::string host;
        int port;
        {
            std::lock_guard<RecursiveLock> lock(m_stateMutex);
            host = m_host;
            port = m_port;
        }
        // A missing provider is turned into a failure code, so it takes the same path as a refused
        // authentication. The cause is not told apart to the listeners.
        const AuthenticationResult result = m_authenticationProvider
                                                ? m_authenticationProvider->reauthenticate(host, port, cookie)
                                                : AuthenticationResult{1, 0};
        if (result.code != 0)
            throw Utilities::Exception("reconnect authentication failed");
        // The transport is not negotiated again. The flag from the connect still holds, but the
        // authentication has brought a new container, which has to be switched as the first one
        // was.
        if (m_usingUdp)
            switchToKelo();
        Sender::ISenderDisplayIntfPrx display = twowayDisplay();
        if (!display)
            throw IceUtil::NullHandleException(__FILE__, __LINE__);
        Sender::IDisplayPropertiesPtr properties =
            callSender(display, QX_SENDER_OPERATION(display, getDisplayProperties));
        if (properties)
            setSenderDisplaySize(properties->width, properties->height);
        QX_LOG_DEBUG("ReceiverSession::reconnectSync: connecting device factory");
        connectDeviceFactory();
        QX_LOG_DEBUG("ReceiverSession::reconnectSync: getting lens from sender");
        getLensFromSender();
        QX_LOG_DEBUG("ReceiverSession::reconnectSync: setting up the streams");
        setUpStreams();
        fetchSyncPulseInterval();
        QX_LOG_DEBUG("ReceiverSession::reconnectSync: posting reconnect event");
        postEventAndWait<ReconnectedEvent>(properties);
        startStreams();
        // Leaves before the cleanup below, which is the common tail of the failures. A new step on
        // the success path has to go in front of this return.
        return;
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR("ReceiverSession::reconnectSync: " << iceExceptionText(e));
    } catch (const Utilities::Exception& e) {
        QX_LOG_ERROR("ReceiverSession::reconnectSync: " << Utilities::PeerText(e.what()));
    } catch (...) {
        QX_LOG_ERROR("ReceiverSession::reconnectSync: Unhandled exception.");
    }
    cleanFailedReconnect();
    postEventAndWait<DisconnectEvent>();
}

// The counterpart of connected for a renewed connection: same order and same threads, another
// signal. It runs on the GUI thread while the reconnect thread waits.
void ReceiverSession::reconnected(const Sender::IDisplayPropertiesPtr& displayProperties)
{
    QX_LOG_DEBUG("ReceiverSession::reconnected");
    m_connected = true;
    if (!displayProperties)
        throw IceUtil::NullHandleException(__FILE__, __LINE__);
    m_remoteWidth = displayProperties->width;
    m_remoteHeight = displayProperties->height;
    setUpDisplayView();
    m_syncPulseTime.reset();
    setSenderTimeout();
    createSyncPulseThread();
    createConnectionStatusThread();
    createRequestImageUpdateThread();
    Q_EMIT signalReconnected(*this);
    createReceiverPenSystem();
    m_onReconnected.emit();
}

void ReceiverSession::cleanFailedReconnect()
{
    cleanFailed("ReceiverSession::cleanFailedReconnect(): Exception");
}

// Ends a connection, or a reconnect that is still trying, and returns 1; on a session with neither
// it returns 0 and tells nobody. Apart from the cursor note, the early return leaves the session
// as it was, which is why calling it twice is harmless.
int ReceiverSession::disconnect(EmbeddedDisconnectReason reason)
{
    QX_LOG_DEBUG("ReceiverSession::disconnect");
    // The window puts the local cursor back there when it closes.
    const std::function<QPoint()> localCursor = m_environment.localCursorPosition;
    // Posted ahead of the checks, as the window may close right after this call. The function is
    // copied into the work so that the post does not reach into the session's environment later.
    withDisplayView(GuiPost::DisconnectCursor, [localCursor](DisplayView& view) {
        const QPoint cursor = localCursor ? localCursor() : QCursor::pos();
        view.setDisconnectCursorPosition(cursor.x(), cursor.y());
    });
    {
        std::lock_guard<RecursiveLock> lock(m_mutex);
        if (!isConnected()) {
            if (!m_reconnecting)
                return 0;
            // A reconnect in progress ends here, as the user asked.
            m_reconnecting = false;
        }
        // Lowered under the lock, and before the cut that follows. Jobs that test isConnected stop
        // early, and the order is the one on which createDeviceHolder depends.
        m_connected = false;
    }
    // The settings still on their way to this Sender stay unsaid.
    cutSenderCalls();
    destroyConnectReconnectThread();
    // The disconnect command has told the Sender where the connection stands.
    tearDownStreams("ReceiverSession::disconnect: the streams could not be torn down");
    // Lowered a second time because connected or reconnected may have raised it again between the
    // first lowering and the end of the connect thread.
    m_connected = false;
    m_reconnecting = false;
    Q_EMIT signalDisconnecting(*this);
    stopImageUpdates();
    destroyThreads();
    resetLens();
    // Nothing writes the frame any more: clear it, so that the next
    // connection, whatever its Sender, starts from a black frame even where
    // its size leaves the buffer in place.
    if (const std::shared_ptr<DisplayModel> model = displayModel())
        model->clearFrame();
    m_remoteWidth = 0;
    m_remoteHeight = 0;
    // Listeners are told while the device sessions and the connection objects still exist; those
    // go right afterwards. The remote size is already 0 at this point.
    notifyOthersOfDisconnected(reason);
    if (Zindra::ZindraRegistry::instance()->contains<ReceiverPenSystem>())
        Zindra::ZindraRegistry::instance()->get<ReceiverPenSystem>()->sessionDisconnected();
    destroyDeviceSessions();
    try {
        // A Sender that ended the connection itself is not expected to answer. The flag lets the
        // security context know that before it closes.
        releaseConnection(reason != DisconnectBySender);
    } catch (const std::exception& e) {
        QX_LOG_ERROR("ReceiverSession::disconnect: " << Utilities::PeerText(e.what()));
    }
    return 1;
}

// Takes the connection's objects out of the session in one locked step and ends them outside the
// lock, since their ends may call the Sender or wait. A second call finds the fields empty and
// does nothing, so disconnect, reconnect and the destructor can each call it.
void ReceiverSession::releaseConnection(bool senderReachable)
{
    KvrCore::ReceiverSessionIcePtr servant;
    std::unique_ptr<ISessionSecurityContext> securityContext;
    std::shared_ptr<IReceiverCallbacks> receiverImpl;
    std::unique_ptr<IProxyContainer> proxies;
    {
        std::lock_guard<RecursiveLock> lock(m_stateMutex);
        servant = m_receiverSessionIce;
        m_receiverSessionIce = nullptr;
        m_deviceFactoryPrx = nullptr;
        securityContext = std::move(m_securityContext);
        receiverImpl = std::move(m_receiverImpl);
        proxies = std::move(m_proxyContainer);
    }
    if (servant)
        servant->shutdown();
    if (securityContext) {
        // Has to be said before the context is destroyed: its destructor closes the context on the
        // Sender and takes the flag into account.
        if (!senderReachable)
            securityContext->setSenderReachable(false);
        securityContext.reset();
    }
    if (receiverImpl) {
        QX_LOG_DEBUG("ReceiverSession::releaseConnection: calling ReceiverImpl->prepareForDisconnect");
        // Lets calls of the Sender that wait inside the servant return, while the proxies still
        // exist. The session's share of the servant is given up after that.
        receiverImpl->prepareForDisconnect();
    }
    // A call still dispatched keeps the call-back servant until it ends.
    receiverImpl.reset();
    proxies.reset();
}

void ReceiverSession::notifyOthersOfDisconnected(EmbeddedDisconnectReason reason)
{
    QX_LOG_DEBUG("ReceiverSession::notifyOthersOfDisconnected");
    Q_EMIT signalDisconnected(*this);
    m_onDisconnected.emit(reason);
}

// The common path for making a device session of one type. It returns the holder, which the
// session owns, or null when the session is not connected, is ending, was cut meanwhile or got no
// device. A holder already in the slot is replaced, and after a failed creation that older one is
// gone too.
template <class Holder> Holder* ReceiverSession::createDeviceHolder(std::unique_ptr<Holder>& slot)
{
    // The cut count before the connected check: a disconnect clears the
    // connected flag before it cuts, so a holder made for a connection that
    // a disconnect ends meanwhile is never kept.
    const uint64_t cuts = senderCallCuts();
    if (!isConnected() || m_retiring)
        return nullptr;
    // The holder asks the Sender for its device session: no lock is held.
    auto holder = std::make_unique<Holder>(this);
    Holder* const made = holder->device() ? holder.get() : nullptr;
    // The holder it replaces, or the one refused, goes after the lock (its
    // removal tells the Sender).
    std::unique_ptr<Holder> gone;
    // Locals are destroyed in reverse order, so declaring the leftover holder before this lock is
    // what makes it go after the unlock. Swapping the two lines would run its removal, a call to
    // the Sender, under the mutex.
    std::lock_guard<Lock> lock(m_deviceMutex);
    // The creation waited for the Sender without a lock. A changed count means that a disconnect
    // passed meanwhile and may have emptied the slots already; storing the holder now would leave
    // it behind in a session that is not connected.
    if (cuts != senderCallCuts()) {
        gone = std::move(holder);
        return nullptr;
    }
    gone = std::move(slot);
    if (made)
        slot = std::move(holder);
    else
        gone.swap(holder); // both go
    return made;
}

AudioSession* ReceiverSession::createAudioSession()
{
    return createDeviceHolder(m_audioSession);
}

UsbSession* ReceiverSession::createUsbSession()
{
    return createDeviceHolder(m_usbSession);
}

KeybdMouseSession* ReceiverSession::createKeybdMouseSession()
{
    return createDeviceHolder(m_keybdMouseSession);
}

// A plain pointer into the slot, valid until the slot is emptied or refilled. Callers on other
// threads than the one that ends devices need a form like useAudioSession, which keeps the holder
// in place while they use it.
KeybdMouseSession* ReceiverSession::getKeybdMouseSession()
{
    std::lock_guard<Lock> lock(m_deviceMutex);
    return m_keybdMouseSession.get();
}

PenSession* ReceiverSession::createPenSession()
{
    return createDeviceHolder(m_penSession);
}

PenSession* ReceiverSession::getPenSession()
{
    std::lock_guard<Lock> lock(m_deviceMutex);
    return m_penSession.get();
}

SmartcardSession* ReceiverSession::createSmartcardSession()
{
    return createDeviceHolder(m_smartcardSession);
}

SmartcardSession* ReceiverSession::getSmartcardSession()
{
    std::lock_guard<Lock> lock(m_deviceMutex);
    return m_smartcardSession.get();
}

ClipboardSession* ReceiverSession::createClipboardSession()
{
    return createDeviceHolder(m_clipboardSession);
}

ClipboardSession* ReceiverSession::getClipboardSession()
{
    std::lock_guard<Lock> lock(m_deviceMutex);
    return m_clipboardSession.get();
}

bool ReceiverSession::useAudioSession(const AudioSession* holder, const std::function<void(AudioSession&)>& use)
{
    // The holders leave their slots under this lock (destroyDeviceSessions,
    // a replacement in createDeviceHolder) and go after it.
    std::lock_guard<Lock> lock(m_deviceMutex);
    if (!holder || m_audioSession.get() != holder)
        return false;
    // Runs under the mutex, which is what keeps the holder alive for the length of the call. The
    // function given should be short and must not come back to the device methods, since they take
    // the same mutex.
    use(*m_audioSession);
    return true;
}

bool ReceiverSession::useClipboardSession(const ClipboardSession* holder,
                                          const std::function<void(ClipboardSession&)>& use)
{
    std::lock_guard<Lock> lock(m_deviceMutex);
    if (!holder || m_clipboardSession.get() != holder)
        return false;
    use(*m_clipboardSession);
    return true;
}

void ReceiverSession::destroyUsbSession()
{
    // Switched off while the holder is still in its slot, because the redirection service is told
    // by the session id, which is read from the holder.
    setUsbEnabled(false);
    std::unique_ptr<UsbSession> usb;
    {
        std::lock_guard<Lock> lock(m_deviceMutex);
        usb.swap(m_usbSession);
    }
}

void ReceiverSession::setUsbEnabled(bool on)
{
    // Switching on needs a connection, switching off does not: destroyUsbSession runs after a
    // disconnect has lowered the flag and still has to reach the redirection service.
    if (on && !isConnected())
        return;
    UsbSession* usb = nullptr;
    {
        std::lock_guard<Lock> lock(m_deviceMutex);
        usb = m_usbSession.get();
    }
    // The state already asked for is left alone, so the redirection service hears of changes and
    // not of repetitions.
    if (!usb || usb->isEnabled() == on)
        return;
    usb->setEnabled(on);
    IDeviceRedirection::instance()->enableUsbSession(on, usb->getSessionId());
}

// Asks the Sender a yes-or-no question without blocking the caller. The begin and end steps run on
// the Sender-call thread and the answer is delivered on the GUI thread, so that the receiver of
// the answer may touch the view. A cut question gets no answer at all.
void ReceiverSession::askDevice(DeviceQuestion kind, std::function<Ice::AsyncResultPtr()> begin,
                                std::function<bool(const Ice::AsyncResultPtr&)> end,
                                std::function<void(bool answer)> answered)
{
    SenderCallKind callKind = MouseSyncCall;
    switch (kind) {
    case DeviceQuestion::MouseSync:
        callKind = MouseSyncCall;
        break;
    }
    postSenderCall(callKind, [this, begin = std::move(begin), end = std::move(end),
                              answered = std::move(answered)](uint64_t cuts) {
        // Also the answer when begin returns no call: the question then counts as answered with
        // no, and the caller is still told.
        bool answer = false;
        if (const Ice::AsyncResultPtr call = begin()) {
            HeldSenderCall watch(*this, cuts, call);
            answer = end(watch.call());
        }
        // A disconnect since the question was asked leaves the answer unsaid.
        if (cuts != senderCallCuts())
            return;
        onGuiThread(GuiPost::DeviceAnswer, [answered, answer] { answered(answer); });
    });
}

// Empties the device slots, then the virtual channels, then USB, which needs its own way out
// through setUsbEnabled. Reconnect, disconnect and retire call it in turn; empty slots cost
// nothing. The result is 0 in each case.
int ReceiverSession::destroyDeviceSessions()
{
    // Taken out under the lock, removed outside it (the removal tells the
    // Sender).
    std::unique_ptr<KeybdMouseSession> keybdMouse;
    std::unique_ptr<PenSession> pen;
    std::unique_ptr<AudioSession> audio;
    std::unique_ptr<ClipboardSession> clipboard;
    std::unique_ptr<SmartcardSession> smartcard;
    {
        std::lock_guard<Lock> lock(m_deviceMutex);
        keybdMouse.swap(m_keybdMouseSession);
        pen.swap(m_penSession);
        audio.swap(m_audioSession);
        clipboard.swap(m_clipboardSession);
        smartcard.swap(m_smartcardSession);
    }
    keybdMouse.reset();
    pen.reset();
    audio.reset();
    clipboard.reset();
    smartcard.reset();
    std::vector<std::shared_ptr<VirtualChannelSession>> channels;
    {
        std::lock_guard<Lock> lock(m_channelMutex);
        // The list is emptied in one step. Lookups from here on find no channel, while the local
        // copies keep the channels alive until their listeners have been told.
        channels.swap(m_virtualChannelSessions);
    }
    for (auto& channel : channels) {
        std::string id;
        try {
            // A channel whose id cannot be read is still reported and released, with an empty id.
            // Letting the exception out would leave the remaining channels and the USB session in
            // place.
            id = channel->getSessionId();
        } catch (...) {
        }
        m_onVirtualChannelDestroyed.emit(&id);
        channel.reset();
    }
    destroyUsbSession();
    return 0;
}

// ---------------------------------------------------------------------------
// Status, pulses and time-outs

void ReceiverSession::markSenderUnreachable()
{
    std::lock_guard<RecursiveLock> lock(m_stateMutex);
    if (m_securityContext)
        m_securityContext->setSenderReachable(false);
}

int ReceiverSession::getConnectionStatus()
{
    return connectionStatus([](const Sender::ISenderIntfPrx& sender) { sender->ice_ping(); });
}

// Judges the connection in two ways. Until the first pulse there is nothing to measure, so the
// Sender is pinged with the function given; after it, the age of the last pulse decides without a
// call. The caller supplies the ping, so it can choose how that call waits.
int ReceiverSession::connectionStatus(const std::function<void(const Sender::ISenderIntfPrx&)>& ping)
{
    try {
        if (!m_syncPulseTime.isPulseReceived()) {
            {
                std::lock_guard<RecursiveLock> lock(m_stateMutex);
                // No container means that there is no connection to judge, for instance while it
                // is being taken down. That is not an error of the Sender, so the status stays
                // good.
                if (!m_proxyContainer)
                    return CONNECTION_STATUS_OK;
            }
            Sender::ISenderIntfPrx sender = twowaySender();
            if (!sender)
                throw IceUtil::NullHandleException(__FILE__, __LINE__);
            ping(sender);
            return CONNECTION_STATUS_OK;
        }
        // Status 1 is past the warning limit and leaves the Sender marked reachable, as a late
        // pulse may still come. Status 2 is past the error limit, and the security context is told
        // not to count on an answer.
        switch (m_syncPulseTime.status()) {
        case 1:
            QX_LOG_DEBUG("ReceiverSession::getConnectionStatus() Warning no sync pulse detected!");
            return CONNECTION_STATUS_WARNING;
        case 2:
            QX_LOG_DEBUG("ReceiverSession::getConnectionStatus() Error no sync pulse detected!");
            markSenderUnreachable();
            return CONNECTION_STATUS_ERROR;
        default:
            return CONNECTION_STATUS_OK;
        }
    } catch (const IceUtil::Exception& e) {
        QX_LOG_DEBUG("ReceiverSession::getConnectionStatus() " << iceExceptionText(e));
        // An Ice failure says something about the Sender, so it is marked unreachable. The general
        // handler below reports an error as well but draws no conclusion about the Sender.
        markSenderUnreachable();
        return CONNECTION_STATUS_ERROR;
    } catch (...) {
        QX_LOG_ERROR("ReceiverSession::getConnectionStatus() Unhandled exception!");
        return CONNECTION_STATUS_ERROR;
    }
}

// A stricter yes or no than connectionStatus: the pulses are tested first, and then whether the
// device pairing still has its other side. A negative answer from either marks the Sender
// unreachable.
bool ReceiverSession::isConnectionAlive()
{
    // No lock across the ping: what it reads keeps its own.
    try {
        if (!m_syncPulseTime.isPulseReceived()) {
            if (getProxyContainer()) {
                Sender::ISenderIntfPrx sender = twowaySender();
                if (!sender)
                    throw IceUtil::NullHandleException(__FILE__, __LINE__);
                sender->ice_ping();
            }
        } else if (!m_syncPulseTime.isSynched()) {
            QX_LOG_DEBUG("ReceiverSession::isConnectionAlive() No sync pulse detected.");
            markSenderUnreachable();
            return false;
        }
        KvrCore::ReceiverSessionIcePtr servant = getReceiverSessionIce();
        // Dead means that this side is paired and the Sender's side is not. With no object, or one
        // that is not paired yet, there is nothing to contradict the pulses and the connection
        // counts as alive.
        if (!servant || !servant->isConnected() || servant->isRemoteSessionConnected())
            return true;
        markSenderUnreachable();
        return false;
    } catch (const IceUtil::Exception& e) {
        QX_LOG_DEBUG("ReceiverSession::isConnectionAlive() " << iceExceptionText(e));
        markSenderUnreachable();
        return false;
    } catch (...) {
        QX_LOG_ERROR("ReceiverSession::isConnectionAlive() Unhandled exception!");
        return false;
    }
}

void ReceiverSession::setErrorTimeout(int milliseconds)
{
    // Kept twice: this copy goes to the receiver-session object and to the Sender at the next
    // connect, the other drives the local judgement of the pulses. A change during a connection
    // takes effect locally at once, but is not sent from here.
    m_errorTimeout = milliseconds;
    m_syncPulseTime.setErrorTimeout(milliseconds);
}

void ReceiverSession::setWarningTimeout(int milliseconds)
{
    m_warningTimeout = milliseconds;
    m_syncPulseTime.setWarningTimeout(milliseconds);
}

void ReceiverSession::markSyncPulse()
{
    m_syncPulseTime.pulse();
}

void ReceiverSession::setSenderTimeout()
{
    // One-way, yet a Sender that reads nothing holds it once the
    // connection's buffers are full: off the GUI thread, and held until it
    // is sent, so that a cut ends it.
    postSenderCall(SyncTimeoutCall, [this](uint64_t cuts) {
        try {
            Sender::ISenderIntfPrx sender = onewaySender();
            if (!sender)
                throw IceUtil::NullHandleException(__FILE__, __LINE__);
            // The value is read when the job runs, so the Sender gets the latest setting even if
            // it changed while the job waited.
            HeldSenderCall watch(*this, cuts, sender->begin_setSyncTimeout(m_errorTimeout));
            sender->end_setSyncTimeout(watch.call());
        } catch (const IceUtil::Exception& e) {
            QX_LOG_DEBUG("ReceiverSession::setSenderTimeout: " << iceExceptionText(e) << " setting timeouts!");
        }
    });
}

// ---------------------------------------------------------------------------
// Legacy image updates

void ReceiverSession::startImageUpdates()
{
    QX_LOG_DEBUG("ReceiverSession::startImageUpdates");
    // Image updates belong to connection type 0. On a stream connection the call does nothing, and
    // the flag stays down, so the paint and update slots stay idle as well.
    if (m_connectionType != 0)
        return;
    // The graph monitor opens with a video stream's pipeline; image updates
    // have none to draw.
    if (getBoolProperty("IsMuvraMonitorEnabled") && !m_monitorClosedNoted.exchange(true))
        QX_LOG_INFO("ReceiverSession::startImageUpdates: the graph monitor stays closed: the Sender sends image "
                    "updates, not a video stream, and only a video stream has a media graph to draw");
    // Raised before the first request, because the answer to it may come back through
    // slotUpdateComplete at once, and that goes on only with the flag up.
    m_imageUpdatesStarted = true;
    triggerImageUpdateRequest();
}

void ReceiverSession::stopImageUpdates()
{
    QX_LOG_DEBUG("ReceiverSession::stopImageUpdates");
    // Lowered first, so that an update finishing at this moment does not ask for the next one. The
    // servant is released afterwards from its wait for a paint that will not come.
    m_imageUpdatesStarted = false;
    // No paint end follows any more: an update's end that waits for one
    // returns now.
    std::shared_ptr<IReceiverCallbacks> servant = callbacks();
    if (servant)
        servant->setImageFinished();
}

bool ReceiverSession::imageUpdatesRunning() const
{
    return m_imageUpdatesStarted;
}

// Closes the loop of image updates: an update that has arrived asks for the next. Requests
// therefore follow the speed of the display, and stopImageUpdates breaks the loop by lowering the
// flag.
void ReceiverSession::slotUpdateComplete()
{
    if (m_imageUpdatesStarted && m_connectionType == 0)
        triggerImageUpdateRequest();
}

// The other half of the exchange: the servant holds the Sender's update until the picture is
// painted, and this lets it answer. Paints with the updates stopped are ignored, as nobody waits
// for them.
void ReceiverSession::slotPaintEnd()
{
    if (!m_imageUpdatesStarted)
        return;
    std::shared_ptr<IReceiverCallbacks> servant = callbacks();
    if (servant)
        servant->setImageFinished();
}

void ReceiverSession::slotResolutionModified(int, int)
{
    std::lock_guard<Lock> lock(m_imageRequestMutex);
    // The numbers are not needed. After a change of size the old picture is no base for a partial
    // update, so the next request asks for the whole image.
    m_fullUpdate = true;
}

void ReceiverSession::decrementOutstandingImageRequests()
{
    std::lock_guard<Lock> lock(m_imageRequestMutex);
    // An update of the previous connection may end after connectSync has set the count to 0.
    // Without the test the count would become -1, and one request too many would be let out.
    if (m_outstandingRequests > 0)
        --m_outstandingRequests;
}

void ReceiverSession::setMaxImageUpdateRequests(int count)
{
    postSenderCall(PrefetchCall, [this, count](uint64_t cuts) { askImagePrefetch(cuts, count); });
}

// Finds out how many image requests may be under way together. With a count of 4: a Sender with
// prefetch gives 4 and 4, one without the operation 1 and 1, and another Ice failure leaves the
// maximum alone and allows 1 for now.
void ReceiverSession::askImagePrefetch(uint64_t cuts, int count)
{
    Sender::ISenderDisplayIntfPrx display = twowayDisplay();
    int maxRequests = 0; // the answer: 0 leaves the most allowed as it is
    int currentMaxRequests = 1;
    try {
        if (!display)
            throw IceUtil::NullHandleException(__FILE__, __LINE__);
        HeldSenderCall watch(*this, cuts, display->begin_isImagePrefetchEnabled());
        if (display->end_isImagePrefetchEnabled(watch.call())) {
            maxRequests = currentMaxRequests = count;
            QX_LOG_DEBUG("ReceiverSession::setMaxImageUpdateRequests: Image prefetch is supported (" << count
                                                                                                     << ")!");
        } else {
            // Prefetch exists but is switched off: the limits stay as they are and no new request
            // is triggered.
            return;
        }
    } catch (const Ice::OperationNotExistException&) {
        QX_LOG_DEBUG("ReceiverSession::setMaxImageUpdateRequests: Image prefetch is not supported!");
        maxRequests = 1;
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR("ReceiverSession::setMaxImageUpdateRequests: " << iceExceptionText(e));
    }
    {
        std::lock_guard<Lock> lock(m_imageRequestMutex);
        if (maxRequests > 0)
            m_maxRequests = maxRequests;
        m_currentMaxRequests = currentMaxRequests;
    }
    // More requests may go out now.
    slotUpdateComplete();
}

// Wakes the request thread and leaves the asking to it. Without a connection or a thread the call
// is dropped without a trace; the next trigger after the connect starts the updates again.
void ReceiverSession::triggerImageUpdateRequest()
{
    if (!isConnected())
        return;
    IceUtil::Handle<RequestImageUpdateThread> thread;
    {
        std::lock_guard<Lock> lock(m_threadMutex);
        thread = m_requestImageUpdateThread;
    }
    if (thread)
        thread->trigger();
}

// ---------------------------------------------------------------------------
// Lens

void ReceiverSession::enableLens()
{
    std::vector<Sender::IIceLensRect> regions;
    {
        std::lock_guard<Lock> lock(m_lensMutex);
        if (m_lensEnabled)
            return;
        m_lensEnabled = true;
        regions = m_lensRegions;
    }
    // Treats the whole display as the area shown before, so what lies outside the lens is
    // repainted. For a display of 1920 by 1080 and a lens of 200 by 200 at (100, 100), the frame
    // around that square is invalidated and the square itself is not.
    repaintLens(Sender::IIceLensRect{0, 0, m_remoteWidth, m_remoteHeight}, lensBoundsOf(regions));
    Q_EMIT signalLensModified(*this);
}

void ReceiverSession::disableLens()
{
    {
        std::lock_guard<Lock> lock(m_lensMutex);
        if (!m_lensEnabled)
            return;
        m_lensEnabled = false;
    }
    Q_EMIT signalLensModified(*this);
}

bool ReceiverSession::isLensEnabled()
{
    std::lock_guard<Lock> lock(m_lensMutex);
    return m_lensEnabled;
}

std::vector<Sender::IIceLensRect> ReceiverSession::getLensRegions()
{
    std::lock_guard<Lock> lock(m_lensMutex);
    return m_lensRegions;
}

void ReceiverSession::setLensRegions(const std::vector<Sender::IIceLensRect>& given)
{
    // A lens is a handful of windows; the Sender's list is cut at
    // kMaximumLensRegions, the rest dropped (logged once a call), so that a
    // hostile list costs no more than that.
    std::vector<Sender::IIceLensRect> kept;
    const bool tooMany = given.size() > kMaximumLensRegions;
    if (tooMany) {
        QX_LOG_WARN("ReceiverSession::setLensRegions: " << given.size() << " lens rectangles; keeping the first "
                                                        << kMaximumLensRegions << ", dropping the rest");
        kept.assign(given.begin(), given.begin() + kMaximumLensRegions);
    }
    // A reference to the caller's list in the common case, so it is copied only when it has to be
    // shortened. The comparison and the stored value below use the shortened list.
    const std::vector<Sender::IIceLensRect>& regions = tooMany ? kept : given;
    std::vector<Sender::IIceLensRect> previous;
    {
        std::lock_guard<Lock> lock(m_lensMutex);
        // The same rectangles again cause no repaint and no signal. Because the list is compared
        // after shortening, a change beyond the limit counts as no change.
        if (regions == m_lensRegions)
            return;
        previous = m_lensRegions;
        m_lensRegions = regions;
    }
    // Repaints what the old bounds covered and the new ones do not. Work and signal come after the
    // lock, so a handler may ask for the regions again.
    repaintLens(lensBoundsOf(previous), lensBoundsOf(regions));
    Q_EMIT signalLensModified(*this);
}

Sender::IIceLensRect ReceiverSession::getLensBounds()
{
    std::vector<Sender::IIceLensRect> regions;
    {
        std::lock_guard<Lock> lock(m_lensMutex);
        regions = m_lensRegions;
    }
    return lensBoundsOf(regions);
}

// Works out one rectangle around the visible parts of the lens. On a display of 1920 by 1080, the
// rectangles (-10, 5, 50, 20) and (1900, 1000, 100, 200) are clipped to x 0 to 40 with y 5 to 25
// and x 1900 to 1920 with y 1000 to 1080, which gives {0, 5, 1920, 1075}.
Sender::IIceLensRect ReceiverSession::lensBoundsOf(const std::vector<Sender::IIceLensRect>& regions) const
{
    // The extents of the union clipped to the display are those of the
    // rectangles each clipped to it: one pass, no region built. Coordinates
    // are capped to the 16-bit range the display regions use.
    const auto cap = [](long long value) {
        return static_cast<int>(std::min<long long>(32767, std::max<long long>(-32768, value)));
    };
    const int displayRight = cap(m_remoteWidth);
    const int displayBottom = cap(m_remoteHeight);
    // Starts inside out, with the left edge at the far right and the right edge at 0, so that the
    // first visible rectangle replaces the four values. With nothing visible they make no
    // rectangle, hence the separate flag.
    int left = displayRight, top = displayBottom, right = 0, bottom = 0;
    bool any = false;
    for (const Sender::IIceLensRect& r : regions) {
        const int x1 = std::max(0, cap(r.x));
        const int y1 = std::max(0, cap(r.y));
        // Added in 64 bits: an x near the top of the int range plus a width would overflow before
        // the cap could limit it.
        const int x2 = std::min(displayRight, cap(static_cast<long long>(r.x) + r.width));
        const int y2 = std::min(displayBottom, cap(static_cast<long long>(r.y) + r.height));
        // Leaves out rectangles that lie outside the display, are empty or have a negative extent.
        // Taken into the minimum and maximum, they would stretch the bounds towards a place where
        // nothing is shown.
        if (x1 >= x2 || y1 >= y2)
            continue;
        any = true;
        left = std::min(left, x1);
        top = std::min(top, y1);
        right = std::max(right, x2);
        bottom = std::max(bottom, y2);
    }
    if (!any)
        return Sender::IIceLensRect{0, 0, 0, 0};
    return Sender::IIceLensRect{left, top, right - left, bottom - top};
}

// Invalidates the old bounds without the new ones. If the old ones run from x 0 to 100 and the new
// ones from 50 to 150 at the same height, the strip from 0 to 50 is repainted; identical bounds
// repaint nothing.
void ReceiverSession::repaintLens(const Sender::IIceLensRect& oldBounds,
                                  const Sender::IIceLensRect& newBounds)
{
    // On the thread of the Sender's call: the model, never the view.
    const std::shared_ptr<DisplayModel> model = displayModel();
    if (!model)
        return;
    Utilities::Region uncovered;
    Utilities::regionInit(&uncovered, nullptr, 0);
    Utilities::regionUnionRect(&uncovered, &uncovered, oldBounds.x, oldBounds.y, oldBounds.width,
                               oldBounds.height, 1);
    Utilities::Region covered;
    Utilities::regionInit(&covered, nullptr, 0);
    Utilities::regionUnionRect(&covered, &covered, newBounds.x, newBounds.y, newBounds.width,
                               newBounds.height, 1);
    Utilities::regionIntersect(&covered, &uncovered, &covered);
    Utilities::regionSubtract(&uncovered, &uncovered, &covered);
    const Utilities::RegionBox* boxes = Utilities::regionRects(&uncovered);
    // An empty difference gives a count of 0 and the loop is skipped. The boxes belong to the
    // region, so it is released after the loop and not before.
    const int count = Utilities::regionNotEmpty(&uncovered) ? Utilities::regionNumRects(&uncovered) : 0;
    for (int i = 0; i < count; ++i)
        model->invalidateRect(boxes[i].x1, boxes[i].y1, boxes[i].x2 - boxes[i].x1, boxes[i].y2 - boxes[i].y1);
    Utilities::regionUninit(&covered);
    Utilities::regionUninit(&uncovered);
}

// Used when a connection ends. It does not repaint, since the picture of that connection goes as
// well, and it signals even if the lens was off, so listeners end in the known state.
void ReceiverSession::resetLens()
{
    {
        std::lock_guard<Lock> lock(m_lensMutex);
        m_lensEnabled = false;
        m_lensRegions.clear();
    }
    Q_EMIT signalLensModified(*this);
}

// ---------------------------------------------------------------------------
// Virtual channels

void ReceiverSession::addVirtualChannelSession(std::unique_ptr<VirtualChannelSession> channel)
{
    if (!channel)
        return;
    // Read while the channel is still in hand: the pointer is empty once it has been moved into
    // the list.
    std::string id = channel->getSessionId();
    std::string type = channel->getType();
    {
        std::lock_guard<Lock> lock(m_channelMutex);
        m_virtualChannelSessions.push_back(std::move(channel));
    }
    // Sent after the lock is released, with the channel already in the list, so a listener can
    // look it up by this id.
    m_onVirtualChannelCreated.emit(&id, &type);
}

VirtualChannelSession* ReceiverSession::createVirtualChannelSession(const std::string& type)
{
    // The plain pointer stays good because the session's list holds a share of the channel. It
    // ends with destroyDeviceSessions; a caller that needs it longer takes the shared form. The
    // result is null when no channel could be opened or adopted.
    return createSharedVirtualChannelSession(type).get();
}

std::shared_ptr<VirtualChannelSession> ReceiverSession::createSharedVirtualChannelSession(const std::string& type)
{
    // A plug-in's channel the other way round: opened on this thread, which
    // waits for the Sender through the connection's device-call cut with no
    // lock held, then taken over as the plug-in host takes it.
    const std::shared_ptr<VirtualChannelOpener> opener = virtualChannelOpener();
    if (!opener)
        return nullptr;
    const KvrCore::VirtualChannelSessionIntfPtr channel = opener->open(type);
    // The opening may have waited for long, and the connection may have changed meanwhile.
    // Adoption checks that; a refused channel belongs to nobody and is removed here.
    std::shared_ptr<VirtualChannelSession> adopted = adoptVirtualChannel(*opener, channel);
    if (!adopted)
        opener->discard(channel);
    return adopted;
}

namespace {

// Opens channels through one connection's receiver-session object, whose
// calls wait through that connection's call cut: the disconnect and the
// session's end cut them.
class ReceiverSessionChannelOpener : public VirtualChannelOpener
{
public:
    explicit ReceiverSessionChannelOpener(const KvrCore::ReceiverSessionIcePtr& object) : object(object) {}

    KvrCore::VirtualChannelSessionIntfPtr open(const std::string& type) override
    {
        // A missing channel becomes an exception, so a channel that is returned can be used
        // without a null test.
        KvrCore::VirtualChannelSessionIntfPtr channel = object->createVirtualChannel(type);
        if (!channel)
            throw IceUtil::NullHandleException(__FILE__, __LINE__);
        // Tells the channel, before any plug-in takes it, whether the
        // Sender's side takes messages already.
        if (channel->isReadyToSend())
            channel->doReadyToSend();
        return channel;
    }

    // Clean-up for a channel that was not adopted. It is called when something else has already
    // gone wrong, so its own failures are logged and do not reach the caller.
    void discard(const KvrCore::VirtualChannelSessionIntfPtr& channel) override
    {
        if (!channel)
            return;
        try {
            object->removeDeviceSession(channel->getSessionId());
        } catch (const std::exception& e) {
            QX_LOG_ERROR("ReceiverSession: discarding a virtual channel: " << Utilities::PeerText(e.what()));
        } catch (...) {
            QX_LOG_ERROR("ReceiverSession: discarding a virtual channel: unexpected exception");
        }
    }

    // Does two things: it keeps the receiver-session object alive as long as the opener, and it
    // tells adoptVirtualChannel which connection the channel came from.
    const KvrCore::ReceiverSessionIcePtr object;
};

} // namespace

// An opener is bound to the connection of this moment. One kept across a reconnect still works on
// the old object, and adoptVirtualChannel refuses what it opens.
std::shared_ptr<VirtualChannelOpener> ReceiverSession::virtualChannelOpener()
{
    if (!isConnected())
        return nullptr;
    const KvrCore::ReceiverSessionIcePtr object = getReceiverSessionIce();
    if (!object)
        return nullptr;
    return std::make_shared<ReceiverSessionChannelOpener>(object);
}

std::shared_ptr<VirtualChannelSession>
ReceiverSession::adoptVirtualChannel(VirtualChannelOpener& opener, const KvrCore::VirtualChannelSessionIntfPtr& channel)
{
    // Openers of another class carry no object to compare with, so their channels cannot be tied
    // to this connection and are refused.
    auto* own = dynamic_cast<ReceiverSessionChannelOpener*>(&opener);
    // Only a channel of this connection's receiver-session object, still
    // paired with the Sender's side: one that a disconnect, the Sender or a
    // new connection ended meanwhile stays the caller's to discard.
    if (!own || !channel || !isConnected() || getReceiverSessionIce().get() != own->object.get() ||
        !own->object->isConnected() || !channel->isConnected())
        return nullptr;
    auto adopted = std::make_shared<VirtualChannelSession>(this, channel, false);
    std::lock_guard<Lock> lock(m_channelMutex);
    m_virtualChannelSessions.push_back(adopted);
    return adopted;
}

VirtualChannelSession* ReceiverSession::getVirtualChannelSession(const std::string& sessionId)
{
    return shareVirtualChannelSession(sessionId).get();
}

// Looks through the list under the lock and returns a share, which keeps the channel alive after a
// disconnect. An unknown id throws instead of returning null, so callers must be ready for that.
std::shared_ptr<VirtualChannelSession> ReceiverSession::shareVirtualChannelSession(const std::string& sessionId)
{
    std::lock_guard<Lock> lock(m_channelMutex);
    for (const auto& channel : m_virtualChannelSessions) {
        if (channel->getSessionId() == sessionId)
            return channel;
    }
    throw Utilities::Exception("ReceiverSession::getVirtualChannelSession: Virtual channel not found.");
}

// The pointers are good as long as the session keeps the channels. Code that may run beside a
// disconnect uses shareVirtualChannelSessions, whose copies hold the channels themselves.
std::vector<VirtualChannelSession*> ReceiverSession::getVirtualChannelSessions()
{
    std::lock_guard<Lock> lock(m_channelMutex);
    std::vector<VirtualChannelSession*> channels;
    for (const auto& channel : m_virtualChannelSessions)
        channels.push_back(channel.get());
    return channels;
}

std::vector<std::shared_ptr<VirtualChannelSession>> ReceiverSession::shareVirtualChannelSessions()
{
    std::lock_guard<Lock> lock(m_channelMutex);
    return m_virtualChannelSessions;
}

// ---------------------------------------------------------------------------
// Thread management

void ReceiverSession::createConnectThread()
{
    QX_LOG_DEBUG("ReceiverSession::createConnectThread()");
    startConnectThread(new ConnectThread(this));
}

void ReceiverSession::createReconnectThread(const std::string& cookie)
{
    QX_LOG_DEBUG("ReceiverSession::createReconnectThread()");
    // The thread's authentication is cut by its cancel alone, whenever that
    // comes.
    if (m_authenticationProvider)
        m_authenticationProvider->rearm();
    startConnectThread(new ReconnectThread(this, cookie));
}

void ReceiverSession::startConnectThread(const IceUtil::Handle<ConnectReconnectThread>& thread)
{
    IceUtil::Handle<ConnectReconnectThread> previous;
    {
        // The new thread is in the slot before the old one has ended and before it runs itself. A
        // cancel that comes in between reaches the new thread, so it does not start unnoticed.
        std::lock_guard<Lock> lock(m_threadMutex);
        previous = m_connectThread;
        m_connectThread = thread;
    }
    // One that ended has still to leave its body.
    if (previous)
        waitUntilStopped(*previous, "connect");
    // Started after the earlier one has left its body, so two connect sequences do not work on the
    // same proxies. It is detached, and waitUntilStopped takes the place of a join.
    thread->startThread().detach();
}

// Cancels the connect or reconnect thread and returns once its body has ended. The order counts:
// the cancel keeps new calls from starting, then the calls under way are ended, and then the wait
// has nothing long left to wait for.
void ReceiverSession::destroyConnectReconnectThread()
{
    IceUtil::Handle<ConnectReconnectThread> thread = connectThread();
    if (!thread || !thread->isRunning())
        return;
    // The thread's own calls, its wait for the connect turn and its
    // authentication end at the cancel; a call of it on the session's
    // proxies that went out before it watched them ends with their
    // connections.
    thread->cancel();
    // The pairing of the connection's receiver-session object, which the
    // thread makes, waits through the device calls' watch.
    cutDeviceCalls();
    closeSenderConnections();
    waitUntilStopped(*thread, "connect");
}

// Tells the threads that may be inside a Sender call to give up and waits for none of them. Retire
// runs it ahead of the waits, so that those threads wind down side by side and not one after the
// other.
void ReceiverSession::cancelSenderCalls()
{
    IceUtil::Handle<ConnectReconnectThread> connect;
    IceUtil::Handle<ConnectionStatusThread> status;
    {
        std::lock_guard<Lock> lock(m_threadMutex);
        connect = m_connectThread;
        status = m_connectionStatusThread;
    }
    if (connect)
        connect->cancel();
    if (status)
        status->cancel();
    if (m_authenticationProvider)
        m_authenticationProvider->cancel();
    closeSenderConnections();
}

SenderCallCut ReceiverSession::callCut()
{
    // For code of the connect sequence that hands a cut to the media layer. The thread's cancel
    // then ends those calls too; without a thread the cut is empty and the calls wait as Ice lets
    // them.
    if (IceUtil::Handle<ConnectReconnectThread> thread = connectThread())
        return thread->calls().cut();
    return SenderCallCut();
}

// Moves the proxies to the UDP transport. The container is out of the session meanwhile, so other
// threads get null proxies for that time and treat it as a missing connection.
void ReceiverSession::switchToKelo()
{
    // The container's calls to the Sender go out with no lock held: it leaves
    // the session for them and comes back after, whatever their outcome.
    // Meanwhile only this thread uses it, and this thread's cancel cuts the
    // calls.
    struct Borrowed
    {
        ReceiverSession& session;
        std::unique_ptr<IProxyContainer> proxies;
        ~Borrowed()
        {
            std::lock_guard<RecursiveLock> lock(session.m_stateMutex);
            // Runs on success and on an exception alike. If another container has been put in
            // meanwhile, that one stays and the borrowed one goes with this object.
            if (!session.m_proxyContainer)
                session.m_proxyContainer = std::move(proxies);
        }
    } borrowed{*this, nullptr};
    {
        std::lock_guard<RecursiveLock> lock(m_stateMutex);
        borrowed.proxies = std::move(m_proxyContainer);
    }
    if (!borrowed.proxies)
        return;
    IceUtil::Handle<ConnectReconnectThread> thread = connectThread();
    borrowed.proxies->initKelo(thread ? thread->calls().cut() : SenderCallCut());
}

// The pulse goes out at half the time-out the Sender reports, so about two pulses fall into one
// period: 5000 ms gives 2500. When the call fails, 1000 ms is used and the connect goes on.
void ReceiverSession::fetchSyncPulseInterval()
{
    int interval = 1000;
    try {
        Sender::ISenderIntfPrx sender = twowaySender();
        if (!sender)
            throw IceUtil::NullHandleException(__FILE__, __LINE__);
        interval = callSender(sender, QX_SENDER_OPERATION(sender, getSyncTimeout)) / 2;
    } catch (const IceUtil::Exception& e) {
        QX_LOG_DEBUG("ReceiverSession::createSyncPulseThread: " << iceExceptionText(e) << " setting timeouts!");
        interval = 1000;
    }
    m_syncPulseInterval = interval;
}

void ReceiverSession::createSyncPulseThread()
{
    // A connection has one pulse thread.
    destroySyncPulseThread();
    IceUtil::Handle<SessionSyncPulseThread> thread = new SessionSyncPulseThread(this, m_syncPulseInterval);
    {
        // Stored before the start, so that a destroySyncPulseThread coming right after finds the
        // thread it has to stop.
        std::lock_guard<Lock> lock(m_threadMutex);
        m_syncPulseThread = thread;
    }
    thread->start().detach();
}

// Stops the thread and waits until it has left its body. The slot keeps the stopped thread, so a
// later call stops it again and returns quickly.
void ReceiverSession::destroySyncPulseThread()
{
    IceUtil::Handle<SessionSyncPulseThread> thread;
    {
        std::lock_guard<Lock> lock(m_threadMutex);
        thread = m_syncPulseThread;
    }
    if (!thread)
        return;
    // Its oneway pulse, should the Sender stop reading, ends with the
    // session's connections.
    thread->stop();
    waitUntilStopped(*thread, "sync pulse");
}

void ReceiverSession::createConnectionStatusThread()
{
    // Waits for the previous status thread before a new one is made, so that two of them do not
    // judge the same connection.
    destroyConnectionStatusThread();
    IceUtil::Handle<ConnectionStatusThread> thread =
        new ConnectionStatusThread(this, m_environment.statusInterval, m_environment.senderPollInterval);
    {
        std::lock_guard<Lock> lock(m_threadMutex);
        m_connectionStatusThread = thread;
    }
    thread->startThread().detach();
}

void ReceiverSession::destroyConnectionStatusThread()
{
    IceUtil::Handle<ConnectionStatusThread> thread;
    {
        std::lock_guard<Lock> lock(m_threadMutex);
        thread = m_connectionStatusThread;
    }
    if (!thread)
        return;
    // Ends a ping that the Sender holds and the pause between two checks. Without the cancel the
    // wait below could last as long as the interval or the call.
    thread->cancel();
    waitUntilStopped(*thread, "connection status");
}

void ReceiverSession::createRequestImageUpdateThread()
{
    destroyRequestImageUpdateThread();
    IceUtil::Handle<RequestImageUpdateThread> thread = new RequestImageUpdateThread(this);
    {
        std::lock_guard<Lock> lock(m_threadMutex);
        m_requestImageUpdateThread = thread;
    }
    thread->startThread().detach();
}

void ReceiverSession::destroyRequestImageUpdateThread()
{
    IceUtil::Handle<RequestImageUpdateThread> thread;
    {
        std::lock_guard<Lock> lock(m_threadMutex);
        thread = m_requestImageUpdateThread;
        // Emptied here, unlike the slots of the other threads: triggerImageUpdateRequest then
        // finds no thread and drops the request, instead of waking one that is on its way out.
        m_requestImageUpdateThread = nullptr;
    }
    if (!thread)
        return;
    thread->stop();
    waitUntilStopped(*thread, "image request");
}

// The image requests stop first, as they make the most use of the proxies, and the pulse stops
// last, so the Sender hears from this side while the others wind down. Each step also works when
// its thread was never made.
void ReceiverSession::destroyThreads()
{
    QX_LOG_DEBUG("ReceiverSession::destroyThreads");
    destroyRequestImageUpdateThread();
    destroyConnectReconnectThread();
    destroyConnectionStatusThread();
    destroySyncPulseThread();
}

// ---------------------------------------------------------------------------
// Display, codec and experience

namespace {

// An entry that is present but null is treated as a missing one, so callers handle one exception
// and never test the pointer.
std::shared_ptr<IMediaControl> registeredMediaControl()
{
    std::shared_ptr<IMediaControl> control = Zindra::ZindraRegistry::instance()->get<IMediaControl>();
    if (!control)
        throw Zindra::RegistryNotFoundException("MediaControl");
    return control;
}

} // namespace

void ReceiverSession::enableMatchReceiverResolution()
{
    m_matchReceiverResolution = true;
}

void ReceiverSession::disableMatchReceiverResolution()
{
    m_matchReceiverResolution = false;
}

void ReceiverSession::enableMatchReceiverPhysicalDisplays()
{
    m_matchReceiverPhysicalDisplays = true;
}

void ReceiverSession::disableMatchReceiverPhysicalDisplays()
{
    m_matchReceiverPhysicalDisplays = false;
}

void ReceiverSession::suspendDisplayUpdates()
{
    if (const std::shared_ptr<DisplayModel> model = displayModel())
        model->suspendDisplayUpdates();
}

void ReceiverSession::resumeDisplayUpdates()
{
    if (const std::shared_ptr<DisplayModel> model = displayModel())
        model->resumeDisplayUpdates();
}

bool ReceiverSession::isExperienceModeSupported()
{
    return m_experienceModeSupported;
}

bool ReceiverSession::isResolutionChangedBySender()
{
    return m_resolutionChangedBySender;
}

void ReceiverSession::setResolutionChangedBySender(bool changed)
{
    m_resolutionChangedBySender = changed;
}

void ReceiverSession::setSenderDisplaySize(int width, int height)
{
    // Written into the object that createMediaControl received, so the media layer reads the new
    // size without being told.
    m_senderDisplaySize->set(width, height);
}

void ReceiverSession::senderDisplaySize(int& width, int& height)
{
    width = m_senderDisplaySize->width();
    height = m_senderDisplaySize->height();
}

int ReceiverSession::getDecoderThreadPoolSize()
{
    return getIntProperty("Decoder.ThreadPoolSize");
}

void ReceiverSession::setDisplaysInfo(std::shared_ptr<KvrDisplayInt::IDisplaysInfo> displays)
{
    std::lock_guard<Lock> lock(m_displaysMutex);
    m_displaysInfo = std::move(displays);
}

void ReceiverSession::setDisplayView(DisplayView* view)
{
    m_displayView = view;
}

DisplayView* ReceiverSession::getDisplayView()
{
    return m_displayView.data();
}

// The view is looked up when the work runs on the GUI thread, not when it is posted. A view that
// has gone in between means that the work is skipped, which is why callers on other threads should
// use this and not keep the pointer from getDisplayView.
void ReceiverSession::withDisplayView(GuiPost kind, std::function<void(DisplayView&)> work)
{
    m_guiMailbox.run(getSessionNumber(), static_cast<int>(kind), [this, work = std::move(work)] {
        if (DisplayView* view = m_displayView.data())
            work(*view);
    });
}

void ReceiverSession::onGuiThread(GuiPost kind, std::function<void()> work)
{
    m_guiMailbox.post(getSessionNumber(), static_cast<int>(kind), std::move(work));
}

void ReceiverSession::setDisplayModel(std::shared_ptr<DisplayModel> model)
{
    std::lock_guard<Lock> lock(m_displaysMutex);
    m_displayModel = std::move(model);
}

std::shared_ptr<DisplayModel> ReceiverSession::displayModel()
{
    std::lock_guard<Lock> lock(m_displaysMutex);
    return m_displayModel;
}

// Makes the description of the local Windows displays on first use, unless setDisplaysInfo has
// supplied one. The check and the creation share a lock, so two threads do not each make their
// own.
std::shared_ptr<KvrDisplayInt::IDisplaysInfo> ReceiverSession::displaysInfo()
{
    std::lock_guard<Lock> lock(m_displaysMutex);
    if (!m_displaysInfo)
        m_displaysInfo = std::make_shared<KvrDisplayInt::WindowsDisplaysInfo>();
    return m_displaysInfo;
}

// Appends to the list it is given and does not clear it. The test of what lies in the rectangle is
// left to the display description; the order is that of the display index.
void ReceiverSession::findDisplaysInRect(KvrDisplay::DisplayPropertiesSeq& displays, int x, int y, int width,
                                         int height)
{
    const std::shared_ptr<KvrDisplayInt::IDisplaysInfo> info = displaysInfo();
    const int count = info->getNumberOfActiveDisplays();
    for (int index = 0; index < count; ++index)
        if (info->isDisplayInsideRectangle(index, x, y, width, height))
            addDisplayDescription(index, displays);
}

void ReceiverSession::addDisplayDescription(int displayIndex, KvrDisplay::DisplayPropertiesSeq& displays)
{
    const std::shared_ptr<KvrDisplayInt::IDisplaysInfo> info = displaysInfo();
    const KvrDisplayInt::DisplayInfo display = info->getActiveDisplay(displayIndex);
    KvrDisplay::DisplayProperties record;
    record.x = display.x;
    record.y = display.y;
    record.width = display.width;
    record.height = display.height;
    // Values outside 0 to 3 become 0, so 5 is sent as 0: an enumerator that does not exist would
    // not survive the transfer to the Sender. The option below is limited in the same way to 0 to
    // 2.
    record.orientation = static_cast<KvrDisplay::DisplayOrientation>(
        display.orientation >= 0 && display.orientation <= 3 ? display.orientation : 0);
    record.option = static_cast<KvrDisplay::DisplayOption>(display.option >= 0 && display.option <= 2 ? display.option
                                                                                                         : 0);
    record.extra1 = display.reserved1;
    record.extra2 = display.reserved2;
    record.attached = display.active;
    displays.push_back(record);
}

void ReceiverSession::normalizeDisplayPositions(KvrDisplay::DisplayPropertiesSeq& displays)
{
    if (displays.empty())
        return;
    // In 64 bits: the Sender's place of each display relative to the first.
    const int64_t originX = displays.front().x;
    const int64_t originY = displays.front().y;
    // Displays at (1920, 0) and (3840, -200) become (0, 0) and (1920, -200). The origin has to be
    // copied before the loop, because the first turn changes the display it is taken from.
    for (KvrDisplay::DisplayProperties& display : displays) {
        display.x = static_cast<Ice::Int>(display.x - originX);
        display.y = static_cast<Ice::Int>(display.y - originY);
    }
}

// Gives the local displays the Sender should imitate, or an empty list when matching is off, when
// none lies in the rectangle or when they cannot be read. An empty list makes
// sendDisplayResolution ask for one plain size.
KvrDisplay::DisplayPropertiesSeq ReceiverSession::displaysToMatch(int x, int y, int width, int height)
{
    KvrDisplay::DisplayPropertiesSeq displays;
    if (!m_matchReceiverPhysicalDisplays)
        return displays;
    try {
        findDisplaysInRect(displays, x, y, width, height);
    } catch (const std::exception& e) {
        QX_LOG_ERROR("ReceiverSession::setDisplayResolution: the local displays cannot be read: " << e.what());
        // The failure may have come after some displays were added. Part of a layout would be
        // worse than none, so the plain size is used.
        displays.clear();
    }
    if (!displays.empty()) {
        QX_LOG_DEBUG("ReceiverSession::setDisplayResolution: Multiple Displays Found : " << displays.size());
        std::vector<Utilities::Pixel::Point> origins;
        // Taken before the positions are normalized: the view needs the places on this desktop,
        // the Sender the places relative to the first display.
        for (const KvrDisplay::DisplayProperties& d : displays)
            origins.push_back(Utilities::Pixel::Point(d.x, d.y));
        // An automation client's call comes on an Ice thread.
        withDisplayView(GuiPost::DisplayOrigins, [origins](DisplayView& view) { view.updateMinXY(origins); });
        normalizeDisplayPositions(displays);
    }
    return displays;
}

// The waiting form: the caller's thread makes the Sender calls itself and gets the refusals as
// exceptions. requestDisplayResolution does the same work on the Sender-call thread and reports
// through the view.
void ReceiverSession::setDisplayResolution(int x, int y, int width, int height)
{
    sendDisplayResolution(displaysToMatch(x, y, width, height), width, height, connectionCalls());
}

// A cut for callers outside the connect sequence and the Sender-call thread. It waits through the
// watch of the present connection, so a disconnect ends the call with an
// InvocationCanceledException, which tells the caller to give up rather than to try another way.
SenderCallCut ReceiverSession::connectionCalls()
{
    std::shared_ptr<SenderCallWatch> calls;
    {
        std::lock_guard<Lock> lock(m_senderCallMutex);
        calls = m_deviceCalls;
    }
    if (!calls) {
        // No connection has been made: there is nothing to call.
        return SenderCallCut({}, [](const SenderCallCut::Begin&) -> Ice::AsyncResultPtr {
            throw Ice::InvocationCanceledException(__FILE__, __LINE__);
        });
    }
    return SenderCallCut({}, [calls, wait = calls->cut().wait](const SenderCallCut::Begin& begin) {
        const Ice::AsyncResultPtr call = wait(begin);
        // A call that failed once the cut came failed for the cut (its
        // connection closes after it), not for a Sender gone.
        if (calls->isCancelled()) {
            try {
                // Throws when the call failed and does nothing when it succeeded. An answer that
                // arrived just ahead of the cut is therefore still returned to the caller.
                call->throwLocalException();
            } catch (const Ice::LocalException&) {
                throw Ice::InvocationCanceledException(__FILE__, __LINE__);
            }
        }
        return call;
    });
}

// Tries the full layout first and one plain size second. The second try follows when the Sender
// lacks the operation, does not support the layout or fails otherwise; a refusal for lack of
// rights and a cut go straight to the caller, since another try would end in the same way.
void ReceiverSession::sendDisplayResolution(const KvrDisplay::DisplayPropertiesSeq& displays, int width, int height,
                                            const SenderCallCut& cut)
{
    Sender::ISenderDisplayIntfPrx display = twowayDisplay();
    if (!displays.empty()) {
        try {
            if (!display)
                throw IceUtil::NullHandleException(__FILE__, __LINE__);
            cut.call([&](const Ice::CallbackPtr& done) { return display->begin_setDisplays(displays, done); },
                     [&](const Ice::AsyncResultPtr& call) { display->end_setDisplays(call); });
            // The layout was accepted. Going on would ask for the plain size as well and undo it.
            return;
        } catch (const Sender::DisplayResolutionNotSupportedException&) {
            QX_LOG_ERROR("ReceiverSession::setDisplayResolution: setDisplays(...) failed because display "
                         "resolution not supported!");
        } catch (const Sender::DisplayResolutionNotAuthorizedException&) {
            QX_LOG_DEBUG("ReceiverSession::setDisplayResolution: setDisplays(...) failed because not "
                         "authorized to set the display resolution!");
            throw;
        } catch (const Ice::OperationNotExistException&) {
            QX_LOG_ERROR("ReceiverSession::setDisplayResolution: setDisplays(...) operation does not exist!");
        } catch (const Ice::InvocationCanceledException&) {
            // Has to stand ahead of the handler for IceUtil::Exception, which would catch the cut
            // as an ordinary failure and send the second request on a connection that is ending.
            throw;
        } catch (const IceUtil::Exception& e) {
            QX_LOG_DEBUG("ReceiverSession::setDisplayResolution: setDisplays(...) " << iceExceptionText(e));
        } catch (...) {
            QX_LOG_ERROR("ReceiverSession::setDisplayResolution: setDisplays(...) Unhandled exception!");
        }
    }
    try {
        if (!display)
            throw IceUtil::NullHandleException(__FILE__, __LINE__);
        const Sender::IDisplayPropertiesPtr properties = new Sender::IDisplayProperties(width, height);
        cut.call([&](const Ice::CallbackPtr& done) { return display->begin_setDisplayProperties(properties, done); },
                 [&](const Ice::AsyncResultPtr& call) { display->end_setDisplayProperties(call); });
    } catch (const Sender::DisplayResolutionNotSupportedException&) {
        QX_LOG_ERROR("ReceiverSession::setDisplayResolution: setDisplayProperties(...) failed because display "
                     "resolution not supported!");
        // In the first try this was a reason to go on; here nothing is left to try, so the caller
        // has to know.
        throw;
    } catch (const Sender::DisplayResolutionNotAuthorizedException&) {
        QX_LOG_DEBUG("ReceiverSession::setDisplayResolution: setDisplayProperties(...) failed because not "
                     "authorized to set the display resolution!");
        throw;
    } catch (const Ice::InvocationCanceledException&) {
        throw;
    } catch (const IceUtil::Exception& e) {
        // Logged and not passed on: the caller goes on as if the request had been made, and
        // askDisplayResolution finds out from the Sender's real size what came of it.
        QX_LOG_DEBUG("ReceiverSession::setDisplayResolution: setDisplaysProperties(...) " << iceExceptionText(e));
    } catch (...) {
        QX_LOG_ERROR("ReceiverSession::setDisplayResolution: setDisplayProperties(...) Unhandled exception!");
    }
}

// Writes the two results together after a complete answer. On a missing container or an ordinary
// Ice failure it returns normally with both left as they were, so the caller should set them
// beforehand.
void ReceiverSession::getDisplayResolution(int& width, int& height)
{
    if (!getProxyContainer()) {
        QX_LOG_ERROR("ReceiverSession::getDisplayResolution: Error: Invalid pointer detected");
        return;
    }
    try {
        Sender::ISenderDisplayIntfPrx display = twowayDisplay();
        if (!display)
            throw IceUtil::NullHandleException(__FILE__, __LINE__);
        const Sender::IDisplayPropertiesPtr properties = connectionCalls().call(
            [&](const Ice::CallbackPtr& done) { return display->begin_getDisplayProperties(done); },
            [&](const Ice::AsyncResultPtr& call) { return display->end_getDisplayProperties(call); });
        if (!properties)
            throw IceUtil::NullHandleException(__FILE__, __LINE__);
        width = properties->width;
        height = properties->height;
        setSenderDisplaySize(width, height);
    } catch (const Ice::InvocationCanceledException&) {
        // The session's cut: the caller learns that the Sender was not asked
        // to the end, rather than getting sizes left as they were.
        QX_LOG_DEBUG("ReceiverSession::getDisplayResolution: cut");
        throw;
    } catch (const IceUtil::Exception& e) {
        QX_LOG_DEBUG("ReceiverSession::getDisplayResolution: " << iceExceptionText(e));
    } catch (...) {
        QX_LOG_ERROR("ReceiverSession::getDisplayResolution: Unhandled exception!");
        throw;
    }
}

// Does not wait for the Sender. The outcome reaches the view through resolutionAnswered, and a
// request that a disconnect cuts gets no answer.
void ReceiverSession::requestDisplayResolution(int x, int y, int width, int height)
{
    // The local displays are read, and the view told their origins, on the
    // asking thread; only the Sender's part waits, on the Sender-call
    // thread, where a newer request replaces one not yet begun.
    const KvrDisplay::DisplayPropertiesSeq displays = displaysToMatch(x, y, width, height);
    postSenderCall(DisplayResolutionCall, [this, displays, width, height](uint64_t cuts) {
        askDisplayResolution(cuts, displays, width, height);
    });
}

void ReceiverSession::askDisplayResolution(uint64_t cuts, const KvrDisplay::DisplayPropertiesSeq& displays,
                                           int width, int height)
{
    // The job may have waited behind others, so the connection is tested again when its turn
    // comes.
    if (!isConnected())
        return;
    DisplayResolutionAnswer answer;
    answer.requestedWidth = width;
    answer.requestedHeight = height;
    const std::shared_ptr<DisplayModel> model = displayModel();
    try {
        // The Sender's call-back (changeDisplayResolution) sets the flag once
        // it has changed its display.
        if (model)
            model->setResolutionChangeDone(false);
        // The flag was cleared just before this. Cleared afterwards, a call-back that arrives
        // before the Sender's answer would be wiped out, and the loop below would wait its full
        // time.
        sendDisplayResolution(displays, width, height, heldSenderCalls(cuts));
        const auto end = std::chrono::steady_clock::now() + kResolutionChangeWait;
        // Looks every 10 ms, so about 500 times before the limit of 5000 ms. A cut ends the wait
        // as well, and with no model there is no flag to wait for. The steady clock keeps a change
        // of the system time from stretching the wait.
        while (model && !model->resolutionChangeDone() && cuts == senderCallCuts() &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (cuts != senderCallCuts())
            return;
        // Running out of time is not a failure. The size is read all the same and shows whether
        // the display has changed.
        if (model && !model->resolutionChangeDone())
            QX_LOG_DEBUG("DisplayView::handleResolutionUpdateRequested - Wait for "
                         "ReceiverImpl::changeDisplayResolution() timed out ");
        Sender::ISenderDisplayIntfPrx display = twowayDisplay();
        try {
            if (!display)
                throw IceUtil::NullHandleException(__FILE__, __LINE__);
            const Sender::IDisplayPropertiesPtr properties = heldSenderCalls(cuts).call(
                [&](const Ice::CallbackPtr& done) { return display->begin_getDisplayProperties(done); },
                [&](const Ice::AsyncResultPtr& call) { return display->end_getDisplayProperties(call); });
            if (!properties)
                throw IceUtil::NullHandleException(__FILE__, __LINE__);
            answer.width = properties->width;
            answer.height = properties->height;
            setSenderDisplaySize(answer.width, answer.height);
        } catch (const Ice::InvocationCanceledException&) {
            // Passed on to the outer handler, so that a cut leaves the request unanswered; the
            // handler below would turn it into an answer without a size.
            throw;
        } catch (const IceUtil::Exception& e) {
            QX_LOG_DEBUG("ReceiverSession::getDisplayResolution: " << iceExceptionText(e));
        }
    } catch (const Sender::DisplayResolutionNotSupportedException&) {
        answer.outcome = DisplayResolutionAnswer::NotSupported;
    } catch (const Sender::DisplayResolutionNotAuthorizedException&) {
        answer.outcome = DisplayResolutionAnswer::NotAuthorized;
    } catch (const Ice::InvocationCanceledException&) {
        QX_LOG_DEBUG("ReceiverSession::requestDisplayResolution: cut; " << width << "x" << height << " unanswered");
        return;
    }
    // A last look before the answer is posted: a disconnect since the size was read makes it news
    // of a connection that is over.
    if (cuts != senderCallCuts())
        return;
    withDisplayView(GuiPost::ResolutionAnswer, [answer](DisplayView& view) { view.resolutionAnswered(answer); });
}

int ReceiverSession::displayX()
{
    // The property name contains the session number, so session 2 reads
    // Session.2.RemoteDisplayWindow.X and windows of several sessions keep separate places.
    return getIntProperty("Session." + std::to_string(getSessionNumber()) + ".RemoteDisplayWindow.X");
}

int ReceiverSession::displayY()
{
    return getIntProperty("Session." + std::to_string(getSessionNumber()) + ".RemoteDisplayWindow.Y");
}

void ReceiverSession::setExperienceMode(QString mode)
{
    if (!isConnected())
        return;
    // The text is translated before anything is queued, so an unknown mode is logged and dropped
    // on the caller's thread and the job carries a value that exists. The comparison is exact,
    // including upper and lower case.
    Sender::ExperienceMode value;
    if (mode == QLatin1String("FixedImageQuality")) {
        value = Sender::FixedImageQuality;
    } else if (mode == QLatin1String("AdjustImageQuality")) {
        value = Sender::AdjustImageQuality;
    } else if (mode == QLatin1String("AdjustBandwidth")) {
        value = Sender::AdjustBandwidth;
    } else {
        QX_LOG_ERROR("ReceiverSession::setExperienceMode - invalid experience mode!");
        return;
    }
    postSenderCall(ExperienceModeCall, [this, value](uint64_t cuts) { tellExperienceMode(cuts, value); });
}

// Runs as a job. Beyond setting the mode it is how the session learns whether the Sender knows
// experience modes: an answer means yes, a failure of either kind means no, and a missing
// operation also raises its own signal.
void ReceiverSession::tellExperienceMode(uint64_t cuts, Sender::ExperienceMode mode)
{
    if (!isConnected())
        return;
    try {
        Sender::ISenderDisplayIntfPrx display = twowayDisplay();
        if (!display)
            throw IceUtil::NullHandleException(__FILE__, __LINE__);
        HeldSenderCall watch(*this, cuts, display->begin_setExperienceMode(mode));
        display->end_setExperienceMode(watch.call());
        noteExperienceModeSupport(true);
    } catch (const Ice::OperationNotExistException&) {
        noteExperienceModeSupport(false);
        Q_EMIT signalExperienceModeNotSupported(*this);
        QX_LOG_DEBUG("ReceiverSession:setExperienceMode: setExperienceMode interface does not exist");
    } catch (const IceUtil::Exception& e) {
        noteExperienceModeSupport(false);
        QX_LOG_ERROR("ReceiverSession:setExperienceMode: Unable to set the experience mode! " << iceExceptionText(e));
    }
}

void ReceiverSession::noteExperienceModeSupport(bool supported)
{
    // The exchange stores the new value and returns the old one in one step, so the signal goes
    // out for a change and not for each call.
    if (m_experienceModeSupported.exchange(supported) != supported)
        Q_EMIT signalExperienceModeSupportChanged(*this);
}

namespace {

// One display tuning: connected only, one call on the two-way display proxy,
// begun and ended by the call (watched meanwhile).
template <class Call>
void tuneDisplay(bool connected, const Sender::ISenderDisplayIntfPrx& display, Call call, const char* missingText,
                 const char* errorText)
{
    if (!connected)
        return;
    try {
        if (!display)
            throw IceUtil::NullHandleException(__FILE__, __LINE__);
        // The call registers itself with HeldSenderCall, so that a disconnect can end it.
        call(display);
    } catch (const Ice::OperationNotExistException&) {
        QX_LOG_DEBUG(missingText);
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR(errorText << iceExceptionText(e));
    }
}

} // namespace

void ReceiverSession::setMinimumImageQuality(int quality)
{
    // Connection and proxy are looked up when the job runs, not when it is posted. The setting has
    // a kind of its own: a newer quality replaces one still waiting, but does not push out a
    // waiting update rate or bandwidth.
    postSenderCall(MinimumImageQualityCall, [this, quality](uint64_t cuts) {
        tuneDisplay(
            isConnected(), twowayDisplay(),
            [this, cuts, quality](const Sender::ISenderDisplayIntfPrx& display) {
                HeldSenderCall watch(*this, cuts, display->begin_setMinimumImageQuality(quality));
                display->end_setMinimumImageQuality(watch.call());
            },
            "ReceiverSession:setExperienceMode: setMinimumImageQuality interface does not exist",
            "ReceiverSession:setMinimumImageQuality: Unable to set the minimum image quality! ");
    });
}

void ReceiverSession::setMinimumUpdateRate(int rate)
{
    postSenderCall(MinimumUpdateRateCall, [this, rate](uint64_t cuts) {
        tuneDisplay(
            isConnected(), twowayDisplay(),
            [this, cuts, rate](const Sender::ISenderDisplayIntfPrx& display) {
                HeldSenderCall watch(*this, cuts, display->begin_setMinimumUpdateRate(rate));
                display->end_setMinimumUpdateRate(watch.call());
            },
            "ReceiverSession:setMinimumUpdateRate: setMinimumUpdateRate interface does not exist",
            "ReceiverSession:setMinimumUpdateRate: Unable to set the minimum update rate! ");
    });
}

void ReceiverSession::setDesiredBandwidth(int bandwidth)
{
    postSenderCall(DesiredBandwidthCall, [this, bandwidth](uint64_t cuts) {
        tuneDisplay(
            isConnected(), twowayDisplay(),
            [this, cuts, bandwidth](const Sender::ISenderDisplayIntfPrx& display) {
                HeldSenderCall watch(*this, cuts, display->begin_setDesiredBandwidth(bandwidth));
                display->end_setDesiredBandwidth(watch.call());
            },
            "ReceiverSession:setDesiredBandwidth: setBandwidth interface does not exist",
            "ReceiverSession:setDesiredBandwidth: Unable to set the desired bandwidth! ");
    });
}

// Sends the quality in the way the connection type needs: to the codec object for image updates,
// through the media control for streams. The type is read inside the job, so it fits the
// connection that exists when the job runs.
void ReceiverSession::slotSetCodecQuality(int quality)
{
    if (!isConnected()) {
        QX_LOG_DEBUG("ReceiverSession::slotSetCodecQuality - session is not connected - return");
        return;
    }
    postSenderCall(CodecQualityCall, [this, quality](uint64_t cuts) {
        // Tested again because the first test was made on the caller's thread, possibly long
        // before this.
        if (!isConnected())
            return;
        try {
            if (m_connectionType == 0) {
                QX_LOG_DEBUG("ReceiverSession::slotSetCodecQuality - call setQualityFactor in the sender");
                KvrCodec::ICodecIntfPrx codec;
                {
                    std::lock_guard<RecursiveLock> lock(m_stateMutex);
                    codec = m_proxyContainer ? m_proxyContainer->getCodecPrx() : nullptr;
                }
                if (!codec)
                    throw IceUtil::NullHandleException(__FILE__, __LINE__);
                // Held until sent, as setSenderTimeout's.
                const KvrCodec::ICodecIntfPrx oneway =
                    KvrCodec::ICodecIntfPrx::uncheckedCast(codec->ice_oneway());
                HeldSenderCall watch(*this, cuts, oneway->begin_setQualityFactor(quality));
                oneway->end_setQualityFactor(watch.call());
            } else if (m_connectionType == 1) {
                QX_LOG_DEBUG("ReceiverSession::slotSetCodecQuality - call setQuality in the sender");
                // The media control makes its own Sender calls, so it gets the cut of this job and
                // not a single watched call.
                registeredMediaControl()->setQuality(m_sessionNumber, quality, heldSenderCalls(cuts));
            }
        } catch (const Zindra::RegistryNotFoundException& e) {
            QX_LOG_ERROR("ReceiverSession::slotSetCodecQuality - " << e.what());
        } catch (const IceUtil::Exception& e) {
            QX_LOG_ERROR("ReceiverSession:slotSetCodecQuality: Unable to setQualityFactor! " << iceExceptionText(e));
        }
    });
}

void ReceiverSession::slotSetQualityBoost(bool isBoostEnabled)
{
    // There is no test of the connection here; a missing codec proxy is what shows that there is
    // none, and it ends in the log like a failed call.
    postSenderCall(QualityBoostCall, [this, isBoostEnabled](uint64_t cuts) {
        try {
            KvrCodec::ICodecIntfPrx codec;
            {
                std::lock_guard<RecursiveLock> lock(m_stateMutex);
                codec = m_proxyContainer ? m_proxyContainer->getCodecPrx() : nullptr;
            }
            if (!codec)
                throw IceUtil::NullHandleException(__FILE__, __LINE__);
            HeldSenderCall watch(*this, cuts, codec->begin_setQualityBoost(isBoostEnabled));
            codec->end_setQualityBoost(watch.call());
        } catch (const Ice::OperationNotExistException&) {
            QX_LOG_DEBUG("ReceiverSession:slotSetQualityBoost: setQualityBoost interface does not exist");
        } catch (const IceUtil::Exception& e) {
            QX_LOG_ERROR("ReceiverSession:slotSetQualityBoost: Unable to set auto adjust encoding! "
                         << iceExceptionText(e));
        }
    });
}

// Tells whether the picture shown is exact. A stream connection counts as lossy whatever the
// codec; for image updates the servant's present codec decides. No call goes to the Sender.
bool ReceiverSession::isCodecLossless()
{
    if (!isConnected()) {
        QX_LOG_DEBUG("ReceiverSession::isCodecLossless - session is not connected - return");
        return false;
    }
    if (m_connectionType == 1) {
        QX_LOG_DEBUG("ReceiverSession::isCodecLossless - codec is lossy");
        return false;
    }
    std::shared_ptr<IReceiverCallbacks> servant = callbacks();
    // Without a servant the codec is taken as raw, which gives lossless. An unknown codec gives
    // the same answer further down.
    const int codec = servant ? static_cast<int>(servant->getCodec()) : static_cast<int>(KvrCodec::Raw);
    switch (codec) {
    case KvrCodec::Raw:
    case KvrCodec::JpegLs:
        QX_LOG_DEBUG("ReceiverSession::isCodecLossless - codec is lossless");
        return true;
    case KvrCodec::Fenra:
    case KvrCodec::Nc:
        QX_LOG_DEBUG("ReceiverSession::isCodecLossless - codec is lossy");
        return false;
    default:
        QX_LOG_DEBUG("ReceiverSession::isCodecLossless - codec is unknown");
        return true;
    }
}

void ReceiverSession::onCodecChanged(KvrCodec::ImageCodec codec)
{
    std::shared_ptr<IReceiverCallbacks> servant = callbacks();
    QX_LOG_DEBUG("ReceiverSession::onCodecChanged - new codecType = "
                 << static_cast<int>(codec) << ", current codecType = "
                 << (servant ? static_cast<int>(servant->getCodec()) : 0)
                 << "  codecs are different - emit signalCodecChanged to update GUI");
    Q_EMIT signalCodecChanged(*this);
}

namespace {

void controlStreams(ReceiverSession& session, bool pause, const SenderCallCut& cut)
{
    const char* const name = pause ? "ReceiverSession::pauseVideoStream - " : "ReceiverSession::resumeVideoStream - ";
    // Tested on the Sender-call thread when the job's turn comes, so a pause that was asked for
    // before a disconnect does not reach the media control afterwards.
    if (!session.isMediaStreamConnection()) {
        QX_LOG_DEBUG(name << "not connected to a sender");
        return;
    }
    try {
        QX_LOG_DEBUG(name << (pause ? "Pausing streams" : "Resuming streams"));
        // Looked up for each call and held for its length, so the control cannot go away while the
        // streams are being told.
        std::shared_ptr<IMediaControl> control = registeredMediaControl();
        if (pause)
            control->pauseAllStreams(session.getSessionNumber(), cut);
        else
            control->resumeAllStreams(session.getSessionNumber(), cut);
    } catch (const Zindra::RegistryNotFoundException& e) {
        // The media layer also throws plain strings. This job has no handler further out, so they
        // are caught and logged here.
        QX_LOG_ERROR(name << e.what());
    } catch (const std::string& text) {
        QX_LOG_DEBUG(name << "Exception: " << text);
    }
}

} // namespace

void ReceiverSession::pauseVideoStream()
{
    // Pausing and resuming share one kind: only the last still waiting goes.
    postSenderCall(StreamPauseCall, [this](uint64_t cuts) { controlStreams(*this, true, heldSenderCalls(cuts)); });
}

void ReceiverSession::resumeVideoStream()
{
    // Waits its turn behind the stream start that startStreams queues, because both run on the one
    // Sender-call thread. A pause and a resume asked quickly one after the other leave the resume
    // alone if the pause has not begun.
    postSenderCall(StreamPauseCall, [this](uint64_t cuts) { controlStreams(*this, false, heldSenderCalls(cuts)); });
}

} // namespace Receiver

#include "moc_ReceiverSession.cpp"
