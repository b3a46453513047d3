/*
 * Brings the library up and down, and gives callers entry points that work on flows by id.
 * Start-up builds memory, then locks, then API providers; shutdown removes the providers first and
 * the memory last. A flow call turns the id into a locked flow context, acts through the
 * registered control channel, the pipeline or a tree walk, and then releases the lock. The
 * exception is a successful can-process call, which leaves the flow locked for the process call
 * that follows. A unit is offered to the control channel first and reaches the pipeline only when
 * the channel does not take it.
 */
#include "Core.h"

#include "ApiRegistry.h"
#include "BufferNpu.h"
#include "DtreeKeys.h"
#include "Log.h"
#include "Mempool.h"
#include "StatsProvider.h"

#include <atomic>
#include <cstdint>
#include <initializer_list>

namespace {

const uint32_t kCoreCategory = KELO_LOGCAT_CORE;
const char* const kVersion = "2.6.2";
const int kRevision = 18863;

// Null until kelo_coreSetControlChannel stores a table. Callers load it once per call and test
// that copy for null.
std::atomic<const keloCoreControlChannel_t*> g_channel{nullptr};

// Process-wide state. Both flags only ever go from false to true, so after a shutdown
// coreInitialize keeps answering KELO_ERR_MISSING. A lock pointer is null whenever that lock does
// not exist, which destroyLocks and globalWalk rely on.
struct CoreState
{
    std::atomic<bool> initialized{false};
    std::atomic<bool> shutDown{false};
    void* initLock = nullptr;
    void* shutdownLock = nullptr;
    void* configLock = nullptr;
};
CoreState g_core;

void* corePtr(const void* p)
{
    return const_cast<void*>(p);
}

// Writes straight to the platform table instead of through kelo_log, because its callers run
// before the core log category is defined or after the providers have been told to go.
void print(const char* text)
{
    kelo_coreOsif()->writeLog(text);
}

// Destroys the locks in the reverse of their creation order and clears each pointer, so a set that
// was only partly created, or a repeated call, is handled by the null test. It stops at the first
// failure and leaves that lock and the remaining ones in place.
int destroyLocks()
{
    const keloCoreOsif_t* osif = kelo_coreOsif();
    for (void** lock : {&g_core.configLock, &g_core.shutdownLock, &g_core.initLock}) {
        if (*lock != nullptr) {
            const int rc = osif->lockDestroy(*lock);
            if (rc != 0) {
                return rc;
            }
            *lock = nullptr;
        }
    }
    return 0;
}

int createLocks()
{
    const keloCoreOsif_t* osif = kelo_coreOsif();
    int rc = osif->lockCreate("core init lock", 0, &g_core.initLock);
    if (rc == 0) {
        rc = osif->lockCreate("core shutdown lock", 0, &g_core.shutdownLock);
    }
    if (rc == 0) {
        rc = osif->lockCreate("core global config lock", 1, &g_core.configLock);
    }
    // A failure partway leaves some locks created; destroyLocks removes just those, and the first
    // error code is what the caller gets.
    if (rc != 0) {
        destroyLocks();
    }
    return rc;
}

// The acquire load pairs with the release store in kelo_coreSetControlChannel, so a thread that
// sees the pointer also sees the table contents written before it was registered.
const keloCoreControlChannel_t* channel()
{
    return g_channel.load(std::memory_order_acquire);
}

// Starts at the highest byte and shifts it up, so the result does not depend on the host byte
// order. Bytes 01 02 followed by six zeros give 0x0201, which is 513. Exactly 8 bytes must be
// readable.
uint64_t coreReadLe64(const uint8_t* bytes)
{
    uint64_t value = 0;
    for (int i = 8; i-- > 0;) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

// The flow context, locked unless the caller holds it; null for no flow.
keloFlowContext_t* flowFor(int32_t flowId, bool lockHeld)
{
    if (kelo_flowApi == nullptr) {
        return nullptr;
    }
    return lockHeld ? kelo_flowApi->getFlowContext(flowId, 0) : kelo_flowApi->lockFlow(flowId);
}

void coreRelease(keloFlowContext_t* flow)
{
    if (flow != nullptr && kelo_flowApi != nullptr) {
        kelo_flowApi->unlockFlow(flow);
    }
}

// Fills a new flow's payload limits, schema and statistics providers, then gives it a pipeline.
// The caller must hold the flow and undo everything on false, since nothing is rolled back here.
bool setUpFlow(keloFlowContext_t* flow, keloDtreeHandle_t* handle)
{
    flow->payloadLayer = KELO_NPU_LAYER_PAYLOAD;
    flow->payloadProtocol = KELO_PROTO_PAYLOAD;
    auto* npu = static_cast<const keloNpuApi_t*>(selectApiProvider(KELO_API_NPU, 1, KELO_NPU_LAYER_PAYLOAD));
    // Without a provider for the payload layer the flow still gets a usable size, the compile-time
    // maximum.
    flow->payloadSize = npu != nullptr ? npu->maxPayload(KELO_NPU_LAYER_PAYLOAD) : KELO_NPU_MAX_PAYLOAD;
    flow->schemaProvider = getApiProvider(KELO_API_IPQ_SCHEMA);
    auto* stats = static_cast<const keloStatsApi_t*>(selectApiProvider(KELO_API_STATS, 1, 1));
    flow->statsProvider = const_cast<keloStatsApi_t*>(stats);
    if (stats != nullptr) {
        keloStats_t* instance = nullptr;
        stats->initializeInstance(&instance);
        flow->statsInstance = instance;
    }
    // The tree may carry three little-endian 64-bit masks back to back: required at offset 0,
    // non-public at 8, optional at 16. A missing, null or too short value is not an error; the
    // flow then takes the default pipeline.
    keloDtreeValue_t value{};
    if (handle != nullptr &&
        tkeyFindValue(&handle->root, &fcfg_core_pipeline_features, KELO_DTREE_XDATA, &value) == KELO_OK &&
        value.data != nullptr && value.length >= KELO_PIPELINE_FEATURES_SIZE) {
        const uint64_t required = coreReadLe64(value.data);
        const uint64_t nonPublic = coreReadLe64(value.data + 8);
        const uint64_t optional = coreReadLe64(value.data + 16);
        if (pipelineConfigure(flow, required, optional) != KELO_OK) {
            return false;
        }
        // pipelineConfigure takes only the required and optional masks, so the non-public one is
        // written into the pipeline afterwards, once that call has succeeded.
        static_cast<keloPipelineContext_t*>(flow->pipeline)->nonPublicMask = nonPublic;
        return true;
    }
    return pipelineInitializeDefaultPipeline(flow) == KELO_OK && flow->pipeline != nullptr;
}

// Runs a configuration or statistics walk of the wanted kind: 0 (also for a
// handle whose mode does not fit), 1 or 7.
int runWalk(const char* function, keloDtreeHandle_t* handle, uint32_t type, bool set)
{
    if (handle == nullptr || handle->type != type) {
        kelo_log(kCoreCategory, KELO_LOG_ERROR, "%s: Incorrect dtree %u\n", function,
                 handle != nullptr ? handle->type : 0u);
        return KELO_ERR_BAD;
    }
    const uint32_t wanted = set ? KELO_DTREE_MODE_SET : KELO_DTREE_MODE_GET;
    // A handle opened for the other mode is skipped and reported as success, so KELO_OK does not
    // prove that a walk ran.
    if (handle->mode != wanted) {
        return KELO_OK;
    }
    if (set) {
        // Validation comes before the set walk, so a tree that fails it is rejected with
        // KELO_ERR_BAD before the set walk starts.
        if (dtreeValidateWalk(handle) != KELO_OK) {
            return KELO_ERR_BAD;
        }
        return dtreeSetWalk(handle) == KELO_OK ? KELO_OK : KELO_ERR_MISSING;
    }
    return dtreeGetWalk(handle) == KELO_OK ? KELO_OK : KELO_ERR_MISSING;
}

int globalWalk(const char* function, keloDtreeHandle_t* handle, uint32_t type, bool set)
{
    const keloCoreOsif_t* osif = kelo_coreOsif();
    // The pointer is null before start-up and after shutdown; the walk then runs without the lock.
    // Keeping the answer in a local makes the release match the acquire.
    const bool locked = g_core.configLock != nullptr;
    if (locked) {
        osif->lockAcquire(g_core.configLock, set ? 0 : 1);
    }
    const int rc = runWalk(function, handle, type, set);
    if (locked) {
        osif->lockRelease(g_core.configLock);
    }
    return rc;
}

int flowWalk(const char* function, int32_t flowId, keloDtreeHandle_t* handle, uint32_t type, bool set)
{
    if (flowId == -1) {
        if (set) {
            kelo_log(kCoreCategory, KELO_LOG_ERROR, "%s: a flowId is needed!\n", function);
        } else if (type == KELO_DTREE_FSTATS) {
            kelo_log(kCoreCategory, KELO_LOG_ERROR, "%s: need a flowId!\n", function);
        } else {
            kelo_log(kCoreCategory, KELO_LOG_ERROR, "coreGetFlowConfiguration: need a flowId!\n");
        }
        return KELO_ERR_MISSING;
    }
    keloFlowContext_t* flow = flowFor(flowId, false);
    if (flow == nullptr) {
        return KELO_ERR_MISSING;
    }
    // The walk is handed only the tree handle, so the flow has to be attached to it beforehand.
    if (handle != nullptr) {
        handle->flowContext = flow;
    }
    const int rc = runWalk(function, handle, type, set);
    coreRelease(flow);
    return rc;
}

// The result also tells who holds the lock. KELO_OK means the flow is locked, and KELO_BLOCKED
// means it has been unlocked, even when the caller came in with lockHeld set.
int canProcess(int32_t flowId, bool lockHeld, uint32_t direction)
{
    if (flowId == -1) {
        kelo_log(kCoreCategory, KELO_LOG_ERROR,
                 direction == KELO_DIR_EGRESS ? "coreCanProcessEgress: can process egress needs a flowId!\n"
                                              : "coreCanProcessIngress: can process ingress needs a flowId!\n");
        return KELO_ERR_MISSING;
    }
    keloFlowContext_t* flow = flowFor(flowId, lockHeld);
    if (flow == nullptr) {
        return KELO_ERR_MISSING;
    }
    if (kelo_pipelineIsBlocked(static_cast<keloPipelineContext_t*>(flow->pipeline), direction)) {
        coreRelease(flow);
        return KELO_BLOCKED;
    }
    // On success the lock stays held for the caller's next process call.
    return KELO_OK;
}

// Takes over the unit: it is freed here on an early exit, or handed to the control channel or the
// pipeline. Once the flow is found, the flow lock is released on each way out, including when the
// caller already held it.
int processUnit(int32_t flowId, bool lockHeld, keloApu_t* unit, uint32_t direction)
{
    const bool egress = direction == KELO_DIR_EGRESS;
    // A null unit lets a caller that has locked the flow through a can-process call give the lock
    // back without sending anything. The result is KELO_ERR_NULL either way.
    if (unit == nullptr) {
        if (lockHeld && flowId != -1) {
            coreRelease(flowFor(flowId, true));
        }
        return KELO_ERR_NULL;
    }
    if (flowId == -1) {
        kelo_log(kCoreCategory, KELO_LOG_ERROR,
                 egress ? "coreProcessEgressAPU: process egress APU needs a flowId!\n"
                        : "coreProcessIngressAPU: process ingress APU needs a flowId!\n");
        apuFree(unit);
        return KELO_ERR_MISSING;
    }
    keloFlowContext_t* flow = flowFor(flowId, lockHeld);
    if (flow == nullptr) {
        apuFree(unit);
        return KELO_ERR_MISSING;
    }
    kelo_log(kCoreCategory, KELO_LOG_VERBOSE,
             egress ? "flow %p/%d, processEgressAPU apu %p\n" : "flow %p/%d, processIngressAPU apu %p\n", corePtr(flow),
             static_cast<int>(flowId), corePtr(unit));
    keloCallContext_t context;
    const keloCoreControlChannel_t* cc = channel();
    // If the context or the channel cannot be made ready, the unit is dropped, yet the answer is
    // KELO_OK. The return value therefore does not show that the unit was processed.
    if (!prepareContext(&context, direction, flow) || cc == nullptr || !cc->keepReady(flow)) {
        apuFree(unit);
        coreRelease(flow);
        return KELO_OK;
    }
    // True means the channel consumed or freed the unit, so it must not be touched afterwards.
    // Only on false does it still belong to this function, which passes it on to the pipeline.
    if (!cc->process(&context, unit)) {
        kelo_log(kCoreCategory, KELO_LOG_VERBOSE, egress ? "flow %p, EGRESS apu %p\n" : "flow %p, INGRESS apu %p\n",
                 corePtr(flow), corePtr(unit));
        pipelineProcessUnit(&context, unit);
    }
    coreRelease(flow);
    return KELO_OK;
}

} // namespace

void kelo_coreSetControlChannel(const keloCoreControlChannel_t* controlChannel)
{
    g_channel.store(controlChannel, std::memory_order_release);
}

// Turns false as soon as shutdown begins, before the providers are deleted.
bool kelo_coreIsInitialized()
{
    return g_core.initialized.load() && !g_core.shutDown.load();
}

// Each step needs the one before it, and a failing step undoes the earlier ones in reverse order
// before its error code is returned. A second call after a success answers KELO_ERR_MISSING and
// changes nothing.
int coreInitialize(const keloCoreOsif_t* osif)
{
    if (g_core.initialized.load()) {
        return KELO_ERR_MISSING;
    }
    // The platform table must be in place first, because the locks and the messages below go
    // through it. A null argument keeps the current table.
    if (osif != nullptr) {
        kelo_setCoreOsif(osif);
    }
    int rc = kelo_mempoolSetup();
    if (rc != KELO_OK) {
        print("coreInitialize: failed to initialize memory subsystem!\n");
        return rc;
    }
    rc = createLocks();
    if (rc != 0) {
        print("coreInitialize: failed to initialize core intrinsics!\n");
        kelo_mempoolTeardown();
        return rc;
    }
    const keloCoreOsif_t* table = kelo_coreOsif();
    table->lockAcquire(g_core.initLock, 0);
    rc = initializeApiProviders();
    if (rc != KELO_OK) {
        // The init lock must be released before destroyLocks runs, since that lock is one of those
        // destroyed.
        table->lockRelease(g_core.initLock);
        print("coreInitialize: failed to initialize API subsystem!\n");
        // Provider start-up may have failed before or after the table was made, so it is deleted
        // only if it exists.
        if (kelo_apiTableExists()) {
            deleteApiProviders();
        }
        destroyLocks();
        kelo_mempoolTeardown();
        return rc;
    }
    // Set only after the providers are up, so kelo_coreIsInitialized never reports a half-started
    // core.
    g_core.initialized.store(true);
    kelo_logDefineCategory(kCoreCategory, "  CORE", KELO_LOG_INFO, 1, 1);
    kelo_log(kCoreCategory, KELO_LOG_INFO, "Initialize: Version: %s, revision %d\n", kVersion, kRevision);
    table->lockRelease(g_core.initLock);
    return KELO_OK;
}

// Carries on through failing steps so that the later ones still run. Provider and lock failures
// are only printed; the returned code is that of the memory teardown.
int coreShutdown()
{
    if (!g_core.initialized.load() || g_core.shutDown.load()) {
        return KELO_ERR_MISSING;
    }
    kelo_log(kCoreCategory, KELO_LOG_INFO, "Shutdown: starting...\n");
    const keloCoreOsif_t* osif = kelo_coreOsif();
    osif->lockAcquire(g_core.shutdownLock, 0);
    g_core.shutDown.store(true);
    if (deleteApiProviders() != KELO_OK) {
        print("coreShutdown: failed to uninitialize API subsystem!\n");
    }
    osif->lockRelease(g_core.shutdownLock);
    if (destroyLocks() != 0) {
        print("coreShutdown: failed to uninitialize core intrinsics!\n");
    }
    const int rc = kelo_mempoolTeardown();
    if (rc != KELO_OK) {
        print("coreShutdown: failed to uninitialize memory subsystem!\n");
    }
    print("Core shutdown: finished...\n");
    return rc;
}

// Passed to deleteFlow as the clean-up step. The control channel goes first, while the flow's
// pipeline and statistics still exist. Each part is tested for null, so a flow whose set-up
// stopped halfway can be passed too.
void kelo_coreDestroyFlow(keloFlowContext_t* flow)
{
    if (flow == nullptr) {
        return;
    }
    const keloCoreControlChannel_t* cc = channel();
    if (cc != nullptr && flow->controlChannel != nullptr) {
        cc->destroy(flow);
    }
    if (flow->pipeline != nullptr) {
        pipelineUninitializePipeline(flow);
    }
    auto* stats = static_cast<const keloStatsApi_t*>(flow->statsProvider);
    if (stats != nullptr && flow->statsInstance != nullptr) {
        stats->destroyInstance(static_cast<keloStats_t*>(flow->statsInstance));
    }
    // Cleared so that a second pass cannot destroy the same instance again.
    flow->statsInstance = nullptr;
}

// The new flow is treated as locked from createFlow until coreRelease, so set-up, the
// configuration walk and the client fields are finished before another thread can lock it. Returns
// -1 on failure.
int32_t coreCreateFlow(keloDtreeHandle_t* handle, void* clientCookie, keloFlowClientCallback_t clientCallback)
{
    if (handle != nullptr && handle->type != KELO_DTREE_FCFG && dtreeValidateWalk(handle) != KELO_OK) {
        return -1;
    }
    if (kelo_flowApi == nullptr) {
        return -1;
    }
    keloFlowContext_t* flow = nullptr;
    const int32_t flowId = kelo_flowApi->createFlow("user flow", &flow);
    if (flowId == -1 || flow == nullptr) {
        return -1;
    }
    if (handle != nullptr) {
        handle->flowContext = flow;
    }
    // The lock is given up before deleteFlow, and the handle's pointer is cleared so that the
    // caller's tree does not keep referring to a deleted flow.
    if (!setUpFlow(flow, handle)) {
        coreRelease(flow);
        kelo_flowApi->deleteFlow(flowId, kelo_coreDestroyFlow);
        if (handle != nullptr) {
            handle->flowContext = nullptr;
        }
        return -1;
    }
    if (handle != nullptr && handle->mode == KELO_DTREE_MODE_SET) {
        dtreeSetWalk(handle);
    }
    flow->clientCallback = clientCallback;
    flow->clientCookie = clientCookie;
    coreRelease(flow);
    kelo_log(kCoreCategory, KELO_LOG_INFO, "flow %d/%p created.\n", static_cast<int>(flowId), corePtr(flow));
    return flowId;
}

bool coreDeleteFlow(int32_t flowId)
{
    if (kelo_flowApi == nullptr || flowId == -1) {
        return false;
    }
    const bool deleted = kelo_flowApi->deleteFlow(flowId, kelo_coreDestroyFlow);
    kelo_log(kCoreCategory, KELO_LOG_INFO, "flow %d deleted.\n", static_cast<int>(flowId));
    return deleted;
}

// KELO_OK means the request reached the channel, not that the connection is up: the handshake is
// only started here, and a channel already past UNESTABLISHED ignores the call.
int connectFlow(int32_t flowId, uint32_t retries)
{
    if (flowId == -1) {
        kelo_log(kCoreCategory, KELO_LOG_ERROR, "connectFlow: connect flow needs a flowId!\n");
        return KELO_ERR_MISSING;
    }
    keloFlowContext_t* flow = flowFor(flowId, false);
    if (flow == nullptr) {
        return KELO_ERR_MISSING;
    }
    kelo_log(kCoreCategory, KELO_LOG_INFO, "flow %p, connectFlow flow %d\n", corePtr(flow), static_cast<int>(flowId));
    const keloCoreControlChannel_t* cc = channel();
    keloCallContext_t context;
    if (cc == nullptr || !cc->keepReady(flow) || !prepareContext(&context, KELO_DIR_EGRESS, flow)) {
        kelo_log(kCoreCategory, KELO_LOG_ERROR, "flow %p, connectFlow failed to keep the control channel ready!\n",
                 corePtr(flow));
        coreRelease(flow);
        return KELO_ERR_NOT_READY;
    }
    cc->connect(&context, retries);
    coreRelease(flow);
    return KELO_OK;
}

// keepReady may create a channel just for this call. Such a channel has nothing to close, so a
// flow that was never connected gets KELO_ERR_NULL rather than KELO_OK.
int disconnectFlow(int32_t flowId, uint32_t retries)
{
    if (flowId == -1) {
        kelo_log(kCoreCategory, KELO_LOG_ERROR, "disconnectFlow: disconnect flow needs a flowId!\n");
        return KELO_ERR_MISSING;
    }
    keloFlowContext_t* flow = flowFor(flowId, false);
    if (flow == nullptr) {
        return KELO_ERR_MISSING;
    }
    kelo_log(kCoreCategory, KELO_LOG_INFO, "flow %p, disconnectFlow %d\n", corePtr(flow), static_cast<int>(flowId));
    const keloCoreControlChannel_t* cc = channel();
    keloCallContext_t context;
    if (cc == nullptr || !cc->keepReady(flow) || !prepareContext(&context, KELO_DIR_EGRESS, flow)) {
        kelo_log(kCoreCategory, KELO_LOG_ERROR, "flow %p, disconnectFlow failed to keep the control channel ready!\n",
                 corePtr(flow));
        coreRelease(flow);
        return KELO_ERR_NOT_READY;
    }
    if (cc->isUnestablished(flow)) {
        coreRelease(flow);
        return KELO_ERR_NULL;
    }
    cc->disconnect(&context, retries);
    coreRelease(flow);
    return KELO_OK;
}

// Every doubtful case counts as unestablished: an id of -1, an unknown flow, or no channel. Unlike
// connectFlow it does not call keepReady, so asking never creates a channel.
bool coreFlowIsUnestablished(int32_t flowId)
{
    if (flowId == -1) {
        kelo_log(kCoreCategory, KELO_LOG_ERROR, "coreFlowIsUnestablished: flowId invalid\n");
        return true;
    }
    keloFlowContext_t* flow = flowFor(flowId, false);
    if (flow == nullptr) {
        return true;
    }
    const keloCoreControlChannel_t* cc = channel();
    const bool unestablished = flow->controlChannel == nullptr || cc == nullptr || cc->isUnestablished(flow);
    coreRelease(flow);
    return unestablished;
}

// After KELO_OK, call coreProcessEgressAPU with lockHeld true, passing null if there is nothing to
// send; otherwise the flow stays locked.
int coreCanProcessEgress(int32_t flowId, bool lockHeld)
{
    return canProcess(flowId, lockHeld, KELO_DIR_EGRESS);
}

int coreCanProcessIngress(int32_t flowId, bool lockHeld)
{
    return canProcess(flowId, lockHeld, KELO_DIR_INGRESS);
}

int coreProcessEgressAPU(int32_t flowId, bool lockHeld, keloApu_t* unit)
{
    return processUnit(flowId, lockHeld, unit, KELO_DIR_EGRESS);
}

int coreProcessIngressAPU(int32_t flowId, bool lockHeld, keloApu_t* unit)
{
    return processUnit(flowId, lockHeld, unit, KELO_DIR_INGRESS);
}

int coreGetGlobalConfiguration(keloDtreeHandle_t* handle)
{
    return globalWalk("coreGetGlobalConfiguration", handle, KELO_DTREE_GCFG, false);
}

int coreSetGlobalConfiguration(keloDtreeHandle_t* handle)
{
    return globalWalk("coreSetGlobalConfiguration", handle, KELO_DTREE_GCFG, true);
}

// Statistics are read under the same lock as the global configuration, but need a
// KELO_DTREE_GSTATS handle; a configuration handle gives KELO_ERR_BAD.
int coreGetGlobalStatistics(keloDtreeHandle_t* handle)
{
    return globalWalk("coreGetGlobalStatistics", handle, KELO_DTREE_GSTATS, false);
}

int coreGetFlowConfiguration(int32_t flowId, keloDtreeHandle_t* handle)
{
    return flowWalk("coreGetFlowConfiguration", flowId, handle, KELO_DTREE_FCFG, false);
}

// Applies to one existing flow; -1 is refused with KELO_ERR_MISSING and does not mean all flows.
int coreSetFlowConfiguration(int32_t flowId, keloDtreeHandle_t* handle)
{
    return flowWalk("coreSetFlowConfiguration", flowId, handle, KELO_DTREE_FCFG, true);
}

int coreGetFlowStatistics(int32_t flowId, keloDtreeHandle_t* handle)
{
    return flowWalk("coreGetFlowStatistics", flowId, handle, KELO_DTREE_FSTATS, false);
}
