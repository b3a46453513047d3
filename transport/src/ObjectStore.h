// Fixed-capacity slot table with per-object locks: an object's slot index is
// its id. The store's own lock is a reader-writer lock ("object_store_lock");
// an object's lock ("object_lock") is reached through a handle kept inside
// the object at a given position. Nobody waits for an object's lock while
// holding the store's lock, so a thread holding one object may look up
// others while threads wait for its object and others insert or remove.
#pragma once

#include <cstddef>
#include <cstdint>

enum {
    KELO_OBJECT_LOCK_NONE = 0,
    KELO_OBJECT_LOCK_EXCLUSIVE = 1,
    KELO_OBJECT_LOCK_RW = 2,
};

// Lock modes of insert and lookup: 0 none, 1 exclusive, 2 shared.
enum {
    KELO_LOCK_MODE_NONE = 0,
    KELO_LOCK_MODE_EXCLUSIVE = 1,
    KELO_LOCK_MODE_SHARED = 2,
};

struct keloObjectStore_t
{
    uint32_t capacity;
    void** slots; // zero: free
    uint32_t count;
    uint32_t nextIndex;
    uint32_t lockKind;
    size_t lockPosition; // offset of the object's lock handle (a void*) inside the object
    void* lock;
};

bool objectStoreCreate(keloObjectStore_t* store, uint32_t capacity, uint32_t lockKind, size_t lockPosition);
bool objectStoreInitObjectLock(keloObjectStore_t* store, void* object);
// Index, or -1 when the store is full. With lock mode 1 or 2 the object is
// stored with its lock taken (and left unlocked when the store is full).
int32_t objectStoreInsert(keloObjectStore_t* store, void* object, uint32_t lockMode);
// The removed object, its lock taken exclusively once no lookup that found
// it in its slot is still under way (the caller destroys the object holding
// it); null for an index out of range, a free slot or an object another
// remover has. Until its lock is taken the object keeps its slot: lookups
// that take the lock refuse it, while a thread that holds the lock still
// finds it with a lookup without locking (and its index is not reused).
void* objectStoreRemove(keloObjectStore_t* store, int32_t index);
// The object in a slot with its lock taken in the given mode, or null (also
// when the object left the slot while the lookup waited for its lock).
void* objectStoreLookup(keloObjectStore_t* store, int32_t index, uint32_t lockMode);
void objectStoreDestroyObjectLock(keloObjectStore_t* store, void* object);
void objectStoreDestroy(keloObjectStore_t* store);

// The object's lock operations (no-ops for stores without object locks).
void kelo_objectLock(keloObjectStore_t* store, void* object, uint32_t lockMode);
void kelo_objectUnlock(keloObjectStore_t* store, void* object);
