#include "Mempool.h"

#include "ApiRegistry.h"
#include "CoreOsif.h"
#include "Log.h"

#include <atomic>
#include <cstring>
#include <mutex>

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

uint32_t significantBits(uint64_t value)
{
    return value == 0 ? 0u : 64u - static_cast<uint32_t>(__builtin_clzll(value));
}

keloMempoolHeader_t* headerOf(void* memory)
{
    return reinterpret_cast<keloMempoolHeader_t*>(static_cast<char*>(memory) - KELO_MEMPOOL_HEADER_SIZE);
}

void* bytesOf(keloMempoolHeader_t* header)
{
    return reinterpret_cast<char*>(header) + KELO_MEMPOOL_HEADER_SIZE;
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
    const keloCoreOsif_t* osif = kelo_coreOsif();
    for (Pool& pool : g_pools) {
        std::lock_guard<std::mutex> guard(pool.lock);
        while (pool.head != nullptr) {
            keloMempoolHeader_t* record = pool.head;
            pool.head = record->next;
            osif->free(record);
        }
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
    Pool& pool = g_pools[poolNumber];
    keloMempoolHeader_t* record = nullptr;
    {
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
    keloMempoolHeader_t* record = headerOf(memory);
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
    Pool& pool = g_pools[poolNumber];
    {
        // The pools' state is read under the pool's lock: the tear-down clears
        // it before it empties the pool under the same lock, so a record is
        // either on the list it empties or given straight back here.
        std::lock_guard<std::mutex> guard(pool.lock);
        if (g_poolsSetUp.load(std::memory_order_acquire)) {
            ++pool.stores;
            record->next = pool.head;
            pool.head = record;
            return;
        }
    }
    // Pools already gone: the record goes straight back to the system.
    kelo_coreOsif()->free(record);
}

void kelo_mempoolSetFreeHook(void (*hook)(void* memory))
{
    g_freeHook.store(hook, std::memory_order_release);
}

void kelo_memDump()
{
    for (uint32_t n = 0; n < KELO_MEMPOOL_COUNT; ++n) {
        Pool& pool = g_pools[n];
        std::lock_guard<std::mutex> guard(pool.lock);
        if (pool.getAttempts == 0) {
            continue;
        }
        kelo_log(KELO_LOGCAT_MEMPOOL, KELO_LOG_INFO,
                 "pool #%u [up to 0x%x] get attempts %u, get hits %u, stores %u, cached:", n, pool.size,
                 pool.getAttempts, pool.getHits, pool.stores);
        uint32_t index = 0;
        for (keloMempoolHeader_t* record = pool.head; record != nullptr; record = record->next) {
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
    Pool& pool = g_pools[poolNumber];
    std::lock_guard<std::mutex> guard(pool.lock);
    out->size = pool.size;
    out->getAttempts = pool.getAttempts;
    out->getHits = pool.getHits;
    out->stores = pool.stores;
    out->cached = 0;
    for (keloMempoolHeader_t* record = pool.head; record != nullptr; record = record->next) {
        ++out->cached;
    }
    return KELO_OK;
}

int kelo_mempoolProviderStart()
{
    kelo_logDefineCategory(KELO_LOGCAT_MEMPOOL, "MEMPOOL", KELO_LOG_DEBUG, 1, 0);
    kelo_mempoolApi = &kelo_mempoolApiTable;
    kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_DEBUG, "mempool_api_provider %p initialized\n",
             static_cast<const void*>(&kelo_mempoolApiTable));
    int rc = registerApiProvider(KELO_API_MEMPOOL, "mempool_api_provider",
                                 const_cast<keloMempoolApi_t*>(&kelo_mempoolApiTable), mempoolProviderUninitialize);
    if (rc != KELO_OK) {
        kelo_mempoolApi = nullptr;
    }
    return rc;
}
