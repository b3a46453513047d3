/*
 * Exercises the pooling allocator mainly by comparing addresses: a request is rounded up to a size
 * class, a freed block goes onto the list of its class, and the next request of that class gets it
 * back. Most tests use a pool of their own, and options have to be set before its first
 * allocation. Around this core lie the checks for damaged guard bytes, refused frees and sizes too
 * large to round. The verbose flag is shared by the pools, so tests that read the statistics
 * printed at destruction switch it off again afterwards. The last tests move blocks through
 * several threads.
 */
#include "muvra/MemoryManager.h"
#include "muvra/StringFormat.h"
#include "muvra/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// A pool of its own, so that options and size classes start fresh in every test.
class Pool : public MemoryManager
{
public:
    // The Standalone constructor is what permits several managers side by side; the default
    // constructor throws once the process has one.
    Pool() : MemoryManager(Standalone{}) {}
};

std::string memoryManagerThrownText(const std::function<void()>& call)
{
    // Only std::string is caught, the type the manager is expected to throw here. Anything else
    // fails the test through the test framework.
    try {
        call();
    } catch (const std::string& text) {
        return text;
    }
    return "(nothing thrown)";
}

// Runs body(t) on threads 0..count-1 at once; the number of threads that threw.
int failuresOnThreads(int count, const std::function<void(int)>& body)
{
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < count; ++t) {
        // The index is captured by value because the loop goes on changing it. An exception
        // leaving a std::thread would terminate the process, so it is counted inside the thread
        // instead.
        workers.emplace_back([&, t] {
            try {
                body(t);
            } catch (...) {
                ++failures;
            }
        });
    }
    for (std::thread& w : workers) {
        w.join();
    }
    return failures.load();
}

// With pow2 the class is the next power of two, so 1000 is served from 1024 and 1025 from a larger
// class. Without it sizes round up to a multiple of 4, so 1001 becomes 1004. Both modes have a
// minimum of 16, which also covers a request for 0 bytes.
struct ClassCase
{
    bool pow2;
    std::size_t request;
    std::size_t sameClass; // another request served from the same class
    std::size_t nextClass; // the smallest request served from a larger class
};

class MemoryManagerClasses : public ::testing::TestWithParam<ClassCase>
{
};

TEST_P(MemoryManagerClasses, RequestsShareTheirClassOnly)
{
    const ClassCase c = GetParam();
    Pool pool;
    ASSERT_TRUE(pool.setOption(c.pow2 ? MemoryManager::Pow2On : MemoryManager::Pow2Off));
    void* block = pool.allocate(c.request);
    std::memset(block, 0xA5, c.sameClass); // the whole class is usable
    pool.free(block);

    // The freed block is waiting in its class at this point. The larger request must pass it by,
    // and the following request of the same class must pick it up.
    void* larger = pool.allocate(c.nextClass);
    EXPECT_NE(larger, block) << "request " << c.nextClass << " must not fit the class of " << c.request;
    EXPECT_EQ(pool.allocate(c.sameClass), block);
    pool.free(larger);
    pool.free(block);
}

INSTANTIATE_TEST_SUITE_P(Rounding, MemoryManagerClasses,
                         ::testing::Values(ClassCase{true, 0, 16, 17}, ClassCase{true, 3, 16, 17},
                                           ClassCase{true, 5, 16, 17}, ClassCase{true, 17, 32, 33},
                                           ClassCase{true, 1000, 1024, 1025},
                                           ClassCase{true, 1500, 2048, 2049}, ClassCase{false, 0, 16, 17},
                                           ClassCase{false, 1001, 1004, 1005},
                                           ClassCase{false, 1500, 1500, 1501}));

// Blocks are reused like a stack: a is freed, then b, so b comes back first and a second.
TEST(MemoryManager, FreedBlocksComeBackLastFreedFirst)
{
    Pool pool;
    void* a = pool.allocate(64);
    void* b = pool.allocate(64);
    ASSERT_NE(a, b);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % 16, 0u);
    pool.free(a);
    pool.free(b);
    EXPECT_EQ(pool.allocate(64), b);
    EXPECT_EQ(pool.allocate(64), a);
    pool.free(a);
    pool.free(b);
}

struct GuardCase
{
    const char* name;
    // Offsets 64 and 67 hit the guard directly behind the area, and -1 hits the byte directly in
    // front of it.
    std::ptrdiff_t offset; // byte written, relative to the 64-byte usable area
    const char* start;
    // When the start guard is damaged, the end guard is reported as "unknown" rather than judged.
    const char* end;
};

class MemoryManagerGuards : public ::testing::TestWithParam<GuardCase>
{
};

TEST_P(MemoryManagerGuards, DamagedGuardIsReportedAndManagerStaysUsable)
{
    const GuardCase c = GetParam();
    Pool pool;
    auto* area = static_cast<unsigned char*>(pool.allocate(64));
    const unsigned char saved = area[c.offset];
    // Flipping the bits changes the byte whatever it held, so the test needs no knowledge of the
    // guard's value.
    area[c.offset] ^= 0xFF;

    EXPECT_EQ(memoryManagerThrownText([&] { pool.free(area); }),
              stringf("MemoryManager::free(%p): startFlag was %s and endFlag was %s.",
                      static_cast<void*>(area), c.start, c.end));

    // The refused block was not pooled; once repaired it can be freed.
    void* other = pool.allocate(64);
    EXPECT_NE(other, area);
    area[c.offset] = saved;
    pool.free(area);
    pool.free(other);
    // The repaired area was freed first and other second, so other is on top of the list.
    EXPECT_EQ(pool.allocate(64), other);
    pool.free(other);
}

INSTANTIATE_TEST_SUITE_P(Damage, MemoryManagerGuards,
                         ::testing::Values(GuardCase{"overrunByOne", 64, "good", "corrupt"},
                                           GuardCase{"overrunLastGuardByte", 67, "good", "corrupt"},
                                           GuardCase{"underrunByOne", -1, "corrupt", "unknown"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Log lines of the calling thread while log files are off.
struct LogRecorder : Tolm::LogListener
{
    std::mutex mutex;
    std::vector<std::string> lines;
    LogRecorder()
    {
        Tolm::Thread::disableLogFiles();
        Tolm::Thread::addLogListener(this);
    }
    // Undoes the constructor in reverse order. The listener is unregistered before its members are
    // destroyed, and log files are back on for later tests.
    ~LogRecorder() override
    {
        Tolm::Thread::removeLogListener(this);
        Tolm::Thread::enableLogFiles();
    }
    void logLine(const char* line) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The line is copied, so the record does not depend on how long the logger keeps its text.
        lines.emplace_back(line);
    }
};

// Frees the pool must refuse. Either way the refused block must not reach a
// free list: afterwards two allocations of its class give two different blocks.
// Slice-sized blocks pass through the thread's cache, frame-sized ones go
// straight to the shared lists.
struct RefusalCase
{
    const char* name;
    bool foreign; // true: a pointer the pool never made; false: a block freed twice
    std::size_t size;
};

class MemoryManagerRefusals : public ::testing::TestWithParam<RefusalCase>
{
};

TEST_P(MemoryManagerRefusals, RefusedFreeLeavesTheFreeListIntact)
{
    const RefusalCase c = GetParam();
    Pool pool;
    void* kept = pool.allocate(c.size);
    // The pointer used lies 32 bytes into the array, so the bytes just in front of it, where the
    // guard is looked for, still belong to the array. They are zero and do not pass as a start
    // guard.
    alignas(16) unsigned char foreignBytes[128] = {};
    void* victim = c.foreign ? static_cast<void*>(foreignBytes + 32) : pool.allocate(c.size);
    if (!c.foreign) {
        pool.free(victim);
    }

    // Created after the first, valid free, so that only the refused one can be recorded.
    LogRecorder log;
    // The two refusals differ: a foreign pointer throws, while a second free of the same block
    // returns normally and leaves one log line.
    const std::string thrown = memoryManagerThrownText([&] { pool.free(victim); });
    if (c.foreign) {
        EXPECT_EQ(thrown,
                  stringf("MemoryManager::free(%p): startFlag was corrupt and endFlag was unknown.", victim));
    } else {
        EXPECT_EQ(thrown, "(nothing thrown)");
        EXPECT_EQ(
            log.lines,
            (std::vector<std::string>{stringf(
                "MUVRA: MemoryManager::free(%p): block was freed already; this free is refused.", victim)}));
    }

    // In the double-free case the list now holds victim with kept on top, so the next two
    // allocations return kept and then victim. A third must then be a different block; had the
    // second free been pooled as well, victim would come out again. In the foreign case the list
    // holds only kept, and second is a new block.
    pool.free(kept);
    void* first = pool.allocate(c.size);
    void* second = pool.allocate(c.size);
    EXPECT_NE(first, second);
    EXPECT_EQ(first, kept);
    if (!c.foreign) {
        EXPECT_EQ(second, victim);
        void* third = pool.allocate(c.size);
        EXPECT_NE(third, victim) << "the twice-freed block was pooled twice";
        pool.free(third);
        // Once given out again the block may be freed again as usual.
        pool.free(second);
        // Third was freed before second, so victim is on top again. This allocation also balances
        // the free of second below.
        EXPECT_EQ(pool.allocate(c.size), victim);
    }
    pool.free(first);
    pool.free(second);
}

INSTANTIATE_TEST_SUITE_P(Frees, MemoryManagerRefusals,
                         ::testing::Values(RefusalCase{"doubleFree", false, 64},
                                           RefusalCase{"doubleFreeOfAFrame", false, 100000},
                                           RefusalCase{"foreignPointer", true, 64}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MemoryManager, UnroundableSizesAreRefused)
{
    struct Case
    {
        bool pow2;
        std::size_t size;
    };
    // Rounding up or adding the block overhead would exceed size_t for these sizes. A wrapped
    // result would look like a small request and return a block far too short. In the last case
    // size plus overhead is exactly SIZE_MAX, so rounding up by even one byte goes past the end.
    const Case cases[] = {{true, SIZE_MAX},
                          {true, SIZE_MAX - 2},
                          {true, (SIZE_MAX >> 1) + 2}, // no power of two above it fits size_t
                          {false, SIZE_MAX},
                          {false, SIZE_MAX - MemoryManager::blockOverhead}};
    for (const Case& c : cases) {
        Pool pool;
        pool.setOption(c.pow2 ? MemoryManager::Pow2On : MemoryManager::Pow2Off);
        // The message names the size the caller asked for, not a rounded one.
        EXPECT_EQ(memoryManagerThrownText([&] { pool.allocate(c.size); }),
                  stringf("MemoryManager: Not enough memory for %zu bytes.", c.size))
            << "pow2 " << c.pow2 << " size " << c.size;
        void* small = pool.allocate(8); // still usable
        pool.free(small);
    }
}

TEST(MemoryManager, OptionsFreezeAtFirstAllocation)
{
    Pool pool;
    EXPECT_TRUE(pool.setOption(99)); // unknown numbers change nothing
    EXPECT_TRUE(pool.setOption(MemoryManager::Pow2Off));
    void* block = pool.allocate(1001);
    // The first allocation fixes the options because pooled blocks are filed under the rounding
    // then in force. From here on setOption returns false.
    EXPECT_FALSE(pool.setOption(MemoryManager::Pow2On));
    EXPECT_FALSE(pool.setOption(MemoryManager::OsOn));
    pool.free(block);
    // With power-of-two rounding, 1004 would be looked up under 1024 and miss the block of 1004
    // bytes.
    EXPECT_EQ(pool.allocate(1004), block); // still without power-of-two rounding
    pool.free(block);
}

TEST(MemoryManager, OsModePassesBlocksToTheHeap)
{
    Pool pool;
    ASSERT_TRUE(pool.setOption(MemoryManager::OsOn));
    // Addresses are not compared here, since reuse is up to the heap. A request for 0 bytes must
    // still return a block that can be freed, but it has no byte to write to.
    for (std::size_t size : {std::size_t(0), std::size_t(3), std::size_t(100000)}) {
        auto* block = static_cast<unsigned char*>(pool.allocate(size));
        ASSERT_NE(block, nullptr);
        if (size > 0) {
            block[size - 1] = 1;
        }
        pool.free(block);
    }
}

TEST(MemoryManager, OnlyOneProcessManager)
{
    // Makes sure the process-wide manager exists, so the result does not depend on which tests ran
    // before.
    MemoryManager::instance();
    EXPECT_EQ(memoryManagerThrownText([] { MemoryManager second; }), "MemoryManager: One already exists.");
}

TEST(MemoryManager, VerboseDestructionPrintsPooledBlocks)
{
    testing::internal::CaptureStdout();
    {
        Pool pool;
        void* a = pool.allocate(10);
        void* b = pool.allocate(16);
        void* c = pool.allocate(1000);
        void* inUse = pool.allocate(1000);
        pool.free(c);
        pool.free(a);
        pool.free(b);
        // The statistics are printed by the destructor, so the flag must be set before the pool's
        // scope closes and the output collected after it.
        MemoryManager::setVerbose(true);
        pool.free(inUse); // pooled as well before the destructor runs
    }
    MemoryManager::setVerbose(false);
    // Requests of 10 and 16 share class 16, and both requests of 1000 land in class 1024. The
    // total is 2 * 16 + 2 * 1024 = 2080, which counts class sizes without the overhead per block.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "MemoryManager statistics:\n"
                                                      "  size 1024 has 2 blocks\n"
                                                      "  size 16 has 2 blocks\n"
                                                      "  Total memory usage was 2080 bytes, or 0.0 MB.\n");
}

TEST(MemoryManager, ConcurrentAllocationKeepsBlocksApart)
{
    Pool pool;
    constexpr int threads = 8;
    constexpr int rounds = 3000;
    const std::size_t sizes[] = {24, 100, 1500, 4096, 65536};
    std::atomic<int> damaged{0};
    const int failures = failuresOnThreads(threads, [&](int t) {
        std::vector<std::pair<unsigned char*, std::size_t>> held;
        for (int i = 0; i < rounds; ++i) {
            // Thread 0 runs through 24, 1500, 65536, 100, 4096 and repeats; the others start at a
            // different place in that cycle, so sizes mix across threads.
            const std::size_t size = sizes[(i * 7 + t) % 5];
            auto* block = static_cast<unsigned char*>(pool.allocate(size));
            // Each thread fills its blocks with its own nonzero value. If two threads were given
            // the same block, the later fill would show up as a wrong first or last byte.
            std::memset(block, t + 1, size);
            held.emplace_back(block, size);
            // Up to four blocks stay held between rounds, so blocks of several threads are in use
            // together. The last round releases whatever is left.
            if (held.size() > 4 || i == rounds - 1) {
                for (auto& [b, n] : held) {
                    if (b[0] != t + 1 || b[n - 1] != t + 1) {
                        ++damaged;
                    }
                    pool.free(b);
                }
                held.clear();
            }
        }
    });
    EXPECT_EQ(damaged.load(), 0);
    EXPECT_EQ(failures, 0);
}

// Blocks allocated on one thread and freed on another, by 8 threads at once:
// at teardown the pool holds every block it ever took from the heap, and no
// block was handed to two owners at a time. The threads end before the
// teardown (their caches go back as they end) or still live during it (the
// teardown takes their caches back).
class MemoryManagerAcrossThreads : public ::testing::TestWithParam<bool>
{
};

TEST_P(MemoryManagerAcrossThreads, BlocksFreedAcrossThreadsAreAllPooled)
{
    const bool threadsLiveAtTeardown = GetParam();
    // Held by pointer so that the teardown can be placed exactly, even while the worker threads
    // are still alive.
    auto pool = std::make_unique<Pool>();
    constexpr int threads = 8;
    constexpr int perThread = 2000;
    const std::size_t sizes[] = {24, 100, 1500, 4096};

    // The threads form a ring: each allocates blocks and posts them to the next thread's mailbox,
    // and frees those that arrive in its own.
    struct Mailbox
    {
        std::mutex mutex;
        std::condition_variable arrived;
        std::deque<std::pair<uint32_t*, std::size_t>> blocks;
    };
    Mailbox boxes[threads];
    std::mutex seenMutex;
    std::set<void*> seen; // every address the pool gave out
    std::atomic<int> damaged{0};
    std::atomic<int> failures{0};
    std::mutex doneMutex;
    std::condition_variable doneChanged;
    int finished = 0;
    bool release = false;

    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            try {
                Mailbox& mine = boxes[t];
                Mailbox& next = boxes[(t + 1) % threads];
                int received = 0;
                auto freeOne = [&](uint32_t* block, std::size_t size) {
                    // The sender wrote one value into each word, so a word that differs from the
                    // first means somebody else wrote to the block while it was in transit.
                    const uint32_t stamp = block[0];
                    for (std::size_t i = 0; i < size / sizeof(uint32_t); ++i) {
                        if (block[i] != stamp) {
                            ++damaged;
                            break;
                        }
                    }
                    pool->free(block);
                    ++received;
                };
                auto drain = [&](bool wait) {
                    std::unique_lock<std::mutex> lock(mine.mutex);
                    if (wait) {
                        mine.arrived.wait(lock, [&] { return !mine.blocks.empty(); });
                    }
                    while (!mine.blocks.empty()) {
                        // The pair is copied out, because pop_front destroys the element.
                        auto [block, size] = mine.blocks.front();
                        mine.blocks.pop_front();
                        // The lock is dropped while the block is checked and freed, so the
                        // neighbour can go on posting.
                        lock.unlock();
                        freeOne(block, size);
                        lock.lock();
                    }
                };
                for (int i = 0; i < perThread; ++i) {
                    const std::size_t size = sizes[(i + t) % 4];
                    auto* block = static_cast<uint32_t*>(pool->allocate(size));
                    {
                        std::lock_guard<std::mutex> lock(seenMutex);
                        seen.insert(block);
                    }
                    // Unique per block, since i stays below 2000 and fits the lower 16 bits.
                    // Thread 3 with i = 5 gives 196613.
                    const uint32_t stamp = uint32_t(t) << 16 | uint32_t(i);
                    for (std::size_t w = 0; w < size / sizeof(uint32_t); ++w) {
                        block[w] = stamp;
                    }
                    {
                        // The neighbour's lock is released before drain takes this thread's own.
                        // Holding both around the ring could end in a deadlock.
                        std::lock_guard<std::mutex> lock(next.mutex);
                        next.blocks.emplace_back(block, size);
                    }
                    next.arrived.notify_one();
                    drain(false);
                }
                // The previous thread sends exactly perThread blocks, so this loop ends once the
                // last has been received and freed.
                while (received < perThread) {
                    drain(true);
                }
            } catch (...) {
                ++failures;
            }
            std::unique_lock<std::mutex> lock(doneMutex);
            // Reached after an exception as well, so the main thread's wait for the full number of
            // finished threads is not held up by a failed one.
            ++finished;
            doneChanged.notify_all();
            // Parking the thread here keeps its cache alive, which is what the case with threads
            // living through the teardown needs.
            doneChanged.wait(lock, [&] { return release; });
        });
    }
    auto letThreadsEnd = [&] {
        {
            // The flag changes under the mutex the threads wait with, so none can miss the wake-up
            // between its check and its sleep.
            std::lock_guard<std::mutex> lock(doneMutex);
            release = true;
        }
        doneChanged.notify_all();
        for (std::thread& w : workers) {
            w.join();
        }
    };
    {
        std::unique_lock<std::mutex> lock(doneMutex);
        doneChanged.wait(lock, [&] { return finished == threads; });
    }
    if (!threadsLiveAtTeardown) {
        letThreadsEnd();
    }
    EXPECT_EQ(damaged.load(), 0);
    EXPECT_EQ(failures, 0);

    testing::internal::CaptureStdout();
    MemoryManager::setVerbose(true);
    // Destroys the pool and prints its statistics, after the threads have ended or while they are
    // parked, depending on the parameter.
    pool.reset();
    MemoryManager::setVerbose(false);
    std::istringstream statistics(testing::internal::GetCapturedStdout());
    std::size_t pooled = 0;
    for (std::string line; std::getline(statistics, line);) {
        std::size_t size = 0;
        std::size_t count = 0;
        // Both numbers are read only from the lines per size, so the heading and the total are
        // skipped. "  size 1024 has 2 blocks" adds 2.
        if (std::sscanf(line.c_str(), "  size %zu has %zu blocks", &size, &count) == 2) {
            pooled += count;
        }
    }
    // Each block has been freed by now, so the pooled count must equal the number of distinct
    // addresses. A block left behind in a thread's cache would make it smaller, and one pooled
    // twice would make it larger.
    EXPECT_EQ(pooled, seen.size());
    if (threadsLiveAtTeardown) {
        // The parked threads must be joined in this case too, before the mutexes and mailboxes
        // they refer to go out of scope.
        letThreadsEnd();
    }
}

INSTANTIATE_TEST_SUITE_P(Teardown, MemoryManagerAcrossThreads, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "threadsStillLive" : "threadsEnded"; });

} // namespace
