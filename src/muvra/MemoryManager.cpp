#include "muvra/MemoryManager.h"

#include "muvra/Mutex.h"
#include "muvra/StringFormat.h"
#include "muvra/Thread.h"
#include "sync/OwnerLock.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr uint32_t startGuard = 0x4347414D; // "MAGC"
constexpr uint32_t endGuard = 0x6367616D;   // "magc"
constexpr std::size_t sizeOffset = 0;
// The header word between size and start guard tells a pooled block from one
// in use, so that a block handed back twice is caught before it enters its
// free list a second time (which would give it to two callers later).
constexpr std::size_t stateOffset = 8;
constexpr uint32_t inUseMark = 0;
constexpr uint32_t freeMark = 0x45455246; // "FREE"
constexpr std::size_t startGuardOffset = 12;
constexpr std::size_t headerBytes = 16;

static_assert(MemoryManager::blockOverhead == headerBytes + sizeof(uint32_t), "block layout");
static_assert(MemoryManager::minimumBlockSize >= sizeof(void*), "a free block must hold its list link");

std::atomic<bool> gCreated{false};
std::atomic<bool> gVerbose{false};

// The usable size of the block that serves a request, or false when no block
// size can serve it without overflowing.
bool blockSizeFor(std::size_t size, bool pow2, std::size_t& blockSize)
{
    constexpr std::size_t largest = SIZE_MAX - MemoryManager::blockOverhead;
    if (size > largest - 3) {
        return false;
    }
    std::size_t n = (size + 3) & ~std::size_t(3);
    if (n < MemoryManager::minimumBlockSize) {
        n = MemoryManager::minimumBlockSize;
    }
    if (pow2) {
        std::size_t p = MemoryManager::minimumBlockSize;
        while (p < n) {
            if (p > largest / 2) {
                return false;
            }
            p <<= 1;
        }
        n = p;
    }
    blockSize = n;
    return true;
}

uint32_t readWord(const char* at)
{
    uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

void writeWord(char* at, uint32_t value)
{
    std::memcpy(at, &value, sizeof value);
}

const char* onOff(bool on)
{
    return on ? "on" : "off";
}

void*& link(void* area)
{
    return *static_cast<void**>(area);
}

char* stateWordOf(void* area)
{
    return static_cast<char*>(area) - headerBytes + stateOffset;
}

// The state word is read and written atomically, so that a second free on
// another thread sees the first one's mark once that free is done.
void markInUse(void* area)
{
    __atomic_store_n(reinterpret_cast<uint32_t*>(stateWordOf(area)), inUseMark, __ATOMIC_RELAXED);
}

// Marks a block freed; false when it carries the mark already (a second
// free). Called under the lock of the list the block goes to.
bool markFreed(void* area)
{
    uint32_t* word = reinterpret_cast<uint32_t*>(stateWordOf(area));
    if (__atomic_load_n(word, __ATOMIC_RELAXED) == freeMark) {
        return false;
    }
    __atomic_store_n(word, freeMark, __ATOMIC_RELAXED);
    return true;
}

void logRefusedFree(void* area)
{
    Tolm::Thread::plogf("MemoryManager::free(%p): block was freed already; this free is refused.\n", area);
}

// The size classes and their free lists, shared by all threads.
struct SharedPool
{
    struct SizeClass
    {
        std::size_t blockSize;
        void* freeList; // usable area of the first free block
    };
    static constexpr std::size_t noClass = SIZE_MAX;

    const uint64_t id; // tells the manager's thread caches from other managers'
    Tolm::Mutex mutex{"MemoryManager", false};
    std::vector<SizeClass> classes; // in the order their first block was freed

    explicit SharedPool(uint64_t id) : id(id) {}

    // Under the mutex: the class of a block size, or noClass.
    std::size_t findClass(std::size_t blockSize) const
    {
        for (std::size_t index = 0; index < classes.size(); ++index) {
            if (classes[index].blockSize == blockSize) {
                return index;
            }
        }
        return noClass;
    }
    // Under the mutex: the class of a block size, appended when new.
    std::size_t classFor(std::size_t blockSize)
    {
        std::size_t index = findClass(blockSize);
        if (index == noClass) {
            classes.push_back(SizeClass{blockSize, nullptr});
            index = classes.size() - 1;
        }
        return index;
    }
    // Under the mutex: puts a chain of blocks at the front of a class's list.
    void push(std::size_t index, void* first, void* last)
    {
        link(last) = classes[index].freeList;
        classes[index].freeList = first;
    }
};

std::atomic<uint64_t> gNextPoolId{1};

// Blocks up to this size are served through the threads' caches; larger ones
// (frames) always come from the shared lists.
constexpr std::size_t largestCachedBlock = 64 * 1024;
// Bytes of blocks one thread keeps of one size, within 4 to 64 blocks.
constexpr std::size_t cacheBytes = 256 * 1024;
constexpr uint32_t cacheEntries = 16;

uint32_t cacheLimit(std::size_t blockSize)
{
    if (blockSize > largestCachedBlock) {
        return 0;
    }
    const std::size_t blocks = cacheBytes / blockSize;
    return blocks > 64 ? 64u : blocks < 4 ? 4u : static_cast<uint32_t>(blocks);
}

// One thread's free blocks of one manager: a few blocks of each size it
// uses, taken from and given back to the shared lists in batches. Its owner
// thread locks it for every allocation and free; another thread locks it
// from outside only under gCachesMutex (the manager's destruction).
struct ThreadCache
{
    struct Entry
    {
        std::size_t blockSize;
        void* head;
        uint32_t count;
        uint32_t limit;
        std::size_t classIndex; // noClass until the shared class is known
    };

    Sync::OwnerLock lock;
    const uint64_t poolId;
    SharedPool* pool;                // the manager's lists while it lives
    std::atomic<bool> orphan{false}; // the manager is gone
    Entry entries[cacheEntries] = {};
    uint32_t used = 0;
    ThreadCache* previous = nullptr; // registry links, under gCachesMutex
    ThreadCache* next = nullptr;
    ThreadCache* nextOfThread = nullptr; // the owner's list, its own

    explicit ThreadCache(SharedPool& shared) : poolId(shared.id), pool(&shared) {}

    // The entry of a block size, made when there is room; null when the
    // cache has no room left for another size.
    Entry* entryFor(std::size_t blockSize, uint32_t limit)
    {
        for (uint32_t i = 0; i < used; ++i) {
            if (entries[i].blockSize == blockSize) {
                return &entries[i];
            }
        }
        if (used == cacheEntries) {
            return nullptr;
        }
        entries[used] = Entry{blockSize, nullptr, 0, limit, SharedPool::noClass};
        return &entries[used++];
    }

    // Owner, under the lock: takes up to half a cache's worth of blocks of
    // the entry's class from the shared list; the first, or null.
    void* refill(Entry& entry)
    {
        std::lock_guard<Tolm::Mutex> guard(pool->mutex);
        if (entry.classIndex == SharedPool::noClass) {
            entry.classIndex = pool->findClass(entry.blockSize);
            if (entry.classIndex == SharedPool::noClass) {
                return nullptr;
            }
        }
        void*& shared = pool->classes[entry.classIndex].freeList;
        void* first = shared;
        if (first == nullptr) {
            return nullptr;
        }
        void* last = first;
        uint32_t taken = 1;
        while (taken < entry.limit / 2 && link(last) != nullptr) {
            last = link(last);
            ++taken;
        }
        shared = link(last);
        link(last) = nullptr;
        entry.head = first;
        entry.count = taken;
        return first;
    }

    // Owner, under the lock: pools a freed block, handing the most recently
    // freed half back to the shared list when the entry is over its limit.
    void put(Entry& entry, void* area)
    {
        link(area) = entry.head;
        entry.head = area;
        ++entry.count;
        if (entry.classIndex != SharedPool::noClass && entry.count <= entry.limit) {
            return;
        }
        std::lock_guard<Tolm::Mutex> guard(pool->mutex);
        if (entry.classIndex == SharedPool::noClass) {
            // The class list keeps the order in which sizes were first freed.
            entry.classIndex = pool->classFor(entry.blockSize);
        }
        if (entry.count <= entry.limit) {
            return;
        }
        const uint32_t batch = entry.limit / 2;
        void* first = entry.head;
        void* last = first;
        for (uint32_t i = 1; i < batch; ++i) {
            last = link(last);
        }
        entry.head = link(last);
        entry.count -= batch;
        pool->push(entry.classIndex, first, last);
    }

    // Under the lock and the manager's mutex: every block back on the
    // shared lists.
    void giveBackAll()
    {
        for (uint32_t i = 0; i < used; ++i) {
            Entry& entry = entries[i];
            if (entry.head != nullptr) {
                void* last = entry.head;
                while (link(last) != nullptr) {
                    last = link(last);
                }
                pool->push(entry.classIndex, entry.head, last);
            }
            entry.head = nullptr;
            entry.count = 0;
        }
    }
};

// Every thread cache of every manager. Lock order: gCachesMutex, then a
// cache's lock, then a manager's mutex.
std::mutex gCachesMutex;
ThreadCache* gCaches = nullptr;

void registerCache(ThreadCache* cache)
{
    cache->next = gCaches;
    if (gCaches != nullptr) {
        gCaches->previous = cache;
    }
    gCaches = cache;
}

void unregisterCache(ThreadCache* cache)
{
    (cache->previous != nullptr ? cache->previous->next : gCaches) = cache->next;
    if (cache->next != nullptr) {
        cache->next->previous = cache->previous;
    }
}

thread_local ThreadCache* tLastCache = nullptr; // the cache used last
thread_local bool tExiting = false;

// The calling thread's caches; at the thread's end their blocks go back to
// their managers' shared lists.
struct CacheOwner
{
    ThreadCache* first = nullptr;
    ~CacheOwner()
    {
        tExiting = true;
        tLastCache = nullptr;
        std::lock_guard<std::mutex> registry(gCachesMutex);
        while (first != nullptr) {
            ThreadCache* cache = first;
            first = cache->nextOfThread;
            if (!cache->orphan.load(std::memory_order_relaxed)) {
                std::lock_guard<Sync::OwnerLock> guard(cache->lock);
                std::lock_guard<Tolm::Mutex> pool(cache->pool->mutex);
                cache->giveBackAll();
            }
            unregisterCache(cache);
            delete cache;
        }
    }
};
thread_local CacheOwner tOwner;

// Finds or makes the calling thread's cache of a manager, dropping the
// caches of managers that are gone; null while the thread ends or when no
// memory is left for a cache (the shared lists serve then).
__attribute__((noinline)) ThreadCache* findThreadCache(SharedPool& shared)
{
    if (tExiting) {
        return nullptr;
    }
    std::lock_guard<std::mutex> registry(gCachesMutex);
    ThreadCache* found = nullptr;
    for (ThreadCache** at = &tOwner.first; *at != nullptr;) {
        ThreadCache* cache = *at;
        if (cache->orphan.load(std::memory_order_relaxed)) {
            *at = cache->nextOfThread;
            unregisterCache(cache);
            delete cache;
            continue;
        }
        if (cache->poolId == shared.id) {
            found = cache;
        }
        at = &cache->nextOfThread;
    }
    if (found == nullptr) {
        found = new (std::nothrow) ThreadCache(shared);
        if (found == nullptr) {
            return nullptr;
        }
        registerCache(found);
        found->nextOfThread = tOwner.first;
        tOwner.first = found;
    }
    tLastCache = found;
    return found;
}

inline ThreadCache* threadCache(SharedPool& shared)
{
    ThreadCache* cache = tLastCache;
    return cache != nullptr && cache->poolId == shared.id ? cache : findThreadCache(shared);
}

} // namespace

struct MemoryManager::State
{
    SharedPool shared{gNextPoolId.fetch_add(1)};
    Tolm::Mutex& mutex = shared.mutex;
    bool os = false;
    bool pow2 = true;
    bool report = false;
    std::atomic<bool> frozen{false};

    // Logs the options once, at the first allocation; from then on they are fixed.
    void freeze()
    {
        bool log = false;
        {
            std::lock_guard<Tolm::Mutex> lock(mutex);
            if (!frozen.load(std::memory_order_relaxed)) {
                frozen.store(true, std::memory_order_release);
                log = gVerbose.load();
            }
        }
        if (log) {
            Tolm::Thread::plogf("MemoryManager: os=%s, pow2=%s, report=%s\n", onOff(os), onOff(pow2),
                                onOff(report));
        }
    }
};

MemoryManager::MemoryManager() : m_state(nullptr), m_counted(true)
{
    if (gCreated.exchange(true)) {
        throw std::string("MemoryManager: One already exists.");
    }
    m_state = new (std::nothrow) State;
    if (m_state == nullptr) {
        gCreated = false;
        throw std::string("MemoryManager: Not enough memory for internal state.");
    }
}

MemoryManager::MemoryManager(Standalone) : m_state(nullptr), m_counted(false)
{
    m_state = new (std::nothrow) State;
    if (m_state == nullptr) {
        throw std::string("MemoryManager: Not enough memory for internal state.");
    }
}

MemoryManager::~MemoryManager()
{
    SharedPool& shared = m_state->shared;
    {
        // The threads' caches of this manager give their blocks back and are
        // left to their threads, which drop them.
        std::lock_guard<std::mutex> registry(gCachesMutex);
        for (ThreadCache* cache = gCaches; cache != nullptr; cache = cache->next) {
            if (cache->poolId == shared.id) {
                cache->lock.request();
            }
        }
        Sync::OwnerLock::barrier();
        for (ThreadCache* cache = gCaches; cache != nullptr; cache = cache->next) {
            if (cache->poolId == shared.id) {
                cache->lock.wait();
                {
                    std::lock_guard<Tolm::Mutex> guard(shared.mutex);
                    cache->giveBackAll();
                }
                cache->orphan.store(true, std::memory_order_relaxed);
                cache->lock.release();
            }
        }
    }

    // Blocks still in use are not ours to release; every pooled one is.
    const bool verbose = gVerbose.load();
    if (verbose) {
        std::printf("MemoryManager statistics:\n");
    }
    std::size_t total = 0;
    for (SharedPool::SizeClass& sizeClass : shared.classes) {
        std::size_t count = 0;
        while (sizeClass.freeList != nullptr) {
            void* area = sizeClass.freeList;
            sizeClass.freeList = link(area);
            std::free(static_cast<char*>(area) - headerBytes);
            ++count;
        }
        if (verbose) {
            std::printf("  size %zu has %zu blocks\n", sizeClass.blockSize, count);
        }
        total += sizeClass.blockSize * count;
    }
    if (verbose) {
        std::printf("  Total memory usage was %zu bytes, or %.1f MB.\n", total, double(total) / 1048576.0);
        std::fflush(stdout);
    }
    delete m_state;
    if (m_counted) {
        gCreated = false;
    }
}

void* MemoryManager::allocate(std::size_t size)
{
    State& state = *m_state;
    if (!state.frozen.load(std::memory_order_acquire)) {
        state.freeze();
    }

    if (state.os) {
        if (state.report) {
            Tolm::Thread::plogf("%zu bytes in newly allocated block.\n", size);
        }
        void* area = std::malloc(size == 0 ? 1 : size);
        if (area == nullptr) {
            throw stringf("MemoryManager: Not enough memory for %zu bytes.", size);
        }
        return area;
    }

    std::size_t blockSize = 0;
    if (!blockSizeFor(size, state.pow2, blockSize)) {
        throw stringf("MemoryManager: Not enough memory for %zu bytes.", size);
    }

    const uint32_t limit = cacheLimit(blockSize);
    ThreadCache* cache = limit != 0 ? threadCache(state.shared) : nullptr;
    void* area = nullptr;
    if (cache != nullptr) {
        std::lock_guard<Sync::OwnerLock> guard(cache->lock);
        if (ThreadCache::Entry* entry = cache->entryFor(blockSize, limit)) {
            area = entry->head != nullptr ? entry->head : cache->refill(*entry);
            if (area != nullptr) {
                entry->head = link(area);
                --entry->count;
            }
        } else {
            cache = nullptr;
        }
    }
    if (cache == nullptr) {
        std::lock_guard<Tolm::Mutex> lock(state.mutex);
        const std::size_t index = state.shared.findClass(blockSize);
        if (index != SharedPool::noClass) {
            area = state.shared.classes[index].freeList;
            if (area != nullptr) {
                state.shared.classes[index].freeList = link(area);
            }
        }
    }
    if (area != nullptr) {
        markInUse(area);
        return area;
    }

    const std::size_t bytes = blockSize + blockOverhead;
    if (state.report) {
        Tolm::Thread::plogf("%zu bytes in newly allocated block.\n", bytes);
    }
    char* block = static_cast<char*>(std::malloc(bytes));
    if (block == nullptr) {
        throw stringf("MemoryManager: Not enough memory for %zu bytes.", blockSize);
    }
    const uint64_t storedSize = blockSize;
    std::memcpy(block + sizeOffset, &storedSize, sizeof storedSize);
    writeWord(block + startGuardOffset, startGuard);
    writeWord(block + headerBytes + blockSize, endGuard);
    markInUse(block + headerBytes);
    return block + headerBytes;
}

void MemoryManager::free(void* area)
{
    if (area == nullptr) {
        return;
    }
    State& state = *m_state;
    if (state.os) {
        std::free(area);
        return;
    }

    // The start guard sits between the size and the area, so an underrun
    // reaches it before the size; with a broken start guard the size cannot
    // be trusted and the end guard is not looked for.
    const char* block = static_cast<const char*>(area) - headerBytes;
    const bool startGood = readWord(block + startGuardOffset) == startGuard;
    uint64_t storedSize = 0;
    std::memcpy(&storedSize, block + sizeOffset, sizeof storedSize);
    const std::size_t blockSize = storedSize;
    const bool endGood = startGood && readWord(block + headerBytes + blockSize) == endGuard;
    if (!startGood || !endGood) {
        throw stringf("MemoryManager::free(%p): startFlag was %s and endFlag was %s.", area,
                      startGood ? "good" : "corrupt",
                      !startGood ? "unknown"
                      : endGood  ? "good"
                                 : "corrupt");
    }

    // The free mark is checked and set under the lock of the list the block
    // goes to: a block on a free list is never pooled a second time.
    const uint32_t limit = cacheLimit(blockSize);
    if (ThreadCache* cache = limit != 0 ? threadCache(state.shared) : nullptr) {
        bool refused = false;
        {
            std::lock_guard<Sync::OwnerLock> guard(cache->lock);
            ThreadCache::Entry* entry = cache->entryFor(blockSize, limit);
            if (entry != nullptr) {
                refused = !markFreed(area);
                if (!refused) {
                    cache->put(*entry, area);
                    return;
                }
            }
        }
        if (refused) {
            logRefusedFree(area);
            return;
        }
    }
    {
        std::lock_guard<Tolm::Mutex> lock(state.mutex);
        if (markFreed(area)) {
            state.shared.push(state.shared.classFor(blockSize), area, area);
            return;
        }
    }
    logRefusedFree(area);
}

bool MemoryManager::setOption(unsigned option)
{
    State& state = *m_state;
    std::lock_guard<Tolm::Mutex> lock(state.mutex);
    if (state.frozen.load(std::memory_order_relaxed)) {
        return false;
    }
    switch (option) {
    case OsOn:
        state.os = true;
        break;
    case OsOff:
        state.os = false;
        break;
    case Pow2On:
        state.pow2 = true;
        break;
    case Pow2Off:
        state.pow2 = false;
        break;
    case ReportOn:
        state.report = true;
        break;
    case ReportOff:
        state.report = false;
        break;
    default:
        break;
    }
    return true;
}

MemoryManager& MemoryManager::instance()
{
    static MemoryManager manager;
    return manager;
}

void MemoryManager::setVerbose(bool on)
{
    gVerbose = on;
}

bool MemoryManager::isVerbose()
{
    return gVerbose.load();
}

namespace {
// The process's manager exists from the initialisation of the globals on.
[[maybe_unused]] MemoryManager& gMemoryManager = MemoryManager::instance();
} // namespace
