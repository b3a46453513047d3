#include "ObjectStore.h"

#include "CoreOsif.h"
#include "Mempool.h"

#include <cstring>

namespace {

void** lockSlot(keloObjectStore_t* store, void* object)
{
    return reinterpret_cast<void**>(static_cast<char*>(object) + store->lockPosition);
}

} // namespace

bool objectStoreCreate(keloObjectStore_t* store, uint32_t capacity, uint32_t lockKind, size_t lockPosition)
{
    if (store == nullptr || lockKind > KELO_OBJECT_LOCK_RW || capacity == 0) {
        return false;
    }
    memset(store, 0, sizeof *store);
    store->slots = static_cast<void**>(kelo_memAlloc(sizeof(void*) * capacity, 1));
    if (store->slots == nullptr) {
        return false;
    }
    const keloCoreOsif_t* osif = kelo_coreOsif();
    if (osif->lockCreate("object_store_lock", 1, &store->lock) != 0) {
        kelo_memFree(store->slots);
        store->slots = nullptr;
        return false;
    }
    store->capacity = capacity;
    store->nextIndex = 1 % capacity;
    store->lockKind = lockKind;
    store->lockPosition = lockPosition;
    return true;
}

bool objectStoreInitObjectLock(keloObjectStore_t* store, void* object)
{
    if (store == nullptr || object == nullptr) {
        return false;
    }
    if (store->lockKind == KELO_OBJECT_LOCK_NONE) {
        return true;
    }
    void* lock = nullptr;
    if (kelo_coreOsif()->lockCreate("object_lock", store->lockKind == KELO_OBJECT_LOCK_RW ? 1 : 0, &lock) !=
        0) {
        return false;
    }
    *lockSlot(store, object) = lock;
    return true;
}

void kelo_objectLock(keloObjectStore_t* store, void* object, uint32_t lockMode)
{
    if (store->lockKind == KELO_OBJECT_LOCK_NONE || lockMode == KELO_LOCK_MODE_NONE) {
        return;
    }
    kelo_coreOsif()->lockAcquire(*lockSlot(store, object), lockMode == KELO_LOCK_MODE_SHARED ? 1 : 0);
}

void kelo_objectUnlock(keloObjectStore_t* store, void* object)
{
    if (store == nullptr || object == nullptr || store->lockKind == KELO_OBJECT_LOCK_NONE) {
        return;
    }
    kelo_coreOsif()->lockRelease(*lockSlot(store, object));
}

int32_t objectStoreInsert(keloObjectStore_t* store, void* object, uint32_t lockMode)
{
    if (store == nullptr || store->slots == nullptr || object == nullptr) {
        return -1;
    }
    const keloCoreOsif_t* osif = kelo_coreOsif();
    osif->lockAcquire(store->lock, 0);
    int32_t index = -1;
    if (store->count < store->capacity) {
        for (uint32_t probe = 0; probe < store->capacity; ++probe) {
            uint32_t slot = (store->nextIndex + probe) % store->capacity;
            if (store->slots[slot] == nullptr) {
                store->slots[slot] = object;
                ++store->count;
                store->nextIndex = (slot + 1) % store->capacity;
                index = static_cast<int32_t>(slot);
                kelo_objectLock(store, object, lockMode);
                break;
            }
        }
    }
    osif->lockRelease(store->lock);
    return index;
}

void* objectStoreRemove(keloObjectStore_t* store, int32_t index)
{
    if (store == nullptr || store->slots == nullptr || index < 0 ||
        static_cast<uint32_t>(index) >= store->capacity) {
        return nullptr;
    }
    const keloCoreOsif_t* osif = kelo_coreOsif();
    osif->lockAcquire(store->lock, 0);
    void* object = store->slots[index];
    if (object != nullptr) {
        store->slots[index] = nullptr;
        --store->count;
        if (store->slots[store->nextIndex] != nullptr) {
            store->nextIndex = static_cast<uint32_t>(index);
        }
    }
    osif->lockRelease(store->lock);
    if (object != nullptr) {
        // Lookups that found the object before it left the slot finish first.
        kelo_objectLock(store, object, KELO_LOCK_MODE_EXCLUSIVE);
    }
    return object;
}

void* objectStoreLookup(keloObjectStore_t* store, int32_t index, uint32_t lockMode)
{
    if (store == nullptr || store->slots == nullptr || index < 0 ||
        static_cast<uint32_t>(index) >= store->capacity) {
        return nullptr;
    }
    const keloCoreOsif_t* osif = kelo_coreOsif();
    osif->lockAcquire(store->lock, 1);
    void* object = store->slots[index];
    if (object != nullptr) {
        kelo_objectLock(store, object, lockMode);
    }
    osif->lockRelease(store->lock);
    return object;
}

void objectStoreDestroyObjectLock(keloObjectStore_t* store, void* object)
{
    if (store == nullptr || object == nullptr || store->lockKind == KELO_OBJECT_LOCK_NONE) {
        return;
    }
    void** slot = lockSlot(store, object);
    if (*slot != nullptr) {
        kelo_coreOsif()->lockDestroy(*slot);
        *slot = nullptr;
    }
}

void objectStoreDestroy(keloObjectStore_t* store)
{
    if (store == nullptr || store->slots == nullptr) {
        return;
    }
    kelo_coreOsif()->lockDestroy(store->lock);
    kelo_memFree(store->slots);
    memset(store, 0, sizeof *store);
}
