/*
 * Measures a flow's network path as a pipeline feature. Going out, each unit gets a running
 * sequence number and a send time when its attribute can be made; coming in, the same attribute
 * becomes a delay sample and a count of skipped numbers for the flow's statistics instance. Both
 * directions share one context per feature instance, which holds the next number to send and the
 * references of the last unit accepted. Service messages carry a fixed-size statistics report to
 * the peer and bring the peer's back. Class initialisation hooks the settings and statistics
 * handlers into the configuration tree.
 */
#include "NetworkMonitor.h"

#include "ApiRegistry.h"
#include "ApuAttributes.h"
#include "BigEndian.h"
#include "ControlChannel.h"
#include "ControlProtocol.h"
#include "CoreOsif.h"
#include "Dtree.h"
#include "DtreeKeys.h"
#include "FeatureAttributes.h"
#include "FeatureSupport.h"
#include "IpqAttributes.h"
#include "Log.h"
#include "Mempool.h"

namespace {

const uint32_t kMonitorCategory = KELO_LOGCAT_NETMON;
// Passed to kelo_featureCount in both directions; it is a different number from the publicId 2 in
// the descriptor.
const uint16_t kMonitorPipelineId = 4;

// Drops const because %p expects a plain void pointer; the result is only printed.
void* monitorPtr(const void* p)
{
    return const_cast<void*>(p);
}

const keloStatsApi_t* statsOf(keloFlowContext_t* flow)
{
    return static_cast<const keloStatsApi_t*>(flow->statsProvider);
}

keloStats_t* instanceOf(keloFlowContext_t* flow)
{
    return static_cast<keloStats_t*>(flow->statsInstance);
}

void* netmonCreate(keloFlowContext_t*, keloFeatureInstance_t*)
{
    // The clear flag matters: primed must start at 0 so that the first arriving unit only sets the
    // references, and numbering starts at 0. The result is null when the pools have no memory to
    // give.
    return kelo_memAlloc(sizeof(keloNetmonContext_t), 1);
}

void netmonDestroy(keloFlowContext_t*, void* context)
{
    kelo_memFree(context);
}

void netmonEgress(keloCallContext_t* context, keloApu_t* unit)
{
    kelo_featureCount(context, kMonitorPipelineId, true, 0, 1);
    auto* nm = static_cast<keloNetmonContext_t*>(context->current->featureContext);
    auto* attribute = static_cast<keloNetmonAttribute_t*>(apuCreateAttribute(unit, KELO_ATTR_NETMON));
    // The number is used up only when the attribute exists. Otherwise a unit sent without one
    // would leave a hole that the receiver counts as a gap. The unit is forwarded either way.
    if (attribute != nullptr) {
        attribute->sequence = nm->nextSequence++;
        // Keeps the low 32 bits of the microsecond clock; the receiver reduces them to
        // milliseconds.
        attribute->sendTime = static_cast<uint32_t>(kelo_coreOsif()->clockMicroseconds());
    }
    pipelineForwardEgress(context, unit);
}

void netmonIngress(keloCallContext_t* context, keloApu_t* unit)
{
    keloFlowContext_t* flow = context->flow;
    kelo_featureCount(context, kMonitorPipelineId, false, 0, 0);
    void* record = nullptr;
    // A unit without a readable attribute gives no sample, but it still travels on up the pipeline
    // below.
    if (!apuDeserializeAttribute(context, unit, KELO_ATTR_NETMON, false, &record) || record == nullptr) {
        kelo_log(kMonitorCategory, KELO_LOG_WARNING, "flow %p, failed to deserialize netmon attribute for apu %p\n",
                 monitorPtr(flow), monitorPtr(unit));
    } else {
        const auto* attribute = static_cast<const keloNetmonAttribute_t*>(record);
        // The statistics provider or instance may be null here; kelo_netmonSample checks both and
        // still moves its references on. Arrival is passed in milliseconds, while the send time is
        // still in microseconds.
        kelo_netmonSample(static_cast<keloNetmonContext_t*>(context->current->featureContext), statsOf(flow),
                          instanceOf(flow), attribute->sequence, attribute->sendTime,
                          kelo_coreOsif()->clockMicroseconds() / 1000);
        // The record is finished with once its two values have been passed on, so it is released
        // before the unit moves on.
        apuFreeAttribute(unit, KELO_ATTR_NETMON);
    }
    pipelineForwardIngress(context, unit);
}

// Writer callback that netmonServiceEvent puts into its request, with the flow's statistics
// instance as writerContext. Returns the bytes written, or 0 when the space is too short or the
// flow has no instance.
uint32_t writeReportBlock(const keloServiceRequest_t* request, uint8_t* data, uint32_t length)
{
    if (length < KELO_NETMON_REPORT_SIZE || request->writerContext == nullptr) {
        return 0;
    }
    keloStatsReport_t report{};
    statsFillReport(static_cast<keloStats_t*>(request->writerContext),
                    static_cast<uint32_t>(kelo_coreOsif()->clockMicroseconds()), &report);
    kelo_netmonWriteReport(&report, data);
    return KELO_NETMON_REPORT_SIZE;
}

void readReportBlock(keloCallContext_t* context, const keloServiceReceivedRequest_t* request, const uint8_t* data)
{
    kelo_log(kMonitorCategory, KELO_LOG_DEBUG, "flow %p, feature %s: reading SERVICE_REPORT block for feature %hu\n",
             monitorPtr(context->flow), "netmon", static_cast<unsigned short>(request->id));
    // The length is checked before decoding because kelo_netmonReadReport reads at fixed offsets
    // and has no length of its own. A short block, or a flow without statistics, is dropped
    // without an error.
    if (request->dataLength < KELO_NETMON_REPORT_SIZE || statsOf(context->flow) == nullptr ||
        instanceOf(context->flow) == nullptr) {
        return;
    }
    keloStatsReport_t report{};
    kelo_netmonReadReport(data, &report);
    statsOf(context->flow)->processReport(instanceOf(context->flow),
                                          static_cast<uint32_t>(kelo_coreOsif()->clockMicroseconds()), &report);
}

// Serves both directions of a service message: a message with received set is searched for the
// peer's report, and otherwise a request for our own report is prepared. Returns 1 on every path,
// also for messages of another kind.
int netmonServiceEvent(keloCallContext_t* context, void* arguments)
{
    auto* message = static_cast<keloIpqServiceMessage_t*>(arguments);
    if (message == nullptr || message->kind != 0) {
        return 1;
    }
    if (message->received != nullptr) {
        serviceMessageFindRequest(context, message, KELO_NETMON_REPORT_ID, readReportBlock);
    } else {
        keloServiceRequest_t request{};
        request.kind = 0;
        request.id = KELO_NETMON_REPORT_ID;
        request.dataLength = KELO_NETMON_REPORT_SIZE;
        request.writer = writeReportBlock;
        request.writerContext = instanceOf(context->flow);
        serviceMessagePrepareRequest(context, message, &request);
    }
    return 1;
}

int netmonPayloadOverhead(keloCallContext_t*, void* arguments)
{
    auto* overhead = static_cast<keloPayloadOverhead_t*>(arguments);
    if (overhead != nullptr && overhead->query == 1) {
        // Adds to the value instead of setting it, so that an amount already collected there is
        // kept.
        overhead->value += KELO_NETMON_OVERHEAD;
    }
    return 1;
}

// ---- configuration and statistics keys ----

bool monitorValidateGlobal(keloDtreeHandle_t*, keloTnode_t* branch)
{
    for (keloTnode_t* leaf = branch->children; leaf != nullptr; leaf = leaf->next) {
        // Identifiers 0 to 2 are known, and the interval (1) must lie within 5 to 600: 5 passes, 4
        // and 601 fail. One bad leaf rejects the whole branch.
        if (leaf->entity->id >= 3 || (leaf->entity->id == 1 && (leaf->value < 5 || leaf->value > 600))) {
            kelo_log(kMonitorCategory, KELO_LOG_ERROR, "%s: Unhandled setting %u\n", "validateHandler_gcfg_top",
                     leaf->entity->id);
            return false;
        }
    }
    return true;
}

// Applies the leaves in list order. When one fails, the settings before it stay applied, as
// nothing is rolled back.
bool monitorSetGlobal(keloDtreeHandle_t*, keloTnode_t* branch)
{
    for (keloTnode_t* leaf = branch->children; leaf != nullptr; leaf = leaf->next) {
        switch (leaf->entity->id) {
        case 0:
            kelo_log(kMonitorCategory, KELO_LOG_INFO, " turn on periodic stats\n");
            kelo_statsSetPeriodicLogging(leaf->value != 0);
            break;
        case 1:
            kelo_log(kMonitorCategory, KELO_LOG_INFO, " set periodic stats interval to %d\n", static_cast<int>(leaf->value));
            kelo_statsSetPeriodicInterval(static_cast<int32_t>(leaf->value));
            break;
        // An action more than a setting: the leaf's presence triggers the reset and its value is
        // not looked at.
        case 2:
            if (getApiProvider(KELO_API_STATS) == nullptr) {
                kelo_log(kMonitorCategory, KELO_LOG_ERROR, "%s: in switch stats_api failed.\n", "setHandler_gcfg_top");
                return false;
            }
            statsResetGlobalInstance();
            break;
        default:
            kelo_log(kMonitorCategory, KELO_LOG_ERROR, "%s: Unhandled setting %u\n", "setHandler_gcfg_top", leaf->entity->id);
            return false;
        }
    }
    return true;
}

bool monitorGetGlobal(keloDtreeHandle_t*, keloTnode_t* branch)
{
    for (keloTnode_t* leaf = branch->children; leaf != nullptr; leaf = leaf->next) {
        // Identifier 2 triggers a reset and has nothing to read back, so asking for it fails the
        // branch.
        if (leaf->entity->id > 1) {
            return false;
        }
        keloDtreeValue_t value{0, nullptr, 0};
        tkeyWriteValue(leaf, KELO_DTREE_UINT32, &value);
        kelo_log(kMonitorCategory, KELO_LOG_DEBUG, "%s: %s\n", "getHandler_gcfg_top", leaf->entity->name);
    }
    return true;
}

bool logFlowLeaves(keloDtreeHandle_t*, keloTnode_t* branch)
{
    for (keloTnode_t* leaf = branch->children; leaf != nullptr; leaf = leaf->next) {
        kelo_log(kMonitorCategory, KELO_LOG_DEBUG, "%s: Unhandled setting %u\n", "Handler_fcfg_top", leaf->entity->id);
    }
    return true;
}

bool writeRecord(keloTnode_t* leaf, const keloStats_t* record)
{
    if (record == nullptr) {
        return false;
    }
    // Exposes the statistics structure as raw bytes, so a reader depends on the exact layout of
    // keloStats_t.
    keloDtreeValue_t value{0, reinterpret_cast<const uint8_t*>(record), sizeof(keloStats_t)};
    return tkeyWriteValue(leaf, KELO_DTREE_XDATA, &value) == KELO_OK;
}

bool getGlobalStats(keloDtreeHandle_t*, keloTnode_t* branch)
{
    for (keloTnode_t* leaf = branch->children; leaf != nullptr; leaf = leaf->next) {
        if (leaf->entity->id == 1) {
            // Starts as null so that writeRecord refuses the leaf if no instance is handed out. An
            // unknown identifier, by contrast, is only logged and does not fail the branch.
            keloStats_t* global = nullptr;
            statsGetGlobalInstance(&global);
            if (!writeRecord(leaf, global)) {
                return false;
            }
        } else {
            kelo_log(kMonitorCategory, KELO_LOG_WARNING, "%s: Unhandled stats %u\n", "getHandler_gstats_top",
                     leaf->entity->id);
        }
    }
    return true;
}

bool getFlowStats(keloDtreeHandle_t* handle, keloTnode_t* branch)
{
    auto* flow = static_cast<keloFlowContext_t*>(handle->flowContext);
    for (keloTnode_t* leaf = branch->children; leaf != nullptr; leaf = leaf->next) {
        if (leaf->entity->id == 1) {
            // The handle may carry no flow; the read then fails only if the record leaf is asked
            // for.
            if (flow == nullptr || !writeRecord(leaf, instanceOf(flow))) {
                return false;
            }
        } else {
            kelo_log(kMonitorCategory, KELO_LOG_WARNING, "%s: Unhandled stats %u\n", "getHandler_fstats_top",
                     leaf->entity->id);
        }
    }
    return true;
}

const keloDtreeHandlers_t kMonitorGlobal = {monitorGetGlobal, monitorValidateGlobal, monitorSetGlobal};
const keloDtreeHandlers_t kMonitorFlow = {logFlowLeaves, logFlowLeaves, logFlowLeaves};
// Statistics can only be read, so the validate and set places stay empty in both tables.
const keloDtreeHandlers_t kMonitorGlobalStats = {getGlobalStats, nullptr, nullptr};
const keloDtreeHandlers_t kMonitorFlowStats = {getFlowStats, nullptr, nullptr};

bool netmonClassInitialize(keloFeatureDescriptor_t*)
{
    // The own-level flag keeps this category at debug level when the global log level is changed.
    kelo_logDefineCategory(kMonitorCategory, "NetMon", KELO_LOG_DEBUG, 1, 1);
    gcfg_netmon.handlers = &kMonitorGlobal;
    fcfg_netmon.handlers = &kMonitorFlow;
    gstats_netmon.handlers = &kMonitorGlobalStats;
    fstats_netmon.handlers = &kMonitorFlowStats;
    return true;
}

keloFeatureDescriptor_t monitorMakeDescriptor()
{
    // Value initialisation leaves every callback not assigned below null.
    keloFeatureDescriptor_t d{};
    d.publicId = 2;
    d.flags = KELO_FEATURE_NO_HANDSHAKE | KELO_FEATURE_NO_DISCONNECT;
    d.classInitialize = netmonClassInitialize;
    d.create = netmonCreate;
    d.destroy = netmonDestroy;
    d.egress = netmonEgress;
    d.ingress = netmonIngress;
    d.serviceEvent = netmonServiceEvent;
    d.payloadOverhead = netmonPayloadOverhead;
    return d;
}

} // namespace

// Filled during static initialisation, so static initialisers in other source files must not count
// on its contents.
keloFeatureDescriptor_t kelo_netmonFeature = monitorMakeDescriptor();

// Compares the spacing of two units at the sender with their spacing on arrival, so the two clocks
// need not agree. Example: after sequence 10, sent at 100 ms and arrived at 150, comes sequence
// 13, sent at 160 and arrived at 225. Spacing grew from 60 to 75 ms, which gives a sample of 15000
// microseconds and a gap of 2.
void kelo_netmonSample(keloNetmonContext_t* context, const keloStatsApi_t* stats, keloStats_t* instance,
                       uint16_t sequence, uint32_t sendTimeUs, uint64_t arrivalMs)
{
    const uint16_t send = static_cast<uint16_t>(sendTimeUs / 1000);
    const uint16_t arrival = static_cast<uint16_t>(arrivalMs);
    if (!context->primed) {
        // Nothing to measure against yet: this unit sets the references.
        context->primed = 1;
    } else {
        // The signed 16-bit difference survives the wrap of the counter: 0 after 65535 gives 1.
        const int16_t deltaSequence = static_cast<int16_t>(sequence - context->lastSequence);
        // A duplicate (0) or late unit (negative) is ignored and leaves the references alone;
        // moving them back would make the next unit show a false gap.
        if (deltaSequence <= 0) {
            return;
        }
        const int16_t deltaSend = static_cast<int16_t>(send - context->lastSendTime);
        const int16_t deltaArrival = static_cast<int16_t>(arrival - context->lastArrivalTime);
        if (stats != nullptr && instance != nullptr) {
            stats->addDelaySample(instance, (static_cast<int32_t>(deltaArrival) - deltaSend) * 1000);
            if (deltaSequence > 1) {
                stats->countGap(instance, static_cast<uint16_t>(deltaSequence - 1));
            }
        }
    }
    context->lastSequence = sequence;
    context->lastSendTime = send;
    context->lastArrivalTime = arrival;
}

// Fixed big-endian layout that kelo_netmonReadReport mirrors; an offset changed here must change
// there and at the peer. The last field ends at byte 48. The 64-bit byte counters go out as two
// 32-bit halves, high half first: 0x100000002 puts 1 at offset 16 and 2 at offset 20.
void kelo_netmonWriteReport(const keloStatsReport_t* r, uint8_t out[KELO_NETMON_REPORT_SIZE])
{
    kelo_writeBe(out + 0, 2, r->networkLoss);
    kelo_writeBe(out + 2, 2, r->correctedLoss);
    kelo_writeBe(out + 4, 2, r->meanBurstLength);
    kelo_writeBe(out + 6, 2, r->burstLoss);
    kelo_writeBe(out + 8, 4, r->relativeDelay);
    kelo_writeBe(out + 12, 4, r->egressRxPackets);
    kelo_writeBe(out + 16, 4, static_cast<uint32_t>(r->egressRxBytes >> 32));
    kelo_writeBe(out + 20, 4, static_cast<uint32_t>(r->egressRxBytes));
    kelo_writeBe(out + 24, 4, static_cast<uint32_t>(r->egressTxBytes >> 32));
    kelo_writeBe(out + 28, 4, static_cast<uint32_t>(r->egressTxBytes));
    kelo_writeBe(out + 32, 4, r->egressTxPackets);
    kelo_writeBe(out + 36, 4, r->fecDataPacketsEgress);
    kelo_writeBe(out + 40, 4, r->timeWord);
    kelo_writeBe(out + 44, 4, r->echo);
}

void kelo_netmonReadReport(const uint8_t in[KELO_NETMON_REPORT_SIZE], keloStatsReport_t* r)
{
    r->networkLoss = static_cast<uint16_t>(kelo_readBe(in + 0, 2));
    r->correctedLoss = static_cast<uint16_t>(kelo_readBe(in + 2, 2));
    r->meanBurstLength = static_cast<uint16_t>(kelo_readBe(in + 4, 2));
    r->burstLoss = static_cast<uint16_t>(kelo_readBe(in + 6, 2));
    r->relativeDelay = kelo_readBe(in + 8, 4);
    r->egressRxPackets = kelo_readBe(in + 12, 4);
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    r->egressRxBytes = (static_cast<uint64_t>(kelo_readBe(in + 16, 4)) << 32) | kelo_readBe(in + 20, 4);
    r->egressTxBytes = (static_cast<uint64_t>(kelo_readBe(in + 24, 4)) << 32) | kelo_readBe(in + 28, 4);
    r->egressTxPackets = kelo_readBe(in + 32, 4);
    r->fecDataPacketsEgress = kelo_readBe(in + 36, 4);
    r->timeWord = kelo_readBe(in + 40, 4);
    r->echo = kelo_readBe(in + 44, 4);
}
