#pragma once
// Doubles and helpers around the component session objects: the director tests' scripted
// receiver session (it raises its notifications from a thread of its own),
// here also noting its disconnects and display calls; a director that makes
// such sessions and notes what it is asked (and whether off the GUI thread);
// a client's event sink that records its calls and answers prompts as told;
// the component server while a test runs; and client threads.
#include "app/AutomationControls.h"
#include "app/IAutomationDirector.h"
#include "app/NullAutomationControls.h"
#include "automation/CoQxreceiverClassFactory.h"
#include "automation/CoQxreceiverTypeInfo.h"
#include "automation/ComAutomationControls.h"
#include "core/CustomEventObject.h"
#include "DirectorDoubles.h"
#include "support/EventLoop.h"
#include "support/Gate.h"
#include "support/Journal.h"

#include <QApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace QxComSessionTest {

class ScriptedAutomationSession : public DirectorTest::ScriptedSession
{
public:
    explicit ScriptedAutomationSession(QxTest::Journal& journal, std::atomic<bool>* deleted = nullptr)
        : DirectorTest::ScriptedSession(1), m_journal(journal), m_deleted(deleted)
    {
        dialogsShown = true;
    }
    ~ScriptedAutomationSession() override
    {
        if (m_deleted)
            m_deleted->store(true);
    }

    // Runs the notification on a new thread and waits until it has returned.
    void raiseFromThread(const std::function<void(ScriptedAutomationSession&)>& raise)
    {
        emitFromThread([&](DirectorTest::ScriptedSession&) { raise(*this); });
    }

    std::atomic<int> width{0};
    std::atomic<int> height{0};
    std::atomic<int> x{0};
    std::atomic<int> y{0};
    // Thrown by setDisplayResolution when set.
    std::function<void()> resolutionFailure;

    int disconnect(Receiver::EmbeddedDisconnectReason reason) override
    {
        m_journal.add("disconnect(" + std::to_string(static_cast<int>(reason)) + ")");
        connected = false;
        return 0;
    }
    void clearEventHandlerInstalled() override
    {
        DirectorTest::ScriptedSession::clearEventHandlerInstalled();
        m_journal.add("clearEventHandlerInstalled");
    }
    void setDisplayResolution(int atX, int atY, int w, int h) override
    {
        m_journal.add("setDisplayResolution(" + std::to_string(atX) + "," + std::to_string(atY) + "," +
                      std::to_string(w) + "," + std::to_string(h) + ")");
        if (resolutionFailure)
            resolutionFailure();
    }
    void getDisplayResolution(int& w, int& h) override
    {
        if (width > 0) {
            w = width;
            h = height;
        }
    }
    int displayX() override { return x; }
    int displayY() override { return y; }

private:
    QxTest::Journal& m_journal;
    std::atomic<bool>* m_deleted;
};

// Makes one scripted session per request and notes each call, and whether it
// ran on the GUI thread.
class SessionDirector : public Receiver::IAutomationDirector
{
public:
    explicit SessionDirector(QxTest::Journal& journal) : m_journal(journal) {}

    Receiver::IReceiverSession* createSession() override
    {
        record("createSession");
        last = new ScriptedAutomationSession(m_journal, &lastDeleted);
        return last;
    }
    void connectToSender(Receiver::IReceiverSession*, const std::string& address) override
    {
        record("connectToSender " + address);
        if (connectFailure)
            connectFailure();
    }
    void destroySession(Receiver::IReceiverSession*) override { record("destroySession"); }
    void showControlPanel() override {}
    void hideControlPanel() override {}
    void showErrorDialogs() override {}
    void hideErrorDialogs() override {}

    ScriptedAutomationSession* last = nullptr;
    std::atomic<bool> lastDeleted{false};
    std::atomic<bool> offGuiThread{false};
    // Thrown by connectToSender when set.
    std::function<void()> connectFailure;

private:
    void record(const std::string& call)
    {
        if (QThread::currentThread() != qApp->thread())
            offGuiThread = true;
        m_journal.add(call);
    }

    QxTest::Journal& m_journal;
};

// A client's event sink; lives on the test's stack, so its count only tells
// who still holds it.
class RecordingSessionEvents : public ICoQxreceiverSessionEvents
{
public:
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ICoQxreceiverSessionEvents) {
            *object = static_cast<ICoQxreceiverSessionEvents*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++references); }
    ULONG Release() override { return static_cast<ULONG>(--references); }

    HRESULT OnConnecting() override { return note("OnConnecting"); }
    HRESULT OnConnectFailed(ConnectFailedReason reason) override
    {
        return note("OnConnectFailed(" + std::to_string(static_cast<int>(reason)) + ")");
    }
    HRESULT OnConnected() override { return note("OnConnected"); }
    HRESULT OnAuthenticating() override { return note("OnAuthenticating"); }
    HRESULT OnAuthenticated() override { return note("OnAuthenticated"); }
    HRESULT OnAuthorizing() override { return note("OnAuthorizing"); }
    HRESULT OnAuthorized() override { return note("OnAuthorized"); }
    HRESULT OnDisconnect(SessionDisconnectReason reason) override
    {
        return note("OnDisconnect(" + std::to_string(static_cast<int>(reason)) + ")");
    }
    HRESULT OnConnectionOk() override { return note("OnConnectionOk"); }
    HRESULT OnConnectionWarning() override { return note("OnConnectionWarning"); }
    HRESULT OnPromptUsernamePassword(LONG* ok, BSTR* userName, BSTR* password) override
    {
        const HRESULT result = note("OnPromptUsernamePassword");
        *ok = answerOk;
        *userName = Platform::bstrFromUtf8(answerUser);
        *password = Platform::bstrFromUtf8(answerPassword);
        return result;
    }
    HRESULT OnPromptPamResponse(PamPromptStyle style, BSTR message, BSTR* response) override
    {
        const HRESULT result = note("OnPromptPamResponse(" + std::to_string(static_cast<int>(style)) + "," +
                                    Platform::bstrToUtf8(message) + ")");
        *response = Platform::bstrFromUtf8(answerResponse);
        return result;
    }

    std::vector<std::string> calls() const { return journal.entries(); }
    std::size_t count() const { return journal.entries().size(); }

    std::atomic<LONG> references{0};
    QxTest::Journal journal;
    // What every call returns, and the prompts' answers.
    std::atomic<HRESULT> result{S_OK};
    LONG answerOk = 1;
    std::string answerUser;
    std::string answerPassword;
    std::string answerResponse;
    // When set, every call waits at the gate after noting itself (the
    // started gate opens once the first call is in).
    std::shared_ptr<QxTest::Gate> hold;
    QxTest::Gate started;
    std::atomic<bool> calledOnGuiThread{false};
    // Runs inside each call, after it is noted.
    std::function<void(const std::string& call)> during;

private:
    HRESULT note(const std::string& call)
    {
        if (QThread::currentThread() == qApp->thread())
            calledOnGuiThread = true;
        journal.add(call);
        if (during)
            during(call);
        started.open();
        if (hold)
            hold->wait();
        return result;
    }
};

// The component server (its global interface table) while the scope lives;
// the hand-over to the GUI thread is armed.
class ComServerScope
{
public:
    ComServerScope()
    {
        Utilities::CustomEventObject::setShutdownStarted(false);
        Receiver::AutomationControls::setInstance(
            new Receiver::ComAutomationControls(Receiver::CoQxreceiverClassFactory::Creator()));
    }
    ~ComServerScope()
    {
        // Deferred work of the hand-over runs while the application lives.
        QxTest::processEventsUntil([] { return false; }, 20);
        Receiver::AutomationControls::setInstance(new Receiver::NullAutomationControls());
        Utilities::CustomEventObject::setShutdownStarted(false);
    }
    ComServerScope(const ComServerScope&) = delete;
    ComServerScope& operator=(const ComServerScope&) = delete;
};

// Runs the call on a client thread while the GUI thread serves events.
inline HRESULT onClientThread(const std::function<HRESULT()>& call)
{
    std::atomic<bool> done{false};
    HRESULT result = E_UNEXPECTED;
    std::thread client([&] {
        result = call();
        done.store(true);
    });
    EXPECT_TRUE(QxTest::processEventsUntil([&] { return done.load(); }, 60000)) << "the call did not return";
    client.join();
    return result;
}

// As the director does once it has forgotten a session: stops owning it (its
// session object's last holder deletes it).
template <class Session>
void stopOwning(std::vector<std::unique_ptr<Session>>& sessions, const Receiver::IReceiverSession* session)
{
    auto found = std::find_if(sessions.begin(), sessions.end(),
                              [session](const std::unique_ptr<Session>& owned) { return owned.get() == session; });
    if (found != sessions.end()) {
        found->release();
        sessions.erase(found);
    }
}

} // namespace QxComSessionTest
