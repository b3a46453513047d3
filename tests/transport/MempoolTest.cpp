// Memory pools: size classes, reuse of freed records, and records handed out
// and returned by eight threads at once.
#include "InfraTestSupport.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

using KeloTest::CapturedLog;

namespace {

class MempoolTest : public KeloTest::InfraFixture
{
};

TEST_F(MempoolTest, LengthsMapToTheSmallestPoolThatHoldsHeaderAndBytes)
{
    static_assert(KELO_MEMPOOL_HEADER_SIZE == 16, "the classes below assume a 16-byte header");
    struct Case
    {
        size_t length;
        uint32_t pool;
    } cases[] = {
        // length + header must stay below 2^pool
        {0, 5},
        {15, 5},
        {16, 6},
        {47, 6},
        {48, 7},
        {sizeof(void*) * 10, 7},
        {111, 7},
        {112, 8},
        {4079, 12},
        {4080, 13},
        {(1u << 31) - 17, 31},
        {(1u << 31) - 16, KELO_MEMPOOL_COUNT}, // no pool is large enough
        {static_cast<size_t>(UINT32_MAX) + 1, KELO_MEMPOOL_COUNT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(c.pool, kelo_mempoolForLength(c.length));
    }
    for (size_t length : {size_t{0}, size_t{15}, size_t{16}, size_t{112}}) {
        SCOPED_TRACE(length);
        uint32_t pool = kelo_mempoolForLength(length);
        keloMempoolStats_t before{};
        ASSERT_EQ(KELO_OK, kelo_mempoolGetStats(pool, &before));
        void* record = kelo_memAlloc(length, 1);
        ASSERT_NE(nullptr, record);
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(record) % 16);
        keloMempoolStats_t after{};
        ASSERT_EQ(KELO_OK, kelo_mempoolGetStats(pool, &after));
        EXPECT_EQ(before.getAttempts + 1, after.getAttempts);
        EXPECT_EQ(1u << pool, after.size);
        kelo_memFree(record);
    }
    EXPECT_EQ(nullptr, kelo_memAlloc((1u << 31) - 16, 0));
}

TEST_F(MempoolTest, FreedRecordIsReusedLastFreedFirst)
{
    const uint32_t pool = kelo_mempoolForLength(19);
    keloMempoolStats_t start{};
    ASSERT_EQ(KELO_OK, kelo_mempoolGetStats(pool, &start));

    uint8_t* a = static_cast<uint8_t*>(kelo_memAlloc(19, 0));
    uint8_t* b = static_cast<uint8_t*>(kelo_memAlloc(19, 0));
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    memset(a, 0xAB, 19);
    kelo_memFree(a);
    kelo_memFree(b);

    // Last freed, first reused; a cleared reuse zeroes the requested bytes.
    EXPECT_EQ(b, kelo_memAlloc(19, 0));
    uint8_t* again = static_cast<uint8_t*>(kelo_memAlloc(19, 1));
    ASSERT_EQ(a, again);
    for (int i = 0; i < 19; ++i) {
        ASSERT_EQ(0, again[i]) << i;
    }
    keloMempoolStats_t end{};
    ASSERT_EQ(KELO_OK, kelo_mempoolGetStats(pool, &end));
    EXPECT_EQ(start.getAttempts + 4, end.getAttempts);
    EXPECT_EQ(start.getHits + 2, end.getHits);
    EXPECT_EQ(start.stores + 2, end.stores);
    kelo_memFree(a);
    kelo_memFree(b);

    // The dump lists the pool with its cached records.
    ASSERT_EQ(KELO_OK, kelo_mempoolProviderStart());
    kelo_logApi->setLevel(KELO_LOGCAT_MEMPOOL, KELO_LOG_INFO);
    kelo_logApi->setEnabled(KELO_LOGCAT_MEMPOOL, 1);
    ASSERT_EQ(KELO_OK, kelo_mempoolGetStats(pool, &end));
    kelo_memDump();
    char expected[128];
    snprintf(expected, sizeof expected,
             "I [MEMPOOL]: pool #%u [up to 0x%x] get attempts %u, get hits %u, stores %u, cached:", pool,
             end.size, end.getAttempts, end.getHits, end.stores);
    EXPECT_TRUE(CapturedLog::instance().contains(expected)) << expected;
    EXPECT_TRUE(CapturedLog::instance().contains("bytes @"));
}

TEST_F(MempoolTest, RefusesLengthsThatDoNotFitTheGivenPool)
{
    EXPECT_EQ(nullptr, kelo_memAllocFromPool(5, 17, 0)); // 17 + 16 > 32
    EXPECT_EQ(nullptr, kelo_memAllocFromPool(0, 0, 0));
    EXPECT_EQ(nullptr, kelo_memAllocFromPool(KELO_MEMPOOL_COUNT, 1, 0));
    void* fits = kelo_memAllocFromPool(5, 16, 1);
    EXPECT_NE(nullptr, fits);
    kelo_memFree(fits);
    kelo_memFree(nullptr);
}

TEST_F(MempoolTest, EightThreadsNeverShareARecordAndLoseNone)
{
    // Pools 6 and 10 are left out: the fixture's registry holds records there.
    const size_t lengths[] = {8, 100, 200, 400, 1500, 3000};
    const int kThreads = 8;
    const int kRounds = 4000;
    std::atomic<int> corrupted{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(static_cast<unsigned>(t));
            std::vector<std::pair<uint8_t*, size_t>> held;
            for (int round = 0; round < kRounds; ++round) {
                size_t length = lengths[random() % (sizeof lengths / sizeof lengths[0])];
                uint8_t* record = static_cast<uint8_t*>(kelo_memAlloc(length, 0));
                if (record == nullptr) {
                    ++corrupted;
                    continue;
                }
                memset(record, 0x40 + t, length);
                held.emplace_back(record, length);
                // Keep a few records for a while, so that others are handed
                // out in between.
                if (held.size() > 6 || random() % 3 == 0) {
                    size_t index = random() % held.size();
                    auto [bytes, size] = held[index];
                    for (size_t i = 0; i < size; ++i) {
                        if (bytes[i] != 0x40 + t) {
                            ++corrupted;
                            break;
                        }
                    }
                    kelo_memFree(bytes);
                    held.erase(held.begin() + static_cast<long>(index));
                }
            }
            for (auto [bytes, size] : held) {
                for (size_t i = 0; i < size; ++i) {
                    if (bytes[i] != 0x40 + t) {
                        ++corrupted;
                        break;
                    }
                }
                kelo_memFree(bytes);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(0, corrupted.load());
    // Every record made is back on its free list, and every free was counted.
    for (size_t length : lengths) {
        keloMempoolStats_t stats{};
        ASSERT_EQ(KELO_OK, kelo_mempoolGetStats(kelo_mempoolForLength(length), &stats));
        SCOPED_TRACE(length);
        EXPECT_EQ(stats.getAttempts, stats.stores);
        EXPECT_EQ(stats.getAttempts - stats.getHits, stats.cached);
        EXPECT_GT(stats.getHits, 0u);
    }
}

// A free that reaches its pool while the pools are torn down gives the record
// back to the system instead of leaving it on a list nobody empties again.
TEST_F(MempoolTest, FreeRacingTheTearDownLosesNoRecord)
{
    const uint32_t pool = kelo_mempoolForLength(3000);
    void* record = kelo_memAlloc(3000, 0);
    ASSERT_NE(nullptr, record);
    // The tear-down runs completely between the free's start and its taking
    // of the pool's lock.
    kelo_mempoolSetFreeHook([](void*) { kelo_mempoolTeardown(); });
    kelo_memFree(record);
    kelo_mempoolSetFreeHook(nullptr);
    EXPECT_FALSE(kelo_mempoolIsSetUp());
    keloMempoolStats_t stats{};
    ASSERT_EQ(KELO_OK, kelo_mempoolGetStats(pool, &stats));
    EXPECT_EQ(0u, stats.cached) << "a record was left on a torn-down pool";
}

// A record freed twice is pooled once: the second free is refused with its
// log line, and the record is handed out once only afterwards. Both a pool
// served through the threads' caches and one served from its shared list.
TEST_F(MempoolTest, SecondFreeOfARecordIsRefused)
{
    ASSERT_EQ(KELO_OK, kelo_mempoolProviderStart());
    kelo_logApi->setLevel(KELO_LOGCAT_MEMPOOL, KELO_LOG_INFO);
    kelo_logApi->setEnabled(KELO_LOGCAT_MEMPOOL, 1);
    for (size_t length : {size_t{100}, size_t{100000}}) {
        SCOPED_TRACE(length);
        const uint32_t pool = kelo_mempoolForLength(length);
        void* victim = kelo_memAlloc(length, 0);
        ASSERT_NE(nullptr, victim);
        kelo_memFree(victim);
        keloMempoolStats_t before{};
        ASSERT_EQ(KELO_OK, kelo_mempoolGetStats(pool, &before));
        CapturedLog::instance().clear();
        kelo_memFree(victim);

        char expected[128];
        snprintf(expected, sizeof expected,
                 "E [MEMPOOL]: putObject: %p was freed already, this free is refused", victim);
        EXPECT_EQ(1u, CapturedLog::instance().count(expected)) << expected;
        keloMempoolStats_t after{};
        ASSERT_EQ(KELO_OK, kelo_mempoolGetStats(pool, &after));
        EXPECT_EQ(before.stores, after.stores);
        EXPECT_EQ(before.cached, after.cached);

        void* first = kelo_memAlloc(length, 0);
        void* second = kelo_memAlloc(length, 0);
        EXPECT_EQ(victim, first);
        EXPECT_NE(victim, second) << "the twice-freed record was pooled twice";
        // Handed out again, the record is freed as usual.
        kelo_memFree(first);
        kelo_memFree(second);
        ASSERT_EQ(KELO_OK, kelo_mempoolGetStats(pool, &after));
        EXPECT_EQ(before.stores + 2, after.stores);
    }
}

// Records that eight threads allocate and hand to the next thread to free:
// while every thread still lives (its cache still filled), the counters see
// every record, and the tear-down gives every record made back to the system.
std::mutex g_madeMutex;
std::set<void*> g_made; // records taken from the system and not yet given back

void* countedAllocate(size_t length)
{
    void* memory = kelo_builtinCoreOsif.allocate(length);
    std::lock_guard<std::mutex> guard(g_madeMutex);
    g_made.insert(memory);
    return memory;
}

void countedFree(void* memory)
{
    {
        std::lock_guard<std::mutex> guard(g_madeMutex);
        g_made.erase(memory);
    }
    kelo_builtinCoreOsif.free(memory);
}

TEST_F(MempoolTest, RecordsFreedAcrossThreadsAreAllGivenBackAtTearDown)
{
    keloCoreOsif_t counting = *KeloTest::capturingOsif();
    counting.allocate = countedAllocate;
    counting.free = countedFree;
    kelo_setCoreOsif(&counting);

    // Pools served through the caches and one above their limit; pools 6 and
    // 10 are left out, the fixture's registry holds records there.
    const size_t lengths[] = {8, 80, 200, 1500, 5000, 70000};
    constexpr int kThreads = 8;
    constexpr int kPerThread = 3000;
    struct Mailbox
    {
        std::mutex mutex;
        std::condition_variable arrived;
        std::deque<std::pair<uint8_t*, size_t>> records;
    };
    Mailbox boxes[kThreads];
    std::atomic<int> damaged{0};
    std::atomic<int> finished{0};
    std::mutex doneMutex;
    std::condition_variable doneChanged;
    bool release = false;

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            Mailbox& mine = boxes[t];
            Mailbox& next = boxes[(t + 1) % kThreads];
            int received = 0;
            auto drain = [&](bool wait) {
                std::unique_lock<std::mutex> lock(mine.mutex);
                if (wait) {
                    mine.arrived.wait(lock, [&] { return !mine.records.empty(); });
                }
                while (!mine.records.empty()) {
                    auto [record, length] = mine.records.front();
                    mine.records.pop_front();
                    lock.unlock();
                    for (size_t i = 0; i < length; ++i) {
                        if (record[i] != record[0]) {
                            ++damaged;
                            break;
                        }
                    }
                    kelo_memFree(record);
                    ++received;
                    lock.lock();
                }
            };
            for (int i = 0; i < kPerThread; ++i) {
                const size_t length = lengths[(i + t) % (sizeof lengths / sizeof lengths[0])];
                auto* record = static_cast<uint8_t*>(kelo_memAlloc(length, 0));
                if (record == nullptr) {
                    ++damaged;
                    continue;
                }
                memset(record, (t * 31 + i) & 0xFF, length);
                {
                    std::lock_guard<std::mutex> lock(next.mutex);
                    next.records.emplace_back(record, length);
                }
                next.arrived.notify_one();
                drain(false);
            }
            while (received < kPerThread) {
                drain(true);
            }
            // Stay alive, cache and all, until the pools are torn down.
            std::unique_lock<std::mutex> lock(doneMutex);
            ++finished;
            doneChanged.notify_all();
            doneChanged.wait(lock, [&] { return release; });
        });
    }
    {
        std::unique_lock<std::mutex> lock(doneMutex);
        doneChanged.wait(lock, [&] { return finished == kThreads; });
    }
    EXPECT_EQ(0, damaged.load());
    for (size_t length : lengths) {
        SCOPED_TRACE(length);
        keloMempoolStats_t stats{};
        ASSERT_EQ(KELO_OK, kelo_mempoolGetStats(kelo_mempoolForLength(length), &stats));
        EXPECT_EQ(stats.getAttempts, stats.stores);
        EXPECT_EQ(stats.getAttempts - stats.getHits, stats.cached);
    }
    size_t madeBefore = 0;
    {
        std::lock_guard<std::mutex> guard(g_madeMutex);
        madeBefore = g_made.size();
    }
    EXPECT_GT(madeBefore, 0u);
    kelo_mempoolTeardown();
    {
        std::lock_guard<std::mutex> guard(g_madeMutex);
        EXPECT_EQ(0u, g_made.size()) << "of " << madeBefore << " records made, some were not given back";
    }
    {
        std::lock_guard<std::mutex> lock(doneMutex);
        release = true;
    }
    doneChanged.notify_all();
    for (std::thread& thread : threads) {
        thread.join();
    }
    kelo_setCoreOsif(KeloTest::capturingOsif());
}

} // namespace
