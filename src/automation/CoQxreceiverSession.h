#pragma once
// The session object an automation client gets from the application object
// (CreateReceiverSession): drives one receiver session that the director
// makes for it. It connects and disconnects the session, chooses whether the
// receiver shows its own credential dialogs, keeps the client's event sink
// (ICoQxreceiverSessionEvents), reports the connection state and hands out
// virtual-display objects for the same session.
//
// Made on the GUI thread; its methods run on the client's threads. Connect,
// Disconnect and the teardown's director steps run on the GUI thread
// (dispatchToGuiThread) while the calling thread waits.
//
// Events: each of the session's eighteen notifications becomes one call on
// the sink, queued to the object's own sender thread (SessionEventSender) and
// sent in the order raised; the raising thread, the GUI thread included, does
// not wait for the client. The sink is kept in the global interface table
// and fetched on the sender thread for each call. The two credential prompts
// wait for the client's answer, at most the prompt time-out from the moment
// they were raised (PromptRecord); a prompt raised on the GUI thread, one
// whose call fails or times out, and one open when the handler is removed or
// the object goes are answered as cancelled (ok false, strings untouched).
//
// While it exists the object holds the server-process count.
#include "automation/CoQxreceiverTypeInfo.h"
#include "automation/CoQxreceiverUnknownTemplate.h"
#include "automation/PromptRecord.h"
#include "automation/SessionEventSender.h"
#include "core/CSlot.h"
#include "session/EmbeddedDisconnectReason.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QEvent;

namespace Receiver {

class IAutomationDirector;
class IReceiverSession;
struct PamMessage;

class CoQxreceiverSession : public CoQxreceiverUnknownTemplate<ICoQxreceiverSession>
{
public:
    // How long the object waits for its client: an event being sent when the
    // handler is removed, and a credential prompt's answer.
    struct Timeouts
    {
        std::chrono::milliseconds event{10000};
        std::chrono::milliseconds prompt{60000};
    };

    // GUI thread: asks the director for a receiver session and joins its
    // notifications. With no reference yet (the maker adds the first).
    // Throws CoQxreceiverException when the director makes none.
    explicit CoQxreceiverSession(IAutomationDirector* director);
    CoQxreceiverSession(IAutomationDirector* director, Timeouts timeouts);

    // The director connects the session to host (port 42966) or "host:port".
    // S_OK once the director took the request; E_INVALIDARG for a port
    // outside 1-65535 or a host longer than 255 bytes or holding control
    // characters; E_PENDING when the director refused (the session is
    // connecting already) or the receiver is shutting down; E_OUTOFMEMORY;
    // E_FAIL for any other failure.
    HRESULT Connect(BSTR host, LONG port) override;
    // Disconnects the session (reason 1). S_OK; E_PENDING when the receiver
    // is shutting down; E_OUTOFMEMORY; E_FAIL.
    HRESULT Disconnect() override;
    // E_POINTER for null; E_INVALIDARG when the global interface table
    // refuses it; E_FAIL without a component server. Replaces an earlier sink.
    HRESULT AddEventHandler(ICoQxreceiverSessionEvents* handler) override;
    // Waits (at most the event time-out) for an event being sent, cancels an
    // open prompt and lets go of the sink. E_FAIL when none is installed.
    HRESULT RemoveEventHandler() override;
    HRESULT IsEventHandlerInstalled(LONG* installed) override;
    HRESULT ShowAuthenticationDialogs() override;
    HRESULT HideAuthenticationDialogs() override;
    HRESULT IsConnected(LONG* connected) override;
    // A Receiver::CoQxreceiverVirtualDisplay on the same session.
    HRESULT CreateVirtualDisplay(ICoQxreceiverVirtualDisplay** display) override;

    // Events dropped because the sender's queue was full.
    std::size_t droppedEvents() const;

protected:
    // Teardown: cancels an open prompt, leaves the session's notifications,
    // drops the queued events, lets go of the sink, disconnects the session
    // (unless the receiver is shutting down), has the director forget it,
    // then gives back the server-process count.
    ~CoQxreceiverSession() override;

private:
    struct Handler;
    using Method = HRESULT (ICoQxreceiverSessionEvents::*)();

    // The notifications without arguments.
    void onConnecting();
    void onConnected();
    void onAuthenticating();
    void onAuthenticated();
    void onAuthorizing();
    void onAuthorized();
    void onConnectionOk();
    void onConnectionWarning();
    void onConnectionError();
    void onUnableToConnect();
    void onNotAuthenticated();
    void onNotAuthorized();
    void onVantorConsoleEnabled();
    void onDnsLookupFailed();
    void onConnectTimeout();
    // With arguments.
    void onDisconnected(EmbeddedDisconnectReason reason);
    void onGetUsernamePassword(bool* ok, std::string* userName, std::string* password);
    void onGetPamResponse(const PamMessage& message, std::string* response);

    void fireConnectFailed(int code);
    void fireDisconnect(int reason);
    // Queues one call of the sink; nothing without a sink.
    void send(const char* name, Method method);
    template <class A> void send(const char* name, HRESULT (ICoQxreceiverSessionEvents::*method)(A), A value);
    // Queues a prompt's call and waits for its answer; false when it was
    // cancelled or no sink was installed (`asked` tells which).
    bool ask(const char* name, const std::function<HRESULT(ICoQxreceiverSessionEvents&, PromptAnswer&)>& call,
             PromptAnswer& answer, bool& asked);

    // Runs work on the GUI thread: S_OK, or the failure it raised mapped
    // (ConnectionFailureException E_PENDING, memory E_OUTOFMEMORY, anything
    // else E_FAIL); E_PENDING when the hand-over gave up (shutdown).
    HRESULT onGuiThread(const char* method, const std::function<void()>& work, QEvent* event);
    // Under the handler's lock: forgets the sink and gives it back.
    void dropSink();

    using PlainSlot = KvrUtils::CSlot<CoQxreceiverSession>;
    std::vector<std::unique_ptr<PlainSlot>> m_plainSlots;
    KvrUtils::CSlot<CoQxreceiverSession, EmbeddedDisconnectReason> m_disconnectedSlot;
    KvrUtils::CSlot<CoQxreceiverSession, bool*, std::string*, std::string*> m_usernamePasswordSlot;
    KvrUtils::CSlot<CoQxreceiverSession, const PamMessage&, std::string*> m_pamResponseSlot;

    const Timeouts m_timeouts;
    IAutomationDirector* const m_director;
    // Set once the director has forgotten the session: the last owner then
    // deletes it (until then the director owns it).
    std::shared_ptr<std::atomic<bool>> m_released;
    // Set when this object goes: virtual displays answer E_PENDING from then.
    std::shared_ptr<std::atomic<bool>> m_retired;
    std::shared_ptr<IReceiverSession> m_session;
    std::shared_ptr<Handler> m_handler;

    // Prompts are queued under it; the teardown closes it for them.
    std::mutex m_promptLock;
    bool m_closing = false;
    SessionEventSender m_sender;
};

} // namespace Receiver
