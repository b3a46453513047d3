/*
 * Keeps the flow contexts in one process-wide object store and hands them out under an exclusive
 * lock. createFlow allocates a context, gives it its lock and inserts it; lockFlow and
 * getFlowContext find it again by id, and unlockFlow gives the lock back. deleteFlow takes it out
 * of the store, runs the caller's clean-up and frees it. kelo_flowTableProviderStart must run
 * first, since it creates the store and publishes the function table through kelo_flowApi and the
 * API registry.
 */
#include "FlowTable.h"

#include "ApiRegistry.h"
#include "Log.h"
#include "Mempool.h"
#include "ObjectStore.h"

#include <cstddef>

namespace {

keloObjectStore_t g_flowStore{};

const keloFlowApi_t g_flowApiTable = {0, createFlow, deleteFlow, lockFlow, getFlowContext, unlockFlow};

void flowTableUninitialize(void* provider)
{
    // Cleared before the store goes, so code that reads the pointer from here on finds null, not
    // functions working on a destroyed store.
    kelo_flowApi = nullptr;
    objectStoreDestroy(&g_flowStore);
    if (kelo_logApi != nullptr) {
        kelo_logApi->setEnabled(KELO_LOGCAT_FLOW, 0);
    }
    kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_DEBUG, "library_flow_api_provider %p uninitialized\n", provider);
}

} // namespace

const keloFlowApi_t* kelo_flowApi = nullptr;

int32_t createFlow(const char* reason, keloFlowContext_t** outContext)
{
    if (outContext != nullptr) {
        *outContext = nullptr;
    }
    keloFlowContext_t* context = static_cast<keloFlowContext_t*>(kelo_memAlloc(sizeof(keloFlowContext_t), 1));
    if (context == nullptr) {
        return -1;
    }
    // The lock has to exist before the insert, which is asked to take it in exclusive mode.
    if (!objectStoreInitObjectLock(&g_flowStore, context)) {
        kelo_memFree(context);
        return -1;
    }
    int32_t flowId = objectStoreInsert(&g_flowStore, context, KELO_LOCK_MODE_EXCLUSIVE);
    if (flowId < 0) {
        objectStoreDestroyObjectLock(&g_flowStore, context);
        kelo_memFree(context);
        return -1;
    }
    // The id is the slot index, so it is known only after the insert. Until this line the field
    // does not yet hold it.
    context->flowId = flowId;
    kelo_log(KELO_LOGCAT_FLOW, KELO_LOG_DEBUG, ">>>createFlow: created flow %d context %p, reason %s...\n",
             flowId, static_cast<void*>(context), reason != nullptr ? reason : "");
    if (outContext != nullptr) {
        *outContext = context;
    }
    return flowId;
}

// Both outcomes return true, so a caller cannot tell a deleted flow from an id that was already
// empty.
bool deleteFlow(int32_t flowId, keloFlowCleanup_t cleanup)
{
    keloFlowContext_t* context = static_cast<keloFlowContext_t*>(objectStoreRemove(&g_flowStore, flowId));
    if (context == nullptr) {
        return true;
    }
    if (cleanup != nullptr) {
        cleanup(context);
    }
    // The clean-up above still runs before the unlock. The memory goes last because the lock
    // pointer lives inside the context.
    kelo_objectUnlock(&g_flowStore, context);
    objectStoreDestroyObjectLock(&g_flowStore, context);
    kelo_log(KELO_LOGCAT_FLOW, KELO_LOG_DEBUG, ">>>deleteFlow: deleted flow %d context %p...\n", flowId,
             static_cast<void*>(context));
    kelo_memFree(context);
    return true;
}

keloFlowContext_t* lockFlow(int32_t flowId)
{
    keloFlowContext_t* context =
        static_cast<keloFlowContext_t*>(objectStoreLookup(&g_flowStore, flowId, KELO_LOCK_MODE_EXCLUSIVE));
    if (context != nullptr) {
        kelo_log(KELO_LOGCAT_FLOW, KELO_LOG_VERBOSE, ">>>lockFlow: took flow %d context %p...\n", flowId,
                 static_cast<void*>(context));
    }
    return context;
}

// With lock 0 the lookup takes no lock, so such a caller has none to give back through unlockFlow.
keloFlowContext_t* getFlowContext(int32_t flowId, uint8_t lock)
{
    kelo_log(KELO_LOGCAT_FLOW, KELO_LOG_DEBUG, "<<<getFlowContext: entered with flow %d...\n", flowId);
    keloFlowContext_t* context = static_cast<keloFlowContext_t*>(
        objectStoreLookup(&g_flowStore, flowId, lock ? KELO_LOCK_MODE_EXCLUSIVE : KELO_LOCK_MODE_NONE));
    kelo_log(KELO_LOGCAT_FLOW, KELO_LOG_DEBUG, ">>>getFlowContext: took flow %d context %p...\n", flowId,
             static_cast<void*>(context));
    return context;
}

void unlockFlow(keloFlowContext_t* context)
{
    if (context == nullptr) {
        return;
    }
    // Logged before the unlock: once the lock is released another thread may delete the flow, and
    // context->flowId could no longer be read.
    kelo_log(KELO_LOGCAT_FLOW, KELO_LOG_VERBOSE, "<<<unlockFlow: entered with flow %d context %p...\n",
             context->flowId, static_cast<void*>(context));
    kelo_objectUnlock(&g_flowStore, context);
}

int kelo_flowTableProviderStart()
{
    kelo_logDefineCategory(KELO_LOGCAT_FLOW, "  FLOW", KELO_LOG_DEBUG, 1, 0);
    // The offset tells the store where each context keeps its lock pointer.
    if (!objectStoreCreate(&g_flowStore, KELO_FLOW_TABLE_CAPACITY, KELO_OBJECT_LOCK_EXCLUSIVE,
                           offsetof(keloFlowContext_t, lock))) {
        return KELO_ERR_NOMEM;
    }
    kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_DEBUG, "library_flow_api_provider %p initialized\n",
             static_cast<const void*>(&g_flowApiTable));
    kelo_flowApi = &g_flowApiTable;
    int rc = registerApiProvider(KELO_API_FLOW, "library_flow_api_provider",
                                 const_cast<keloFlowApi_t*>(&g_flowApiTable), flowTableUninitialize);
    if (rc != KELO_OK) {
        kelo_flowApi = nullptr;
        objectStoreDestroy(&g_flowStore);
    }
    return rc;
}
