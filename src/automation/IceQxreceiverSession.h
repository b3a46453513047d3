#pragma once
// The Ice servant of one automation session: owns a receiver session made by
// the director, connects and disconnects it, and forwards its events to the
// client's call-back object, in the order raised, on a sender thread of its
// own (the raising thread never waits for the client, except for a credential
// prompt, and then at most the prompt time-out; the GUI thread never waits).
//
// Made on the GUI thread by IceQxreceiverSessionFactory; added to the
// automation adapter behind the token check; removed by Destroy, or when the
// client connection that asked for it closes.
#include "automation/IceAutomationToken.h"
#include "automation/IceClientObjects.h"
#include "automation/SessionEventSender.h"
#include "core/CSlot.h"
#include "session/EmbeddedDisconnectReason.h"

#include <KvrQxreceiver/IIceSession.h>
#include <Receiver/IReceiverIntf.h>

#include <Ice/ObjectAdapter.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace Receiver {
class IAutomationDirector;
class IReceiverSession;
class PromptRecord;
struct PromptAnswer;
} // namespace Receiver

namespace KvrQxreceiver {

class IceQxreceiverSession : public IIceSession
{
public:
    // Bounds of the call-backs: events, and the two credential prompts
    // (counted from the moment the session raised the prompt).
    struct Timeouts
    {
        int eventMs = 10000;
        int promptMs = 60000;
    };

    // GUI thread. Throws when the director makes no session.
    IceQxreceiverSession(const Ice::ObjectAdapterPtr& adapter, Receiver::IAutomationDirector* director,
                         const std::shared_ptr<IceAutomationToken>& token, const Timeouts& timeouts);
    ~IceQxreceiverSession() override;

    void Destroy(const Ice::Current&) override;
    void Connect(const std::string& host, Ice::Int port, const Ice::Current&) override;
    void Disconnect(const Ice::Current&) override;
    void AddEventHandler(const IIceSessionEventsPrx& handler, const Ice::Current&) override;
    void RemoveEventHandler(const Ice::Current&) override;
    void IsEventHandlerInstalled(bool& installed, const Ice::Current&) override;
    void ShowAuthenticationDialogs(const Ice::Current&) override;
    void HideAuthenticationDialogs(const Ice::Current&) override;
    void IsConnected(bool& connected, const Ice::Current&) override;
    void CreateVirtualDisplay(IIceVirtualDisplayPrx& display, const Ice::Current&) override;

    // The virtual displays that one client connection, and all connections
    // together, may hold at a time (beyond either, CreateVirtualDisplay
    // raises IIceFailedException); those of a connection that closes end.
    // A display costs a servant and little memory; a client drives one or
    // two per session, so this leaves room while bounding what a client
    // that asks without end can take.
    static constexpr int kMaxVirtualDisplaysPerClient = 16;
    static constexpr int kMaxVirtualDisplaysPerProcess = 32;

    // Before the servant is added to the adapter: what each client
    // connection holds, against which the virtual displays are counted.
    // Without it (a servant made alone, as in tests) they are not capped.
    void setClientObjects(const std::shared_ptr<IceClientObjects>& objects) { m_clientObjects = objects; }

    // The values sent to the client for the session's reasons and styles.
    static IIceDisconnectReason disconnectReasonOf(int reason);
    static IIcePamMessageStyle pamStyleOf(int style);

    // The installed call-back object, shared with the events in the queue:
    // a short lock guards it, and every event copies it before its call.
    class Handler
    {
    public:
        void set(const IIceSessionEventsPrx& events, const IIceSessionEventsPrx& prompts);
        // False when none was installed.
        bool clear();
        bool isSet() const;
        IIceSessionEventsPrx events() const;
        IIceSessionEventsPrx prompts() const;

    private:
        mutable std::mutex m_mutex;
        IIceSessionEventsPrx m_events;
        IIceSessionEventsPrx m_prompts;
    };

private:
    // Forwarders, on the thread that raises the session's signal.
    void onConnecting();
    void onConnected();
    void onUnableToConnect();
    void onDisconnect(Receiver::EmbeddedDisconnectReason reason);
    void onAuthenticating();
    void onAuthenticated();
    void onNotAuthenticatedException();
    void onAuthorizing();
    void onAuthorized();
    void onNotAuthorizedException();
    void onVantorConsoleEnabledException();
    void onDnsLookupFailed();
    void onConnectTimeout();
    void onConnectionOk();
    void onConnectionWarning();
    void onConnectionError();
    void onGetUsernamePassword(bool* ok, std::string* userName, std::string* password);
    void onGetPamResponse(const Receiver::PamMessage& message, std::string* response);

    // Queues one call on the handler's event proxy (nothing without a handler).
    void forward(const char* name, void (*call)(const IIceSessionEventsPrx&, int), int value);
    // Queues a prompt: `ask` calls the client on the sender thread and fills
    // the answer; a failed call cancels the prompt.
    using Ask = std::function<void(const IIceSessionEventsPrx&, Receiver::PromptAnswer&)>;
    void postPrompt(const std::shared_ptr<Receiver::PromptRecord>& prompt, const Ask& ask, const char* name);
    // Has the GUI thread disconnect the session (reason 1); false when the
    // hand-over gave up because the receiver or the automation server is
    // shutting down.
    bool disconnectOnGuiThread();
    // True once the server's adapter is deactivated: the GUI thread may be
    // tearing the server down and joining its threads, so no hand-over to it
    // is waited for any more.
    bool isWithdrawn() const;
    void connectSlots();
    void disconnectSlots();

    Ice::ObjectAdapterPtr m_adapter;
    Receiver::IAutomationDirector* const m_uiDirector;
    const std::shared_ptr<IceAutomationToken> m_token;
    std::shared_ptr<IceClientObjects> m_clientObjects;
    const Timeouts m_timeouts;
    std::shared_ptr<Receiver::IReceiverSession> m_session;
    // Set once this servant has let go of the session; its displays then
    // answer pending.
    const std::shared_ptr<std::atomic<bool>> m_retired;
    // Set once the director has let go of the session (destroySession ran):
    // only then does the last holder here delete it.
    const std::shared_ptr<std::atomic<bool>> m_handedBack;
    const std::shared_ptr<Handler> m_eventHandler;
    Receiver::SessionEventSender m_sender;

    KvrUtils::CSlot<IceQxreceiverSession> m_connectingSlot;
    KvrUtils::CSlot<IceQxreceiverSession> m_connectedSlot;
    KvrUtils::CSlot<IceQxreceiverSession> m_unableToConnectSlot;
    KvrUtils::CSlot<IceQxreceiverSession, Receiver::EmbeddedDisconnectReason> m_disconnectedSlot;
    KvrUtils::CSlot<IceQxreceiverSession> m_authenticatingSlot;
    KvrUtils::CSlot<IceQxreceiverSession> m_authenticatedSlot;
    KvrUtils::CSlot<IceQxreceiverSession> m_notAuthenticatedSlot;
    KvrUtils::CSlot<IceQxreceiverSession> m_authorizingSlot;
    KvrUtils::CSlot<IceQxreceiverSession> m_authorizedSlot;
    KvrUtils::CSlot<IceQxreceiverSession> m_notAuthorizedSlot;
    KvrUtils::CSlot<IceQxreceiverSession> m_vantorConsoleEnabledSlot;
    KvrUtils::CSlot<IceQxreceiverSession> m_dnsLookupFailedSlot;
    KvrUtils::CSlot<IceQxreceiverSession> m_connectTimeoutSlot;
    KvrUtils::CSlot<IceQxreceiverSession> m_connectionOkSlot;
    KvrUtils::CSlot<IceQxreceiverSession> m_connectionWarningSlot;
    KvrUtils::CSlot<IceQxreceiverSession> m_connectionErrorSlot;
    KvrUtils::CSlot<IceQxreceiverSession, bool*, std::string*, std::string*> m_getUsernamePasswordSlot;
    KvrUtils::CSlot<IceQxreceiverSession, const Receiver::PamMessage&, std::string*> m_getPamResponseSlot;
};

} // namespace KvrQxreceiver
