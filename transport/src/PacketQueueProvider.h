// The packet-queue provider ("packet_queue_api_provider", API id 11): the
// core's pipelines hand the units they emit to it. Egress units go to the
// egress TX queue of the flowInfo's fdInfo (one completion per packet to the
// traffic-light port); ingress units go to the ingress queue of the
// flowInfo's owner socket. The socket ingress queue applies back-pressure at
// 300 packets.
//
// The bridge tells the provider where a flowInfo's queues are.
#pragma once

#include "Apu.h"
#include "BridgeQueue.h"

#include <cstdint>

enum {
    KELO_PQ_EGRESS = 0,
    KELO_PQ_INGRESS = 1,
    KELO_PQ_INGRESS_LIMIT = 300,
};

struct keloPacketQueueTargets_t
{
    keloPacketQueue_t* (*egressQueue)(void* flowInfo);  // class 1
    keloPacketQueue_t* (*ingressQueue)(void* flowInfo); // class 0
};

struct keloPacketQueueApi_t
{
    bool (*isFull)(uint32_t direction, int32_t flowId, void* flowInfo);
    // 0, or -1 (logged) when the unit chain could not be queued; the chain
    // then has been freed.
    int (*enqueue)(uint32_t direction, int32_t flowId, void* flowInfo, keloApu_t* chain, uint8_t clientData);
};

bool bridge_is_full(uint32_t direction, int32_t flowId, void* flowInfo);
int bridge_enqueue(uint32_t direction, int32_t flowId, void* flowInfo, keloApu_t* chain, uint8_t clientData);

void kelo_packetQueueSetTargets(const keloPacketQueueTargets_t* targets);

extern const keloPacketQueueApi_t kelo_packetQueueApi;

// Registers "packet_queue_api_provider".
int kelo_packetQueueProviderStart();
