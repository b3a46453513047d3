// The configuration and statistics tree (dtree): four trees of typed keys,
// one per category (1 global configuration, 2 flow configuration, 3 global
// statistics, 4 flow statistics). A key is a path of small numbers: the
// category, the feature's public id, then the setting's id, with optional
// sub-branches; its definition (a meta entity, keloTkey_t) sits in a static
// table registered by the module "dtree".
//
// A caller builds value nodes (keloTnode_t) for the keys it cares about in a
// handle, then a walk calls, per feature branch, that feature's get,
// validate or set handler.
#pragma once

#include <cstddef>
#include <cstdint>

enum {
    KELO_DTREE_BRANCH = 0,
    KELO_DTREE_UINT8 = 1,
    KELO_DTREE_INT8 = 2,
    KELO_DTREE_UINT16 = 3,
    KELO_DTREE_INT16 = 4,
    KELO_DTREE_UINT32 = 5,
    KELO_DTREE_INT32 = 6,
    KELO_DTREE_UINT64 = 7,
    KELO_DTREE_INT64 = 8,
    KELO_DTREE_XDATA = 9,
};

enum {
    KELO_DTREE_GCFG = 1,
    KELO_DTREE_FCFG = 2,
    KELO_DTREE_GSTATS = 3,
    KELO_DTREE_FSTATS = 4,
};

enum {
    KELO_DTREE_MODE_GET = 0,
    KELO_DTREE_MODE_SET = 1,
};

enum {
    KELO_TKEY_MAX_DEPTH = 8,
    KELO_DTREE_DOTTED_SIZE = 20, // dotted keys in log lines
    KELO_PIPELINE_FEATURES_SIZE = 24,
};

struct keloDtreeHandle_t;
struct keloTnode_t;

// A feature's handler, called with the handle and the feature's branch node.
typedef bool (*keloDtreeHandler_t)(keloDtreeHandle_t* handle, keloTnode_t* branch);

struct keloDtreeHandlers_t
{
    keloDtreeHandler_t get;
    keloDtreeHandler_t validate;
    keloDtreeHandler_t set;
};

// Meta entity (key definition). The first six fields are static; the rest is
// filled when its table is registered.
struct keloTkey_t
{
    keloTkey_t* parent; // none for a feature's top entity
    const char* name;
    uint8_t id;
    uint8_t type;
    uint32_t maxLength;                  // xdata only
    const keloDtreeHandlers_t* handlers; // top entities only
    uint8_t key[KELO_TKEY_MAX_DEPTH];    // category id, then the ids from the top entity down
    uint8_t depth;
    size_t index;        // index in its table
    uint32_t tableCount; // entities in its table
};

// A value: the 64-bit value of integer types, data and length of xdata.
struct keloDtreeValue_t
{
    uint64_t value;
    const uint8_t* data;
    uint32_t length;
};

struct keloTnode_t
{
    keloTkey_t* entity;
    keloTnode_t* next; // sibling, ascending id
    keloTnode_t* parent;
    // leaf
    uint64_t value;
    uint8_t* data; // xdata copy
    uint32_t length;
    uint8_t set;
    // branch
    keloTnode_t* children;
    uint32_t branches;
    uint32_t leaves;
};

// Registered entity tables of one category.
struct keloDtreeTableNode_t
{
    keloTkey_t* table;
    uint32_t count;
    keloDtreeTableNode_t* next;
};

struct keloDtreeCategory_t
{
    uint8_t id;
    keloDtreeTableNode_t* tables;
};

struct keloDtreeRoot_t
{
    keloDtreeCategory_t* category;
    keloTnode_t* nodes; // top-level value nodes (feature branches)
};

struct keloDtreeHandle_t
{
    uint32_t type; // category
    uint8_t statistics;
    uint8_t flow;
    uint32_t mode;
    void* flowContext;    // filled by the core for flow handles
    void* feature;        // bound during a walk
    void* featureContext; // the bound feature's per-flow context
    keloDtreeRoot_t root;
};

// Handles.
int dtreeHandleInit(keloDtreeHandle_t* handle, uint32_t type, uint32_t mode);
void dtreeHandleDump(keloDtreeHandle_t* handle);
void dtreeHandleClear(keloDtreeHandle_t* handle);

// Keys and values: 0, 1 (value not set), 2 (out of memory), 7 (bad argument,
// type mismatch, wrong category).
int tkeyAddGetNode(keloDtreeRoot_t* root, keloTkey_t* key, uint32_t type);
int tkeyAddSetValue(keloDtreeRoot_t* root, keloTkey_t* key, uint32_t type, const keloDtreeValue_t* value);
int tkeyFindValue(keloDtreeRoot_t* root, keloTkey_t* key, uint32_t type, keloDtreeValue_t* value);
int tkeyReadValue(const keloTnode_t* node, uint32_t type, keloDtreeValue_t* value);
int tkeyWriteValue(keloTnode_t* node, uint32_t type, const keloDtreeValue_t* value);
keloTnode_t* tkeyTransactionAdd(keloDtreeRoot_t* root, keloTkey_t* key);
keloTnode_t* tkeyTransactionFind(keloDtreeRoot_t* root, keloTkey_t* key);
keloTnode_t* tnodeLocate(keloTnode_t* list, const keloTkey_t* key, keloTnode_t** predecessor,
                         keloTnode_t** parent);

// Walks: 0 when every handler answered true, 1 when one answered false, 7 for
// a handle of the wrong mode.
int dtreeGetWalk(keloDtreeHandle_t* handle);
int dtreeValidateWalk(keloDtreeHandle_t* handle);
int dtreeSetWalk(keloDtreeHandle_t* handle);

// Binds the feature of a top-level branch (by public id) to the handle
// before its handler runs; set by the pipelines. Without a binder nothing is
// bound.
typedef void (*keloDtreeBinder_t)(keloDtreeHandle_t* handle, uint8_t publicId);
void kelo_dtreeSetBinder(keloDtreeBinder_t binder);

// The pipeline masks of a flow (required, non-public, optional), for the
// fcfg_core get handler; set by the pipelines.
typedef bool (*keloDtreePipelineMasks_t)(void* flowContext, uint64_t masks[3]);
void kelo_dtreeSetPipelineMasksSource(keloDtreePipelineMasks_t source);

// "1.62.2" (cut with "!" when it does not fit).
void kelo_dtreeDottedKey(const keloTkey_t* key, char out[KELO_DTREE_DOTTED_SIZE]);
const char* kelo_dtreeTypeName(uint32_t type);

// Registers an entity table in its category tree: 0, 2 or 7.
int kelo_dtreeRegisterTable(uint32_t category, keloTkey_t* table, uint32_t count);
keloDtreeCategory_t* kelo_dtreeCategory(uint32_t id);
// Empties the four trees.
void kelo_dtreeReleaseTrees();

// The core's handlers of the fcfg_core branch.
bool getHandler_fcfg_top(keloDtreeHandle_t* handle, keloTnode_t* branch);
bool validateHandler_fcfg_top(keloDtreeHandle_t* handle, keloTnode_t* branch);
bool setHandler_fcfg_top(keloDtreeHandle_t* handle, keloTnode_t* branch);

// Registers the module "dtree" (log category 4): empties the trees and
// registers every key table.
int kelo_dtreeModuleStart();
