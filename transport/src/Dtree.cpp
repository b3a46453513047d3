/*
 * Keeps trees of configuration and statistics values whose shape comes from registered key tables.
 * Registration turns the parent links of a table into full key paths and checks their order; adds
 * and lookups then depend on those keys and on sibling lists sorted by id. A handle is initialised
 * for one category and one mode, nodes are added under its root, and a walk hands branches to the
 * handlers of their entities, which check, apply or fill the leaves. Key tables are shared between
 * handles, while value nodes belong to one root until it is cleared. Tables must be registered
 * before their keys are used.
 */
#include "Dtree.h"

#include "ApiRegistry.h"
#include "BufferDump.h"
#include "DtreeKeys.h"
#include "Log.h"
#include "Mempool.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

// kelo_dtreeCategory uses id - 1 as the index, so the entries must stay in the order of the
// category ids.
keloDtreeCategory_t g_dtreeCategories[4] = {
    {KELO_DTREE_GCFG, nullptr},
    {KELO_DTREE_FCFG, nullptr},
    {KELO_DTREE_GSTATS, nullptr},
    {KELO_DTREE_FSTATS, nullptr},
};

// Both hooks may stay null. Without a binder a walk simply leaves the feature fields null; without
// a masks source, reading the pipeline features fails.
std::atomic<keloDtreeBinder_t> g_binder{nullptr};
std::atomic<keloDtreePipelineMasks_t> g_masksSource{nullptr};

keloModule_t g_dtreeModule = {"dtree", nullptr};

const uint32_t kDtreeCategory = KELO_LOGCAT_DTREE;

bool isBranch(const keloTnode_t* node)
{
    return node->entity->type == KELO_DTREE_BRANCH;
}

// Compares two full keys: <0, 0 (equal) or >0; *prefix is set when one is a
// proper prefix of the other.
int compareKeys(const keloTkey_t* a, const keloTkey_t* b, bool* prefix)
{
    // Only the levels both keys have are compared: 1.2 against 1.2.5 gives 0 with *prefix set,
    // while 1.3 against 1.2.5 gives 1 at the second level.
    uint8_t common = a->depth < b->depth ? a->depth : b->depth;
    for (uint8_t i = 0; i < common; ++i) {
        if (a->key[i] != b->key[i]) {
            *prefix = false;
            return a->key[i] < b->key[i] ? -1 : 1;
        }
    }
    *prefix = a->depth != b->depth;
    return 0;
}

// Whether key lies inside the branch ancestor (ancestor's key is a proper
// prefix of key's).
bool isInside(const keloTkey_t* key, const keloTkey_t* ancestor)
{
    // The strict depth test keeps a key from counting as inside itself, and also keeps memcmp
    // within the levels that both keys have.
    return key->depth > ancestor->depth && std::memcmp(key->key, ancestor->key, ancestor->depth) == 0;
}

keloTnode_t* newNode(keloTkey_t* entity)
{
    keloTnode_t* node = static_cast<keloTnode_t*>(kelo_memAlloc(sizeof(keloTnode_t), 1));
    if (node == nullptr) {
        kelo_log(kDtreeCategory, KELO_LOG_ERROR, "%s: tnode allocation failure.\n", "tnodeConstructor");
        return nullptr;
    }
    // Only the entity is filled in here. The null links, zero counts and clear set flag that the
    // other functions read have to come from the allocation.
    node->entity = entity;
    return node;
}

// Recursion goes down the levels and the loop goes along the siblings, so stack use grows with
// tree depth, not with list length. The entities are left alone because they belong to the key
// tables.
void freeNodes(keloTnode_t* node)
{
    while (node != nullptr) {
        // The link has to be read before the node that holds it is freed.
        keloTnode_t* next = node->next;
        freeNodes(node->children);
        if (node->data != nullptr) {
            kelo_memFree(node->data);
        }
        kelo_memFree(node);
        node = next;
    }
}

// Links child into the sorted child list of parent (or into the top list).
void linkSorted(keloTnode_t** list, keloTnode_t* parent, keloTnode_t* child)
{
    // The cursor is the address of the link to change, so inserting at the head needs no special
    // case. Adding id 5 to 3, 7 stops at the link inside 3, which then leads to 5, and 5 to 7.
    keloTnode_t** at = list;
    while (*at != nullptr && (*at)->entity->id < child->entity->id) {
        at = &(*at)->next;
    }
    child->next = *at;
    *at = child;
    child->parent = parent;
    // The counts must follow every insertion: walkBranch calls a handler only when leaves is not
    // zero.
    if (parent != nullptr) {
        if (isBranch(child)) {
            ++parent->branches;
        } else {
            ++parent->leaves;
        }
    }
}

// A null parent stands for the top of the tree, whose list hangs on the root and has no counts to
// keep.
keloTnode_t** childListOf(keloDtreeRoot_t* root, keloTnode_t* parent)
{
    return parent != nullptr ? &parent->children : &root->nodes;
}

bool typeMatches(const char* operation, const keloTkey_t* key, uint32_t type)
{
    // Types must be equal; there is no widening, so a uint8_t key cannot be read or written as
    // uint32_t.
    if (key->type == type) {
        return true;
    }
    char dotted[KELO_DTREE_DOTTED_SIZE];
    kelo_dtreeDottedKey(key, dotted);
    kelo_log(kDtreeCategory, KELO_LOG_ERROR, "%s type mismatch %u != %u %s, %s\n", operation, key->type, type,
             dotted, key->name);
    return false;
}

// The value node of entity in the sub-tree of list, or null.
keloTnode_t* findEntityNode(keloTnode_t* list, const keloTkey_t* entity)
{
    // Depth-first search by entity address, not by key, so it finds only the node made from that
    // very table entry.
    for (keloTnode_t* node = list; node != nullptr; node = node->next) {
        if (node->entity == entity) {
            return node;
        }
        if (isBranch(node)) {
            keloTnode_t* found = findEntityNode(node->children, entity);
            if (found != nullptr) {
                return found;
            }
        }
    }
    return nullptr;
}

// Builds value nodes for key and its missing ancestors (and, for a branch,
// every entity below it) and links them below the deepest existing ancestor.
int constructSubTreeToTnode(keloDtreeRoot_t* root, keloTkey_t* key, keloTnode_t** out)
{
    static const char* const kName = "constructSubTreeToTnode";
    char dotted[KELO_DTREE_DOTTED_SIZE];
    // The category counts as a level, so the shortest key that can have a node has depth 2:
    // category and top id.
    if (key->depth < 2 || key->depth > KELO_TKEY_MAX_DEPTH) {
        kelo_dtreeDottedKey(key, dotted);
        kelo_log(kDtreeCategory, KELO_LOG_ERROR, "%s: %d levels (%d, %u, %s, %s)\n", kName, key->depth,
                 key->depth, key->key[0], dotted, key->name);
        return KELO_ERR_BAD;
    }
    // The chain of entities from key up to the top entity.
    keloTkey_t* chain[KELO_TKEY_MAX_DEPTH];
    uint32_t length = 0;
    for (keloTkey_t* entity = key; entity != nullptr; entity = entity->parent) {
        // The length test keeps the chain array from overrunning, even if parent links form a
        // loop. The second test refuses an entity that should have a parent but has none, since
        // only depth 2 may end the chain.
        if (length == KELO_TKEY_MAX_DEPTH || (entity->depth > 2 && entity->parent == nullptr)) {
            kelo_dtreeDottedKey(entity, dotted);
            kelo_log(kDtreeCategory, KELO_LOG_ERROR, "%s: meta node doesn't have parent %s, %s\n", kName,
                     dotted, entity->name);
            return KELO_ERR_BAD;
        }
        chain[length++] = entity;
    }
    // Deepest existing ancestor.
    keloTnode_t* anchor = nullptr;
    uint32_t missing = length;
    // Starts at 1 because chain[0] is the key itself, which transactionAdd has already found to be
    // absent. The first hit is the deepest ancestor. For 2.4.1 with 2.4 present, missing becomes 1
    // and just one node is built; with no hit it stays at length and the whole chain is built.
    for (uint32_t i = 1; i < length; ++i) {
        keloTnode_t* found = tnodeLocate(root->nodes, chain[i], nullptr, nullptr);
        if (found != nullptr) {
            anchor = found;
            missing = i;
            break;
        }
    }
    // Nodes for chain[missing - 1] down to chain[0].
    keloTnode_t* head = nullptr;
    keloTnode_t* parent = nullptr;
    // Runs from the topmost missing entity down to the key. The new nodes stay apart from the tree
    // until the end, so a failed allocation can free them from head and leave the tree as it was.
    for (uint32_t i = missing; i-- > 0;) {
        keloTnode_t* node = newNode(chain[i]);
        if (node == nullptr) {
            freeNodes(head);
            return KELO_ERR_NOMEM;
        }
        if (parent == nullptr) {
            head = node;
        } else {
            linkSorted(&parent->children, parent, node);
        }
        parent = node;
    }
    // At least chain[0] was built, so parent now holds the node of the key itself.
    keloTnode_t* node = parent;
    if (key->type == KELO_DTREE_BRANCH) {
        // Steps back to the first entry of the table using the index stored at registration.
        // Registration also enforces ascending keys, so the entries below this branch can only
        // come after it and the scan need not look at earlier ones.
        keloTkey_t* table = key - key->index;
        for (uint32_t i = static_cast<uint32_t>(key->index) + 1; i < key->tableCount; ++i) {
            keloTkey_t* entity = &table[i];
            if (!isInside(entity, key)) {
                continue;
            }
            // A direct child hangs on the new branch. A deeper entity needs the node of its own
            // parent, which the scan has already made because a parent is registered before its
            // children. An entity whose parent has no node here is left out.
            keloTnode_t* owner =
                entity->parent == key ? node : findEntityNode(node->children, entity->parent);
            if (owner == nullptr) {
                continue;
            }
            keloTnode_t* child = newNode(entity);
            if (child == nullptr) {
                freeNodes(head);
                return KELO_ERR_NOMEM;
            }
            linkSorted(&owner->children, owner, child);
        }
    }
    // Linking comes last, as a single step that makes the finished sub-tree visible and updates
    // the counts of the anchor, if there is one.
    linkSorted(childListOf(root, anchor), anchor, head);
    *out = node;
    return KELO_OK;
}

// Adding is strict: an existing key is refused rather than returned. Since adding a branch also
// creates the nodes of the entities below it, adding one of its leaves afterwards fails, and that
// leaf has to be reached with tkeyTransactionFind.
int transactionAdd(keloDtreeRoot_t* root, keloTkey_t* key, keloTnode_t** out)
{
    static const char* const kName = "tkeyTransactionAdd";
    if (root == nullptr || key == nullptr || root->category == nullptr) {
        return KELO_ERR_BAD;
    }
    if (key->depth < 2) {
        kelo_log(kDtreeCategory, KELO_LOG_ERROR, "%s invalid node depth %u, category %u (%s)\n", kName,
                 key->depth, key->key[0], key->name);
        return KELO_ERR_BAD;
    }
    char dotted[KELO_DTREE_DOTTED_SIZE];
    // The first key level is the category, so this stops a key of one category from being placed
    // in a handle of another. tnodeLocate would not notice, because it skips that level.
    if (key->key[0] != root->category->id) {
        kelo_dtreeDottedKey(key, dotted);
        kelo_log(kDtreeCategory, KELO_LOG_ERROR, "%s category mismatch %u != %u (%s, %s)\n", kName,
                 key->key[0], root->category->id, dotted, key->name);
        return KELO_ERR_BAD;
    }
    if (tnodeLocate(root->nodes, key, nullptr, nullptr) != nullptr) {
        kelo_dtreeDottedKey(key, dotted);
        kelo_log(kDtreeCategory, KELO_LOG_ERROR, "%s can't add node already present %s, %s\n", kName, dotted,
                 key->name);
        return KELO_ERR_BAD;
    }
    return constructSubTreeToTnode(root, key, out);
}

// The 64-bit store is cut to the declared width before printing, so an int8_t holding 0xFF prints
// as -1/0xFF. The hex width pads on the right with spaces, not zeros: a uint8_t of 5 gives 5/0x5
// and one space.
void formatValue(const keloTnode_t* node, char* text, size_t size)
{
    const uint64_t v = node->value;
    switch (node->entity->type) {
    case KELO_DTREE_UINT8:
        std::snprintf(text, size, "%u/0x%-2X", static_cast<unsigned>(static_cast<uint8_t>(v)),
                      static_cast<unsigned>(static_cast<uint8_t>(v)));
        break;
    case KELO_DTREE_INT8:
        std::snprintf(text, size, "%d/0x%-2X", static_cast<int>(static_cast<int8_t>(v)),
                      static_cast<unsigned>(static_cast<uint8_t>(v)));
        break;
    case KELO_DTREE_UINT16:
        std::snprintf(text, size, "%u/0x%-4X", static_cast<unsigned>(static_cast<uint16_t>(v)),
                      static_cast<unsigned>(static_cast<uint16_t>(v)));
        break;
    case KELO_DTREE_INT16:
        std::snprintf(text, size, "%d/0x%-4X", static_cast<int>(static_cast<int16_t>(v)),
                      static_cast<unsigned>(static_cast<uint16_t>(v)));
        break;
    case KELO_DTREE_UINT32:
        std::snprintf(text, size, "%u/0x%-8X", static_cast<uint32_t>(v), static_cast<uint32_t>(v));
        break;
    case KELO_DTREE_INT32:
        std::snprintf(text, size, "%d/0x%-8X", static_cast<int32_t>(v), static_cast<uint32_t>(v));
        break;
    case KELO_DTREE_UINT64:
        std::snprintf(text, size, "%" PRIu64 "/0x%-16" PRIX64, v, v);
        break;
    default:
        std::snprintf(text, size, "%" PRId64 "/0x%-16" PRIX64, static_cast<int64_t>(v), v);
        break;
    }
}

void dumpNodes(const keloTnode_t* node)
{
    char dotted[KELO_DTREE_DOTTED_SIZE];
    // Siblings are handled by the loop and children by recursion, so a branch is followed by its
    // whole content before the next sibling appears.
    for (; node != nullptr; node = node->next) {
        const keloTkey_t* entity = node->entity;
        kelo_dtreeDottedKey(entity, dotted);
        switch (entity->type) {
        case KELO_DTREE_BRANCH:
            kelo_log(kDtreeCategory, KELO_LOG_INFO, " %s (%s) #br=%u, #lf=%u\n", entity->name, dotted,
                     node->branches, node->leaves);
            dumpNodes(node->children);
            break;
        case KELO_DTREE_XDATA:
            if (!node->set) {
                kelo_log(kDtreeCategory, KELO_LOG_INFO, " %s (%s, %s) not set\n", entity->name, dotted,
                         kelo_dtreeTypeName(entity->type));
            } else {
                kelo_log(kDtreeCategory, KELO_LOG_INFO, " %s (%s) %u bytes\n", entity->name, dotted,
                         node->length);
                kelo_logBufferDump(kDtreeCategory, KELO_LOG_INFO, false, node->data, node->length);
            }
            break;
        case KELO_DTREE_UINT8:
        case KELO_DTREE_INT8:
        case KELO_DTREE_UINT16:
        case KELO_DTREE_INT16:
        case KELO_DTREE_UINT32:
        case KELO_DTREE_INT32:
        case KELO_DTREE_UINT64:
        case KELO_DTREE_INT64:
            if (!node->set) {
                kelo_log(kDtreeCategory, KELO_LOG_INFO, " %s (%s, %s) not set\n", entity->name, dotted,
                         kelo_dtreeTypeName(entity->type));
            } else {
                // The longest text is 39 characters, so 48 is enough: 20 for the decimal number
                // with its sign, 3 for the /0x and 16 hex digits.
                char value[48];
                formatValue(node, value, sizeof value);
                kelo_log(kDtreeCategory, KELO_LOG_INFO, " %s (%s, %s) = %s\n", entity->name, dotted,
                         kelo_dtreeTypeName(entity->type), value);
            }
            break;
        default:
            kelo_log(kDtreeCategory, KELO_LOG_INFO, " %s (%s) Unexpected type %u\n", entity->name, dotted,
                     entity->type);
            break;
        }
    }
}

// The numbers matter: the missing-handler warning multiplies them by the size of a handler
// pointer, so a validate walk reports offset 8 where pointers take 8 bytes.
enum WalkKind { kWalkGet = 0, kWalkValidate = 1, kWalkSet = 2 };

keloDtreeHandler_t handlerOf(const keloTkey_t* entity, WalkKind kind)
{
    if (entity->handlers == nullptr) {
        return nullptr;
    }
    switch (kind) {
    case kWalkGet:
        return entity->handlers->get;
    case kWalkValidate:
        return entity->handlers->validate;
    default:
        return entity->handlers->set;
    }
}

// Calls the handler of a branch with leaves, then walks its sub-branches.
bool walkBranch(keloDtreeHandle_t* handle, keloTnode_t* branch, WalkKind kind)
{
    // A branch that holds only sub-branches is passed through without needing a handler. A missing
    // handler is logged and the walk goes on, but a handler that returns false ends the whole walk
    // at once.
    if (branch->leaves != 0) {
        keloDtreeHandler_t handler = handlerOf(branch->entity, kind);
        if (handler == nullptr) {
            char dotted[KELO_DTREE_DOTTED_SIZE];
            kelo_dtreeDottedKey(branch->entity, dotted);
            kelo_log(kDtreeCategory, KELO_LOG_WARNING, "No handler for %s, %s (offset %zu)\n",
                     branch->entity->name, dotted, static_cast<size_t>(kind) * sizeof(keloDtreeHandler_t));
        } else if (!handler(handle, branch)) {
            return false;
        }
    }
    // Leaves are skipped because the handler of their branch has already been given all of them.
    for (keloTnode_t* child = branch->children; child != nullptr; child = child->next) {
        if (isBranch(child) && !walkBranch(handle, child, kind)) {
            return false;
        }
    }
    return true;
}

int walk(keloDtreeHandle_t* handle, WalkKind kind)
{
    if (handle == nullptr) {
        return KELO_ERR_BAD;
    }
    // Validating and setting both need a handle in set mode; only the get walk takes one in get
    // mode.
    const uint32_t mode = kind == kWalkGet ? KELO_DTREE_MODE_GET : KELO_DTREE_MODE_SET;
    if (handle->mode != mode) {
        return KELO_ERR_BAD;
    }
    keloDtreeBinder_t binder = g_binder.load(std::memory_order_acquire);
    for (keloTnode_t* node = handle->root.nodes; node != nullptr; node = node->next) {
        // Cleared for each top node so that a feature bound for the previous one cannot leak into
        // the next when the binder sets nothing or is absent.
        handle->feature = nullptr;
        handle->featureContext = nullptr;
        if (binder != nullptr) {
            binder(handle, node->entity->id);
        }
        // A leaf directly below the category has no branch handler to receive it, so it is bound
        // and then passed over.
        if (!isBranch(node)) {
            continue;
        }
        // Handlers that have already run are not undone, so a set walk that stops here may have
        // applied part of the tree. Running the validate walk first finds refusals before anything
        // is set.
        if (!walkBranch(handle, node, kind)) {
            return KELO_ERR_MISSING;
        }
    }
    return KELO_OK;
}

void dtreeModuleUninitialize(void* provider)
{
    kelo_log(kDtreeCategory, KELO_LOG_DEBUG, "module 'dtree' %p uninitialized\n", provider);
    kelo_dtreeReleaseTrees();
}

} // namespace

void kelo_dtreeDottedKey(const keloTkey_t* key, char out[KELO_DTREE_DOTTED_SIZE])
{
    size_t at = 0;
    out[0] = '\0';
    for (uint8_t i = 0; i < key->depth; ++i) {
        // Five characters hold the longest component: a dot, three digits as in .255, and the
        // terminator.
        char component[5];
        int n = std::snprintf(component, sizeof component, i == 0 ? "%u" : ".%u", key->key[i]);
        // Equality counts as too long because the terminator needs a place. If the size were 8,
        // the key 1.22.133 would come out as 1.22.1! since two characters of the last component
        // still fit before the mark.
        if (at + static_cast<size_t>(n) >= KELO_DTREE_DOTTED_SIZE) {
            // As much as fits, then "!" in the last character.
            if (at < KELO_DTREE_DOTTED_SIZE - 2) {
                std::memcpy(out + at, component, KELO_DTREE_DOTTED_SIZE - 2 - at);
            }
            out[KELO_DTREE_DOTTED_SIZE - 2] = '!';
            out[KELO_DTREE_DOTTED_SIZE - 1] = '\0';
            return;
        }
        // The extra byte copies the terminator too, so the text is complete after every component.
        std::memcpy(out + at, component, static_cast<size_t>(n) + 1);
        at += static_cast<size_t>(n);
    }
}

const char* kelo_dtreeTypeName(uint32_t type)
{
    // Indexed by the type value, so the names must stay in the order of the type constants;
    // anything beyond the last one gives UNK.
    static const char* const kNames[] = {"branch",   "uint8_t", "int8_t",   "uint16_t", "int16_t",
                                         "uint32_t", "int32_t", "uint64_t", "int64_t",  "xdata"};
    return type < sizeof kNames / sizeof kNames[0] ? kNames[type] : "UNK";
}

keloDtreeCategory_t* kelo_dtreeCategory(uint32_t id)
{
    return (id >= KELO_DTREE_GCFG && id <= KELO_DTREE_FSTATS) ? &g_dtreeCategories[id - 1] : nullptr;
}

// Frees the list nodes only. The key tables belong to whoever registered them, and resetting the
// heads lets this run again without harm.
void kelo_dtreeReleaseTrees()
{
    for (keloDtreeCategory_t& category : g_dtreeCategories) {
        keloDtreeTableNode_t* node = category.tables;
        while (node != nullptr) {
            keloDtreeTableNode_t* next = node->next;
            kelo_memFree(node);
            node = next;
        }
        category.tables = nullptr;
    }
}

// Writes full keys, depths and indexes into the caller's table and keeps a pointer to it, so the
// table must be writable and stay alive while registered. It works entry by entry and stops at the
// first bad one; the list node remains until kelo_dtreeReleaseTrees, which the module start calls
// on failure.
int kelo_dtreeRegisterTable(uint32_t categoryId, keloTkey_t* table, uint32_t count)
{
    keloDtreeCategory_t* category = kelo_dtreeCategory(categoryId);
    if (table == nullptr || count == 0) {
        return KELO_ERR_BAD;
    }
    if (category == nullptr) {
        kelo_log(kDtreeCategory, KELO_LOG_ERROR, "Invalid category ID %u for %s\n", categoryId,
                 table[0].name);
        return KELO_ERR_BAD;
    }
    keloDtreeTableNode_t* listNode =
        static_cast<keloDtreeTableNode_t*>(kelo_memAlloc(sizeof(keloDtreeTableNode_t), 1));
    if (listNode == nullptr) {
        kelo_log(kDtreeCategory, KELO_LOG_ERROR, "Failed to allocate mentity list node\n");
        return KELO_ERR_NOMEM;
    }
    listNode->table = table;
    listNode->count = count;
    // Appending at the tail keeps the tables in the order in which they were registered.
    keloDtreeTableNode_t** tail = &category->tables;
    while (*tail != nullptr) {
        tail = &(*tail)->next;
    }
    *tail = listNode;

    char dotted[KELO_DTREE_DOTTED_SIZE];
    char other[KELO_DTREE_DOTTED_SIZE];
    for (uint32_t i = 0; i < count; ++i) {
        keloTkey_t* entity = &table[i];
        entity->index = i;
        entity->tableCount = count;
        if (entity->parent == nullptr) {
            if (categoryId == 0) {
                kelo_log(kDtreeCategory, KELO_LOG_ERROR, "Invalid category ID 0 for %s\n", entity->name);
                return KELO_ERR_BAD;
            }
            // The full key grows from the parent's: in category 2, a top entity with id 7 gets 2.7
            // and depth 2, and its child with id 3 gets 2.7.3 and depth 3.
            entity->key[0] = static_cast<uint8_t>(categoryId);
            entity->key[1] = entity->id;
            entity->depth = 2;
        } else {
            const keloTkey_t* parent = entity->parent;
            // A depth of 0 means the parent's key has not been built yet, so parents must come
            // before their children. A parent at the maximum depth has no room left for another
            // id.
            if (parent->depth == 0 || parent->depth >= KELO_TKEY_MAX_DEPTH) {
                kelo_log(kDtreeCategory, KELO_LOG_ERROR, "Could not find parent for tkey node %s\n",
                         entity->name);
                return KELO_ERR_BAD;
            }
            std::memcpy(entity->key, parent->key, parent->depth);
            entity->key[parent->depth] = entity->id;
            entity->depth = static_cast<uint8_t>(parent->depth + 1);
        }
        kelo_dtreeDottedKey(entity, dotted);
        // Looks back only as far as the parent. Whatever stands before the parent was checked when
        // the parent itself was registered, and a key lower than the parent's is lower than any
        // key below it too.
        for (uint32_t j = i; j-- > 0;) {
            const keloTkey_t* earlier = &table[j];
            if (earlier == entity->parent) {
                break;
            }
            bool prefix = false;
            int order = compareKeys(earlier, entity, &prefix);
            // Zero also comes back when one key is a prefix of the other, so an ancestor placed
            // after its descendant is refused here as well.
            if (order == 0) {
                kelo_log(kDtreeCategory, KELO_LOG_ERROR, "Identical full key %s for %s and %s\n", dotted,
                         entity->name, earlier->name);
                return KELO_ERR_BAD;
            }
            if (order > 0) {
                kelo_dtreeDottedKey(earlier, other);
                kelo_log(kDtreeCategory, KELO_LOG_ERROR, "Out of order key %s for %s after %s (%s)\n", dotted,
                         entity->name, earlier->name, other);
                return KELO_ERR_BAD;
            }
        }
        kelo_log(kDtreeCategory, KELO_LOG_DEBUG, "Register %s, %s depth %u, type %s(%u), idx %zu\n",
                 entity->name, dotted, entity->depth, kelo_dtreeTypeName(entity->type), entity->type,
                 entity->index);
    }
    return KELO_OK;
}

int dtreeHandleInit(keloDtreeHandle_t* handle, uint32_t type, uint32_t mode)
{
    if (handle == nullptr || type < KELO_DTREE_GCFG || type > KELO_DTREE_FSTATS ||
        mode > KELO_DTREE_MODE_SET) {
        return KELO_ERR_BAD;
    }
    const bool statistics = type == KELO_DTREE_GSTATS || type == KELO_DTREE_FSTATS;
    // Statistics can be read but not written, so no set handle exists for them.
    if (statistics && mode == KELO_DTREE_MODE_SET) {
        return KELO_ERR_BAD;
    }
    handle->type = type;
    handle->statistics = statistics ? 1 : 0;
    handle->flow = (type == KELO_DTREE_FCFG || type == KELO_DTREE_FSTATS) ? 1 : 0;
    handle->mode = mode;
    handle->flowContext = nullptr;
    handle->feature = nullptr;
    handle->featureContext = nullptr;
    handle->root.category = kelo_dtreeCategory(type);
    // The old pointer is overwritten without freeing anything, so a handle that still has nodes
    // must go through dtreeHandleClear before it is initialised again.
    handle->root.nodes = nullptr;
    return KELO_OK;
}

void dtreeHandleDump(keloDtreeHandle_t* handle)
{
    if (handle == nullptr) {
        return;
    }
    const char* mode = handle->mode == KELO_DTREE_MODE_GET   ? "Get"
                       : handle->mode == KELO_DTREE_MODE_SET ? "Set"
                                                             : "UNK";
    kelo_log(kDtreeCategory, KELO_LOG_INFO, "config data dump: %s/%s category id %u\n",
             handle->flow ? "Flow" : "Global", mode, handle->type);
    dumpNodes(handle->root.nodes);
}

void dtreeHandleClear(keloDtreeHandle_t* handle)
{
    if (handle == nullptr) {
        return;
    }
    // Frees the nodes with their data copies, so pointers obtained from tkeyReadValue end here.
    // Type, mode and category stay, and the handle can be filled again.
    freeNodes(handle->root.nodes);
    handle->root.nodes = nullptr;
}

keloTnode_t* tnodeLocate(keloTnode_t* list, const keloTkey_t* key, keloTnode_t** predecessor,
                         keloTnode_t** parent)
{
    if (predecessor != nullptr) {
        *predecessor = nullptr;
    }
    if (parent != nullptr) {
        *parent = nullptr;
    }
    keloTnode_t* owner = nullptr;
    // Level 0 is the category, which has no node, so matching starts with the top id. A key with a
    // depth below 2 never enters the loop and gives null.
    for (uint8_t level = 1; level < key->depth; ++level) {
        keloTnode_t* before = nullptr;
        keloTnode_t* node = list;
        // Sorted ids allow the search to stop at the first one that is not smaller.
        while (node != nullptr && node->entity->id < key->key[level]) {
            before = node;
            node = node->next;
        }
        if (predecessor != nullptr) {
            *predecessor = before;
        }
        if (parent != nullptr) {
            *parent = owner;
        }
        if (node == nullptr || node->entity->id != key->key[level]) {
            return nullptr;
        }
        if (level + 1 == key->depth) {
            return node;
        }
        // The key goes deeper but the tree has a leaf here, so there are no children to search.
        if (!isBranch(node)) {
            char dotted[KELO_DTREE_DOTTED_SIZE];
            kelo_dtreeDottedKey(key, dotted);
            kelo_log(kDtreeCategory, KELO_LOG_ERROR, "%s expecting leaf %s, %s\n", "tnodeLocate", dotted,
                     key->name);
            return nullptr;
        }
        owner = node;
        list = node->children;
    }
    return nullptr;
}

// Any refusal, from a wrong category to a failed allocation, comes back as null; the int-returning
// variants tell them apart.
keloTnode_t* tkeyTransactionAdd(keloDtreeRoot_t* root, keloTkey_t* key)
{
    keloTnode_t* node = nullptr;
    return transactionAdd(root, key, &node) == KELO_OK ? node : nullptr;
}

keloTnode_t* tkeyTransactionFind(keloDtreeRoot_t* root, keloTkey_t* key)
{
    if (root == nullptr || key == nullptr) {
        return nullptr;
    }
    return tnodeLocate(root->nodes, key, nullptr, nullptr);
}

// Creates the node without a value. The handlers of a get walk fill it in, and tkeyFindValue reads
// it afterwards.
int tkeyAddGetNode(keloDtreeRoot_t* root, keloTkey_t* key, uint32_t type)
{
    if (key == nullptr || !typeMatches("tkeyAddGetNode", key, type)) {
        return KELO_ERR_BAD;
    }
    keloTnode_t* node = nullptr;
    return transactionAdd(root, key, &node);
}

int tkeyAddSetValue(keloDtreeRoot_t* root, keloTkey_t* key, uint32_t type, const keloDtreeValue_t* value)
{
    if (key == nullptr || !typeMatches("tkeyAddSetValue", key, type)) {
        return KELO_ERR_BAD;
    }
    keloTnode_t* node = nullptr;
    int rc = transactionAdd(root, key, &node);
    if (rc != KELO_OK) {
        return rc;
    }
    // The node is already in the tree at this point. If the write is refused, it stays there
    // without a value, and adding the same key again fails.
    return tkeyWriteValue(node, type, value);
}

// KELO_ERR_MISSING covers two cases: no node for the key, or a node that has not been given a
// value.
int tkeyFindValue(keloDtreeRoot_t* root, keloTkey_t* key, uint32_t type, keloDtreeValue_t* value)
{
    if (key == nullptr || !typeMatches("tkeyFindValue", key, type)) {
        return KELO_ERR_BAD;
    }
    keloTnode_t* node = tkeyTransactionFind(root, key);
    if (node == nullptr) {
        return KELO_ERR_MISSING;
    }
    return tkeyReadValue(node, type, value);
}

int tkeyReadValue(const keloTnode_t* node, uint32_t type, keloDtreeValue_t* value)
{
    if (node == nullptr || value == nullptr || !typeMatches("tkeyReadValue", node->entity, type) ||
        type == KELO_DTREE_BRANCH) {
        return KELO_ERR_BAD;
    }
    if (!node->set) {
        return KELO_ERR_MISSING;
    }
    value->value = node->value;
    // Hands out the node's own buffer, not a copy. It stays valid until the node is written again
    // or the tree is cleared.
    value->data = node->data;
    value->length = node->length;
    return KELO_OK;
}

int tkeyWriteValue(keloTnode_t* node, uint32_t type, const keloDtreeValue_t* value)
{
    static const char* const kName = "tkeyWriteValue";
    if (node == nullptr || value == nullptr || !typeMatches(kName, node->entity, type) ||
        type == KELO_DTREE_BRANCH) {
        return KELO_ERR_BAD;
    }
    if (type != KELO_DTREE_XDATA) {
        // Stored as the full 64 bits given, with no range check against the declared type.
        node->value = value->value;
        node->set = 1;
        return KELO_OK;
    }
    char dotted[KELO_DTREE_DOTTED_SIZE];
    if (value->data == nullptr) {
        kelo_dtreeDottedKey(node->entity, dotted);
        kelo_log(kDtreeCategory, KELO_LOG_ERROR, "%s: Data pointer is NULL %s, %s.\n", kName, dotted,
                 node->entity->name);
        return KELO_ERR_BAD;
    }
    // Longer data is cut to the entity's limit without an error: 40 bytes against a limit of 24
    // keep the first 24. Length 0 is accepted and leaves the node set, with a null data pointer.
    uint32_t length = value->length < node->entity->maxLength ? value->length : node->entity->maxLength;
    uint8_t* copy = nullptr;
    if (length != 0) {
        copy = static_cast<uint8_t*>(kelo_memAlloc(length, 0));
        if (copy == nullptr) {
            kelo_log(kDtreeCategory, KELO_LOG_ERROR, "%s: failed to allocate %u bytes.\n", kName, length);
            return KELO_ERR_NOMEM;
        }
        std::memcpy(copy, value->data, length);
    }
    // The old buffer goes only after the copy has succeeded, so a failed allocation keeps the
    // previous value, and the source may even be the node's own data.
    if (node->data != nullptr) {
        kelo_memFree(node->data);
    }
    node->data = copy;
    node->length = length;
    node->set = 1;
    return KELO_OK;
}

int dtreeGetWalk(keloDtreeHandle_t* handle)
{
    return walk(handle, kWalkGet);
}

int dtreeValidateWalk(keloDtreeHandle_t* handle)
{
    return walk(handle, kWalkValidate);
}

int dtreeSetWalk(keloDtreeHandle_t* handle)
{
    return walk(handle, kWalkSet);
}

void kelo_dtreeSetBinder(keloDtreeBinder_t binder)
{
    g_binder.store(binder, std::memory_order_release);
}

void kelo_dtreeSetPipelineMasksSource(keloDtreePipelineMasks_t source)
{
    g_masksSource.store(source, std::memory_order_release);
}

namespace {

uint64_t dtreeReadLe64(const uint8_t* bytes)
{
    uint64_t value = 0;
    // Builds the number from the highest byte down, which gives the same result on any host byte
    // order and needs no alignment. The bytes 01 02 followed by six zeros give 0x0201, or 513.
    for (int i = 8; i-- > 0;) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

// Inverse of dtreeReadLe64: the lowest byte goes first, so 513 is written as 01 02 and six zeros.
void writeLe64(uint8_t* bytes, uint64_t value)
{
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

} // namespace

bool validateHandler_fcfg_top(keloDtreeHandle_t* handle, keloTnode_t* branch)
{
    static const char* const kName = "validateHandler_fcfg_top";
    for (keloTnode_t* leaf = branch->children; leaf != nullptr; leaf = leaf->next) {
        if (isBranch(leaf)) {
            continue;
        }
        if (leaf->entity->id != fcfg_core_pipeline_features.id) {
            kelo_log(kDtreeCategory, KELO_LOG_WARNING, "%s: Unhandled setting %u\n", kName, leaf->entity->id);
            continue;
        }
        // A flow context means the flow already exists, and its pipeline can be chosen only at
        // creation.
        if (handle->flowContext != nullptr) {
            kelo_log(kDtreeCategory, KELO_LOG_ERROR, "flow %p, cannot change pipeline after creation\n",
                     handle->flowContext);
            return false;
        }
        if (!leaf->set || leaf->data == nullptr || leaf->length != KELO_PIPELINE_FEATURES_SIZE) {
            kelo_log(kDtreeCategory, KELO_LOG_ERROR, "Invalid pipeline features: data/length %p/%u\n",
                     static_cast<void*>(leaf->data), leaf->length);
            return false;
        }
        // The data holds three 64-bit masks of 8 bytes each. The required features are at offset 0
        // and the optional ones at offset 16; the middle mask is not checked here.
        const uint64_t required = dtreeReadLe64(leaf->data);
        const uint64_t optional = dtreeReadLe64(leaf->data + 16);
        // A feature may be required or optional, not both: required 6 and optional 4 share bit
        // value 4, so the handler refuses them and the walk fails.
        if ((required & optional) != 0) {
            kelo_log(kDtreeCategory, KELO_LOG_ERROR,
                     "Invalid pipeline features: feature(s) both req & opt %X\n",
                     static_cast<unsigned>(required & optional));
            return false;
        }
        kelo_log(kDtreeCategory, KELO_LOG_INFO, " pipeline_features: %u bytes\n", leaf->length);
        kelo_logBufferDump(kDtreeCategory, KELO_LOG_INFO, false, leaf->data, leaf->length);
    }
    return true;
}

bool setHandler_fcfg_top(keloDtreeHandle_t*, keloTnode_t* branch)
{
    for (keloTnode_t* leaf = branch->children; leaf != nullptr; leaf = leaf->next) {
        if (!isBranch(leaf) && leaf->entity->id != fcfg_core_pipeline_features.id) {
            kelo_log(kDtreeCategory, KELO_LOG_WARNING, "%s: Unhandled setting %u\n", "setHandler_fcfg_top",
                     leaf->entity->id);
        }
    }
    // True whatever the leaves are, so this handler cannot stop a set walk.
    return true;
}

bool getHandler_fcfg_top(keloDtreeHandle_t* handle, keloTnode_t* branch)
{
    for (keloTnode_t* leaf = branch->children; leaf != nullptr; leaf = leaf->next) {
        if (isBranch(leaf)) {
            continue;
        }
        if (leaf->entity->id != fcfg_core_pipeline_features.id) {
            kelo_log(kDtreeCategory, KELO_LOG_WARNING, " Unhandled flow setting %u\n", leaf->entity->id);
            continue;
        }
        keloDtreePipelineMasks_t source = g_masksSource.load(std::memory_order_acquire);
        uint64_t masks[3] = {0, 0, 0};
        // The masks can come only from an existing flow through the registered source. Without
        // either, or when the source reports failure, the get walk ends with KELO_ERR_MISSING.
        if (source == nullptr || handle->flowContext == nullptr || !source(handle->flowContext, masks)) {
            return false;
        }
        uint8_t bytes[KELO_PIPELINE_FEATURES_SIZE];
        for (int i = 0; i < 3; ++i) {
            // Mask i starts at byte 8 * i, which puts masks[0] and masks[2] at the offsets where
            // the validate handler reads the required and optional features.
            writeLe64(bytes + 8 * i, masks[i]);
        }
        // Pointing at a local array is fine because tkeyWriteValue copies the bytes before this
        // block ends.
        keloDtreeValue_t value{0, bytes, sizeof bytes};
        if (tkeyWriteValue(leaf, KELO_DTREE_XDATA, &value) != KELO_OK) {
            return false;
        }
    }
    return true;
}

int kelo_dtreeModuleStart()
{
    kelo_logDefineCategory(kDtreeCategory, " DTREE", KELO_LOG_INFO, 1, 1);
    // Empties the lists first, so that a repeated start does not register the same tables on top
    // of the earlier ones.
    kelo_dtreeReleaseTrees();
    int rc = kelo_dtreeRegisterKeyTables();
    if (rc != KELO_OK) {
        // Some tables may have been linked before the failing one, so all of them are dropped.
        kelo_dtreeReleaseTrees();
        return rc;
    }
    kelo_log(kDtreeCategory, KELO_LOG_DEBUG, "module 'dtree' %p initialized\n",
             static_cast<void*>(&g_dtreeModule));
    // The provider is registered last, when the key tables are complete. The callback passed along
    // releases the lists again; if registration fails, this function does so itself.
    rc = registerApiProvider(KELO_API_MODULE, "module_dtree", &g_dtreeModule, dtreeModuleUninitialize);
    if (rc != KELO_OK) {
        kelo_dtreeReleaseTrees();
    }
    return rc;
}
