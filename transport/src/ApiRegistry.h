// Process-wide registry of the transport library's APIs and their providers.
//
// An API is a numbered slot; a provider is a table of operations registered
// for that slot under a name. The most recently registered provider of an id
// is its default. Modules are providers of the module API: registering one
// starts it, unregistering it stops it.
#pragma once

#include <cstdarg>
#include <cstdint>

// Result codes of the library's internal operations.
enum {
    KELO_OK = 0,
    KELO_ERR_MISSING = 1,      // missing flow or value
    KELO_ERR_NOMEM = 2,        // out of memory or repeated call
    KELO_ERR_NULL = 3,         // null unit or missing mandatory API
    KELO_ERR_FULL = 4,         // list full
    KELO_ERR_NOT_READY = 5,    // control channel not ready
    KELO_ERR_BAD = 7,          // bad argument, type or handle
    KELO_BLOCKED = 0x10000000, // a blocked direction
};

// API ids. Ids above KELO_API_MAX read as "not registered".
enum {
    KELO_API_CORE_OSIF = 1,
    KELO_API_LOG = 2,
    KELO_API_MEMPOOL = 3,
    KELO_API_TIMER_SOURCE = 4,
    KELO_API_TIMER = 5,
    KELO_API_MODULE = 6,
    KELO_API_NPU = 7,
    KELO_API_FSM = 8,
    KELO_API_FLOW = 9,
    KELO_API_SAMPLE_OSIF = 10,
    KELO_API_PACKET_QUEUE = 11,
    KELO_API_IPQ_SCHEMA = 12,
    KELO_API_IPQ_HEADER = 13,
    KELO_API_CONTROL_CHANNEL_PROTOCOL = 14,
    KELO_API_ENDPOINT_METRICS = 15,
    KELO_API_STATS = 16,
    KELO_API_PROFILING = 17,
    KELO_API_TEST = 18,
    KELO_API_MAX = 18,
    KELO_API_TABLE_SIZE = 19,
};

// Called with the provider pointer when the provider is unregistered.
typedef void (*keloProviderUninitialize_t)(void* provider);

// A selector answers 1 when the provider matches the arguments (each call
// gets a fresh copy of the argument list), 0 otherwise; a selector answers 0
// when the argument count differs from the count it expects.
//
// The built-in selectors read the leading 32-bit words of the provider record:
//   npu_api:          word 0 low bound, word 1 high bound; 1 argument v, low <= v <= high
//   ipq_schema_api:   word 0 schema number; 1 argument
//   ipq_header_api:   word 0 layer, word 1 protocol; 2 arguments (layer, protocol)
//   stats_api:        word 0 statistics kind; 1 argument
//   test_api:         word 0 test kind; 1 argument
typedef int (*keloApiSelector_t)(const void* provider, uint32_t argumentCount, va_list arguments);

struct keloProviderNode_t
{
    keloProviderNode_t* next;
    const char* name;
    void* provider;
    keloProviderUninitialize_t uninitialize;
    uint32_t sequence; // registration order: tear-down stops the highest first
};

struct keloApiEntry_t
{
    uint32_t id; // 0: free entry
    const char* name;
    uint8_t mandatory;
    keloApiSelector_t selector;
    keloProviderNode_t* head;
    keloProviderNode_t* last;
};

// Record of a module (a provider of the module API).
struct keloModule_t
{
    const char* name;
    void* context;
};

// Builds the table, starts every provider and module in the fixed order and
// checks the mandatory APIs: 0, 2 (called again / out of memory), 3 (a
// mandatory API without provider) or the first failing provider's code. When
// a provider fails to start, the ones started before it are stopped (last
// started first) and the table is freed, so that the call can be repeated.
int initializeApiProviders();
// Stops every provider in the reverse order of registration, across all ids
// (last registered first), and frees the table: 0, or 2 when there is no
// table.
int deleteApiProviders();

int registerApiProvider(uint32_t id, const char* name, void* provider,
                        keloProviderUninitialize_t uninitialize);
int unregisterApiProvider(uint32_t id, void* provider);
void* getApiProvider(uint32_t id);
// selectApiProvider(id, count, uint32_t arguments...)
void* selectApiProvider(uint32_t id, uint32_t argumentCount, ...);

// Fills one API entry; refused (7) when the slot is taken.
int registerApi(uint32_t id, const char* name, uint8_t mandatory, keloApiSelector_t selector);

// Allocates the empty table and fills the API entries without starting any
// provider (the first three steps of initializeApiProviders). 0 or 2.
int kelo_createApiTable();
// True while the table exists.
bool kelo_apiTableExists();
// Name of a registered API, or null.
const char* kelo_apiName(uint32_t id);
// Name under which a provider is registered for an id, or null.
const char* kelo_apiProviderName(uint32_t id, const void* provider);
