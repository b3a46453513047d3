#pragma once
// The Ice automation application object: through it a client on this
// computer starts and stops the receiver, reads, changes, loads and saves
// settings, asks for sessions and control panels, switches the splash off
// and installs one exit call-back. One exists per process, made by the
// application-object factory when the Ice automation server is enabled.
//
// Operations run on the automation communicator's dispatch threads. Loading
// and saving settings and making sessions run on the GUI thread (handed over
// and waited for; the wait gives up once the adapter is deactivated or the
// program shuts down). Before Start the GUI thread sits in the start-up wait,
// which runs the settings work meanwhile (runPendingGuiWork).
//
// Settings keys: GetProperty takes the short name ("Log.Level"), SetProperty
// the full key ("Qxreceiver.Log.Level"); an unknown key or a value that does
// not convert gives IIceInvalidArgumentException.
//
// The exit call-back: the application's exit signal calls onExit on the
// thread that emits it (Stop's own dispatch thread for Stop); OnExit is
// called with an invocation time-out (10 s unless given), and its failures
// are swallowed. AddEventHandler takes only proxies whose endpoints are all
// on the loopback interface (127.0.0.0/8, ::1).
//
// Sessions and control panels belong to the client connection that asked
// for them: one connection holds at most kMaxSessionsPerClient sessions and
// kMaxControlPanelsPerClient panels at a time, and all connections together
// at most kMaxSessionsPerProcess and kMaxControlPanelsPerProcess (beyond
// either, IIceFailedException); and when the connection closes, those it
// still holds are taken off the adapter and end as if destroyed. A collocated
// call has no connection and no cap.
#include "automation/IIceControlPanelFactory.h"
#include "automation/IIceSessionFactory.h"
#include "automation/IceAutomationToken.h"
#include "automation/IceClientObjects.h"
#include "core/CSlot.h"

#include <KvrQxreceiver/IIceApp.h>
#include <KvrQxreceiver/IIceAppEvents.h>

#include <Ice/ObjectAdapter.h>

#include <memory>
#include <mutex>

namespace Receiver {
class IAutomationDirector;
class IReceiverApplication;
} // namespace Receiver

namespace KvrQxreceiver {

class IceQxreceiverApp : public IIceApp
{
public:
    static constexpr int kExitCallbackTimeoutMs = 10000;
    // The sessions, and the control panels, that one client connection may
    // hold at a time. Each session costs a sender thread and megabytes; a
    // client drives a few at most, so this leaves room while bounding what
    // one connection can take.
    static constexpr int kMaxSessionsPerClient = 16;
    static constexpr int kMaxControlPanelsPerClient = 16;
    // The sessions, and the control panels, that all client connections
    // together may hold at a time, so that a client opening connection after
    // connection cannot take more. Two clients' full share: a session costs
    // some 8 MB and a thread, and the exit ends the sessions one by one on
    // the GUI thread (about a tenth of a second each), so this bounds memory
    // near 250 MB and the exit to a few seconds.
    static constexpr int kMaxSessionsPerProcess = 32;
    static constexpr int kMaxControlPanelsPerProcess = 32;

    // Takes the application's UI director (not owned) and connects to the
    // application's exit signal. The factories make the sessions and control
    // panels; the token guards every servant this object adds to the adapter.
    IceQxreceiverApp(const Ice::ObjectAdapterPtr& adapter, Receiver::IReceiverApplication* application,
                     const std::shared_ptr<IceAutomationToken>& token,
                     const std::shared_ptr<IIceSessionFactory>& sessions,
                     const std::shared_ptr<IIceControlPanelFactory>& controlPanels,
                     int exitCallbackTimeoutMs = kExitCallbackTimeoutMs);
    ~IceQxreceiverApp() override;

    IceQxreceiverApp(const IceQxreceiverApp&) = delete;
    IceQxreceiverApp& operator=(const IceQxreceiverApp&) = delete;

    void GetVersion(std::string& version, const Ice::Current& current) override;
    void Start(const Ice::Current& current) override;
    void Stop(const Ice::Current& current) override;
    void GetProperty(const std::string& name, std::string& value, const Ice::Current& current) override;
    void SetProperty(const std::string& name, const std::string& value, const Ice::Current& current) override;
    void LoadProperties(const std::string& path, const Ice::Current& current) override;
    void SaveProperties(const std::string& path, const Ice::Current& current) override;
    void CreateReceiverSession(IIceSessionPrx& session, const Ice::Current& current) override;
    void AddEventHandler(const IIceAppEventsPrx& handler, const Ice::Current& current) override;
    void RemoveEventHandler(const Ice::Current& current) override;
    void IsEventHandlerInstalled(bool& installed, const Ice::Current& current) override;
    void CreateControlPanel(IIceControlPanelPrx& panel, const Ice::Current& current) override;
    void DisableSplash(const Ice::Current& current) override;

    // The application is exiting: tells the installed handler (see above).
    void onExit();

    // GUI thread: runs the settings work that clients have handed over and
    // that waits in the event queue. The start-up wait calls it while the
    // event loop does not run yet.
    static void runPendingGuiWork();

    // Whether every endpoint of the proxy is on the loopback interface (false
    // for a proxy without endpoints).
    static bool isLoopbackOnly(const Ice::ObjectPrx& proxy);

private:
    // Loads (true) or saves (false) the settings on the GUI thread; throws
    // IIceFailedException on failure.
    void runSettingsFile(bool load, const std::string& path, const char* operation);
    // Adds the servant behind the token check under a fresh UUID identity.
    Ice::ObjectPrx addServant(const Ice::ObjectPtr& servant);
    // What each client connection holds; `kind` is kSessionObjects or
    // kPanelObjects. reserve() takes a place below the connection's cap and
    // below the process cap over all connections (false when there is none),
    // keep() fills it with the object added for it, release()
    // gives it back unused. keep() is false when the connection has closed
    // meanwhile.
    bool reserve(const Ice::ConnectionPtr& connection, int kind, int cap, int processCap);
    bool keep(const Ice::ConnectionPtr& connection, int kind, const Ice::Identity& identity);
    void release(const Ice::ConnectionPtr& connection, int kind);
    // The GUI-thread waits give up once this holds.
    bool isWithdrawn() const;

    const Ice::ObjectAdapterPtr m_adapter;
    Receiver::IReceiverApplication* const m_application;
    Receiver::IAutomationDirector* const m_uiDirector;
    const std::shared_ptr<IceAutomationToken> m_token;
    const std::shared_ptr<IIceSessionFactory> m_sessions;
    const std::shared_ptr<IIceControlPanelFactory> m_controlPanels;
    const int m_exitCallbackTimeoutMs;

    // Guards m_eventHandler and the splash switch.
    std::mutex m_mutex;
    // One session made on the GUI thread at a time: a session's making is
    // the heaviest of the GUI thread's automation work (its model, window
    // and input system), and the GUI thread runs every post waiting at a
    // pass in one go, so that the clients' dispatch threads, each posting
    // one, would hold it for the sum of them.
    std::mutex m_creatingSession;
    IIceAppEventsPrx m_eventHandler;

    KvrUtils::CSlot<IceQxreceiverApp> m_exitSlot;

    const std::shared_ptr<IceClientObjects> m_clients;
};

typedef IceUtil::Handle<IceQxreceiverApp> IceQxreceiverAppPtr;

} // namespace KvrQxreceiver
