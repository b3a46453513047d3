// The flow table: flow contexts kept in an object store of 200 slots, one
// exclusive lock per context. A flow's id is its slot index.
#pragma once

#include <cstdint>

enum { KELO_FLOW_TABLE_CAPACITY = 200 };

typedef void (*keloFlowClientCallback_t)(int32_t flowId, void* cookie, uint32_t event, const int32_t* values);

// Flow context: made zero-filled by createFlow; the fields after the id
// belong to the core.
struct keloFlowContext_t
{
    int32_t flowId; // -1 never names a flow
    uint32_t payloadLayer;
    uint32_t payloadProtocol;
    uint32_t payloadSize;
    keloFlowClientCallback_t clientCallback;
    void* clientCookie;
    void* schemaProvider;
    void* pipeline;
    void* controlChannel;
    void* statsProvider;
    void* statsInstance;
    void* lock; // the object store's per-object lock
};

typedef void (*keloFlowCleanup_t)(keloFlowContext_t* context);

// Flow table provider (API id 9, "library_flow_api_provider").
struct keloFlowApi_t
{
    uint32_t reserved; // leading zero word
    int32_t (*createFlow)(const char* reason, keloFlowContext_t** outContext);
    bool (*deleteFlow)(int32_t flowId, keloFlowCleanup_t cleanup);
    keloFlowContext_t* (*lockFlow)(int32_t flowId);
    keloFlowContext_t* (*getFlowContext)(int32_t flowId, uint8_t lock);
    void (*unlockFlow)(keloFlowContext_t* context);
};

// Makes a context and its lock and stores it with the lock taken; returns the
// flow id (-1 when the table is full) and the locked context.
int32_t createFlow(const char* reason, keloFlowContext_t** outContext);
// Removes the context, runs the clean-up with it, destroys its lock and frees
// it; true also for an empty id.
bool deleteFlow(int32_t flowId, keloFlowCleanup_t cleanup);
keloFlowContext_t* lockFlow(int32_t flowId);
keloFlowContext_t* getFlowContext(int32_t flowId, uint8_t lock);
void unlockFlow(keloFlowContext_t* context);

extern const keloFlowApi_t* kelo_flowApi;

// Registers "library_flow_api_provider".
int kelo_flowTableProviderStart();
