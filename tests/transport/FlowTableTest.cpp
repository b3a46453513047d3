// The object store's slot choice and the flow table's contexts and locks.
#include "InfraTestSupport.h"

#include "FlowTable.h"
#include "ObjectStore.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Checks which slot an object store hands out, and how flows are created, locked, looked up and
// deleted under contention. The store test walks a three-slot store through a list of inserts and
// removes. The flow tests rely on one rule: a created or locked flow belongs to the caller until
// unlockFlow, so each successful lock is paired with an unlock. The threaded tests use flags and
// condition variables to bring the threads to a known point before the step under test. The
// deadlock scenario runs in a child process and reports its outcome as an exit code.
struct Object
{
    int value;
    void* lock;
};

// Probing starts after the last used index, so an empty store of three gives 1, 2, then wraps to
// 0. With all three taken, the fourth insert gets -1.
TEST(ObjectStoreTest, SlotsAreProbedFromTheNextIndexAndReused)
{
    ASSERT_EQ(KELO_OK, kelo_mempoolSetup());
    keloObjectStore_t store;
    // Creation is refused with 3 in the position where the next call passes the lock kind.
    EXPECT_FALSE(objectStoreCreate(&store, 3, 3, 0));
    // The offset tells the store where each object keeps its lock pointer, so a plain struct can
    // be stored without a common base type.
    ASSERT_TRUE(objectStoreCreate(&store, 3, KELO_OBJECT_LOCK_EXCLUSIVE, offsetof(Object, lock)));
    Object objects[5] = {};
    for (Object& object : objects) {
        // Each object gets its lock before any insert. Teardown runs the other way round: object
        // locks, then the store, then the memory pool.
        ASSERT_TRUE(objectStoreInitObjectLock(&store, &object));
    }
    struct Step
    {
        bool insert; // else remove
        int object;  // insert: which object; remove: which index
        // For an insert this is the returned index, or -1 when the store is full. For a remove, -1
        // means nothing was found and 0 means an object came back.
        int32_t expected;
    } steps[] = {
        {true, 0, 1},  {true, 1, 2},   {true, 2, 0}, {true, 3, -1}, // full
        {false, 2, 0},                                              // remove index 2 (object 1)
        {true, 3, 2},                                               // the freed slot
        {false, 1, 0}, {false, 1, -1},                              // index 1 twice: the second finds nothing
        {true, 4, 1},
    };
    for (const Step& step : steps) {
        if (step.insert) {
            // No lock is requested here, so no unlock follows the insert.
            int32_t index = objectStoreInsert(&store, &objects[step.object], KELO_LOCK_MODE_NONE);
            EXPECT_EQ(step.expected, index) << "insert " << step.object;
        } else {
            void* removed = objectStoreRemove(&store, step.object);
            EXPECT_EQ(step.expected == -1, removed == nullptr) << "remove " << step.object;
            if (removed != nullptr) {
                // A removed object comes back locked, so it has to be unlocked before its lock is
                // destroyed below.
                kelo_objectUnlock(&store, removed);
            }
        }
    }
    // Valid indices are 0 to 2, so 3 and -1 test the first value past each end.
    EXPECT_EQ(nullptr, objectStoreLookup(&store, 3, KELO_LOCK_MODE_NONE));
    EXPECT_EQ(nullptr, objectStoreLookup(&store, -1, KELO_LOCK_MODE_NONE));
    EXPECT_EQ(nullptr, objectStoreRemove(&store, 3));
    for (Object& object : objects) {
        objectStoreDestroyObjectLock(&store, &object);
    }
    objectStoreDestroy(&store);
    kelo_mempoolTeardown();
}

class FlowTableTest : public KeloTest::InfraFixture
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first, because the provider is started on top of what it
        // prepares.
        InfraFixture::SetUp();
        ASSERT_EQ(KELO_OK, kelo_flowTableProviderStart());
    }
};

// Number of countCleanup calls. It outlives a single test, so a test sets it to zero before
// counting.
int g_cleanups = 0;

void countCleanup(keloFlowContext_t*)
{
    ++g_cleanups;
}

TEST_F(FlowTableTest, FlowsAreCreatedLockedFoundByIdAndDeleted)
{
    keloFlowContext_t* context = nullptr;
    int32_t id = createFlow("test", &context);
    // The first flow of a new table gets id 1, not 0, matching the store's probe order above.
    ASSERT_EQ(1, id);
    ASSERT_NE(nullptr, context);
    EXPECT_EQ(id, context->flowId);
    EXPECT_EQ(nullptr, context->pipeline);
    unlockFlow(context);

    EXPECT_EQ(context, lockFlow(id));
    unlockFlow(context);
    EXPECT_EQ(context, getFlowContext(id, 0));
    // Ids 0 and 2 lie inside the table but hold no flow; -1, the capacity and the capacity plus 5
    // lie outside it. Both kinds give a null context.
    for (int32_t bad : {-1, 0, 2, int32_t{KELO_FLOW_TABLE_CAPACITY}, int32_t{KELO_FLOW_TABLE_CAPACITY + 5}}) {
        EXPECT_EQ(nullptr, lockFlow(bad)) << bad;
    }

    g_cleanups = 0;
    EXPECT_TRUE(deleteFlow(id, countCleanup));
    EXPECT_EQ(1, g_cleanups);
    EXPECT_EQ(nullptr, lockFlow(id));
    // Deleting an id that is already gone still returns true, but the cleanup does not run a
    // second time.
    EXPECT_TRUE(deleteFlow(id, countCleanup));
    EXPECT_EQ(1, g_cleanups);
}

TEST_F(FlowTableTest, TableHoldsTwoHundredFlowsAndReusesIds)
{
    std::vector<int32_t> ids;
    for (int i = 0; i < KELO_FLOW_TABLE_CAPACITY; ++i) {
        keloFlowContext_t* context = nullptr;
        int32_t id = createFlow("fill", &context);
        ASSERT_GE(id, 0) << i;
        unlockFlow(context);
        ids.push_back(id);
    }
    // A non-null marker, so the check below proves that a failed createFlow writes null to the
    // output instead of leaving it alone.
    keloFlowContext_t* none = reinterpret_cast<keloFlowContext_t*>(1);
    EXPECT_EQ(-1, createFlow("overflow", &none));
    EXPECT_EQ(nullptr, none);
    // This opens the single free slot in a full table, so the next create has to return the same
    // id wherever its probe starts. A null cleanup is accepted.
    EXPECT_TRUE(deleteFlow(ids[17], nullptr));
    keloFlowContext_t* context = nullptr;
    EXPECT_EQ(ids[17], createFlow("reuse", &context));
    unlockFlow(context);
    for (int32_t id : ids) {
        EXPECT_TRUE(deleteFlow(id, nullptr));
    }
}

TEST_F(FlowTableTest, ALockedFlowIsExclusive)
{
    keloFlowContext_t* context = nullptr;
    int32_t id = createFlow("exclusive", &context); // held by this thread
    ASSERT_GE(id, 0);
    std::atomic<bool> released{false};
    std::atomic<bool> sawRelease{false};
    std::atomic<bool> done{false};
    // The other thread reads the released flag after it gets the lock. If it could enter while
    // this thread still held the flow, it could read false.
    std::thread other([&] {
        keloFlowContext_t* locked = lockFlow(id);
        sawRelease = released.load();
        unlockFlow(locked);
        done = true;
    });
    // The flag is set before the unlock. In the opposite order the other thread could take the
    // lock first and read false although the lock worked.
    released = true;
    unlockFlow(context);
    other.join();
    EXPECT_TRUE(done.load());
    EXPECT_TRUE(sawRelease.load());
    EXPECT_TRUE(deleteFlow(id, nullptr));
}

// Who reached which lock: the core OS interface's lock acquisition, watched.
std::atomic<long> g_waiterThread{0};       // waits for the held flow
std::atomic<long> g_creatorThread{0};      // creates a flow
std::atomic<bool> g_waiterAtObject{false}; // the waiter asked for an exclusive (object) lock
std::atomic<bool> g_creatorAtStore{false}; // the creator asked for an exclusive lock

// Raises a flag when the waiter or creator asks for an exclusive lock, then forwards to the
// built-in lock. The flag goes up before the call, so it is visible while the thread is still
// blocked inside it. Shared requests raise no flag.
int watchingAcquire(void* lock, int shared)
{
    const long me = KeloTest::currentThreadId();
    if (!shared && me == g_waiterThread.load()) {
        g_waiterAtObject = true;
    }
    if (!shared && me == g_creatorThread.load()) {
        g_creatorAtStore = true;
    }
    return kelo_builtinCoreOsif.lockAcquire(lock, shared);
}

// Three threads: one holds flow A and then looks up flow B, one waits for A,
// one creates a flow meanwhile. The lookup of B must not wait for the waiter
// of A. Run in a child process: a deadlock ends the child with a message after
// a bounded wait instead of hanging the suite.
void threeThreadsAroundAHeldFlow()
{
    static const keloCoreOsif_t osif = [] {
        keloCoreOsif_t table = *KeloTest::capturingOsif();
        table.lockAcquire = watchingAcquire;
        return table;
    }();
    kelo_setCoreOsif(&osif);
    keloFlowContext_t* context = nullptr;
    const int32_t a = createFlow("a", &context);
    unlockFlow(context);
    const int32_t b = createFlow("b", &context);
    unlockFlow(context);
    if (a < 0 || b < 0) {
        fprintf(stderr, "no flows\n");
        _exit(2);
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool holdingA = false;
    bool go = false;
    bool gotB = false;
    std::thread holder([&] {
        keloFlowContext_t* flowA = lockFlow(a);
        {
            std::lock_guard<std::mutex> guard(mutex);
            holdingA = true;
        }
        changed.notify_all();
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return go; });
        }
        // The step under test: looking up B while A is still held and another thread is queued on
        // A.
        keloFlowContext_t* flowB = lockFlow(b);
        {
            std::lock_guard<std::mutex> guard(mutex);
            gotB = flowB != nullptr;
        }
        changed.notify_all();
        unlockFlow(flowB);
        unlockFlow(flowA);
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return holdingA; });
    }
    std::atomic<bool> waiterDone{false};
    std::thread waiter([&] {
        g_waiterThread = KeloTest::currentThreadId();
        // Blocks until the holder releases A, then gives the flow straight back.
        unlockFlow(lockFlow(a));
        waiterDone = true;
    });
    // The waiter sleeps on A's lock.
    if (!KeloTest::waitUntil(
            [&] { return g_waiterAtObject.load() && KeloTest::threadIsSleeping(g_waiterThread.load()); })) {
        fprintf(stderr, "the waiter never blocked on the held flow\n");
        // Leaving through _exit skips destructors. Destroying a std::thread that is still joinable
        // would call std::terminate and hide the exit code.
        _exit(3);
    }
    std::atomic<bool> creatorDone{false};
    // The creator may finish or block on the store at this point; both are accepted. What matters
    // is that it has got that far before the holder moves on.
    std::thread creator([&] {
        g_creatorThread = KeloTest::currentThreadId();
        keloFlowContext_t* created = nullptr;
        createFlow("c", &created);
        unlockFlow(created);
        creatorDone = true;
    });
    // The creator is done, or sleeps waiting for the store.
    if (!KeloTest::waitUntil([&] {
            return creatorDone.load() ||
                   (g_creatorAtStore.load() && KeloTest::threadIsSleeping(g_creatorThread.load()));
        })) {
        fprintf(stderr, "the creator neither finished nor blocked\n");
        _exit(4);
    }
    bool finished = false;
    {
        std::unique_lock<std::mutex> lock(mutex);
        go = true;
        changed.notify_all();
        // The wait releases the mutex, which lets the holder wake, look up B and set gotB. Sixty
        // seconds is the limit before the child reports a deadlock.
        finished = changed.wait_for(lock, std::chrono::seconds(60), [&] { return gotB; });
    }
    if (!finished) {
        fprintf(stderr, "deadlock: the holder of a flow could not look up another one\n");
        _exit(5);
    }
    // Joining is possible only now that the holder is known to have got B; a deadlocked thread
    // would make join hang.
    holder.join();
    waiter.join();
    creator.join();
    _exit(waiterDone.load() && creatorDone.load() ? 0 : 6);
}

TEST_F(FlowTableTest, AHolderOfAFlowLooksUpAnotherWhileOthersWaitAndCreate)
{
    // The threadsafe style runs the test binary afresh for the child, so the child does not
    // inherit a forked copy of a threaded process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit code 0 is the pass; codes 2 to 6 tell which stage went wrong. The empty pattern accepts
    // any error output.
    EXPECT_EXIT(threeThreadsAroundAHeldFlow(), ::testing::ExitedWithCode(0), "");
}

// A lookup that found a flow just before it was deleted returns nothing and
// never touches the freed context.
TEST_F(FlowTableTest, LookupsRacingADeleteFindTheFlowOrNothing)
{
    // Repeated because the winner of the race depends on scheduling; each round may order the
    // lookups and the delete differently.
    for (int round = 0; round < 100; ++round) {
        keloFlowContext_t* context = nullptr;
        const int32_t id = createFlow("raced", &context); // held while the lookups start
        ASSERT_GE(id, 0);
        std::atomic<int> started{0};
        std::atomic<int> found{0};
        std::vector<std::thread> lookups;
        for (int i = 0; i < 3; ++i) {
            lookups.emplace_back([&] {
                ++started;
                keloFlowContext_t* flow = lockFlow(id);
                if (flow != nullptr) {
                    EXPECT_EQ(id, flow->flowId);
                    ++found;
                    unlockFlow(flow);
                }
            });
        }
        // Started means the thread is running, not that it already waits on the lock, so lookups
        // can land before, during or after the delete.
        ASSERT_TRUE(KeloTest::waitUntil([&] { return started.load() == 3; }));
        unlockFlow(context);
        EXPECT_TRUE(deleteFlow(id, nullptr));
        // Joined before the next round, since ids are reused and a late lookup could otherwise
        // find the next round's flow.
        for (std::thread& lookup : lookups) {
            lookup.join();
        }
        EXPECT_EQ(nullptr, lockFlow(id));
    }
}

} // namespace
