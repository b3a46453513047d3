// The program's sessions, display windows and views under the UI director
// while the Sender toggles a session's lens on Ice threads (through the
// session's call gate, as its call-back servant does): whether the director
// goes or an automation client destroys one session, the session's gate is
// closed, and its threads have ended, before its window or view is deleted;
// a toggle reaches the picture through the shared display model and the
// window on the GUI thread only. Run in the sanitizer build, a toggle that
// reached a view or window being deleted is reported there.
#include "DesktopWindowFixture.h"
#include "director/IDisplayViewWindow.h"
#include "program/ProgramDisplayWindows.h"
#include "program/ProgramSessionServices.h"
#include "session/IReceiverSession.h"
#include "session/SessionCallGate.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Receiver::IReceiverSession;
using Receiver::SessionCallGate;

// Threads that toggle a session's lens through its call gate, like the
// servant's lens notices on Ice dispatch threads, until the gate refuses
// them (it closes as the session retires or goes).
class LensToggles
{
public:
    LensToggles(IReceiverSession& session, int threads) : m_gate(session.callGate())
    {
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { run(); });
    }
    ~LensToggles() { join(); }

    // Every thread has toggled a few times: they run while the test goes on.
    bool waitUntilRunning()
    {
        const int wanted = 50 * static_cast<int>(m_threads.size());
        return QxTest::waitUntil([this, wanted] { return m_toggles.load() >= wanted; }, std::chrono::seconds(60));
    }
    void join()
    {
        for (std::thread& thread : m_threads)
            if (thread.joinable())
                thread.join();
    }

private:
    void run()
    {
        for (bool on = true;; on = !on) {
            SessionCallGate::Pass session = m_gate->enter();
            if (!session)
                return;
            if (on)
                session->enableLens();
            else
                session->disableLens();
            ++m_toggles;
        }
    }

    const std::shared_ptr<SessionCallGate> m_gate;
    std::atomic<int> m_toggles{0};
    std::vector<std::thread> m_threads;
};

class ProgramSessionTeardownTest : public QxProgramTest::DesktopWindowFixture
{
protected:
    void TearDown() override
    {
        destroy();
        windowFactory.reset();
        services.reset();
        DesktopWindowFixture::TearDown();
    }

    // A director over the program's sessions, views and display windows
    // (the rest recording doubles).
    Receiver::UIDirector& createWithProgramSessions(int sessionCount)
    {
        services = std::make_shared<Receiver::ProgramSessionServices>(nullptr);
        windowFactory = std::make_shared<Receiver::ProgramDisplayWindows>(services);
        Receiver::UIDirectorParts p = parts();
        p.sessions = services;
        p.windows = windowFactory;
        director = Receiver::UIDirector::createInstance(sessionCount, nullptr, &app, false, p);
        return *director;
    }

    // Counts the session's view and window that go while its gate is still
    // open.
    void watchTheGateAtTheEndOf(IReceiverSession& session)
    {
        const int id = session.getSessionNumber();
        const std::shared_ptr<SessionCallGate> gate = session.callGate();
        Receiver::IDisplayViewWindow* window = director->getDisplayViewWindow(id);
        std::vector<QObject*> watched{window, window->displayView()};
        for (QObject* object : watched) {
            ASSERT_NE(object, nullptr);
            QObject::connect(object, &QObject::destroyed, [this, gate] {
                if (!gate->isClosed())
                    ++goneWithTheGateOpen;
            });
        }
    }

    std::shared_ptr<Receiver::ProgramSessionServices> services;
    std::shared_ptr<Receiver::ProgramDisplayWindows> windowFactory;
    std::atomic<int> goneWithTheGateOpen{0};
};

TEST_F(ProgramSessionTeardownTest, TheDirectorClosesEverySessionsGateBeforeItsWindowsAndViewsGo)
{
    // A few rounds: a toggle caught inside a view or window being deleted
    // is a matter of timing.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        goneWithTheGateOpen = 0;
        Receiver::UIDirector& created = createWithProgramSessions(2);
        const std::vector<IReceiverSession*> sessions = created.getSessions();
        ASSERT_EQ(sessions.size(), 2u);
        std::vector<std::unique_ptr<LensToggles>> toggles;
        for (IReceiverSession* session : sessions) {
            watchTheGateAtTheEndOf(*session);
            toggles.push_back(std::make_unique<LensToggles>(*session, 3));
        }
        for (auto& running : toggles)
            ASSERT_TRUE(running->waitUntilRunning());
        destroy();
        for (auto& running : toggles)
            running->join();
        EXPECT_EQ(goneWithTheGateOpen.load(), 0) << "windows and views deleted while their session's gate was open";
        windowFactory.reset();
        services.reset();
    }
}

TEST_F(ProgramSessionTeardownTest, AnAutomationClientsDestroyClosesTheGateBeforeTheWindowGoes)
{
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        goneWithTheGateOpen = 0;
        Receiver::UIDirector& created = createWithProgramSessions(2);
        IReceiverSession* const session = created.getSessions().at(0);
        watchTheGateAtTheEndOf(*session);
        LensToggles toggles(*session, 4);
        ASSERT_TRUE(toggles.waitUntilRunning());

        // The session stays with its automation client, which deletes it
        // on the GUI thread afterwards.
        created.destroySession(session);
        EXPECT_TRUE(session->callGate()->isClosed());
        EXPECT_EQ(goneWithTheGateOpen.load(), 0) << "the window and view went while the gate was open";
        delete session;
        toggles.join();
        settle();
        destroy();
        windowFactory.reset();
        services.reset();
    }
}

TEST_F(ProgramSessionTeardownTest, TheStatusThreadsNoticesLookAtTheViewOnTheGuiThreadOnly)
{
    // The connection-status thread reports on and on while the view goes.
    constexpr int kReports = 20000;
    Receiver::ProgramSessionServices programServices(nullptr);
    std::unique_ptr<IReceiverSession> session(programServices.createSession());
    QPointer<QWidget> view = programServices.displayView(*session);
    ASSERT_FALSE(view.isNull());
    programServices.connectViewSignals(*session, view);
    std::atomic<int> reports{0};
    std::thread status([&] {
        for (int i = 0; i < kReports; ++i) {
            if (i % 2 == 0)
                Q_EMIT session->signalConnectionOk(*session);
            else
                Q_EMIT session->signalConnectionWarning(*session);
            ++reports;
        }
    });
    ASSERT_TRUE(QxTest::waitUntil([&] { return reports >= 200; }, std::chrono::seconds(60)));
    delete view.data();
    const int beforeTheEnd = reports;
    status.join();
    settle();
    EXPECT_TRUE(view.isNull());
    EXPECT_LT(beforeTheEnd, kReports) << "the reports ended before the view went";
}

// The status thread reports far faster than the GUI thread turns: what
// waits for it is the latest state of the session's connection, not one
// call per report.
TEST_F(ProgramSessionTeardownTest, AFloodOfStatusNoticesLeavesTheLatestWaitingForTheGuiThread)
{
    constexpr int kReports = 20000;
    Receiver::ProgramSessionServices programServices(nullptr);
    std::unique_ptr<IReceiverSession> session(programServices.createSession());
    QPointer<QWidget> view = programServices.displayView(*session);
    ASSERT_FALSE(view.isNull());
    programServices.connectViewSignals(*session, view);
    settle();
    std::thread status([&] {
        for (int i = 0; i < kReports; ++i) {
            if (i % 2 == 0)
                Q_EMIT session->signalConnectionOk(*session);
            else
                Q_EMIT session->signalConnectionWarning(*session);
        }
    });
    status.join();

    // Every event the GUI thread takes from here on.
    struct Counter : QObject
    {
        int events = 0;
        bool eventFilter(QObject*, QEvent*) override
        {
            ++events;
            return false;
        }
    } counter;
    QCoreApplication::instance()->installEventFilter(&counter);
    settle();
    QCoreApplication::instance()->removeEventFilter(&counter);
    EXPECT_LT(counter.events, 100) << "the GUI thread took one event per report";
    delete view.data();
}

} // namespace
