/*
 * Moves unit chains from the pipelines into the packet queues the bridge names for a flowInfo, and
 * tells the pipelines when an ingress queue is full. Both entry points look the queue up through
 * one shared table of callbacks, so kelo_packetQueueSetTargets has to run before units can be
 * queued. A chain belongs to the enqueue call from the moment it is passed in, whether the call
 * succeeds or not.
 */
#include "PacketQueueProvider.h"

#include "ApiRegistry.h"
#include "Log.h"

#include <atomic>

namespace {

// Only the pointer is kept, so the table must outlive its use here. The release store pairs with
// the acquire loads: a reader that sees the pointer also sees the table's contents.
std::atomic<const keloPacketQueueTargets_t*> g_targets{nullptr};

keloPacketQueue_t* providerEgressQueueOf(void* flowInfo)
{
    const keloPacketQueueTargets_t* targets = g_targets.load(std::memory_order_acquire);
    return (targets != nullptr && targets->egressQueue != nullptr) ? targets->egressQueue(flowInfo) : nullptr;
}

keloPacketQueue_t* providerIngressQueueOf(void* flowInfo)
{
    const keloPacketQueueTargets_t* targets = g_targets.load(std::memory_order_acquire);
    return (targets != nullptr && targets->ingressQueue != nullptr) ? targets->ingressQueue(flowInfo)
                                                                    : nullptr;
}

void freeChain(keloApu_t* unit)
{
    while (unit != nullptr) {
        // Read before apuFree, after which the unit's links must not be touched.
        keloApu_t* next = unit->queueNext;
        unit->queueNext = nullptr;
        apuFree(unit);
        unit = next;
    }
}

void packetQueueProviderUninitialize(void* provider)
{
    kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_DEBUG, "packet_queue_api_provider %p uninitialized", provider);
}

} // namespace

void kelo_packetQueueSetTargets(const keloPacketQueueTargets_t* targets)
{
    g_targets.store(targets, std::memory_order_release);
}

bool bridge_is_full(uint32_t direction, int32_t flowId, void* flowInfo)
{
    uint32_t size = 0;
    keloPacketQueue_t* queue = providerIngressQueueOf(flowInfo);
    // A missing queue or a failed size query is logged and reported as not full.
    if (queue == nullptr || packetQueueSize(0, queue, &size) != KELO_PQ_OK) {
        kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_ERROR, "%s: failed to get queue size, flowid :%d",
                 "bridge_is_full", static_cast<int>(flowId));
        return false;
    }
    // Only ingress is limited: 299 queued packets still pass, 300 report full, and egress gets
    // false at any size.
    if (direction == KELO_PQ_INGRESS && size >= KELO_PQ_INGRESS_LIMIT) {
        kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_VERBOSE, "%s: Applying back pressure in Ingress Direction",
                 "bridge_is_full");
        return true;
    }
    return false;
}

int bridge_enqueue(uint32_t direction, int32_t flowId, void* flowInfo, keloApu_t* chain, uint8_t)
{
    uint32_t queueClass = 0;
    keloPacketQueue_t* queue = nullptr;
    uint32_t flags = 0;
    if (direction == KELO_PQ_EGRESS) {
        queueClass = 1;
        queue = providerEgressQueueOf(flowInfo);
    } else if (direction == KELO_PQ_INGRESS) {
        queue = providerIngressQueueOf(flowInfo);
        if (queue != nullptr && queue->handler != nullptr && queue->handler->kind == handlerType_EVENT) {
            flags = KELO_PQ_SIGNAL_FIRST;
        }
    } else {
        kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_ERROR, "%s: Unknown queue type.", "bridge_enqueue");
        freeChain(chain);
        return -1;
    }
    keloPacketQueueItem_t* item = kelo_packetQueueItemCreate(flowInfo, chain);
    // The order of the tests matters: packetQueueEnqueue is reached only with both an item and a
    // queue.
    if (item == nullptr || queue == nullptr ||
        packetQueueEnqueue(queueClass, queue, item, flags) != KELO_PQ_OK) {
        kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_ERROR, "%s: failed to enqueue, flowid :%d", "bridge_enqueue",
                 static_cast<int>(flowId));
        // An item that was created holds the chain, so it alone is freed; freeing the chain too
        // would release the units twice.
        if (item != nullptr) {
            kelo_packetQueueItemFree(item);
        } else {
            freeChain(chain);
        }
        return -1;
    }
    return 0;
}

const keloPacketQueueApi_t kelo_packetQueueApi = {bridge_is_full, bridge_enqueue};

int kelo_packetQueueProviderStart()
{
    kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_DEBUG, "external_packet_queue_api_provider %p initialized",
             static_cast<const void*>(&kelo_packetQueueApi));
    return registerApiProvider(KELO_API_PACKET_QUEUE, "packet_queue_api_provider",
                               const_cast<keloPacketQueueApi_t*>(&kelo_packetQueueApi),
                               packetQueueProviderUninitialize);
}
