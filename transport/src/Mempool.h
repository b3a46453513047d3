// Memory pools: 32 pools of power-of-two records with a header in front of
// the caller's bytes. Freed records stay on their pool's free list (last
// freed, first reused) until the pools are torn down.
//
// Each thread keeps a few freed records of the smaller pools in a cache of
// its own, so that most allocations and frees take no shared lock; a cache
// takes records from its pool's shared list in batches when it runs dry and
// hands a batch back when it holds too many. A record may be freed on any
// thread. A thread's cache goes back to the shared lists when the thread
// ends, and the tear-down empties every cache as well as the shared lists.
//
// The pools must be set up (kelo_mempoolSetup, the core's memory subsystem)
// before any module allocates.
#pragma once

#include <cstddef>
#include <cstdint>

enum { KELO_MEMPOOL_COUNT = 32 };

// Record header: requested length, free-list link, pool number, and a state
// word that marks a record lying on a free list, so that a second free of
// the same record is refused; padded so that the caller's bytes keep
// malloc's alignment.
struct keloMempoolHeader_t
{
    uint32_t length;
    uint8_t pool;
    uint8_t reserved;
    uint16_t state; // KELO_MEMPOOL_FREED while on a free list, else 0
    keloMempoolHeader_t* next;
};
static_assert(sizeof(keloMempoolHeader_t) == 16, "pool record header");

enum { KELO_MEMPOOL_HEADER_SIZE = sizeof(keloMempoolHeader_t) };
enum : uint16_t { KELO_MEMPOOL_IN_USE = 0, KELO_MEMPOOL_FREED = 0x5246 /* "FR" */ };

// Memory-pool provider (API id 3, "mempool_api_provider").
struct keloMempoolApi_t
{
    void* (*allocate)(size_t length, uint8_t clear);
    void* (*allocateFromPool)(uint8_t pool, size_t length, uint8_t clear);
    void (*free)(void* memory);
    void (*dump)();
};

// Counters of one pool.
struct keloMempoolStats_t
{
    uint32_t size; // record size in bytes
    uint32_t getAttempts;
    uint32_t getHits;
    uint32_t stores;
    uint32_t cached; // records on the free list and in the threads' caches
};

// Memory subsystem: set-up (0, or 2 when a lock cannot be made) and
// tear-down (gives every cached record back to the system). Set-up of set-up
// pools and tear-down of absent pools answer 0 and change nothing.
int kelo_mempoolSetup();
int kelo_mempoolTeardown();
bool kelo_mempoolIsSetUp();

// Pool for a length (the number of significant bits of length + header), or
// KELO_MEMPOOL_COUNT when no pool is large enough.
uint32_t kelo_mempoolForLength(size_t length);

// The provider's operations, also called directly by modules that start
// before the provider is registered. Null when the pools are not set up,
// the length does not fit the pool, or the system has no memory. A record
// freed a second time is refused with the log line "putObject: %p was freed
// already, this free is refused".
void* kelo_memAlloc(size_t length, uint8_t clear);
void* kelo_memAllocFromPool(uint8_t pool, size_t length, uint8_t clear);
void kelo_memFree(void* memory);
void kelo_memDump();

int kelo_mempoolGetStats(uint32_t pool, keloMempoolStats_t* out);

// Tests only: a function kelo_memFree calls with the caller's bytes before it
// takes the pool's lock (null: none).
void kelo_mempoolSetFreeHook(void (*hook)(void* memory));

// The provider (process-wide; set by its start step).
extern const keloMempoolApi_t* kelo_mempoolApi;
extern const keloMempoolApi_t kelo_mempoolApiTable;

// Registers "mempool_api_provider".
int kelo_mempoolProviderStart();
