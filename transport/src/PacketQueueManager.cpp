/*
 * Keeps FIFO queues of packet items, each registered in a class under an opaque pointer that
 * serves as its key and is handed back to the callbacks. Item operations go through withRecord,
 * which holds the class lock shared while it finds the record and runs the operation, and the
 * operation then takes the record's own lock. Create and destroy take the class lock exclusively
 * to change the list. packetQueueManagerInitialize must come first, and neither it nor
 * packetQueueManagerUninitialize may overlap other calls, since they replace the locks.
 */
#include "PacketQueueManager.h"

#include "Log.h"
#include "Mempool.h"
#include "OsTable.h"

namespace {

struct Element
{
    Element* next;
    keloPacketQueueItem_t* item;
    Element* prev;
};

struct QueueRecord
{
    keloRwLock_t* lock;
    uint8_t classOne; // 1 for class 1
    void* queue;
    uint32_t count;
    Element* head;
    Element* tail;
    QueueRecord* next;
};

struct QueueClass
{
    keloRwLock_t* lock;
    QueueRecord* records;
};

enum { kClassCount = 2 };

QueueClass g_classes[kClassCount] = {};
// The dataReady and emptied callbacks run with the class lock held shared, so they must not call
// back into the manager: a create or destroy would wait for the caller's own hold, and even a
// lookup can block behind a waiting writer.
keloPacketQueueCallbacks_t g_callbacks = {nullptr, nullptr, nullptr};

// Record of a queue; the class lock must be held.
QueueRecord* findRecord(uint32_t queueClass, void* queue)
{
    for (QueueRecord* record = g_classes[queueClass].records; record != nullptr; record = record->next) {
        if (record->queue == queue) {
            return record;
        }
    }
    return nullptr;
}

// Frees the list elements but not the items they point to, so an owner that wants those released
// drains the queue first. No other thread may still be able to reach the record.
void freeRecord(QueueRecord* record)
{
    Element* element = record->head;
    while (element != nullptr) {
        Element* next = element->next;
        kelo_memFree(element);
        element = next;
    }
    kelo_rwLockDestroy(record->lock);
    kelo_memFree(record);
}

// Runs f(record) with the class lock held shared; 7 when the queue is not
// registered in the class.
template <typename F> int withRecord(uint32_t queueClass, void* queue, F f)
{
    // A null lock means the manager is not initialized, which callers see as the same result as an
    // unknown class.
    if (queueClass >= kClassCount || g_classes[queueClass].lock == nullptr) {
        return KELO_PQ_BAD;
    }
    QueueClass& cls = g_classes[queueClass];
    if (kelo_rwLockRead(cls.lock) != 0) {
        return KELO_PQ_NOT_FOUND;
    }
    QueueRecord* record = findRecord(queueClass, queue);
    // The class lock stays held until f returns. Destroy needs it exclusively, so the record
    // cannot be freed while f uses it.
    int rc = record != nullptr ? f(record) : KELO_PQ_BAD;
    kelo_rwLockUnlock(cls.lock);
    return rc;
}

} // namespace

keloPacketQueueItem_t* kelo_packetQueueItemCreate(void* flowInfo, keloApu_t* chain)
{
    keloPacketQueueItem_t* item =
        static_cast<keloPacketQueueItem_t*>(kelo_memAlloc(sizeof(keloPacketQueueItem_t), 1));
    if (item != nullptr) {
        item->flowInfo = flowInfo;
        item->first = chain;
    }
    return item;
}

void kelo_packetQueueItemFree(keloPacketQueueItem_t* item)
{
    if (item == nullptr) {
        return;
    }
    keloApu_t* unit = item->first;
    while (unit != nullptr) {
        // The link is read first because the unit must not be touched after apuFree.
        keloApu_t* next = unit->queueNext;
        unit->queueNext = nullptr;
        apuFree(unit);
        unit = next;
    }
    kelo_memFree(item);
}

int packetQueueManagerInitialize(const keloPacketQueueCallbacks_t* callbacks)
{
    // Initializing again drops the queues registered so far; they have to be created anew.
    packetQueueManagerUninitialize();
    for (QueueClass& cls : g_classes) {
        cls.lock = kelo_rwLockCreate(1);
        cls.records = nullptr;
        if (cls.lock == nullptr) {
            // Class 0 may have its lock while class 1 has none; uninitialize skips a null lock, so
            // it can undo a half-finished setup.
            packetQueueManagerUninitialize();
            return KELO_PQ_NOMEM;
        }
    }
    g_callbacks = callbacks != nullptr ? *callbacks : keloPacketQueueCallbacks_t{nullptr, nullptr, nullptr};
    return KELO_PQ_OK;
}

void packetQueueManagerUninitialize()
{
    for (QueueClass& cls : g_classes) {
        QueueRecord* record = cls.records;
        while (record != nullptr) {
            QueueRecord* next = record->next;
            freeRecord(record);
            record = next;
        }
        cls.records = nullptr;
        if (cls.lock != nullptr) {
            kelo_rwLockDestroy(cls.lock);
            cls.lock = nullptr;
        }
    }
}

int packetQueueCheck(uint32_t queueClass, void* queue)
{
    return withRecord(queueClass, queue, [](QueueRecord*) { return KELO_PQ_OK; });
}

int packetQueueCreate(uint32_t queueClass, void* queue)
{
    if (queueClass >= kClassCount || g_classes[queueClass].lock == nullptr || queue == nullptr) {
        return KELO_PQ_BAD;
    }
    // The fields count, head, tail and next are not assigned below, so the code relies on this
    // memory arriving zeroed.
    QueueRecord* record = static_cast<QueueRecord*>(kelo_memAlloc(sizeof(QueueRecord), 1));
    if (record == nullptr) {
        return KELO_PQ_NOMEM;
    }
    record->lock = kelo_rwLockCreate(0);
    if (record->lock == nullptr) {
        kelo_memFree(record);
        return KELO_PQ_NOMEM;
    }
    record->classOne = queueClass == 1 ? 1 : 0;
    record->queue = queue;
    QueueClass& cls = g_classes[queueClass];
    if (kelo_rwLockWrite(cls.lock) != 0) {
        freeRecord(record);
        return KELO_PQ_NOT_FOUND;
    }
    // No duplicate test is made: a queue created twice gets two records, lookups find the older
    // one, and each destroy removes one.
    QueueRecord** tail = &cls.records;
    while (*tail != nullptr) {
        tail = &(*tail)->next;
    }
    *tail = record;
    kelo_rwLockUnlock(cls.lock);
    return KELO_PQ_OK;
}

int packetQueueDestroy(uint32_t queueClass, void* queue)
{
    // An unknown class or queue gives 7 here. The check drops its lock before the exclusive one is
    // taken, so another thread may remove the record in between, which gives 1 below.
    int rc = packetQueueCheck(queueClass, queue);
    if (rc != KELO_PQ_OK) {
        return rc;
    }
    QueueClass& cls = g_classes[queueClass];
    if (kelo_rwLockWrite(cls.lock) != 0) {
        return KELO_PQ_NOT_FOUND;
    }
    QueueRecord* found = nullptr;
    for (QueueRecord** at = &cls.records; *at != nullptr; at = &(*at)->next) {
        if ((*at)->queue == queue) {
            found = *at;
            *at = found->next;
            break;
        }
    }
    kelo_rwLockUnlock(cls.lock);
    if (found == nullptr) {
        return KELO_PQ_NOT_FOUND;
    }
    // Needs no lock: the exclusive hold waited for running operations to finish, and later ones no
    // longer find the record in the list.
    freeRecord(found);
    return KELO_PQ_OK;
}

// The item must not be null, since dequeue takes a null item at the head for an empty queue. On
// failure the item is not freed and stays with the caller.
int packetQueueEnqueue(uint32_t queueClass, void* queue, keloPacketQueueItem_t* item, uint32_t flags)
{
    Element* element = static_cast<Element*>(kelo_memAlloc(sizeof(Element), 1));
    if (element == nullptr) {
        return KELO_PQ_NOMEM;
    }
    element->item = item;
    int rc = withRecord(queueClass, queue, [&](QueueRecord* record) {
        kelo_rwLockWrite(record->lock);
        const bool wasEmpty = record->count == 0;
        element->prev = record->tail;
        if (record->tail != nullptr) {
            record->tail->next = element;
        } else {
            record->head = element;
        }
        record->tail = element;
        ++record->count;
        // Marks the element as owned by the queue. When the queue is not registered this is never
        // reached, and the cleanup after withRecord frees the element.
        element = nullptr;
        if (flags == KELO_PQ_SIGNAL_FIRST) {
            if (wasEmpty && g_callbacks.dataReady != nullptr) {
                // Sent under the queue's lock so that it keeps its order with the emptied signal:
                // no dequeue can take the item and signal emptied before this goes out.
                g_callbacks.dataReady(queue);
            }
            kelo_rwLockUnlock(record->lock);
        } else {
            kelo_rwLockUnlock(record->lock);
            if ((flags & KELO_PQ_SIGNAL_FIRST) == 0 && g_callbacks.dataReady != nullptr) {
                // The queue's lock is already free, so another consumer may have taken the item
                // before this signal arrives.
                g_callbacks.dataReady(queue);
            }
        }
        return KELO_PQ_OK;
    });
    if (element != nullptr) {
        kelo_memFree(element);
    }
    return rc;
}

int packetQueueDequeue(uint32_t queueClass, void* queue, keloPacketQueueItem_t** item, uint32_t flags,
                       uint32_t* count)
{
    int rc = packetQueueCheck(queueClass, queue);
    if (rc != KELO_PQ_OK) {
        return rc;
    }
    if ((flags & KELO_PQ_NO_WAIT) == 0 && g_callbacks.wait != nullptr) {
        // Runs with no lock held. A consumer blocked here with the class lock would hold up a
        // create or destroy, and that waiting writer would block the enqueue meant to wake the
        // consumer. The queue may be destroyed or drained meanwhile, hence the second lookup; a
        // drained queue gives a null item with result 0.
        g_callbacks.wait(queue);
    }
    Element* taken = nullptr;
    rc = withRecord(queueClass, queue, [&](QueueRecord* record) {
        kelo_rwLockWrite(record->lock);
        uint32_t items = record->count;
        keloPacketQueueItem_t* head = record->head != nullptr ? record->head->item : nullptr;
        // A peeked item stays in the queue, where another consumer may take and free it; a removed
        // one is this caller's alone. With 3 items queued, a peek reports 3 and a removal 2.
        if (head != nullptr && (flags & KELO_PQ_PEEK) == 0) {
            taken = record->head;
            record->head = taken->next;
            if (record->head != nullptr) {
                record->head->prev = nullptr;
            } else {
                record->tail = nullptr;
            }
            items = --record->count;
        }
        // The emptied signal is given under the queue's lock and only while
        // the queue holds nothing: an event reset after the lock was dropped,
        // or while items remain, would hide queued items from the next
        // blocking receive.
        if (items == 0 && (flags & (KELO_PQ_PEEK | KELO_PQ_NO_EMPTIED)) == 0 && g_callbacks.emptied != nullptr &&
            (taken != nullptr || (flags & KELO_PQ_EMPTIED_LAST) == 0)) {
            // Polling a queue that is already empty still gets here with flags 0, but not with
            // KELO_PQ_EMPTIED_LAST, as nothing was taken.
            g_callbacks.emptied(queue);
        }
        kelo_rwLockUnlock(record->lock);
        if (item != nullptr) {
            *item = head;
        }
        if (count != nullptr) {
            *count = items;
        }
        return KELO_PQ_OK;
    });
    if (taken != nullptr) {
        kelo_memFree(taken);
    }
    return rc;
}

int packetQueueIsEmpty(uint32_t queueClass, void* queue, uint8_t* empty)
{
    return withRecord(queueClass, queue, [&](QueueRecord* record) {
        kelo_rwLockWrite(record->lock);
        if (empty != nullptr) {
            *empty = record->count == 0 ? 1 : 0;
        }
        kelo_rwLockUnlock(record->lock);
        return KELO_PQ_OK;
    });
}

int packetQueueSize(uint32_t queueClass, void* queue, uint32_t* count)
{
    // The number is a snapshot; other threads may change the queue before the caller reads it.
    return withRecord(queueClass, queue, [&](QueueRecord* record) {
        kelo_rwLockWrite(record->lock);
        if (count != nullptr) {
            *count = record->count;
        }
        kelo_rwLockUnlock(record->lock);
        return KELO_PQ_OK;
    });
}
