/*
 * Keeps a table of API slots with linked lists of provider records, and runs the start-up and
 * shut-down of the transport library through it. initializeApiProviders builds the table from
 * kApis and then calls the steps in kStartSteps in order. Later lookups go by id to a slot and
 * take the head of its list, or the first provider that the slot's selector accepts. A
 * registration counter stamps the providers, and deleteApiProviders uses the stamps to stop them
 * newest first. The table pointer is the shared state behind all this: while it is null, lookups
 * find nothing and registration is refused.
 */
#include "ApiRegistry.h"

#include "ApuAttributes.h"
#include "BufferNpu.h"
#include "CoreOsif.h"
#include "Dtree.h"
#include "FlowTable.h"
#include "Fsm.h"
#include "IpqHeader.h"
#include "IpqSchema.h"
#include "Log.h"
#include "Mempool.h"
#include "ControlChannel.h"
#include "ControlProtocol.h"
#include "Pipeline.h"
#include "OsTable.h"
#include "PacketQueueProvider.h"
#include "Profiling.h"
#include "StatsProvider.h"
#include "TestProvider.h"
#include "Timer.h"
#include "TimerSource.h"

#include <cstring>

namespace {

// Null means not initialised. entryFor, registerApi and kelo_createApiTable test it, and
// deleteApiProviders resets it so that the registry can be built again.
keloApiEntry_t* g_apiTable = nullptr;
uint32_t g_apiEntryCount = 0;
uint32_t g_registrations = 0; // registrations since the table was made

// Copies the word out with memcpy because the record's real type is unknown here, and a direct
// uint32_t read could break aliasing or alignment rules. The index counts words, so index 1 reads
// bytes 4 to 7, and the record must be at least that long.
uint32_t providerWord(const void* provider, size_t index)
{
    uint32_t word = 0;
    memcpy(&word, static_cast<const char*>(provider) + index * sizeof(uint32_t), sizeof word);
    return word;
}

// Both bounds are inclusive: with words 3 and 5, the values 3, 4 and 5 match and 6 does not. A low
// bound above the high one matches nothing.
int selectByRange(const void* provider, uint32_t argumentCount, va_list arguments)
{
    // The count is checked before va_arg runs, since fetching an argument that the caller did not
    // pass is undefined behaviour.
    if (argumentCount != 1 || provider == nullptr) {
        return 0;
    }
    uint32_t value = va_arg(arguments, uint32_t);
    return providerWord(provider, 0) <= value && value <= providerWord(provider, 1);
}

int selectByFirstWord(const void* provider, uint32_t argumentCount, va_list arguments)
{
    if (argumentCount != 1 || provider == nullptr) {
        return 0;
    }
    return va_arg(arguments, uint32_t) == providerWord(provider, 0);
}

int selectByLayerAndProtocol(const void* provider, uint32_t argumentCount, va_list arguments)
{
    if (argumentCount != 2 || provider == nullptr) {
        return 0;
    }
    // The layer is passed first and the protocol second; swapping these two reads would compare
    // each value with the wrong word.
    uint32_t layer = va_arg(arguments, uint32_t);
    uint32_t protocol = va_arg(arguments, uint32_t);
    return layer == providerWord(provider, 0) && protocol == providerWord(provider, 1);
}

struct ApiDefinition
{
    uint32_t id;
    const char* name;
    // Checked once all start steps have run, so a mandatory API may still lack a provider in the
    // middle of start-up.
    uint8_t mandatory;
    // Null means the API has no matching rule, and selectApiProvider then hands out the default
    // provider.
    keloApiSelector_t selector;
};

// In fill order.
const ApiDefinition kApis[] = {
    {KELO_API_CORE_OSIF, "core_osif_api", 1, nullptr},
    {KELO_API_LOG, "log_api", 1, nullptr},
    {KELO_API_MEMPOOL, "mempool_api", 1, nullptr},
    {KELO_API_MODULE, "module_api", 0, nullptr},
    {KELO_API_NPU, "npu_api", 1, selectByRange},
    {KELO_API_FSM, "fsm_api", 1, nullptr},
    {KELO_API_FLOW, "flow_api", 1, nullptr},
    {KELO_API_SAMPLE_OSIF, "sample_osif_api", 0, nullptr},
    {KELO_API_PACKET_QUEUE, "packet_queue_api", 1, nullptr},
    {KELO_API_TIMER_SOURCE, "timer_source_api", 1, nullptr},
    {KELO_API_TIMER, "timer_api", 1, nullptr},
    {KELO_API_IPQ_SCHEMA, "ipq_schema_api", 1, selectByFirstWord},
    {KELO_API_IPQ_HEADER, "ipq_header_api", 0, selectByLayerAndProtocol},
    {KELO_API_CONTROL_CHANNEL_PROTOCOL, "control_channel_protocol_api", 1, nullptr},
    {KELO_API_ENDPOINT_METRICS, "endpoint_metrics_api", 0, nullptr},
    {KELO_API_STATS, "stats_api", 1, selectByFirstWord},
    {KELO_API_PROFILING, "profiling_api", 0, nullptr},
    {KELO_API_TEST, "test_api", 0, selectByFirstWord},
};

// Looks the timer source up at call time, so this step has to stay behind startTimerSource in
// kStartSteps.
int startTimerApi()
{
    return kelo_timerProviderStart(
        static_cast<const keloTimerSourceApi_t*>(getApiProvider(KELO_API_TIMER_SOURCE)));
}

// Gives a start function that takes an argument the argument-free signature kStartSteps needs. The
// sample OS interface is passed directly rather than looked up, because its own start step comes
// later in the list.
int startTimerSource()
{
    return kelo_timerSourceProviderStart(&kelo_sampleOsifApi);
}

// Providers and modules in start-up order. The control-channel protocols,
// the endpoint metrics, the pipelines, the control channel and the packet
// queues module join this list as their modules are built.
int (*const kStartSteps[])() = {
    startTimerSource,              // timer source (4)
    kelo_sampleOsifProviderStart,  // sample OS interface (10)
    kelo_packetQueueProviderStart, // packet queue (11)
    kelo_coreOsifProviderStart,    // core OS interface (1)
    kelo_logProviderStart,         // log (2)
    kelo_mempoolProviderStart,     // memory pool (3)
    kelo_bufferNpuProviderStart,   // buffer NPU (7)
    kelo_fsmProviderStart,         // FSM (8)
    kelo_flowTableProviderStart,   // flow table (9)
    kelo_ipqSchemaProviderStart,   // schema 2.6.0 (12)
    kelo_ipqHeaderProviderStart,   // IPQ header (13)
    startTimerApi,                 // timer (5)
    kelo_controlProtocolProvidersStart, // endpoint metrics (15), control-channel protocols (14)
    kelo_statsProviderStart,       // statistics (16)
    kelo_profilingProviderStart,   // profiling (17)
    kelo_testProviderStart,        // test (18)
    kelo_dtreeModuleStart,         // modules (6): dtree
    kelo_apuModuleStart,           //              apu
    kelo_pipelineModuleStart,      //              pipeline
    kelo_controlChannelModuleStart, //             control channel
    kelo_logConfiguratorStart,     //              the log configurator last
};

// Maps any id to a slot inside the table: 18 gives slot 18, while 19 gives slot 0, whose id stays
// 0 because registerApi refuses that number. Callers pass the result to isRegistered, which covers
// both the null and the free slot.
keloApiEntry_t* entryFor(uint32_t id)
{
    if (g_apiTable == nullptr) {
        return nullptr;
    }
    // Ids above the table read entry 0, which is always free.
    return &g_apiTable[id <= KELO_API_MAX ? id : 0];
}

bool isRegistered(const keloApiEntry_t* entry)
{
    return entry != nullptr && entry->id != 0;
}

} // namespace

int registerApi(uint32_t id, const char* name, uint8_t mandatory, keloApiSelector_t selector)
{
    if (g_apiTable == nullptr || id == 0 || id > KELO_API_MAX) {
        return KELO_ERR_BAD;
    }
    keloApiEntry_t* entry = &g_apiTable[id];
    // This test relies on the table starting out zeroed. A taken slot is left as it was, so the
    // providers already in its list are kept.
    if (entry->id != 0) {
        kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_ERROR,
                 "registerApi: failed to register API '%s' as its slot is already occupied by '%s'!\n", name,
                 entry->name);
        return KELO_ERR_BAD;
    }
    entry->id = id;
    entry->name = name;
    entry->mandatory = mandatory;
    entry->selector = selector;
    entry->head = nullptr;
    entry->last = nullptr;
    return KELO_OK;
}

int kelo_createApiTable()
{
    // An existing table is left untouched, since replacing it would lose the providers registered
    // in it.
    if (g_apiTable != nullptr) {
        kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_ERROR,
                 "initializeApiProviders: initializeApiProviders being called again!\n");
        return KELO_ERR_NOMEM;
    }
    g_apiTable = static_cast<keloApiEntry_t*>(kelo_memAlloc(sizeof(keloApiEntry_t) * KELO_API_TABLE_SIZE, 1));
    if (g_apiTable == nullptr) {
        kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_ERROR, "initializeApiProviders: failed to allocate memory!\n");
        g_apiEntryCount = 0;
        return KELO_ERR_NOMEM;
    }
    g_apiEntryCount = KELO_API_TABLE_SIZE;
    g_registrations = 0;
    for (const ApiDefinition& api : kApis) {
        registerApi(api.id, api.name, api.mandatory, api.selector);
    }
    return KELO_OK;
}

bool kelo_apiTableExists()
{
    return g_apiTable != nullptr;
}

int initializeApiProviders()
{
    int rc = kelo_createApiTable();
    if (rc != KELO_OK) {
        return rc;
    }
    // Nothing here sorts or retries the steps, so one that depends on another must stand after it
    // in kStartSteps.
    for (int (*start)() : kStartSteps) {
        rc = start();
        if (rc != KELO_OK) {
            // Nothing stays half started: the providers started so far stop,
            // newest first, and the table goes, so that a later call can try
            // again.
            kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_ERROR,
                     "initializeApiProviders: a provider failed to start (%d), stopping the providers already "
                     "started!\n",
                     rc);
            // The result of the tear-down is ignored so that the caller sees the code of the step
            // that failed.
            deleteApiProviders();
            return rc;
        }
    }
    // Runs after the whole start list, and starts at 1 because slot 0 is the free entry. Optional
    // APIs may stay empty.
    for (uint32_t id = 1; id <= KELO_API_MAX; ++id) {
        keloApiEntry_t* entry = &g_apiTable[id];
        if (entry->id != 0 && entry->mandatory && getApiProvider(id) == nullptr) {
            kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_ERROR,
                     "initializeApiProviders: no providers for the mandatory API '%s'!\n", entry->name);
            return KELO_ERR_NULL;
        }
    }
    return KELO_OK;
}

// Puts the new provider at the front of the list, which makes it the default for getApiProvider.
// The name pointer is kept, not copied, so the string must live as long as the registration, and
// so must the provider.
int registerApiProvider(uint32_t id, const char* name, void* provider,
                        keloProviderUninitialize_t uninitialize)
{
    keloApiEntry_t* entry = entryFor(id);
    if (!isRegistered(entry)) {
        kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_ERROR,
                 "registerApiProvider: attempting to register a provider '%s' for an API id '%u' that hasn't "
                 "been registered yet!\n",
                 name != nullptr ? name : "", id);
        return KELO_ERR_BAD;
    }
    // Compares pointers within this id's list alone, so one record can serve under two ids but not
    // twice under the same one.
    for (keloProviderNode_t* node = entry->head; node != nullptr; node = node->next) {
        if (node->provider == provider) {
            kelo_log(
                KELO_LOGCAT_GLOBAL, KELO_LOG_ERROR,
                "registerApiProvider: Attempting to register a provider '%s' that was already registered!\n",
                name != nullptr ? name : "");
            return KELO_ERR_BAD;
        }
    }
    keloProviderNode_t* node = static_cast<keloProviderNode_t*>(kelo_memAlloc(sizeof(keloProviderNode_t), 1));
    if (node == nullptr) {
        return KELO_ERR_NOMEM;
    }
    node->name = name;
    node->provider = provider;
    node->uninitialize = uninitialize;
    // Numbers start at 1 and run across all ids, so two providers of different APIs can still be
    // ordered by age.
    node->sequence = ++g_registrations;
    node->next = entry->head;
    // With insertion at the front, the tail changes only when the list was empty, so last is the
    // oldest provider.
    if (entry->head == nullptr) {
        entry->last = node;
    }
    entry->head = node;
    return KELO_OK;
}

// An unknown API or provider counts as success, so a caller can stop something without first
// checking that it was registered. Only the list node is freed here; releasing the provider's own
// resources is left to its callback.
int unregisterApiProvider(uint32_t id, void* provider)
{
    keloApiEntry_t* entry = entryFor(id);
    if (!isRegistered(entry)) {
        kelo_log(
            KELO_LOGCAT_GLOBAL, KELO_LOG_ERROR,
            "unregisterApiProvider: Attempting to unregister a provider for an API '%u' that hasn't been "
            "registered yet!\n",
            id);
        return KELO_OK;
    }
    keloProviderNode_t* previous = nullptr;
    keloProviderNode_t* node = entry->head;
    while (node != nullptr && node->provider != provider) {
        previous = node;
        node = node->next;
    }
    if (node == nullptr) {
        return KELO_OK;
    }
    // The callback runs while the node is still linked, so a lookup made from inside it can still
    // find this provider.
    if (node->uninitialize != nullptr) {
        node->uninitialize(node->provider);
    }
    // No previous node means the default is leaving, and the next older provider takes its place.
    if (previous == nullptr) {
        entry->head = node->next;
    } else {
        previous->next = node->next;
    }
    // For the sole node previous is null, so head and last both end up null.
    if (entry->last == node) {
        entry->last = previous;
    }
    kelo_memFree(node);
    return KELO_OK;
}

void* getApiProvider(uint32_t id)
{
    keloApiEntry_t* entry = entryFor(id);
    if (!isRegistered(entry)) {
        kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_ERROR, "getApiProvider: no API registered for id '%u'!\n", id);
        return nullptr;
    }
    if (entry->head == nullptr) {
        kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_ERROR,
                 "getApiProvider: failed to get a provider for API '%s'!\n", entry->name);
        return nullptr;
    }
    return entry->head->provider;
}

// Asks the providers newest first and takes the first match. When none matches it falls back to
// the default, so a non-null result does not prove that the criteria were met. Pass the arguments
// as uint32_t, the type the selectors here read.
void* selectApiProvider(uint32_t id, uint32_t argumentCount, ...)
{
    keloApiEntry_t* entry = entryFor(id);
    if (!isRegistered(entry)) {
        kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_ERROR,
                 "getApiProviderSelector: no API registered for id '%u'!\n", id);
        return nullptr;
    }
    if (entry->selector == nullptr) {
        kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_WARNING,
                 "selectApiProvider: API selector is not registered for '%s'\n", entry->name);
        return entry->head != nullptr ? entry->head->provider : nullptr;
    }
    va_list arguments;
    va_start(arguments, argumentCount);
    void* found = nullptr;
    for (keloProviderNode_t* node = entry->head; node != nullptr && found == nullptr; node = node->next) {
        va_list view;
        // va_arg uses up the list it reads, so without a copy for each provider the second
        // selector would start past the arguments.
        va_copy(view, arguments);
        if (entry->selector(node->provider, argumentCount, view)) {
            found = node->provider;
        }
        va_end(view);
    }
    va_end(arguments);
    if (found != nullptr) {
        return found;
    }
    kelo_log(
        KELO_LOGCAT_GLOBAL, KELO_LOG_WARNING,
        "selectApiProvider: could not find an API provider for API '%s' that matches the supplied criteria "
        "(%u args)!\n",
        entry->name, argumentCount);
    if (entry->head != nullptr) {
        kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_WARNING,
                 "selectApiProvider: returning default provider '%s' for API '%s'\n", entry->head->name,
                 entry->name);
        return entry->head->provider;
    }
    kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_ERROR,
             "selectApiProvider: failed to get a provider for API '%s'!\n", entry->name);
    return nullptr;
}

int deleteApiProviders()
{
    if (g_apiTable == nullptr) {
        kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_ERROR,
                 "deleteApiProviders: deleteApiProviders being called again!\n");
        return KELO_ERR_NOMEM;
    }
    // Providers stop in the reverse order of their registration, whatever
    // their ids: a provider may use any provider registered before it.
    for (;;) {
        uint32_t newestId = 0;
        keloProviderNode_t* newest = nullptr;
        // The table is scanned again for each stop. With stamps 1 under id 4, 2 under id 10 and 3
        // under id 1, the providers stop as 3, 2, 1, although id 1 is visited first.
        for (uint32_t id = 1; id <= KELO_API_MAX; ++id) {
            for (keloProviderNode_t* node = g_apiTable[id].head; node != nullptr; node = node->next) {
                if (newest == nullptr || node->sequence > newest->sequence) {
                    newest = node;
                    newestId = id;
                }
            }
        }
        if (newest == nullptr) {
            break;
        }
        // Unregistering runs the callback and unlinks the node, which shortens the lists and
        // brings the loop to its end.
        unregisterApiProvider(newestId, newest->provider);
    }
    memset(g_apiTable, 0, sizeof(keloApiEntry_t) * KELO_API_TABLE_SIZE);
    kelo_memFree(g_apiTable);
    g_apiTable = nullptr;
    g_apiEntryCount = 0;
    return KELO_OK;
}

const char* kelo_apiName(uint32_t id)
{
    keloApiEntry_t* entry = entryFor(id);
    return isRegistered(entry) ? entry->name : nullptr;
}

// Matches by pointer without reading through it, within the list of this id alone.
const char* kelo_apiProviderName(uint32_t id, const void* provider)
{
    keloApiEntry_t* entry = entryFor(id);
    if (!isRegistered(entry)) {
        return nullptr;
    }
    for (keloProviderNode_t* node = entry->head; node != nullptr; node = node->next) {
        if (node->provider == provider) {
            return node->name;
        }
    }
    return nullptr;
}
