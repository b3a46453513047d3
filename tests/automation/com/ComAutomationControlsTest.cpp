// The component automation server's controls: the start-up wait, the global
// interface table it keeps call-backs in, and the class object it serves.
#include "ComServerDoubles.h"

#include "app/NullAutomationControls.h"
#include "automation/CoQxreceiverException.h"
#include "automation/ComAutomationControls.h"
#include "platform/ComClassTable.h"
#include "platform/ComFaultInjection.h"
#include "platform/ComPtr.h"
#include "platform/ComRuntime.h"
#include "platform/ComServerProcess.h"
#include "support/Gate.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Platform::ComFaultInjection;
using Platform::ComOperation;
using Platform::ComPtr;
using QxTest::CountedApp;
using Receiver::AutomationControls;
using Receiver::ComAutomationControls;

// Ignores both arguments: the tests only need an object whose life can be followed through
// CountedApp's live count and the thread it was made on.
ICoQxreceiverApp* makeCountedApp(Receiver::IAutomationDirector*, Receiver::IReceiverApplication*)
{
    return new CountedApp();
}

// Gives each test an installed server that is not yet enabled, and checks afterwards that class
// registrations, interface table entries, objects and thread initialisations are back where they
// were.
class ComAutomationControlsTest : public ::testing::Test
{
protected:
    // The counts are process-wide, so they are read before the server is made and later compared
    // as differences, not as absolute numbers.
    void SetUp() override
    {
        m_registrations = Platform::ComClassTable::registrationCount();
        m_gitEntries = Platform::ComGlobalInterfaceTable::entryCount();
        m_server = new ComAutomationControls(&makeCountedApp, QX_AUTOMATION_TYPELIB_FILE);
        AutomationControls::setInstance(m_server);
    }
    // The instance is replaced first, because the server gives back its table entries and its
    // thread initialisation only when it goes. The checks at the end then see what it left behind.
    void TearDown() override
    {
        AutomationControls::setInstance(new Receiver::NullAutomationControls());
        // Repeated here because a test that leaves early through a failed ASSERT skips its own
        // disarming, and the fault would hit the next test.
        ComFaultInjection::disarmAll();
        Platform::ComRuntime::setInitializeFailure(S_OK);
        // Applications in these tests are locals of the test body, so no pointer to one may remain
        // for the next test.
        Receiver::CoQxreceiverClassFactory::setApplication(nullptr);
        EXPECT_EQ(m_registrations, Platform::ComClassTable::registrationCount());
        EXPECT_EQ(m_gitEntries, Platform::ComGlobalInterfaceTable::entryCount());
        EXPECT_EQ(0, CountedApp::live().load());
        EXPECT_EQ(0, Platform::ComRuntime::threadInitializeCount());
    }

    // Runs waitForStart on a thread of its own; released() tells whether it
    // has returned, join() waits for it (freeing it first if it still waits
    // long after the test expected it back, so that a fault fails the test
    // instead of hanging it).
    class Waiter
    {
    public:
        // Returns once the thread runs, just before that thread calls waitForStart. The thread
        // captures this object, which therefore has to stay in place until the join.
        explicit Waiter(ComAutomationControls* server)
            : m_server(server), m_thread([this] {
                  m_started.open();
                  m_server->waitForStart();
                  m_returned.open();
              })
        {
            m_started.wait();
        }
        ~Waiter() { join(); }
        // Blocks until the wait has come back, and answers false when the gate gives up first.
        bool returned() { return m_returned.wait(); }
        // Looks without blocking, so it catches only a wait that has already ended too early. It
        // is also true while the thread has not quite entered waitForStart.
        bool stillWaiting() { return !m_returned.isOpen(); }
        void join()
        {
            // Tests call join themselves and the destructor calls it again; the second call finds
            // nothing to join.
            if (m_thread.joinable()) {
                if (!m_returned.wait())
                    m_server->releaseStartWait();
                m_thread.join();
            }
        }

    private:
        // Not owned. The server has to stay installed or held until the thread is joined.
        ComAutomationControls* m_server;
        QxTest::Gate m_started;
        QxTest::Gate m_returned;
        // Declared last, so both gates exist before the thread starts and opens them.
        std::thread m_thread;
    };

    // A plain pointer to the installed server. It dangles once the instance is replaced, so a test
    // that installs another server and goes on using this pointer must set it anew.
    ComAutomationControls* m_server = nullptr;
    size_t m_registrations = 0;
    size_t m_gitEntries = 0;
};

// Crosses the two events with the two orders. All four end the wait, but only Start leaves the
// started flag set; a stop leaves it false.
TEST_F(ComAutomationControlsTest, StartAndStopEachEndTheStartUpWaitWhicheverComesFirst)
{
    enum class Event { Start, StopBegins };
    struct Case
    {
        const char* name;
        Event event;
        // Has the event happen before the waiter exists. The server must remember it, since a
        // signal that only woke threads already waiting would be lost and the wait would never
        // end.
        bool beforeTheWait;
        bool started;
    };
    const Case cases[] = {
        {"Start before the wait", Event::Start, true, true},
        {"Start while waiting", Event::Start, false, true},
        {"stop before the wait", Event::StopBegins, true, false},
        {"stop while waiting", Event::StopBegins, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs a new server, because on a used one the wait is already over. The first
        // row also ends with the flag true, so the false read below shows that a new server does
        // not inherit it.
        m_server = new ComAutomationControls(&makeCountedApp, QX_AUTOMATION_TYPELIB_FILE);
        AutomationControls::setInstance(m_server);
        EXPECT_FALSE(AutomationControls::isStarted());
        const auto happen = [&] {
            if (c.event == Event::Start)
                m_server->signalStarted();
            else
                m_server->releaseStartWait();
        };
        if (c.beforeTheWait)
            happen();
        Waiter waiter(m_server);
        if (!c.beforeTheWait) {
            EXPECT_TRUE(waiter.stillWaiting());
            happen();
        }
        EXPECT_TRUE(waiter.returned());
        waiter.join();
        EXPECT_EQ(c.started, AutomationControls::isStarted());
    }

    // The shared pointer from current and the installed instance have to be the same object.
    EXPECT_EQ(m_server, ComAutomationControls::current().get());

    // The flag goes with the server: withdrawn or replaced, it reads false.
    m_server->signalStarted();
    m_server->disableReceiverApp();
    EXPECT_FALSE(AutomationControls::isStarted());
    // Set again so that the replacement below has a true flag to clear; the withdrawal above had
    // already put it back to false.
    m_server->signalStarted();
    AutomationControls::setInstance(new ComAutomationControls(&makeCountedApp));
    EXPECT_FALSE(AutomationControls::isStarted());
    AutomationControls::destroyInstance();
    // Destroying twice is allowed: the second call finds no instance and leaves it null.
    AutomationControls::destroyInstance();
    EXPECT_EQ(nullptr, AutomationControls::instance());
    EXPECT_EQ(nullptr, ComAutomationControls::current().get());
}

// Follows the handler's reference count to see who holds it. The double starts at 1 for its owner,
// a table entry adds one and a fetched pointer adds another, so 1, 2 and 3 are the values to
// expect.
TEST_F(ComAutomationControlsTest, CallBacksAreKeptByPointerAndFetchedWithAReference)
{
    QxTest::AppEventsDouble handler;
    QxTest::AppEventsDouble other;
    EXPECT_EQ(nullptr, m_server->getInterfaceFromGit(&handler, IID_ICoQxreceiverAppEvents));
    // A cookie of 0 means that the server keeps no entry for the pointer.
    EXPECT_EQ(0u, m_server->findGitCookie(&handler));

    ASSERT_TRUE(m_server->registerInterfaceInGit(&handler, IID_ICoQxreceiverAppEvents));
    const DWORD first = m_server->findGitCookie(&handler);
    EXPECT_NE(0u, first);
    EXPECT_EQ(2u, handler.references.load());
    {
        auto fetched = m_server->getInterface<ICoQxreceiverAppEvents>(&handler);
        ASSERT_TRUE(fetched);
        EXPECT_EQ(&handler, fetched.get());
        EXPECT_EQ(S_OK, fetched->OnExit());
        // One reference each for the owner, the table and the fetched pointer; the last goes at
        // the end of this block.
        EXPECT_EQ(3u, handler.references.load());
    }
    // A kept pointer is not enough: asking for an interface the handler was not kept as gives
    // null, just like the unknown pointer below.
    EXPECT_EQ(nullptr, m_server->getInterfaceFromGit(&handler, IID_ICoQxreceiverControlPanel));
    EXPECT_EQ(nullptr, m_server->getInterfaceFromGit(&other, IID_ICoQxreceiverAppEvents));

    // Kept again without a revoke: the earlier entry is given back.
    ASSERT_TRUE(m_server->registerInterfaceInGit(&handler, IID_ICoQxreceiverAppEvents));
    // Had the earlier entry stayed, the count would be 3 and the table would hold two entries more
    // than at the start.
    EXPECT_EQ(2u, handler.references.load());
    EXPECT_EQ(m_gitEntries + 1, Platform::ComGlobalInterfaceTable::entryCount());

    // Revoked, then kept again: the new entry is usable.
    m_server->revokeInterfaceFromGit(&handler);
    EXPECT_EQ(0u, m_server->findGitCookie(&handler));
    EXPECT_EQ(nullptr, m_server->getInterfaceFromGit(&handler, IID_ICoQxreceiverAppEvents));
    EXPECT_EQ(1u, handler.references.load());
    m_server->revokeInterfaceFromGit(&handler); // nothing left to revoke
    ASSERT_TRUE(m_server->registerInterfaceInGit(&handler, IID_ICoQxreceiverAppEvents));
    auto again = m_server->getInterface<ICoQxreceiverAppEvents>(&handler);
    ASSERT_TRUE(again);
    EXPECT_EQ(S_OK, again->OnExit());
    // One call through the first fetched pointer and one through the pointer fetched after the new
    // registration.
    EXPECT_EQ(2, handler.exits.load());
    // Let go before the server is replaced, since the final check expects 1 and this reference
    // would make it 2.
    again.reset();

    // A refusal leaves no entry for the pointer.
    ComFaultInjection::arm(ComOperation::RegisterInterfaceInGlobal, E_OUTOFMEMORY);
    // The refused registration must leave neither a cookie nor an extra reference, so the count
    // stays at the owner's 1.
    EXPECT_FALSE(m_server->registerInterfaceInGit(&other, IID_ICoQxreceiverAppEvents));
    EXPECT_EQ(0u, m_server->findGitCookie(&other));
    EXPECT_EQ(1u, other.references.load());
    ComFaultInjection::disarmAll();

    // The server gives back what it still keeps when it goes.
    AutomationControls::setInstance(new Receiver::NullAutomationControls());
    // The handler was still registered when the server went, so the drop from 2 to 1 is the server
    // revoking its own entry.
    EXPECT_EQ(1u, handler.references.load());
}

// Eight threads work on the server's shared record of kept pointers at once. Each registers,
// fetches and revokes its own handler 200 times and also looks up the next thread's, so lookups
// run against changes made elsewhere.
TEST_F(ComAutomationControlsTest, CallBackThreadsKeepFetchAndRevokeAtOnce)
{
    constexpr int kThreads = 8;
    QxTest::AppEventsDouble handlers[kThreads];
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            QxTest::AppEventsDouble& handler = handlers[t];
            for (int round = 0; round < 200; ++round) {
                if (!m_server->registerInterfaceInGit(&handler, IID_ICoQxreceiverAppEvents))
                    ++failures;
                auto events = m_server->getInterface<ICoQxreceiverAppEvents>(&handler);
                // Another thread's handler may be between its revoke and its
                // next registration: only this thread's own must be there.
                auto neighbour =
                    m_server->getInterface<ICoQxreceiverAppEvents>(&handlers[(t + 1) % kThreads]);
                // The neighbour may be null or its own handler, depending on how far that thread
                // is. Wrong is only a lookup that answers with this thread's handler for the
                // neighbour's pointer. Thread 7 looks at handler 0.
                if (!events || FAILED(events->OnExit()) || (neighbour && neighbour.get() == events.get()))
                    ++failures;
                events.reset();
                neighbour.reset();
                m_server->revokeInterfaceFromGit(&handler);
            }
        });
    // The counts are read only after all threads have ended, because until then a neighbour may
    // still hold a fetched reference to a handler.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(0, failures.load());
    for (const QxTest::AppEventsDouble& handler : handlers) {
        // OnExit is called only through a thread's own fetched pointer, never through the
        // neighbour's, which makes exactly one call a round.
        EXPECT_EQ(200, handler.exits.load());
        EXPECT_EQ(1u, handler.references.load());
    }
}

// First enabling fails at different steps, then construction does. Each failure has to throw with
// the message of its step and undo what the earlier steps had done.
TEST_F(ComAutomationControlsTest, FailuresToStartTheServerSayWhichStepFailedAndLeaveNothingRegistered)
{
    const std::string malformed = testing::TempDir() + "/malformed.tlb";
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before a server reads it.
    std::ofstream(malformed) << "interface IWithoutLibrary {0796BD9F-8F8E-4F91-A980-58503E2F33DA} 0\n";
    struct Case
    {
        const char* name;
        std::string typeLibrary;
        // Count stands for no injected fault; in those rows the type library path itself makes
        // enabling fail.
        ComOperation fault;
        const char* message;
    };
    const Case cases[] = {
        {"missing type library", testing::TempDir() + "/missing.tlb", ComOperation::Count,
         "Unable to register type library marshaller."},
        {"malformed type library", malformed, ComOperation::Count,
         "Unable to register type library marshaller."},
        {"type library is a folder", testing::TempDir(), ComOperation::Count,
         "Unable to register type library marshaller."},
        {"class object refused", QX_AUTOMATION_TYPELIB_FILE, ComOperation::RegisterClassObject,
         "Failed to register the class factory"},
        {"resume refused", QX_AUTOMATION_TYPELIB_FILE, ComOperation::ResumeClassObjects,
         "Failed kicking off class factories"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A separate local server that is never installed. The fixture's own server is not enabled
        // in this test, so the registration count must stay at its starting value.
        ComAutomationControls server(&makeCountedApp, c.typeLibrary);
        if (c.fault != ComOperation::Count)
            ComFaultInjection::arm(c.fault, E_FAIL);
        try {
            server.enableReceiverApp(nullptr);
            ADD_FAILURE() << "enabled";
        } catch (const Receiver::CoQxreceiverException& e) {
            EXPECT_STREQ(c.message, e.what());
        }
        // Disarmed before the checks so that the fault cannot influence them or, if it was never
        // reached, the next row.
        ComFaultInjection::disarmAll();
        // The local server is still alive here, so the clean-up has to come from the failed
        // enabling and not from the destructor. In the resume row the class object was already
        // registered and must have been withdrawn again.
        EXPECT_EQ(m_registrations, Platform::ComClassTable::registrationCount());
        void* object = nullptr;
        EXPECT_EQ(REGDB_E_CLASSNOTREG,
                  CoCreateInstance(CLSID_CoQxreceiverApp, nullptr, CLSCTX_ALL, IID_IUnknown, &object));
    }
    std::remove(malformed.c_str());

    // Construction: the thread's initialisation is balanced when the table fails.
    const int initialised = Platform::ComRuntime::threadInitializeCount();
    Platform::ComRuntime::setInitializeFailure(E_OUTOFMEMORY);
    try {
        ComAutomationControls server(&makeCountedApp);
        ADD_FAILURE() << "made";
    } catch (const Receiver::CoQxreceiverException& e) {
        EXPECT_STREQ("Failed to initialize COM", e.what());
    }
    // Put back first, or the next constructor would fail at this earlier step and never reach the
    // interface table.
    Platform::ComRuntime::setInitializeFailure(S_OK);
    // Here the thread's initialisation succeeds before the table fails. A constructor that throws
    // gets no call of its own destructor, so it has to undo that initialisation itself, which the
    // count at the end checks.
    ComFaultInjection::arm(ComOperation::CreateGlobalInterfaceTable, E_FAIL);
    try {
        ComAutomationControls server(&makeCountedApp);
        ADD_FAILURE() << "made";
    } catch (const Receiver::CoQxreceiverException& e) {
        EXPECT_STREQ("Failed to initialize the GIT", e.what());
    }
    EXPECT_EQ(initialised, Platform::ComRuntime::threadInitializeCount());
}

// Follows one client from the request to its last release, which has to stop the application
// exactly once although Start was never said.
TEST_F(ComAutomationControlsTest, EnabledServerServesOneClientAndItsLastObjectStopsTheReceiverOnce)
{
    QxTest::AutomationDirectorDouble director;
    QxTest::StopRecordingApplication application(&director);
    const ULONG serverCount = Platform::ComServerProcess::count();
    m_server->enableReceiverApp(&application);
    EXPECT_EQ(m_registrations + 1, Platform::ComClassTable::registrationCount());

    ComPtr<ICoQxreceiverApp> client;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_CoQxreceiverApp, nullptr, CLSCTX_LOCAL_SERVER,
                                     IID_ICoQxreceiverApp, client.putVoid()));
    EXPECT_NE(std::this_thread::get_id(), CountedApp::madeOn()); // made on a call thread, as for a client
    EXPECT_EQ(1, CountedApp::live().load());
    ComPtr<ICoQxreceiverApp> second;
    // The first client uses up the class object: a second request is answered as if the class were
    // not registered, while the first object is still alive.
    EXPECT_EQ(REGDB_E_CLASSNOTREG, CoCreateInstance(CLSID_CoQxreceiverApp, nullptr, CLSCTX_LOCAL_SERVER,
                                                    IID_ICoQxreceiverApp, second.putVoid()));

    // The client lets go before it said Start: the receiver stops, and the
    // start-up wait, which the stop needs ended, is freed.
    Waiter waiter(m_server);
    // Drops the only reference to the only object, so the server count falls back to its starting
    // value and the stop begins.
    client.reset();
    EXPECT_TRUE(waiter.returned());
    EXPECT_EQ(1, application.stops.load());
    EXPECT_FALSE(AutomationControls::isStarted());
    EXPECT_EQ(serverCount, Platform::ComServerProcess::count());

    m_server->disableReceiverApp();
    EXPECT_EQ(m_registrations, Platform::ComClassTable::registrationCount());
    // Withdrawing the server after the stop must not stop the application a second time.
    EXPECT_EQ(1, application.stops.load());
}

// Covers two lifetimes that cross the shutdown: a client's object released after the server was
// withdrawn, and a server still held by a caller while another instance takes its place.
TEST_F(ComAutomationControlsTest, ObjectsOutlivingTheServerStopNothingAndAPinnedServerOutlivesItsReplacement)
{
    QxTest::AutomationDirectorDouble director;
    QxTest::StopRecordingApplication application(&director);
    m_server->enableReceiverApp(&application);
    ComPtr<ICoQxreceiverApp> client;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_CoQxreceiverApp, nullptr, CLSCTX_LOCAL_SERVER,
                                     IID_ICoQxreceiverApp, client.putVoid()));

    // The shutdown withdraws the server while the client still holds its
    // object; letting go of it later must not reach the application, which
    // may be gone by then.
    m_server->disableReceiverApp();
    client.reset();
    // The same release stops the application once while the server is enabled; after the
    // withdrawal it must not.
    EXPECT_EQ(0, application.stops.load());

    // A call thread that holds the server keeps it through its replacement;
    // it goes when that thread lets go (AddressSanitizer checks the use).
    std::shared_ptr<ComAutomationControls> held = ComAutomationControls::current();
    ASSERT_EQ(m_server, held.get());
    // Gives up only the installed share of the server. The local shared pointer keeps the object
    // alive, so the two calls on it below still reach a whole server.
    AutomationControls::setInstance(new Receiver::NullAutomationControls());
    EXPECT_EQ(nullptr, ComAutomationControls::current());
    EXPECT_EQ(std::string(), held->getProxyString());
    held->releaseStartWait();
    // The last share goes here, which destroys the server on this thread before TearDown checks
    // that the thread's initialisations are balanced.
    held.reset();
}

} // namespace
