// Packet queues of the bridge: a queue object registered with the packet-
// queue manager, with the wake-up object (handler) that signals it and a
// mutex. A queue of class 0 made in blocking mode gets an event handler (set
// while the queue holds packets); every other queue gets a posting handler
// that posts one completion per packet to the port of its mode
// (0 traffic light, 1 ingress).
#pragma once

#include "Handler.h"
#include "PacketQueueManager.h"

#include <cstdint>

struct keloPacketQueue_t
{
    keloHandler_t* handler;
    void* owner; // the fdInfo or flowInfo it belongs to, or none
    void* mutex;
};

// Null on failure (logged).
keloPacketQueue_t* createQueue(uint32_t queueClass, void* owner, int32_t mode);
// Frees every item left in the queue, then the queue.
void destroyQueue(uint32_t queueClass, keloPacketQueue_t* queue);

// The manager's callbacks for bridge queues: data ready signals the queue's
// handler, emptied resets an event handler, wait blocks on the handler.
extern const keloPacketQueueCallbacks_t kelo_bridgeQueueCallbacks;
