/*
 * Lets a test drive the server's session objects from the client's side and the program's side at
 * once. A proxy from createSession() leads to a servant whose requests reach
 * RecordingSessionDirector; the test fetches the AutomationSession behind it with lastSession()
 * and raises its notifications, which come back over Ice to a RecordingSessionEvents registered
 * through addSessionEvents(). Both sides keep a log, so what was asked can be compared with what
 * was heard. Teardown has a fixed order: open the gates, drop the server, run Qt's pending
 * deletions, then let the director delete the sessions it still lists.
 */
#pragma once
// The Ice automation server as the program makes it, with the real session
// and control-panel factories (short call-back time-outs), a director that
// records what it is asked and on which thread, scripted sessions that raise
// their notifications from threads of their own, and a client's session
// call-back object that records every event.
#include "../ice/IceAutomationFixture.h"
#include "app/ConnectionFailureException.h"
#include "app/IAutomationDirector.h"
#include "app/IUiDirector.h"
#include "app/StartupOptions.h"
#include "automation/IceQxreceiverControlPanelFactory.h"
#include "automation/IceQxreceiverSessionFactory.h"
#include "director/DirectorDoubles.h"
#include "support/Journal.h"

#include <KvrQxreceiver/IIceControlPanel.h>
#include <KvrQxreceiver/IIceSession.h>
#include <KvrQxreceiver/IIceSessionEvents.h>
#include <KvrQxreceiver/IIceVirtualDisplay.h>
#include <Sender/ISenderDisplayIntf.h>

#include <algorithm>
#include <stdexcept>

namespace QxAutomationTest {

// A scripted session whose disconnect, resolution calls and deletion the
// director's log records.
class AutomationSession : public DirectorTest::ScriptedSession
{
public:
    // Selects what the resolution calls throw. setDisplayResolution() acts on the three failures,
    // getDisplayResolution() on Other alone.
    enum class Failure { None, NotAuthorized, NotSupported, Other };

    AutomationSession(DirectorTest::CallLog& log, int id) : ScriptedSession(id), m_log(log) {}
    ~AutomationSession() override { m_log.add("session deleted"); }

    int disconnect(Receiver::EmbeddedDisconnectReason reason) override
    {
        m_log.add("disconnect " + std::to_string(static_cast<int>(reason)));
        // Cleared before the notification goes out, so a listener that looks at the flag already
        // finds the session disconnected.
        connected = false;
        m_onDisconnected.emit(reason);
        return 0;
    }
    void getDisplayResolution(int& w, int& h) override
    {
        if (failure == Failure::Other)
            throw std::runtime_error("display gone");
        // While the size is unknown, w and h keep the caller's values. A test sets width and
        // height first and resolutionKnown last; otherwise a reader on another thread could pick
        // up the initial 0 by 0.
        if (resolutionKnown) {
            w = width;
            h = height;
        }
    }
    void setDisplayResolution(int x, int y, int w, int h) override
    {
        // Logged before the failure is looked at, so a refused request leaves its entry too: (0,
        // 0, 800, 600) gives "setDisplayResolution 0 0 800 600" even when the call then throws.
        m_log.add("setDisplayResolution " + std::to_string(x) + " " + std::to_string(y) + " " +
                  std::to_string(w) + " " + std::to_string(h));
        switch (failure) {
        case Failure::NotAuthorized:
            throw Sender::DisplayResolutionNotAuthorizedException();
        case Failure::NotSupported:
            throw Sender::DisplayResolutionNotSupportedException();
        case Failure::Other:
            throw std::runtime_error("display gone");
        case Failure::None:
            break;
        }
    }

    std::atomic<bool> resolutionKnown{false};
    std::atomic<int> width{0};
    std::atomic<int> height{0};
    std::atomic<Failure> failure{Failure::None};

private:
    // Not owned, and written to by the destructor, so the log has to outlive the session.
    DirectorTest::CallLog& m_log;
};

// The director as the automation objects see it.
class RecordingSessionDirector : public Receiver::IUiDirector, public Receiver::IAutomationDirector
{
public:
    // Like the program's director: deletes the sessions it still knows.
    ~RecordingSessionDirector() override
    {
        // Sessions given to destroySession() have left the list and are not deleted here. The log
        // is a member, still alive in this body, so each deletion is recorded.
        for (AutomationSession* session : m_sessions)
            delete session;
    }

    void startPluginController() override {}
    void setHostnames(const std::vector<std::string>&) override {}
    void connectAll() override {}
    void disconnectAll() override {}
    void showMainWindow() override {}
    void activate() override {}
    void deactivate() override {}

    Receiver::IReceiverSession* createSession() override
    {
        // Ids start at 1 and are not reused: after sessions 1 and 2 are made and 2 is destroyed,
        // the next one is 3.
        auto* session = new AutomationSession(log, ++m_sessionCount);
        log.add("createSession");
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sessions.push_back(session);
        return session;
    }
    void connectToSender(Receiver::IReceiverSession*, const std::string& address) override
    {
        // The request is recorded even if it then fails. With both flags set, refuseConnect wins;
        // with neither, the call just returns and the test raises the connection's notifications
        // itself.
        log.add("connectToSender " + address);
        if (refuseConnect)
            throw Utilities::ConnectionFailureException();
        if (failConnect)
            throw std::runtime_error("no windows left");
    }
    void destroySession(Receiver::IReceiverSession* session) override
    {
        log.add("destroySession");
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only forgets the pointer; the object is not deleted here. A session that is not in the
        // list changes nothing.
        m_sessions.erase(std::remove(m_sessions.begin(), m_sessions.end(), session), m_sessions.end());
    }
    void showControlPanel() override { log.add("showControlPanel"); }
    void hideControlPanel() override { log.add("hideControlPanel"); }
    void showErrorDialogs() override
    {
        log.add("showErrorDialogs");
        // These options belong to the whole process, so the value stays set after this director is
        // gone.
        Receiver::StartupOptions::instance().errorDialogsShown.store(true);
    }
    void hideErrorDialogs() override
    {
        log.add("hideErrorDialogs");
        Receiver::StartupOptions::instance().errorDialogsShown.store(false);
    }

    // The newest session the director still knows.
    AutomationSession* lastSession()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The lock covers the list, not the session: the pointer is good only until somebody
        // deletes the object.
        return m_sessions.empty() ? nullptr : m_sessions.back();
    }
    std::size_t sessionCount()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Counts the sessions still listed, not those ever created, which is m_sessionCount.
        return m_sessions.size();
    }

    DirectorTest::CallLog log;
    std::atomic<bool> refuseConnect{false};
    std::atomic<bool> failConnect{false};

private:
    std::mutex m_mutex;
    std::vector<AutomationSession*> m_sessions;
    std::atomic<int> m_sessionCount{0};
};

// The client's session call-back object.
class RecordingSessionEvents : public KvrQxreceiver::IIceSessionEvents
{
public:
    void OnConnecting(const Ice::Current&) override { note("OnConnecting"); }
    void OnConnectFailed(KvrQxreceiver::IIceConnectFailedReason reason, const Ice::Current&) override
    {
        note("OnConnectFailed " + std::to_string(static_cast<int>(reason)));
    }
    void OnConnected(const Ice::Current&) override { note("OnConnected"); }
    void OnAuthenticating(const Ice::Current&) override { note("OnAuthenticating"); }
    void OnAuthenticated(const Ice::Current&) override { note("OnAuthenticated"); }
    void OnAuthorizing(const Ice::Current&) override { note("OnAuthorizing"); }
    void OnAuthorized(const Ice::Current&) override { note("OnAuthorized"); }
    void OnDisconnect(KvrQxreceiver::IIceDisconnectReason reason, const Ice::Current&) override
    {
        note("OnDisconnect " + std::to_string(static_cast<int>(reason)));
    }
    void OnConnectionOk(const Ice::Current&) override { note("OnConnectionOk"); }
    void OnConnectionWarning(const Ice::Current&) override { note("OnConnectionWarning"); }
    void OnPromptUsernamePassword(bool& supplied, std::string& userName, std::string& password,
                                  const Ice::Current& current) override
    {
        // Comes first, so with `hold` set the prompt stays unanswered until the gate opens, and
        // the flags and answers below are read after that.
        note("OnPromptUsernamePassword");
        supplied = false;
        if (dropConnectionOnPrompt) {
            // The client dies mid-prompt: its connection goes, no answer.
            current.con->close(Ice::ConnectionCloseForcefully);
        } else {
            if (failPrompts)
                throw Ice::UnknownException(__FILE__, __LINE__);
            supplied = answerOk;
            userName = answerUser;
            password = answerPassword;
        }
    }
    void OnPromptPamResponse(KvrQxreceiver::IIcePamMessageStyle style, const std::string& message,
                             std::string& response, const Ice::Current&) override
    {
        // The style is written as its number: value 1 with the message "Code" gives
        // "OnPromptPamResponse 1 Code".
        note("OnPromptPamResponse " + std::to_string(static_cast<int>(style)) + " " + message);
        if (failPrompts)
            throw Ice::UnknownException(__FILE__, __LINE__);
        response = answerResponse;
    }

    std::vector<std::string> events() const { return journal.entries(); }
    std::size_t count() const { return journal.entries().size(); }

    QxTest::Journal journal;
    // Every call waits here once `hold` is set, until `release` opens.
    std::atomic<bool> hold{false};
    // Opened by each event after its journal entry is made, so a test that has waited here finds
    // the entry in events().
    QxTest::Gate entered;
    QxTest::Gate release;
    std::atomic<bool> failPrompts{false};
    std::atomic<bool> dropConnectionOnPrompt{false};
    // Plain members, unlike the flags above: fill them in before a prompt can arrive, since the
    // call-back reads them on another thread.
    bool answerOk = true;
    std::string answerUser;
    std::string answerPassword;
    std::string answerResponse;

private:
    void note(const std::string& event)
    {
        journal.add(event);
        entered.open();
        // The wait ends after 60 s even if nobody opens the gate, and the call then goes on as
        // usual.
        if (hold)
            release.wait(std::chrono::seconds(60));
    }
};
typedef IceUtil::Handle<RecordingSessionEvents> RecordingSessionEventsPtr;

class IceSessionFixture : public IceAutomationFixture
{
protected:
    static constexpr int kEventTimeoutMs = 2000;
    // Both limits lie far below the 60 s that note() can hold a call, so a held call-back outlasts
    // them and the server's time-out can be observed.
    static constexpr int kPromptTimeoutMs = 300;

    IceSessionFixture()
    {
        KvrQxreceiver::IceQxreceiverSession::Timeouts timeouts;
        timeouts.eventMs = kEventTimeoutMs;
        timeouts.promptMs = kPromptTimeoutMs;
        // The factories and the director are put in place before the server starts, so the first
        // client call already finds them.
        factory->setSessionFactory(
            std::make_shared<KvrQxreceiver::IceQxreceiverSessionFactory>(token, timeouts));
        factory->setControlPanelFactory(std::make_shared<KvrQxreceiver::IceQxreceiverControlPanelFactory>());
        application.uiDirector = &director;
        enable();
        startWhileWaiting();
    }

    ~IceSessionFixture() override
    {
        // Done first, so that no call-back stays parked in note() while the server is being taken
        // down.
        for (const RecordingSessionEventsPtr& events : sessionEvents)
            events->release.open();
        // The servants still there go with the server, on this (the GUI)
        // thread, and their sessions after them: all before the director.
        Receiver::AutomationControls::setInstance(new Receiver::NullAutomationControls());
        // Without a running event loop this call leaves deleteLater() requests pending, so the
        // next one asks for them by type. It comes second to catch objects that the events
        // delivered here let go.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A proxy the server handed out, as the client uses it: with the token.
    template <class Prx> Prx withToken(const Prx& proxy) const
    {
        // An unchecked cast makes no remote call. The context travels with each call made through
        // the returned proxy.
        return Prx::uncheckedCast(proxy->ice_context(tokenContext(token->value())));
    }

    // A new session servant (the GUI thread runs meanwhile).
    KvrQxreceiver::IIceSessionPrx createSession()
    {
        KvrQxreceiver::IIceSessionPrx session;
        callWhileGuiRuns([&] { app()->CreateReceiverSession(session); });
        return withToken(session);
    }

    KvrQxreceiver::IIceSessionEventsPrx addSessionEvents(const RecordingSessionEventsPtr& events)
    {
        // Made on first use and shared by later call-back objects. The endpoint names no port, so
        // the system picks a free one.
        if (!clientAdapter) {
            clientAdapter = client->createObjectAdapterWithEndpoints("", "tcp -h 127.0.0.1");
            clientAdapter->activate();
        }
        // Kept so that the destructor can open its gate, and so that the journal stays readable
        // after the server has let go of the object.
        sessionEvents.push_back(events);
        return KvrQxreceiver::IIceSessionEventsPrx::uncheckedCast(clientAdapter->addWithUUID(events));
    }

    // Runs this (the GUI) thread's events until the condition holds.
    bool pumpUntil(const std::function<bool()>& condition)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Tested before the clock, so a condition that already holds returns true without running
        // any event, and one met in the last round still counts.
        while (!condition()) {
            if (std::chrono::steady_clock::now() > limit)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            // Objects let go with deleteLater (no event loop runs here).
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        return true;
    }

    RecordingSessionDirector director;
    std::vector<RecordingSessionEventsPtr> sessionEvents;
};

} // namespace QxAutomationTest
