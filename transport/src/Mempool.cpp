#include "Mempool.h"

#include "ApiRegistry.h"
#include "CoreOsif.h"
#include "Log.h"

#include "sync/OwnerLock.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace {

struct Pool
{
    uint32_t size;
    uint32_t getAttempts;
    uint32_t getHits;
    uint32_t stores;
    keloMempoolHeader_t* head; // last freed, first reused
    // The pool's lock is only ever taken exclusively.
    std::mutex lock;
};

Pool g_pools[KELO_MEMPOOL_COUNT];
std::atomic<bool> g_poolsSetUp{false};

typedef void (*freeHookForTests)(void* memory);
std::atomic<freeHookForTests> g_freeHook{nullptr};

// Pools below this number (records up to 64 KiB) are served through the
// threads' caches; larger records always go to their pool's shared list.
constexpr uint32_t kCachedPools = 17;
// Bytes of records one thread keeps of one pool, within 4 to 64 records.
constexpr uint32_t kCacheBytes = 256 * 1024;

constexpr uint32_t cacheLimit(uint32_t pool)
{
    if (pool >= kCachedPools) {
        return 0;
    }
    const uint32_t records = kCacheBytes >> pool;
    return records > 64 ? 64 : records < 4 ? 4 : records;
}

// One thread's records of the cached pools, with the counts of the gets and
// stores it served. Guarded by its lock; listed in the registry below.
struct ThreadCache
{
    struct List
    {
        keloMempoolHeader_t* head;
        uint32_t count;
        uint32_t getAttempts;
        uint32_t getHits;
        uint32_t stores;
    };
    Sync::OwnerLock lock; // taken by its thread, and by others under g_cachesLock
    List lists[kCachedPools] = {};
    ThreadCache* previous = nullptr; // registry links, under g_cachesLock
    ThreadCache* next = nullptr;
};

// Lock order: g_cachesLock, then a cache's lock, then a pool's lock.
std::mutex g_cachesLock;
ThreadCache* g_caches = nullptr;

// Takes every thread's cache from outside, with one barrier for all; the
// caller holds g_cachesLock.
void lockAllCaches()
{
    for (ThreadCache* cache = g_caches; cache != nullptr; cache = cache->next) {
        cache->lock.request();
    }
    Sync::OwnerLock::barrier();
    for (ThreadCache* cache = g_caches; cache != nullptr; cache = cache->next) {
        cache->lock.wait();
    }
}

void releaseAllCaches()
{
    for (ThreadCache* cache = g_caches; cache != nullptr; cache = cache->next) {
        cache->lock.release();
    }
}

thread_local ThreadCache* t_cache = nullptr;
thread_local bool t_exiting = false;

// Gives the thread's cache back when the thread ends.
struct CacheOwner
{
    ThreadCache* cache = nullptr;
    ~CacheOwner();
};
thread_local CacheOwner t_owner;

void freeToSystem(keloMempoolHeader_t* record)
{
    while (record != nullptr) {
        keloMempoolHeader_t* next = record->next;
        kelo_coreOsif()->free(record);
        record = next;
    }
}

// Puts a chain of records (first to last) at the head of its pool's shared
// list, or gives it back to the system once the pools are torn down. The
// pools' state is read under the pool's lock: the tear-down clears it before
// it empties the pool under the same lock, so a record is either on the list
// it empties or given straight back here.
void putOnSharedList(Pool& pool, keloMempoolHeader_t* first, keloMempoolHeader_t* last)
{
    {
        std::lock_guard<std::mutex> guard(pool.lock);
        if (g_poolsSetUp.load(std::memory_order_acquire)) {
            last->next = pool.head;
            pool.head = first;
            return;
        }
    }
    last->next = nullptr;
    freeToSystem(first);
}

CacheOwner::~CacheOwner()
{
    t_exiting = true;
    t_cache = nullptr;
    if (cache == nullptr) {
        return;
    }
    {
        std::lock_guard<std::mutex> registry(g_cachesLock);
        (cache->previous != nullptr ? cache->previous->next : g_caches) = cache->next;
        if (cache->next != nullptr) {
            cache->next->previous = cache->previous;
        }
        cache->lock.lock();
        for (uint32_t n = 0; n < kCachedPools; ++n) {
            ThreadCache::List& list = cache->lists[n];
            Pool& pool = g_pools[n];
            {
                std::lock_guard<std::mutex> guard(pool.lock);
                if (g_poolsSetUp.load(std::memory_order_acquire)) {
                    pool.getAttempts += list.getAttempts;
                    pool.getHits += list.getHits;
                    pool.stores += list.stores;
                }
            }
            if (list.head != nullptr) {
                keloMempoolHeader_t* last = list.head;
                while (last->next != nullptr) {
                    last = last->next;
                }
                putOnSharedList(pool, list.head, last);
            }
            list = ThreadCache::List{};
        }
        cache->lock.unlock();
    }
    delete cache;
    cache = nullptr;
}

// Makes the calling thread's cache at its first use; null while the thread
// ends or when no memory is left for it (the shared lists serve then).
__attribute__((noinline)) ThreadCache* makeThreadCache()
{
    if (t_exiting) {
        return nullptr;
    }
    ThreadCache* cache = new (std::nothrow) ThreadCache;
    if (cache == nullptr) {
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> registry(g_cachesLock);
        cache->next = g_caches;
        if (g_caches != nullptr) {
            g_caches->previous = cache;
        }
        g_caches = cache;
    }
    t_owner.cache = cache;
    t_cache = cache;
    return cache;
}

inline ThreadCache* threadCache()
{
    ThreadCache* cache = t_cache;
    return cache != nullptr ? cache : makeThreadCache();
}

// Takes up to half a cache's worth of records from the pool's shared list;
// the first of them, or null when the list is empty.
keloMempoolHeader_t* refill(ThreadCache::List& list, uint32_t poolNumber)
{
    Pool& pool = g_pools[poolNumber];
    const uint32_t batch = cacheLimit(poolNumber) / 2;
    std::lock_guard<std::mutex> guard(pool.lock);
    keloMempoolHeader_t* first = pool.head;
    if (first == nullptr) {
        return nullptr;
    }
    keloMempoolHeader_t* last = first;
    uint32_t taken = 1;
    while (taken < batch && last->next != nullptr) {
        last = last->next;
        ++taken;
    }
    pool.head = last->next;
    last->next = nullptr;
    list.head = first;
    list.count = taken;
    return first;
}

// Hands the most recently freed half of a full cache list back to the pool.
void spill(ThreadCache::List& list, uint32_t poolNumber)
{
    const uint32_t batch = cacheLimit(poolNumber) / 2;
    keloMempoolHeader_t* first = list.head;
    keloMempoolHeader_t* last = first;
    for (uint32_t i = 1; i < batch; ++i) {
        last = last->next;
    }
    list.head = last->next;
    list.count -= batch;
    putOnSharedList(g_pools[poolNumber], first, last);
}

// Runs body(cache) for every thread's cache, with every cache locked.
template <typename Body> void forEachCache(Body body)
{
    std::lock_guard<std::mutex> registry(g_cachesLock);
    lockAllCaches();
    for (ThreadCache* cache = g_caches; cache != nullptr; cache = cache->next) {
        body(*cache);
    }
    releaseAllCaches();
}

uint32_t significantBits(uint64_t value)
{
    return value == 0 ? 0u : 64u - static_cast<uint32_t>(__builtin_clzll(value));
}

keloMempoolHeader_t* mempoolHeaderOf(void* memory)
{
    return reinterpret_cast<keloMempoolHeader_t*>(static_cast<char*>(memory) - KELO_MEMPOOL_HEADER_SIZE);
}

void* bytesOf(keloMempoolHeader_t* header)
{
    return reinterpret_cast<char*>(header) + KELO_MEMPOOL_HEADER_SIZE;
}

void markInUse(keloMempoolHeader_t* record)
{
    __atomic_store_n(&record->state, static_cast<uint16_t>(KELO_MEMPOOL_IN_USE), __ATOMIC_RELAXED);
}

// Marks a record freed; false when it carries the mark already (a second
// free). Called under the lock of the list the record goes to. The mark is
// read and written atomically, so that a second free on another thread sees
// the first one's mark once that free is done.
bool markFreed(keloMempoolHeader_t* record)
{
    if (__atomic_load_n(&record->state, __ATOMIC_RELAXED) == KELO_MEMPOOL_FREED) {
        return false;
    }
    __atomic_store_n(&record->state, static_cast<uint16_t>(KELO_MEMPOOL_FREED), __ATOMIC_RELAXED);
    return true;
}

void mempoolProviderUninitialize(void* provider)
{
    kelo_mempoolApi = nullptr;
    if (kelo_logApi != nullptr) {
        kelo_logApi->setEnabled(KELO_LOGCAT_MEMPOOL, 0);
    }
    kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_DEBUG, "mempool_api_provider %p uninitialized\n", provider);
}

} // namespace

const keloMempoolApi_t* kelo_mempoolApi = nullptr;

const keloMempoolApi_t kelo_mempoolApiTable = {
    kelo_memAlloc,
    kelo_memAllocFromPool,
    kelo_memFree,
    kelo_memDump,
};

int kelo_mempoolSetup()
{
    if (g_poolsSetUp.load()) {
        return KELO_OK;
    }
    for (uint32_t n = 0; n < KELO_MEMPOOL_COUNT; ++n) {
        Pool& pool = g_pools[n];
        std::lock_guard<std::mutex> guard(pool.lock);
        pool.size = n == 0 ? 0u : (1u << n);
        pool.getAttempts = 0;
        pool.getHits = 0;
        pool.stores = 0;
        pool.head = nullptr;
    }
    g_poolsSetUp.store(true);
    return KELO_OK;
}

int kelo_mempoolTeardown()
{
    if (!g_poolsSetUp.exchange(false)) {
        return KELO_OK;
    }
    // The caches first: a cache that spills while the tear-down runs does so
    // before its turn comes here, so its batch is on a shared list that is
    // emptied below.
    forEachCache([](ThreadCache& cache) {
        for (ThreadCache::List& list : cache.lists) {
            freeToSystem(list.head);
            list = ThreadCache::List{};
        }
    });
    for (Pool& pool : g_pools) {
        std::lock_guard<std::mutex> guard(pool.lock);
        freeToSystem(pool.head);
        pool.head = nullptr;
        pool.getAttempts = 0;
        pool.getHits = 0;
        pool.stores = 0;
    }
    return KELO_OK;
}

bool kelo_mempoolIsSetUp()
{
    return g_poolsSetUp.load();
}

uint32_t kelo_mempoolForLength(size_t length)
{
    if (length > UINT32_MAX) {
        return KELO_MEMPOOL_COUNT;
    }
    uint32_t pool = significantBits(static_cast<uint64_t>(length) + KELO_MEMPOOL_HEADER_SIZE);
    return pool < KELO_MEMPOOL_COUNT ? pool : static_cast<uint32_t>(KELO_MEMPOOL_COUNT);
}

void* kelo_memAllocFromPool(uint8_t poolNumber, size_t length, uint8_t clear)
{
    if (!g_poolsSetUp.load(std::memory_order_acquire)) {
        return nullptr;
    }
    // A record must hold the header and the caller's bytes.
    if (poolNumber >= KELO_MEMPOOL_COUNT || length > UINT32_MAX ||
        static_cast<uint64_t>(length) + KELO_MEMPOOL_HEADER_SIZE > (1ull << poolNumber)) {
        kelo_log(KELO_LOGCAT_MEMPOOL, KELO_LOG_ERROR, "pool %u cannot hold %zu bytes\n",
                 static_cast<unsigned>(poolNumber), length);
        return nullptr;
    }
    keloMempoolHeader_t* record = nullptr;
    ThreadCache* cache = poolNumber < kCachedPools ? threadCache() : nullptr;
    if (cache != nullptr) {
        std::lock_guard<Sync::OwnerLock> guard(cache->lock);
        if (!g_poolsSetUp.load(std::memory_order_relaxed)) {
            return nullptr;
        }
        ThreadCache::List& list = cache->lists[poolNumber];
        ++list.getAttempts;
        record = list.head != nullptr ? list.head : refill(list, poolNumber);
        if (record != nullptr) {
            list.head = record->next;
            --list.count;
            ++list.getHits;
        }
    } else {
        Pool& pool = g_pools[poolNumber];
        std::lock_guard<std::mutex> guard(pool.lock);
        ++pool.getAttempts;
        record = pool.head;
        if (record != nullptr) {
            pool.head = record->next;
            ++pool.getHits;
        }
    }
    if (record != nullptr) {
        if (clear) {
            memset(bytesOf(record), 0, length);
        }
        record->length = static_cast<uint32_t>(length);
        record->next = nullptr;
        markInUse(record);
        return bytesOf(record);
    }
    size_t recordSize = static_cast<size_t>(1) << poolNumber;
    void* memory = kelo_coreOsif()->allocate(recordSize);
    if (memory == nullptr) {
        return nullptr;
    }
    if (clear) {
        memset(memory, 0, recordSize);
    }
    kelo_log(KELO_LOGCAT_MEMPOOL, KELO_LOG_DEBUG, "createRecord for pool %hhd of size %zu, clear %u",
             static_cast<signed char>(poolNumber), length, static_cast<unsigned>(clear));
    record = static_cast<keloMempoolHeader_t*>(memory);
    record->length = static_cast<uint32_t>(length);
    record->pool = poolNumber;
    record->next = nullptr;
    markInUse(record);
    return bytesOf(record);
}

void* kelo_memAlloc(size_t length, uint8_t clear)
{
    uint32_t pool = kelo_mempoolForLength(length);
    if (pool >= KELO_MEMPOOL_COUNT) {
        return nullptr;
    }
    return kelo_memAllocFromPool(static_cast<uint8_t>(pool), length, clear);
}

void kelo_memFree(void* memory)
{
    if (memory == nullptr) {
        return;
    }
    keloMempoolHeader_t* record = mempoolHeaderOf(memory);
    uint8_t poolNumber = record->pool;
    if (poolNumber >= KELO_MEMPOOL_COUNT) {
        kelo_log(KELO_LOGCAT_MEMPOOL, KELO_LOG_ERROR, "putObject: %p is not a pool record\n", memory);
        return;
    }
    kelo_log(KELO_LOGCAT_MEMPOOL, KELO_LOG_DEBUG, "putObject for pool %hhu of size %u", poolNumber,
             record->length);
    freeHookForTests hook = g_freeHook.load(std::memory_order_acquire);
    if (hook != nullptr) {
        hook(memory);
    }
    // The pools' state is read under the lock that guards the list the
    // record goes to: the tear-down clears it before it empties the caches
    // and the shared lists, each under its lock.
    bool refused = false;
    bool pooled = false;
    ThreadCache* cache = poolNumber < kCachedPools ? threadCache() : nullptr;
    if (cache != nullptr) {
        std::lock_guard<Sync::OwnerLock> guard(cache->lock);
        refused = !markFreed(record);
        if (!refused && g_poolsSetUp.load(std::memory_order_acquire)) {
            ThreadCache::List& list = cache->lists[poolNumber];
            ++list.stores;
            record->next = list.head;
            list.head = record;
            if (++list.count > cacheLimit(poolNumber)) {
                spill(list, poolNumber);
            }
            pooled = true;
        }
    } else {
        Pool& pool = g_pools[poolNumber];
        std::lock_guard<std::mutex> guard(pool.lock);
        refused = !markFreed(record);
        if (!refused && g_poolsSetUp.load(std::memory_order_acquire)) {
            ++pool.stores;
            record->next = pool.head;
            pool.head = record;
            pooled = true;
        }
    }
    if (refused) {
        kelo_log(KELO_LOGCAT_MEMPOOL, KELO_LOG_ERROR,
                 "putObject: %p was freed already, this free is refused\n", memory);
    } else if (!pooled) {
        // Pools already gone: the record goes straight back to the system.
        kelo_coreOsif()->free(record);
    }
}

void kelo_mempoolSetFreeHook(void (*hook)(void* memory))
{
    g_freeHook.store(hook, std::memory_order_release);
}

namespace {

// Calls visit(record) for every record of a pool on its shared list and in
// the threads' caches, and gives the pool's counters with the caches' counts
// added. Every cache is held while the pool is read, so that no record is
// seen twice or missed on its way between a cache and the shared list.
template <typename Visit> keloMempoolStats_t visitPool(uint32_t poolNumber, Visit visit)
{
    keloMempoolStats_t stats{};
    auto count = [&](keloMempoolHeader_t* head) {
        for (keloMempoolHeader_t* record = head; record != nullptr; record = record->next) {
            ++stats.cached;
            visit(record);
        }
    };
    const bool cached = poolNumber < kCachedPools;
    std::lock_guard<std::mutex> registry(g_cachesLock);
    if (cached) {
        lockAllCaches();
    }
    {
        Pool& pool = g_pools[poolNumber];
        std::lock_guard<std::mutex> guard(pool.lock);
        stats.size = pool.size;
        stats.getAttempts = pool.getAttempts;
        stats.getHits = pool.getHits;
        stats.stores = pool.stores;
        count(pool.head);
    }
    for (ThreadCache* cache = cached ? g_caches : nullptr; cache != nullptr; cache = cache->next) {
        const ThreadCache::List& list = cache->lists[poolNumber];
        stats.getAttempts += list.getAttempts;
        stats.getHits += list.getHits;
        stats.stores += list.stores;
        count(list.head);
    }
    if (cached) {
        releaseAllCaches();
    }
    return stats;
}

} // namespace

void kelo_memDump()
{
    for (uint32_t n = 0; n < KELO_MEMPOOL_COUNT; ++n) {
        std::vector<keloMempoolHeader_t*> records;
        const keloMempoolStats_t stats =
            visitPool(n, [&](keloMempoolHeader_t* record) { records.push_back(record); });
        if (stats.getAttempts == 0) {
            continue;
        }
        kelo_log(KELO_LOGCAT_MEMPOOL, KELO_LOG_INFO,
                 "pool #%u [up to 0x%x] get attempts %u, get hits %u, stores %u, cached:", n, stats.size,
                 stats.getAttempts, stats.getHits, stats.stores);
        uint32_t index = 0;
        for (keloMempoolHeader_t* record : records) {
            kelo_log(KELO_LOGCAT_MEMPOOL, KELO_LOG_INFO, "\tobject #%u: %u bytes @%p", index++,
                     record->length, bytesOf(record));
        }
    }
}

int kelo_mempoolGetStats(uint32_t poolNumber, keloMempoolStats_t* out)
{
    if (poolNumber >= KELO_MEMPOOL_COUNT || out == nullptr) {
        return KELO_ERR_BAD;
    }
    *out = visitPool(poolNumber, [](keloMempoolHeader_t*) {});
    return KELO_OK;
}

int kelo_mempoolProviderStart()
{
    kelo_logDefineCategory(KELO_LOGCAT_MEMPOOL, "MEMPOOL", KELO_LOG_DEBUG, 1, 0);
    kelo_mempoolApi = &kelo_mempoolApiTable;
    kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_DEBUG, "mempool_api_provider %p initialized\n",
             static_cast<const void*>(&kelo_mempoolApiTable));
    int rc = registerApiProvider(KELO_API_MEMPOOL, "mempool_api_provider",
                                 const_cast<keloMempoolApi_t*>(&kelo_mempoolApiTable),
                                 mempoolProviderUninitialize);
    if (rc != KELO_OK) {
        kelo_mempoolApi = nullptr;
    }
    return rc;
}
