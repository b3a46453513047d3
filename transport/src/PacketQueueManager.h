// The packet-queue manager: a registry of FIFO queues in two classes (0 and
// 1). Each class has a reader-writer lock and a list of queue records; each
// record has its own lock, its item count and its FIFO. Signal callbacks tell
// the queue's owner when data is ready, when the queue was emptied, and let a
// consumer wait.
//
// Item operations take the class lock shared and the queue's lock for the
// list work; create and destroy take the class lock exclusively.
#pragma once

#include "Apu.h"

#include <cstdint>

// What a queue holds: a flowInfo and a chain of units (linked through their
// queue link); current is the unit a receive is copying.
struct keloPacketQueueItem_t
{
    void* flowInfo;
    keloApu_t* first;
    keloApu_t* current;
};

struct keloPacketQueueCallbacks_t
{
    void (*dataReady)(void* queue);
    void (*emptied)(void* queue);
    void (*wait)(void* queue);
};

// Manager results.
enum {
    KELO_PQ_OK = 0,
    KELO_PQ_NOT_FOUND = 1, // not found or lock failure
    KELO_PQ_NOMEM = 2,
    KELO_PQ_BAD = 7, // unknown class or queue not registered
};

// Enqueue flags: exactly KELO_PQ_SIGNAL_FIRST signals data ready only when
// the queue was empty; without that bit every enqueue signals.
enum { KELO_PQ_SIGNAL_FIRST = 8 };

// Dequeue flags. With none of PEEK, NO_EMPTIED and EMPTIED_LAST the emptied
// callback runs whenever a dequeue leaves the queue empty. The emptied
// callback always runs under the queue's lock and never while items remain.
enum {
    KELO_PQ_NO_WAIT = 0x1,      // do not run the wait callback first
    KELO_PQ_PEEK = 0x2,         // leave the head in the queue
    KELO_PQ_NO_EMPTIED = 0x4,   // never run the emptied callback
    KELO_PQ_EMPTIED_LAST = 0x8, // run the emptied callback when the last item is taken
};

// 0, or 2 when a lock cannot be made. Callbacks may be null.
int packetQueueManagerInitialize(const keloPacketQueueCallbacks_t* callbacks);
void packetQueueManagerUninitialize();
int packetQueueCreate(uint32_t queueClass, void* queue);
int packetQueueDestroy(uint32_t queueClass, void* queue);
int packetQueueEnqueue(uint32_t queueClass, void* queue, keloPacketQueueItem_t* item, uint32_t flags);
// The head item (null when empty) and the number of items (after removal
// when the head was removed).
int packetQueueDequeue(uint32_t queueClass, void* queue, keloPacketQueueItem_t** item, uint32_t flags,
                       uint32_t* count);
int packetQueueIsEmpty(uint32_t queueClass, void* queue, uint8_t* empty);
int packetQueueSize(uint32_t queueClass, void* queue, uint32_t* count);
int packetQueueCheck(uint32_t queueClass, void* queue);

// Items: a new item of a flowInfo and a chain; freeing frees every unit of
// the chain, then the item.
keloPacketQueueItem_t* kelo_packetQueueItemCreate(void* flowInfo, keloApu_t* chain);
void kelo_packetQueueItemFree(keloPacketQueueItem_t* item);
