// The clipboard manager under threads: ends announcing, rendering, pushing
// data and filters from their own threads while the sub-sessions' threads
// add and remove sessions, release ownership and broadcast filters; and
// ends whose stopping threads call the manager while it releases them.
#include "clipboard/ClipboardManagerFixture.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace ClipboardTesting {
namespace {

using KvrClipboard::ClipboardManager;

// Pits the manager's public calls against signals emitted by its ends, first with eight threads at
// once, then at first use, on the last removal and on destruction. The ends write their release to
// the shared life log, which the tests count once the threads are joined or the releasing call has
// returned. A deadlock shows as a test that never finishes, since nothing here waits with a time
// limit.
class ClipboardManagerLocksTest : public ClipboardManagerFixture
{
};

TEST_F(ClipboardManagerLocksTest, EightThreadsRouteAddAndRemoveWithoutDeadlock)
{
    // A constant known at compile time, so the lambdas below can use it without capturing it.
    const int kRounds = 150;
    // Handles, not raw pointers: they keep the ends alive for the threads and past their removal
    // from the manager.
    RecordingClipboardEndPtr a = addSession("A");
    RecordingClipboardEndPtr b = addSession("B");
    RecordingClipboardEndPtr c = addSession("C");
    RecordingClipboardEndPtr local = last("desktop");
    // A rendered answer comes in two pieces, 3 bytes with 2 remaining and then 2 with 0, so other
    // threads can cut in between them.
    for (const RecordingClipboardEndPtr& end : {a, b, c, local})
        end->answerRendersWith({RecordingClipboardEnd::piece(3, 2), RecordingClipboardEnd::piece(2, 0)});

    std::vector<std::thread> threads;
    for (const RecordingClipboardEndPtr& end : {a, b, c, local}) {
        // Captured by value, so the thread owns a reference; the list this loop runs over is gone
        // before the thread ends.
        threads.emplace_back([end] {
            for (int i = 0; i < kRounds; ++i) {
                // Format "13" is in each announcement, so whichever end owns the clipboard offers
                // what is requested next, while the second entry changes by round.
                end->announce({"13", std::to_string(i)});
                end->requestRender("13");
                end->pushData(RecordingClipboardEnd::piece(1, 0));
                end->sendFilter("|13|");
            }
        });
    }
    threads.emplace_back([] {
        for (int i = 0; i < kRounds; ++i)
            ClipboardManager::instance()->broadcastFilter("|1|", "none");
    });
    threads.emplace_back([] {
        for (int i = 0; i < kRounds; ++i)
            ClipboardManager::instance()->releaseOwnership(i % 2 ? "A" : "B");
    });
    threads.emplace_back([] {
        // 150 / 3 gives 50 sessions named X, each added and removed by this one thread, so the
        // name is never held twice.
        for (int i = 0; i < kRounds / 3; ++i) {
            KvrClipboard::ClipboardDeviceSessionIntfPtr session = new StubClipboardDeviceSession("X");
            ClipboardManager::instance()->addRemoteClipboard(session, ClipboardManager::LocalDesktop);
            ClipboardManager::instance()->removeRemoteClipboard("X");
        }
    });
    threads.emplace_back([] {
        for (int i = 0; i < kRounds; ++i) {
            ClipboardManager::instance()->enableClipboardEvents(i % 2 == 0);
            ClipboardManager::instance()->getLocalClipboardProxyString();
        }
    });
    ASSERT_EQ(8u, threads.size());
    for (std::thread& thread : threads)
        thread.join();

    // Every render request of the ends was answered or refused, or is the
    // one still pending; a final release ends that one too.
    manager()->releaseOwnership("none");
    // A, B and C stayed throughout, so removing X never took the last remote end and the local end
    // was not made anew.
    EXPECT_EQ(1u, madeCount("desktop"));
    for (const char* name : {"A", "B", "C"})
        manager()->removeRemoteClipboard(name);
    const auto entries = lifeLog->entries();
    EXPECT_EQ(kRounds / 3, std::count(entries.begin(), entries.end(), "released:X"));
    EXPECT_EQ(0, std::count(entries.begin(), entries.end(), "released:Local clipboard")); // still held here
    // The manager let go of the local end with the last remote one; this handle was keeping it
    // alive, so its release is logged now.
    local = nullptr;
    const auto after = lifeLog->entries();
    EXPECT_EQ(1, std::count(after.begin(), after.end(), "released:Local clipboard"));
}

TEST_F(ClipboardManagerLocksTest, ThreadsMeetingTheFirstUseShareOneManager)
{
    // Makes sure no manager exists, so the threads race to create it.
    ClipboardManager::destroyInstance();
    std::mutex gateMutex;
    std::condition_variable gateOpened;
    bool open = false;
    // Sized beforehand, with one slot for each thread, so the writes need no lock. A null left in
    // a slot means two different managers were seen and fails the final comparison.
    std::vector<ClipboardManager*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&, i] {
            {
                // The block drops the gate's lock before instance() is called; held longer, it
                // would let the threads through one by one and there would be no race.
                std::unique_lock<std::mutex> lock(gateMutex);
                gateOpened.wait(lock, [&] { return open; });
            }
            ClipboardManager* first = ClipboardManager::instance();
            // Read again without the lock once it is set.
            seen[i] = ClipboardManager::instance() == first ? first : nullptr;
        });
    }
    {
        // Set under the mutex, so a thread between its check and its wait cannot miss the wake-up;
        // one arriving later finds the gate open.
        std::lock_guard<std::mutex> lock(gateMutex);
        open = true;
    }
    gateOpened.notify_all();
    for (std::thread& thread : threads)
        thread.join();
    for (ClipboardManager* manager : seen)
        EXPECT_EQ(ClipboardManager::instance(), manager);
}

TEST_F(ClipboardManagerLocksTest, EndsReleasedByTheLastRemovalMayCallTheManagerFromTheirThreads)
{
    // Raw pointers on purpose: a handle held here would keep the ends from being released. They
    // must not be used after the removal.
    RecordingClipboardEnd* a = addSession("A");
    RecordingClipboardEnd* local = last("desktop");
    // Each end's thread, stopping, takes both of the manager's mutexes.
    for (RecordingClipboardEnd* end : {a, local}) {
        end->runOnStop([] {
            ClipboardManager::instance()->broadcastFilter("|1|", "none");
            ClipboardManager::instance()->enableClipboardEvents(true);
        });
    }
    // A is the only remote end, so the local end goes too. Holding a mutex while waiting for a
    // stopping thread would hang here.
    manager()->removeRemoteClipboard("A");
    const auto entries = lifeLog->entries();
    EXPECT_EQ(1, std::count(entries.begin(), entries.end(), "released:A"));
    EXPECT_EQ(1, std::count(entries.begin(), entries.end(), "released:Local clipboard"));
}

TEST_F(ClipboardManagerLocksTest, DestroyingTheManagerReleasesEndsThatCallIt)
{
    RecordingClipboardEnd* a = addSession("A");
    // Uses the static call because instance() would make a manager if there were none.
    a->runOnStop([] { ClipboardManager::removeRemoteClipboardOfInstance("A"); });
    ClipboardManager::destroyInstance();
    const auto entries = lifeLog->entries();
    EXPECT_EQ(1, std::count(entries.begin(), entries.end(), "released:A"));
    EXPECT_EQ(1, std::count(entries.begin(), entries.end(), "released:Local clipboard"));
}

} // namespace
} // namespace ClipboardTesting
