#include "ObjectStore.h"

#include "CoreOsif.h"
#include "Mempool.h"

#include <sched.h>

#include <cstring>
#include <ctime>

namespace {

// What an object's lock handle points to: the lock, the lookups that found
// the object in its slot and have not yet checked it after taking its lock,
// and whether the object left its slot.
struct ObjectLock
{
    void* lock;
    uint32_t pins;   // changed atomically
    uint8_t removed; // changed under the store's lock, read atomically
};

ObjectLock** lockSlot(keloObjectStore_t* store, void* object)
{
    return reinterpret_cast<ObjectLock**>(static_cast<char*>(object) + store->lockPosition);
}

ObjectLock* objectLockOf(keloObjectStore_t* store, void* object)
{
    return store->lockKind == KELO_OBJECT_LOCK_NONE ? nullptr : *lockSlot(store, object);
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
    ObjectLock* objectLock = static_cast<ObjectLock*>(kelo_memAlloc(sizeof(ObjectLock), 1));
    if (objectLock == nullptr) {
        return false;
    }
    if (kelo_coreOsif()->lockCreate("object_lock", store->lockKind == KELO_OBJECT_LOCK_RW ? 1 : 0,
                                    &objectLock->lock) != 0) {
        kelo_memFree(objectLock);
        return false;
    }
    *lockSlot(store, object) = objectLock;
    return true;
}

void kelo_objectLock(keloObjectStore_t* store, void* object, uint32_t lockMode)
{
    if (store->lockKind == KELO_OBJECT_LOCK_NONE || lockMode == KELO_LOCK_MODE_NONE) {
        return;
    }
    kelo_coreOsif()->lockAcquire(objectLockOf(store, object)->lock, lockMode == KELO_LOCK_MODE_SHARED ? 1 : 0);
}

void kelo_objectUnlock(keloObjectStore_t* store, void* object)
{
    if (store == nullptr || object == nullptr || store->lockKind == KELO_OBJECT_LOCK_NONE) {
        return;
    }
    kelo_coreOsif()->lockRelease(objectLockOf(store, object)->lock);
}

int32_t objectStoreInsert(keloObjectStore_t* store, void* object, uint32_t lockMode)
{
    if (store == nullptr || store->slots == nullptr || object == nullptr) {
        return -1;
    }
    // The new object is locked before it becomes visible: nobody else can
    // hold its lock yet, and the store's lock stays a lock under which no
    // other lock is taken.
    kelo_objectLock(store, object, lockMode);
    const keloCoreOsif_t* osif = kelo_coreOsif();
    osif->lockAcquire(store->lock, 0);
    int32_t index = -1;
    if (store->count < store->capacity) {
        for (uint32_t probe = 0; probe < store->capacity; ++probe) {
            uint32_t slot = (store->nextIndex + probe) % store->capacity;
            if (store->slots[slot] == nullptr) {
                if (ObjectLock* objectLock = objectLockOf(store, object)) {
                    __atomic_store_n(&objectLock->removed, 0, __ATOMIC_RELEASE);
                }
                store->slots[slot] = object;
                ++store->count;
                store->nextIndex = (slot + 1) % store->capacity;
                index = static_cast<int32_t>(slot);
                break;
            }
        }
    }
    osif->lockRelease(store->lock);
    if (index < 0 && lockMode != KELO_LOCK_MODE_NONE) {
        kelo_objectUnlock(store, object);
    }
    return index;
}

namespace {

// Frees the slot of an object (store lock held exclusively).
void vacate(keloObjectStore_t* store, int32_t index)
{
    store->slots[index] = nullptr;
    --store->count;
    if (store->slots[store->nextIndex] != nullptr) {
        store->nextIndex = static_cast<uint32_t>(index);
    }
}

} // namespace

void* objectStoreRemove(keloObjectStore_t* store, int32_t index)
{
    if (store == nullptr || store->slots == nullptr || index < 0 ||
        static_cast<uint32_t>(index) >= store->capacity) {
        return nullptr;
    }
    const keloCoreOsif_t* osif = kelo_coreOsif();
    osif->lockAcquire(store->lock, 0);
    void* object = store->slots[index];
    ObjectLock* objectLock = object != nullptr ? objectLockOf(store, object) : nullptr;
    if (objectLock != nullptr && __atomic_load_n(&objectLock->removed, __ATOMIC_ACQUIRE) != 0) {
        object = nullptr; // another remover has it
    } else if (objectLock != nullptr) {
        // It keeps its slot until its lock is taken below: a thread that
        // holds the lock still finds it by its index, and the index is not
        // given to a new object meanwhile. Locking lookups refuse it now.
        __atomic_store_n(&objectLock->removed, 1, __ATOMIC_RELEASE);
    } else if (object != nullptr) {
        vacate(store, index);
    }
    osif->lockRelease(store->lock);
    if (object == nullptr) {
        return nullptr;
    }
    // Lookups that found the object before it was marked finish first: those
    // still waiting for its lock take it, see that the object is gone and let
    // go; those holding it are waited for below. No new lookup pins it, so
    // the count only falls.
    for (uint32_t round = 0; objectLock != nullptr && __atomic_load_n(&objectLock->pins, __ATOMIC_ACQUIRE) != 0;
         ++round) {
        if (round < 64) {
            sched_yield();
        } else {
            const timespec pause{0, 100000};
            nanosleep(&pause, nullptr);
        }
    }
    kelo_objectLock(store, object, KELO_LOCK_MODE_EXCLUSIVE);
    if (objectLock != nullptr) {
        osif->lockAcquire(store->lock, 0);
        vacate(store, index);
        osif->lockRelease(store->lock);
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
    ObjectLock* objectLock = nullptr;
    if (object != nullptr && lockMode != KELO_LOCK_MODE_NONE) {
        objectLock = objectLockOf(store, object);
        if (objectLock != nullptr && __atomic_load_n(&objectLock->removed, __ATOMIC_ACQUIRE) != 0) {
            osif->lockRelease(store->lock);
            return nullptr; // on its way out: only its remover may wait for it
        }
    }
    if (objectLock == nullptr) {
        osif->lockRelease(store->lock);
        return object;
    }
    // The object's lock is never awaited under the store's lock: a thread that
    // holds this object and looks up another one needs the store's lock, and
    // a writer queued for it would keep it from that thread. The pin keeps the
    // object from being handed to its remover's caller until this lookup has
    // looked at it again.
    __atomic_add_fetch(&objectLock->pins, 1, __ATOMIC_ACQ_REL);
    osif->lockRelease(store->lock);
    kelo_objectLock(store, object, lockMode);
    const bool removed = __atomic_load_n(&objectLock->removed, __ATOMIC_ACQUIRE) != 0;
    __atomic_sub_fetch(&objectLock->pins, 1, __ATOMIC_ACQ_REL);
    if (removed) {
        kelo_objectUnlock(store, object);
        return nullptr;
    }
    return object;
}

void objectStoreDestroyObjectLock(keloObjectStore_t* store, void* object)
{
    if (store == nullptr || object == nullptr || store->lockKind == KELO_OBJECT_LOCK_NONE) {
        return;
    }
    ObjectLock** slot = lockSlot(store, object);
    if (*slot != nullptr) {
        kelo_coreOsif()->lockDestroy((*slot)->lock);
        kelo_memFree(*slot);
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
