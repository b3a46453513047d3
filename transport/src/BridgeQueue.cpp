/*
 * Builds and tears down the bridge's packet queues and supplies the callbacks through which the
 * queue manager drives their wake-up objects. The manager hands each callback the queue pointer,
 * and the callback reaches the handler through it. So the handler has to exist before the queue is
 * registered and must outlive its registration.
 */
#include "BridgeQueue.h"

#include "Log.h"
#include "Mempool.h"
#include "OsTable.h"

namespace {

void queueDataReady(void* queue)
{
    kelo_signalHandler(static_cast<keloPacketQueue_t*>(queue)->handler, 0);
}

void queueEmptied(void* queue)
{
    keloHandler_t* handler = static_cast<keloPacketQueue_t*>(queue)->handler;
    // A posting handler has no lasting state to reset, so only an event handler is cleared.
    if (handler != nullptr && handler->kind == handlerType_EVENT) {
        kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_VERBOSE, "Clearing signal data ready for queue %p.", queue);
        kelo_clearHandler(handler);
    }
}

void queueWait(void* queue)
{
    int8_t code = 0;
    kelo_waitHandler(static_cast<keloPacketQueue_t*>(queue)->handler, &code);
}

} // namespace

const keloPacketQueueCallbacks_t kelo_bridgeQueueCallbacks = {queueDataReady, queueEmptied, queueWait};

keloPacketQueue_t* createQueue(uint32_t queueClass, void* owner, int32_t mode)
{
    keloPacketQueue_t* queue = static_cast<keloPacketQueue_t*>(kelo_memAlloc(sizeof(keloPacketQueue_t), 1));
    if (queue == nullptr) {
        kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_ERROR, "%s: Failed to create ITX queue", "createQueue");
        return nullptr;
    }
    queue->owner = owner;
    if (kelo_osTable()->mutexCreate(&queue->mutex) != 0) {
        // A null mutex marks the failure for the shared cleanup below, which frees only what was
        // made.
        queue->mutex = nullptr;
    }
    // Both conditions count: class 0 in ingress mode still gets a posting handler.
    const bool event = queueClass == 0 && mode == handlerMode_BLOCKING;
    queue->handler = kelo_createHandler(queue, event ? handlerType_EVENT : handlerType_QUEUE, mode);
    // The order matters: registration is tried only once mutex and handler both exist, so the
    // cleanup never has to unregister the queue.
    if (queue->mutex == nullptr || queue->handler == nullptr ||
        packetQueueCreate(queueClass, queue) != KELO_PQ_OK) {
        kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_ERROR, "%s: Failed to create ITX queue", "createQueue");
        if (queue->handler != nullptr) {
            kelo_destroyHandler(queue->handler);
        }
        if (queue->mutex != nullptr) {
            kelo_osTable()->mutexDestroy(queue->mutex);
        }
        kelo_memFree(queue);
        return nullptr;
    }
    return queue;
}

void destroyQueue(uint32_t queueClass, keloPacketQueue_t* queue)
{
    if (queue == nullptr) {
        return;
    }
    uint8_t empty = 1;
    while (packetQueueIsEmpty(queueClass, queue, &empty) == KELO_PQ_OK && !empty) {
        keloPacketQueueItem_t* item = nullptr;
        // Never blocks; a failed dequeue ends the draining, and teardown carries on.
        if (packetQueueDequeue(queueClass, queue, &item, KELO_PQ_NO_WAIT | KELO_PQ_NO_EMPTIED, nullptr) !=
            KELO_PQ_OK) {
            break;
        }
        kelo_packetQueueItemFree(item);
    }
    // Unregister first, while the handler and mutex are still alive.
    if (packetQueueDestroy(queueClass, queue) != KELO_PQ_OK) {
        kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_ERROR, "%s: Failed to destroy queue", "destroyQueue");
    }
    if (queue->handler != nullptr) {
        kelo_destroyHandler(queue->handler);
    } else {
        kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_ERROR, "%s: Failed to destroy handler", "destroyQueue");
    }
    if (queue->mutex != nullptr) {
        kelo_osTable()->mutexDestroy(queue->mutex);
    }
    kelo_memFree(queue);
}
