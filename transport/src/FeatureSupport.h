// Small helpers the pipeline features share: the payload length of a unit
// and counting into the flow's statistics record.
#pragma once

#include "Apu.h"
#include "Pipeline.h"
#include "StatsProvider.h"

#include <cstdint>

// Bytes in the unit's payload layer (0 without one).
inline uint32_t kelo_featurePayloadLength(keloApu_t* unit)
{
    int32_t length = 0;
    return apuGetPayload(unit, KELO_NPU_LAYER_PAYLOAD, nullptr, &length) != nullptr && length > 0
               ? static_cast<uint32_t>(length)
               : 0;
}

// A counter event of a feature for the flow's statistics (nothing without a
// record).
inline void kelo_featureCount(keloCallContext_t* context, uint16_t pipelineId, bool egress, uint32_t bytes,
                              uint32_t kind)
{
    auto* stats = static_cast<const keloStatsApi_t*>(context->flow->statsProvider);
    auto* instance = static_cast<keloStats_t*>(context->flow->statsInstance);
    if (stats == nullptr || instance == nullptr) {
        return;
    }
    if (egress) {
        stats->countEgress(instance, pipelineId, bytes, kind);
    } else {
        stats->countIngress(instance, pipelineId, bytes, kind);
    }
}
