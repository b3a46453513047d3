/*
 * Runs each flow's units through a chain of feature instances and hands the results to the
 * packet-queue provider. Feature classes are registered at module start in a list sorted by
 * weight, and a flow's pipeline is built from that list. Handlers do not call each other: a
 * forwarded unit is put on the neighbour's input list, and a pump loop walks the chain, drains
 * those lists and finally flushes the context's output list. Everything a call needs travels in a
 * call context that prepareContext must fill first. Timers re-enter the same path, with the flow
 * locked by their timer group.
 */
#include "Pipeline.h"

#include "ApiRegistry.h"
#include "ApuAttributes.h"
#include "Dtree.h"
#include "IpqAttributes.h"
#include "IpqHeader.h"
#include "Log.h"
#include "Mempool.h"
#include "PacketQueueProvider.h"
#include "PiggybackEncoder.h"
#include "BlockFec.h"
#include "NetworkMonitor.h"
#include "ReliableEndpoint.h"

#include <cstdint>

namespace {

const uint32_t kPipelineCategory = KELO_LOGCAT_PIPELINE;
const uint32_t kMaxPipelineId = 63;

// One registered feature class. The name and the descriptor are stored as pointers, not copied, so
// both must live as long as the registration.
struct RegistryNode
{
    uint32_t pipelineId;
    const char* name;
    uint32_t weight;
    keloFeatureDescriptor_t* descriptor;
    uint8_t enabled;
    RegistryNode* next;
};

// Built at start-up, read-only afterwards.
RegistryNode* g_pipelineRegistry = nullptr;
// One bit per registered pipeline id, kept in step with the list by register and unregister.
uint64_t g_registeredMask = 0;
keloModule_t g_pipelineModule = {"pipeline", nullptr};

void* pipelinePtr(const void* p)
{
    return const_cast<void*>(p);
}

// Builds a class without any callbacks; the pump forwards its units and pipelineService uses the
// default action for it.
keloFeatureDescriptor_t featureClass(uint8_t publicId, uint32_t flags)
{
    keloFeatureDescriptor_t descriptor{};
    descriptor.publicId = publicId;
    descriptor.flags = flags;
    return descriptor;
}

// Feature classes without unit handlers pass every unit on; the built-in
// diagnostic features test1 and test2 are such classes.
keloFeatureDescriptor_t g_test1 = featureClass(62, KELO_FEATURE_KEEP_OPTIONAL | KELO_FEATURE_NO_HANDSHAKE |
                                                       KELO_FEATURE_NO_DISCONNECT | KELO_FEATURE_NO_SERVICE_EVENTS);
keloFeatureDescriptor_t g_test2 = featureClass(63, KELO_FEATURE_KEEP_OPTIONAL | KELO_FEATURE_NO_HANDSHAKE |
                                                       KELO_FEATURE_NO_DISCONNECT | KELO_FEATURE_NO_SERVICE_EVENTS);

// One row per built-in feature, in the argument order of registerPipelineFeature.
struct FeatureTableEntry
{
    uint32_t pipelineId;
    const char* name;
    uint32_t weight;
    keloFeatureDescriptor_t* descriptor;
};

// The rows are in id order, but the weights decide the chain: keloep (5), blockfec (6), pbenc (6),
// test1 (10), test2 (20), netmon (99). Egress units meet keloep first and netmon last.
const FeatureTableEntry kFeatureTable[] = {
    {1, "keloep", 5, &kelo_keloepFeature}, {2, "blockfec", 6, &kelo_blockfecFeature}, {3, "pbenc", 6, &piggyback_encoder},
    {4, "netmon", 99, &kelo_netmonFeature}, {5, "test1", 10, &g_test1},    {6, "test2", 20, &g_test2},
};

// An id above 63 gives 0 rather than an undefined shift, so it matches no mask.
uint64_t bit(uint32_t pipelineId)
{
    return pipelineId <= kMaxPipelineId ? (uint64_t{1} << pipelineId) : 0;
}

// Uses the feature links of the unit, so a unit can be on only one such list at a time. The queue
// links stay free for the chain given to the packet-queue provider.
void listAppend(keloApuList_t* list, keloApu_t* unit)
{
    unit->featureNext = nullptr;
    unit->featurePrev = list->tail;
    if (list->tail != nullptr) {
        list->tail->featureNext = unit;
    } else {
        list->head = unit;
    }
    list->tail = unit;
    ++list->count;
}

// Clears both links of the unit it returns, so that the unit can go straight onto another list;
// null means the list is empty.
keloApu_t* listTake(keloApuList_t* list)
{
    keloApu_t* unit = list->head;
    if (unit == nullptr) {
        return nullptr;
    }
    list->head = unit->featureNext;
    if (list->head != nullptr) {
        list->head->featurePrev = nullptr;
    } else {
        list->tail = nullptr;
    }
    --list->count;
    unit->featureNext = nullptr;
    unit->featurePrev = nullptr;
    return unit;
}

void listFree(keloApuList_t* list)
{
    while (keloApu_t* unit = listTake(list)) {
        apuFree(unit);
    }
}

keloPipelineContext_t* pipelineOf(keloFlowContext_t* flow)
{
    return static_cast<keloPipelineContext_t*>(flow->pipeline);
}

// Egress runs from head to tail and ingress from tail to head, so both directions share one doubly
// linked chain.
keloFeatureInstance_t* firstIn(keloPipelineContext_t* pipeline, uint32_t direction)
{
    return direction == KELO_DIR_EGRESS ? pipeline->head : pipeline->tail;
}

keloFeatureInstance_t* nextIn(keloFeatureInstance_t* instance, uint32_t direction)
{
    return direction == KELO_DIR_EGRESS ? instance->next : instance->previous;
}

// Returns an instance that is not linked yet; the caller places it and updates the masks. Null
// means that either the allocation or the feature's own create failed, and nothing is left behind.
keloFeatureInstance_t* createInstance(keloFlowContext_t* flow, keloFeatureDescriptor_t* descriptor, uint8_t role)
{
    auto* instance = static_cast<keloFeatureInstance_t*>(kelo_memAlloc(sizeof(keloFeatureInstance_t), 1));
    if (instance == nullptr) {
        return nullptr;
    }
    instance->descriptor = descriptor;
    if (descriptor->create != nullptr) {
        instance->featureContext = descriptor->create(flow, instance);
        // A class that has a create callback must return a context; a class without one runs with
        // a null context.
        if (instance->featureContext == nullptr) {
            kelo_log(kPipelineCategory, KELO_LOG_ERROR, "flow %p, new_feature creation %s failed\n", pipelinePtr(flow),
                     descriptor->name);
            kelo_memFree(instance);
            return nullptr;
        }
    }
    instance->role = role;
    instance->lowestVersion = 255;
    instance->highestVersion = 255;
    instance->agreedVersion = 255;
    return instance;
}

// The instance must be unlinked first, since its neighbours are not touched here.
void destroyInstance(keloFlowContext_t* flow, keloFeatureInstance_t* instance)
{
    if (instance->descriptor->destroy != nullptr) {
        instance->descriptor->destroy(flow, instance->featureContext);
    }
    // Units still waiting at this feature are dropped with it, in both directions.
    listFree(&instance->input[0]);
    listFree(&instance->input[1]);
    kelo_memFree(instance);
}

void unlink(keloPipelineContext_t* pipeline, keloFeatureInstance_t* instance)
{
    if (instance->previous != nullptr) {
        instance->previous->next = instance->next;
    } else {
        pipeline->head = instance->next;
    }
    if (instance->next != nullptr) {
        instance->next->previous = instance->previous;
    } else {
        pipeline->tail = instance->previous;
    }
    // The instance keeps no pointers into the chain, so it can be destroyed or linked again.
    instance->previous = nullptr;
    instance->next = nullptr;
}

// Links instance after `after`, or at the head when after is null.
void linkAfter(keloPipelineContext_t* pipeline, keloFeatureInstance_t* after, keloFeatureInstance_t* instance)
{
    instance->previous = after;
    instance->next = after != nullptr ? after->next : pipeline->head;
    if (instance->next != nullptr) {
        instance->next->previous = instance;
    } else {
        pipeline->tail = instance;
    }
    if (after != nullptr) {
        after->next = instance;
    } else {
        pipeline->head = instance;
    }
}

// Finds, for both directions, the nearest feature ahead of each instance that is able to hold
// units back. The results are plain pointers into the chain, so this must run again after every
// change to it.
void computeGates(keloPipelineContext_t* pipeline)
{
    for (uint32_t direction = 0; direction < 2; ++direction) {
        const uint32_t holds = direction == KELO_DIR_EGRESS ? KELO_FEATURE_HOLDS_EGRESS : KELO_FEATURE_HOLDS_INGRESS;
        // Walk against the direction: the nearest holder downstream is known
        // when each instance is reached.
        keloFeatureInstance_t* downstream = nullptr;
        keloFeatureInstance_t* instance = direction == KELO_DIR_EGRESS ? pipeline->tail : pipeline->head;
        while (instance != nullptr) {
            // Stored before the instance itself is considered, so a holder never counts as its own
            // gate. For egress through A, B and C, where A and C hold, C gets null, B and A get C,
            // and the pipeline's gate becomes A.
            instance->nextGate[direction] = downstream;
            if ((instance->descriptor->flags & holds) != 0) {
                downstream = instance;
            }
            instance = direction == KELO_DIR_EGRESS ? instance->previous : instance->next;
        }
        // After the walk this is the first holder a unit meets when it enters in this direction,
        // or null if none holds.
        pipeline->gate[direction] = downstream;
    }
}

const char* directionName(uint32_t direction)
{
    return direction == KELO_DIR_EGRESS ? "EGRESS" : "INGRESS";
}

// Past the end of the chain.
void outputStep(keloCallContext_t* context, uint32_t direction, keloApu_t* unit)
{
    if (direction == KELO_DIR_EGRESS) {
        // An egress unit leaves here for the queue, so its IPQ header must be closed, unless a
        // feature has done so already, and the remaining attributes written out after that.
        auto* info = static_cast<keloIpqHeaderInfo_t*>(apuGetAttribute(unit, KELO_ATTR_IPQ_HEADER_INFO));
        if (info != nullptr && !info->closed) {
            closeIpqHeader(context, unit);
        }
        apuSerializeAttributes(context, unit);
    }
    // Only collected here; pumpDirection sends the whole list to the provider in one chain.
    listAppend(&context->output[direction], unit);
}

void forward(keloCallContext_t* context, uint32_t direction, keloApu_t* unit)
{
    if (unit == nullptr) {
        return;
    }
    // The target is relative to context->current, in the direction given rather than the one being
    // pumped. This lets an ingress handler send a unit back out by forwarding it towards egress.
    keloFeatureInstance_t* next = context->current != nullptr ? nextIn(context->current, direction) : nullptr;
    if (next != nullptr) {
        listAppend(&next->input[direction], unit);
    } else {
        outputStep(context, direction, unit);
    }
}

// Visits the instances from the given one to the end and empties each input list. One pass is
// enough for units moving this way, because forward puts them on the next instance, which the loop
// reaches afterwards. With a null start it only flushes the output. The current instance is not
// restored, unlike the direction and the service kind.
void pumpDirection(keloCallContext_t* context, uint32_t direction, keloFeatureInstance_t* from)
{
    const uint32_t savedDirection = context->direction;
    const uint32_t savedKind = context->serviceKind;
    context->direction = direction;
    context->serviceKind = direction == KELO_DIR_EGRESS ? KELO_SERVICE_EGRESS_UNIT : KELO_SERVICE_INGRESS_UNIT;
    for (keloFeatureInstance_t* instance = from; instance != nullptr; instance = nextIn(instance, direction)) {
        context->current = instance;
        keloFeatureUnitHandler_t handler =
            direction == KELO_DIR_EGRESS ? instance->descriptor->egress : instance->descriptor->ingress;
        // Takes the head again on every round, so units added to this input while the handler runs
        // are served too. The handler owns the unit it is given.
        while (keloApu_t* unit = listTake(&instance->input[direction])) {
            if (handler != nullptr) {
                handler(context, unit);
            } else {
                forward(context, direction, unit);
            }
        }
    }
    // Must come before the kind is restored, because enqueueIntoPacketQueue derives the client
    // data from it.
    if (context->output[direction].head != nullptr) {
        enqueueIntoPacketQueue(context, direction);
    }
    context->direction = savedDirection;
    context->serviceKind = savedKind;
}

// Maps a service kind to the matching callback. Unit and timer kinds are not served this way and
// give null, as does a callback the class leaves unset.
keloFeatureService_t handlerFor(const keloFeatureDescriptor_t* descriptor, uint32_t kind)
{
    switch (kind) {
    case KELO_SERVICE_HANDSHAKE:
        return descriptor->handshake;
    case KELO_SERVICE_DISCONNECT:
        return descriptor->disconnectReadiness;
    case KELO_SERVICE_INGRESS_ACTIVITY:
        return descriptor->ingressActivity;
    case KELO_SERVICE_EVENTS:
        return descriptor->serviceEvent;
    case KELO_SERVICE_SELF_TEST:
        return descriptor->selfTest;
    case KELO_SERVICE_PAYLOAD_OVERHEAD:
        return descriptor->payloadOverhead;
    default:
        return nullptr;
    }
}

// Entry point of every pipeline timer. It rebuilds a call context from the values pipelineArmTimer
// stored, runs the feature's timer callback and then moves on the units it forwarded, if the timer
// asks for that.
void timerDispatch(keloTimerGroup_t*, keloTimer_t*, void* argument)
{
    auto* timer = static_cast<keloPipelineTimer_t*>(argument);
    if (timer == nullptr) {
        return;
    }
    // The group's lock holds the flow; look it up without locking again.
    keloFlowContext_t* flow = kelo_flowApi != nullptr ? kelo_flowApi->getFlowContext(timer->flowId, 0) : nullptr;
    keloCallContext_t context;
    // A flow that is gone, or that has no pipeline any more, makes the expiry a no-op. The test
    // order matters, as the instance may be used only after both checks.
    if (flow == nullptr || !prepareContext(&context, timer->direction, flow)) {
        return;
    }
    context.serviceKind = KELO_SERVICE_TIMER;
    context.current = timer->instance;
    if (timer->instance->descriptor->timer != nullptr) {
        timer->instance->descriptor->timer(&context, timer, 0);
    }
    if (timer->pump) {
        // Starts behind the timer's own instance, since that is where its forwarded units were
        // put. If it is the last one, the start is null and only the output is flushed.
        pumpDirection(&context, timer->direction, nextIn(timer->instance, timer->direction));
        // The callback may have sent units the other way as well, so that direction is pumped over
        // its whole length.
        pumpDirection(&context, timer->direction ^ 1u, firstIn(context.pipeline, timer->direction ^ 1u));
    }
}

// The user data is the pipeline timer itself, as passed to createTimerFull; this is where its
// memory is released.
void timerDestroyed(keloTimerGroup_t*, keloTimer_t*, uintptr_t userData)
{
    kelo_memFree(reinterpret_cast<void*>(userData));
}

// Fills the masks in the order required, non-public, optional. Without a flow or a pipeline it
// returns false and leaves the array untouched.
bool pipelineMasks(void* flowContext, uint64_t masks[3])
{
    auto* flow = static_cast<keloFlowContext_t*>(flowContext);
    if (flow == nullptr || flow->pipeline == nullptr) {
        return false;
    }
    keloPipelineContext_t* pipeline = pipelineOf(flow);
    masks[0] = pipeline->requiredMask;
    masks[1] = pipeline->nonPublicMask;
    masks[2] = pipeline->optionalMask;
    return true;
}

// Binds the feature of a public id (and, for a flow handle, its instance's
// context) to a configuration handle.
void bindFeature(keloDtreeHandle_t* handle, uint8_t publicId)
{
    // An unknown public id leaves the handle with neither feature nor context. A known one is
    // translated to its pipeline id, because instances are looked up by that.
    keloFeatureDescriptor_t* descriptor = kelo_pipelineDescriptorByPublicId(publicId);
    handle->feature = descriptor;
    handle->featureContext = nullptr;
    auto* flow = static_cast<keloFlowContext_t*>(handle->flowContext);
    if (descriptor != nullptr && flow != nullptr) {
        keloFeatureInstance_t* instance =
            kelo_pipelineInstance(static_cast<keloPipelineContext_t*>(flow->pipeline), descriptor->pipelineId);
        // The feature may be registered yet not be part of this flow's pipeline; the context then
        // stays null.
        handle->featureContext = instance != nullptr ? instance->featureContext : nullptr;
    }
}

void pipelineModuleUninitialize(void*)
{
    // The configuration hooks are removed first, so the binder is no longer installed while the
    // registry it searches is being emptied.
    kelo_dtreeSetPipelineMasksSource(nullptr);
    kelo_dtreeSetBinder(nullptr);
    unregisterPipelineFeature();
}

} // namespace

// The cookie is a flow id stored in a pointer, not an address. The flow is looked up again at each
// call, so the group holds no pointer to it.
void* kelo_lockFlowOfGroup(void* cookie)
{
    return kelo_flowApi != nullptr ? kelo_flowApi->lockFlow(static_cast<int32_t>(reinterpret_cast<intptr_t>(cookie)))
                                   : nullptr;
}

void kelo_unlockFlowOfGroup(void* handle)
{
    if (kelo_flowApi != nullptr && handle != nullptr) {
        kelo_flowApi->unlockFlow(static_cast<keloFlowContext_t*>(handle));
    }
}

// Checks the id, runs the class's initialize callback and inserts a node by weight. The descriptor
// is modified and must stay valid until unregisterPipelineFeature. Nothing is linked and no mask
// bit is set unless all steps succeed.
int registerPipelineFeature(uint32_t pipelineId, const char* name, uint32_t weight,
                            keloFeatureDescriptor_t* descriptor)
{
    // Id 0 is refused and 63 is the highest, since each id has to fit a bit of a 64-bit mask.
    if (descriptor == nullptr || pipelineId == 0 || pipelineId > kMaxPipelineId) {
        return KELO_ERR_BAD;
    }
    for (RegistryNode* node = g_pipelineRegistry; node != nullptr; node = node->next) {
        if (node->pipelineId == pipelineId) {
            kelo_log(kPipelineCategory, KELO_LOG_ERROR,
                     "registerPipelineFeature: failed to register feature '%s' as its slot is already occupied by "
                     "'%s'!\n",
                     name, node->name);
            return KELO_ERR_BAD;
        }
    }
    // Allocated before the class is initialized, so that running out of memory cannot leave an
    // initialized class without a node.
    auto* node = static_cast<RegistryNode*>(kelo_memAlloc(sizeof(RegistryNode), 1));
    if (node == nullptr) {
        kelo_log(kPipelineCategory, KELO_LOG_ERROR,
                 "registerPipelineFeature: failed to allocate memory for the feature descriptor object %s!\n", name);
        return KELO_ERR_NOMEM;
    }
    // Set before classInitialize, which receives the descriptor and may read both.
    descriptor->name = name;
    descriptor->pipelineId = pipelineId;
    if (descriptor->classInitialize != nullptr && !descriptor->classInitialize(descriptor)) {
        kelo_memFree(node);
        return KELO_ERR_BAD;
    }
    node->pipelineId = pipelineId;
    node->name = name;
    node->weight = weight;
    node->descriptor = descriptor;
    node->enabled = 1;
    // After every node of lower or equal weight.
    RegistryNode** link = &g_pipelineRegistry;
    // Equal weights keep their order of registration: blockfec and pbenc both have 6, so pbenc,
    // registered later, ends up behind blockfec.
    while (*link != nullptr && (*link)->weight <= weight) {
        link = &(*link)->next;
    }
    node->next = *link;
    *link = node;
    g_registeredMask |= bit(pipelineId);
    return KELO_OK;
}

// Empties the whole registry, not a single feature. Calling it on an empty registry does nothing
// more than clear the mask.
void unregisterPipelineFeature()
{
    while (g_pipelineRegistry != nullptr) {
        RegistryNode* node = g_pipelineRegistry;
        // The node is taken off the list before its uninitialize callback runs, so that callback
        // no longer finds the feature in the registry.
        g_pipelineRegistry = node->next;
        if ((g_registeredMask & bit(node->pipelineId)) == 0) {
            kelo_log(kPipelineCategory, KELO_LOG_WARNING,
                     "unregisterPipelineFeature: failed to find a registered feature '%u', might have already been "
                     "unregistered!\n",
                     node->pipelineId);
        }
        g_registeredMask &= ~bit(node->pipelineId);
        if (node->descriptor->classUninitialize != nullptr) {
            node->descriptor->classUninitialize(node->descriptor);
        }
        kelo_memFree(node);
    }
    g_registeredMask = 0;
}

void list_descriptors()
{
    kelo_log(kPipelineCategory, KELO_LOG_INFO, "list_descriptors: pipeline features:\n");
    uint32_t position = 1;
    for (RegistryNode* node = g_pipelineRegistry; node != nullptr; node = node->next, ++position) {
        kelo_log(kPipelineCategory, KELO_LOG_INFO, "\tfeature %u - %s(%u), weight %u\n", position, node->name,
                 node->pipelineId, node->weight);
    }
}

uint64_t kelo_pipelineRegisteredMask()
{
    return g_registeredMask;
}

keloFeatureDescriptor_t* kelo_pipelineDescriptor(uint32_t pipelineId)
{
    for (RegistryNode* node = g_pipelineRegistry; node != nullptr; node = node->next) {
        if (node->pipelineId == pipelineId) {
            return node->descriptor;
        }
    }
    return nullptr;
}

keloFeatureDescriptor_t* kelo_pipelineDescriptorByPublicId(uint8_t publicId)
{
    for (RegistryNode* node = g_pipelineRegistry; node != nullptr; node = node->next) {
        if (node->descriptor->publicId == publicId) {
            return node->descriptor;
        }
    }
    return nullptr;
}

// Gives the flow one instance of every registered feature, all of them required. A flow that
// already has a pipeline is left as it is and reported as success.
int pipelineInitializeDefaultPipeline(keloFlowContext_t* flow)
{
    if (flow == nullptr) {
        return KELO_ERR_MISSING;
    }
    if (flow->pipeline != nullptr) {
        kelo_log(kPipelineCategory, KELO_LOG_WARNING,
                 "pipelineInitializeDefaultPipeline: pipeline context already initialized for flow '%p'!\n", pipelinePtr(flow));
        return KELO_OK;
    }
    auto* pipeline = static_cast<keloPipelineContext_t*>(kelo_memAlloc(sizeof(keloPipelineContext_t), 1));
    if (pipeline == nullptr) {
        return KELO_ERR_MISSING;
    }
    // Stored before the instances are created, because the cleanup in pipelineUninitializePipeline
    // finds the partly built chain through the flow.
    flow->pipeline = pipeline;
    for (RegistryNode* node = g_pipelineRegistry; node != nullptr; node = node->next) {
        keloFeatureInstance_t* instance = createInstance(flow, node->descriptor, 1);
        if (instance == nullptr) {
            pipelineUninitializePipeline(flow);
            return KELO_ERR_MISSING;
        }
        pipeline->requiredMask |= bit(node->pipelineId);
        // The registry is sorted by weight, so appending at the tail gives the chain the same
        // order.
        linkAfter(pipeline, pipeline->tail, instance);
    }
    computeGates(pipeline);
    return KELO_OK;
}

keloFeatureInstance_t* kelo_pipelineInstance(keloPipelineContext_t* pipeline, uint32_t pipelineId)
{
    if (pipeline == nullptr) {
        return nullptr;
    }
    for (keloFeatureInstance_t* instance = pipeline->head; instance != nullptr; instance = instance->next) {
        if (instance->descriptor->pipelineId == pipelineId) {
            return instance;
        }
    }
    return nullptr;
}

// Brings an existing or new pipeline to the requested set of features by comparing it with the
// registry. Instances that stay keep their context, others are created or destroyed, and the gates
// are rebuilt at the end. A bit set in both masks counts as required.
int pipelineConfigure(keloFlowContext_t* flow, uint64_t requiredMask, uint64_t optionalMask)
{
    if (flow == nullptr) {
        return KELO_ERR_MISSING;
    }
    if (flow->pipeline == nullptr) {
        flow->pipeline = kelo_memAlloc(sizeof(keloPipelineContext_t), 1);
        if (flow->pipeline == nullptr) {
            return KELO_ERR_MISSING;
        }
    }
    keloPipelineContext_t* pipeline = pipelineOf(flow);
    keloFeatureInstance_t* previous = nullptr;
    int rc = KELO_OK;
    for (RegistryNode* node = g_pipelineRegistry; node != nullptr; node = node->next) {
        const uint64_t mask = bit(node->pipelineId);
        keloFeatureInstance_t* existing = kelo_pipelineInstance(pipeline, node->pipelineId);
        if (((requiredMask | optionalMask) & mask) != 0) {
            const bool required = (requiredMask & mask) != 0;
            if (existing == nullptr) {
                existing = createInstance(flow, node->descriptor, required ? 1 : 0);
                if (existing == nullptr) {
                    rc = KELO_ERR_MISSING;
                    // The failure is remembered but the walk goes on, so the remaining features
                    // are still set up. The mask bits of the failed one are not changed.
                    continue;
                }
                if (previous != nullptr) {
                    linkAfter(pipeline, previous, existing);
                } else {
                    linkAfter(pipeline, pipeline->tail, existing);
                }
            }
            previous = existing;
            if (required) {
                pipeline->requiredMask |= mask;
                // A feature has its bit in at most one of the two masks, so each branch clears the
                // other one.
                pipeline->optionalMask &= ~mask;
            } else {
                pipeline->optionalMask |= mask;
                pipeline->requiredMask &= ~mask;
            }
        } else if (existing != nullptr && (node->descriptor->flags & KELO_FEATURE_KEEP_OPTIONAL) != 0) {
            // A feature nobody asked for survives as optional if its class has
            // KELO_FEATURE_KEEP_OPTIONAL, as test1 and test2 do. This applies only to an instance
            // that already exists; none is created here.
            existing->role = 0;
            pipeline->optionalMask |= mask;
            pipeline->requiredMask &= ~mask;
            previous = existing;
        } else {
            if (existing != nullptr) {
                // Unlinked before it is destroyed, as the chain would otherwise still point at
                // freed memory.
                unlink(pipeline, existing);
                destroyInstance(flow, existing);
            }
            pipeline->requiredMask &= ~mask;
            pipeline->optionalMask &= ~mask;
        }
    }
    // Needed even when a feature could not be created, because other instances may have been added
    // or removed and the old gate pointers could refer to a destroyed one.
    computeGates(pipeline);
    return rc;
}

int pipelineUninitializePipeline(keloFlowContext_t* flow)
{
    if (flow == nullptr || flow->pipeline == nullptr) {
        kelo_log(kPipelineCategory, KELO_LOG_WARNING,
                 "pipelineUninitializePipeline: pipeline context already uninitialized for flow '%p'!\n", pipelinePtr(flow));
        return KELO_OK;
    }
    keloPipelineContext_t* pipeline = pipelineOf(flow);
    // Takes the chain down from the tail, in the reverse of its order. The flow keeps its pipeline
    // pointer until all instances are gone, so destroy callbacks still find it there.
    while (keloFeatureInstance_t* instance = pipeline->tail) {
        unlink(pipeline, instance);
        destroyInstance(flow, instance);
    }
    kelo_memFree(pipeline);
    // Cleared so that a later call sees an uninitialized flow and a new pipeline can be built.
    flow->pipeline = nullptr;
    return KELO_OK;
}

// Must succeed before any other call that uses the context. The context is reset first, even on
// failure, so its output lists start empty and no instance is current.
bool prepareContext(keloCallContext_t* context, uint32_t direction, keloFlowContext_t* flow)
{
    if (context == nullptr) {
        return false;
    }
    *context = keloCallContext_t{};
    context->direction = direction;
    context->flow = flow;
    if (flow == nullptr || flow->pipeline == nullptr) {
        kelo_log(kPipelineCategory, KELO_LOG_ERROR, "prepareContext: flow %p pipeline configuration is not chosen!\n",
                 pipelinePtr(flow));
        kelo_log(kPipelineCategory, KELO_LOG_ERROR, "this usually means that pipelineInitializeDefaultPipeline had failed!\n");
        return false;
    }
    context->pipeline = pipelineOf(flow);
    return true;
}

// Sends one unit through the whole chain and delivers what comes out on either side. A null unit
// is allowed and just pumps what is already waiting.
void pipelineProcessUnit(keloCallContext_t* context, keloApu_t* unit)
{
    const uint32_t direction = context->direction;
    context->serviceKind = direction == KELO_DIR_EGRESS ? KELO_SERVICE_EGRESS_UNIT : KELO_SERVICE_INGRESS_UNIT;
    keloFeatureInstance_t* first = firstIn(context->pipeline, direction);
    if (unit != nullptr) {
        if (first != nullptr) {
            listAppend(&first->input[direction], unit);
        } else {
            // Without any feature the unit goes straight to the output, and the pump below,
            // started at null, flushes it.
            context->current = nullptr;
            outputStep(context, direction, unit);
        }
    }
    pumpDirection(context, direction, first);
    // Handlers may have produced units for the opposite direction, such as replies; they are
    // waiting on input lists or in the output and are moved on now.
    pumpDirection(context, direction ^ 1u, firstIn(context->pipeline, direction ^ 1u));
}

// Lets a caller resume at a given instance; null means the start of the chain in that direction.
void pipelinePump(keloCallContext_t* context, uint32_t direction, keloFeatureInstance_t* from)
{
    pumpDirection(context, direction, from != nullptr ? from : firstIn(context->pipeline, direction));
}

void pipelineForwardEgress(keloCallContext_t* context, keloApu_t* unit)
{
    forward(context, KELO_DIR_EGRESS, unit);
}

void pipelineForwardIngress(keloCallContext_t* context, keloApu_t* unit)
{
    forward(context, KELO_DIR_INGRESS, unit);
}

// Tells the current feature whether it should send on. The nearest holder ahead decides if there
// is one, then the mere presence of a next feature, and only at the end of the chain the packet
// queue.
bool pipelineCanForward(keloCallContext_t* context, uint32_t direction)
{
    direction &= 1u;
    keloFeatureInstance_t* current = context->current;
    if (current != nullptr && current->nextGate[direction] != nullptr) {
        // Only the nearest holder is asked. If it is open, the features behind it and the packet
        // queue are not looked at.
        return current->nextGate[direction]->noAdvance[direction] == 0;
    }
    if (current != nullptr && nextIn(current, direction) != nullptr) {
        // Without a holder ahead, the next feature's input list can always take the unit, since
        // that list has no limit.
        return true;
    }
    auto* queues = static_cast<const keloPacketQueueApi_t*>(getApiProvider(KELO_API_PACKET_QUEUE));
    // With no provider to ask, the answer is that units may go on.
    if (queues == nullptr || queues->isFull == nullptr) {
        return true;
    }
    // The flow's client cookie is what the provider receives as flowInfo.
    return !queues->isFull(direction, context->flow->flowId, context->flow->clientCookie);
}

// Lets the current feature close or reopen itself as a gate. The result is true only if the flag
// really changed, so false can also mean that it already had this value.
bool setNoAdvance(keloCallContext_t* context, uint32_t direction, bool on)
{
    direction &= 1u;
    keloFeatureInstance_t* current = context->current;
    if (current == nullptr) {
        return false;
    }
    const uint32_t holds = direction == KELO_DIR_EGRESS ? KELO_FEATURE_HOLDS_EGRESS : KELO_FEATURE_HOLDS_INGRESS;
    // Only a declared holder may do this, because computeGates considers just these classes and
    // the flag of any other would go unseen.
    if ((current->descriptor->flags & holds) == 0) {
        kelo_log(kPipelineCategory, KELO_LOG_WARNING,
                 "flow %p, setNoAdvance: attempting to %s %s 'no-advance' flag on unsupported feature '%s'!\n",
                 pipelinePtr(context->flow), on ? "set" : "clear", directionName(direction), current->descriptor->name);
        return false;
    }
    if ((current->noAdvance[direction] != 0) == on) {
        return false;
    }
    current->noAdvance[direction] = on ? 1 : 0;
    // The client hears only about the first holder in the direction, the one its own units would
    // run into. Holders further in are noticed by the features before them through
    // pipelineCanForward.
    if (context->pipeline->gate[direction] == current) {
        kelo_log(kPipelineCategory, KELO_LOG_INFO,
                 on ? "flow %p connection blocked in direction '%s'\n" : "flow %p connection unblocked in direction '%s'\n",
                 pipelinePtr(context->flow), directionName(direction));
        kelo_notifyClient(context->flow, on ? KELO_EVENT_BLOCKED : KELO_EVENT_UNBLOCKED, static_cast<int32_t>(direction),
                          0, true);
    }
    return true;
}

bool kelo_pipelineIsBlocked(keloPipelineContext_t* pipeline, uint32_t direction)
{
    direction &= 1u;
    return pipeline != nullptr && pipeline->gate[direction] != nullptr &&
           pipeline->gate[direction]->noAdvance[direction] != 0;
}

// Creates a group whose lock callbacks lock this flow, which is why timerDispatch can look the
// flow up without locking. Null is returned, and logged, if the timer API, the context or the flow
// is missing.
keloTimerGroup_t* pipelineCreateTimerGroup(keloCallContext_t* context, uint32_t timeUnit)
{
    keloTimerGroup_t* group = nullptr;
    if (kelo_timerApi != nullptr && context != nullptr && context->flow != nullptr) {
        // The id is packed into the cookie the way kelo_lockFlowOfGroup unpacks it; the two casts
        // have to match.
        group = kelo_timerApi->createGroup(timeUnit, nullptr, 1, kelo_lockFlowOfGroup, kelo_unlockFlowOfGroup,
                                           reinterpret_cast<void*>(static_cast<intptr_t>(context->flow->flowId)));
    }
    if (group == nullptr) {
        kelo_log(kPipelineCategory, KELO_LOG_ERROR, "flow %p, pipelineCreateTimerGroup failed to create a timer group!\n",
                 context != nullptr ? pipelinePtr(context->flow) : nullptr);
    }
    return group;
}

void pipelineDestroyTimerGroup(keloTimerGroup_t* group)
{
    if (group != nullptr && kelo_timerApi != nullptr) {
        kelo_timerApi->destroyGroup(group);
    }
}

// The returned timer is not armed and belongs to no instance yet; pipelineArmTimer fills in the
// flow, direction and instance. It must be released with pipelineDestroyTimer rather than freed
// directly.
keloPipelineTimer_t* pipelineCreateTimer(keloCallContext_t* context, keloTimerGroup_t* group, uint8_t periodic)
{
    void* flow = context != nullptr ? pipelinePtr(context->flow) : nullptr;
    if (group == nullptr || kelo_timerApi == nullptr) {
        kelo_log(kPipelineCategory, KELO_LOG_ERROR,
                 "pipelineCreateTimer: failed to create pipeline timer for flow %p due to NULL timer group!\n", flow);
        return nullptr;
    }
    auto* timer = static_cast<keloPipelineTimer_t*>(kelo_memAlloc(sizeof(keloPipelineTimer_t), 1));
    if (timer != nullptr) {
        timer->timer = kelo_timerApi->createTimerFull(group, timerDispatch, periodic, reinterpret_cast<uintptr_t>(timer),
                                                      timerDestroyed);
        if (timer->timer == nullptr) {
            // No timer exists here that could run the destroy callback, so the memory is released
            // by hand.
            kelo_memFree(timer);
            timer = nullptr;
        }
    }
    if (timer == nullptr) {
        kelo_log(kPipelineCategory, KELO_LOG_ERROR,
                 "pipelineCreateTimer: failed to create pipeline timer for flow %p due to OUT OF MEMORY!\n", flow);
    }
    return timer;
}

// Stores what timerDispatch will need and then arms the timer. Each call overwrites the stored
// values, so one timer can serve different directions or feature values in turn.
bool pipelineArmTimer(keloCallContext_t* context, keloPipelineTimer_t* timer, uint32_t direction, uint64_t interval,
                      uint32_t secondValue, uint8_t pump, uint32_t featureValue)
{
    if (timer == nullptr || context == nullptr || context->flow == nullptr) {
        kelo_log(kPipelineCategory, KELO_LOG_ERROR, "pipelineArmTimer: failed to arm pipeline timer for flow %p due to NULL timer!\n",
                 context != nullptr ? pipelinePtr(context->flow) : nullptr);
        return false;
    }
    // All fields are written before arm is called, as the timer's expiry reads them.
    timer->pump = pump;
    timer->flowId = context->flow->flowId;
    timer->direction = direction & 1u;
    timer->value = featureValue;
    // The expiry goes to whichever instance is current now, so this has to be called from within
    // the feature that owns the timer.
    timer->instance = context->current;
    return kelo_timerApi->arm(timer->timer, interval, secondValue, timer) == KELO_OK;
}

bool pipelineDisarmTimer(keloCallContext_t* context, keloPipelineTimer_t* timer)
{
    if (timer == nullptr) {
        kelo_log(kPipelineCategory, KELO_LOG_ERROR,
                 "pipelineDisarmTimer: failed to disarm pipeline timer for flow %p due to NULL timer!\n",
                 context != nullptr ? pipelinePtr(context->flow) : nullptr);
        return false;
    }
    return kelo_timerApi->disarm(timer->timer) == KELO_OK;
}

bool pipelineDestroyTimer(keloCallContext_t* context, keloPipelineTimer_t* timer)
{
    if (timer == nullptr) {
        kelo_log(kPipelineCategory, KELO_LOG_ERROR,
                 "pipelineDestroyTimer: failed to destroy pipeline timer for flow %p due to NULL timer!\n",
                 context != nullptr ? pipelinePtr(context->flow) : nullptr);
        return false;
    }
    // The destroy callback frees the pipeline timer.
    kelo_timerApi->destroyTimer(timer->timer);
    return true;
}

// Asks the features one after another, in the context's direction, until one returns something
// other than 1. That value is the result; 1 means that all of them agreed, or that the chain is
// empty.
int pipelineService(keloCallContext_t* context, uint32_t kind, uint32_t mask, keloFeatureService_t defaultAction,
                    void* arguments)
{
    const uint32_t savedKind = context->serviceKind;
    context->serviceKind = kind;
    int result = 1;
    for (keloFeatureInstance_t* instance = firstIn(context->pipeline, context->direction);
         instance != nullptr && result == 1; instance = nextIn(instance, context->direction)) {
        context->current = instance;
        keloFeatureService_t handler = handlerFor(instance->descriptor, kind);
        // A class whose flags meet the mask is treated as if it had no handler. With a mask of
        // KELO_FEATURE_NO_HANDSHAKE, for example, pbenc gets the default action, and without a
        // default it counts as agreement.
        if ((instance->descriptor->flags & mask) != 0 || handler == nullptr) {
            result = defaultAction != nullptr ? defaultAction(context, arguments) : 1;
        } else {
            result = handler(context, arguments);
        }
    }
    context->serviceKind = savedKind;
    return result;
}

// Turns the collected output of one direction into a single chain and passes it to the provider.
// The output list is empty afterwards, whether or not the provider accepts the chain.
void enqueueIntoPacketQueue(keloCallContext_t* context, uint32_t direction)
{
    direction &= 1u;
    keloApuList_t* list = &context->output[direction];
    if (list->head == nullptr) {
        return;
    }
    // The provider takes a chain linked through the queue links.
    keloApu_t* chain = nullptr;
    keloApu_t** link = &chain;
    while (keloApu_t* unit = listTake(list)) {
        // Each unit is ended with null before the next is attached, so the chain is terminated
        // properly at every step.
        unit->queueNext = nullptr;
        *link = unit;
        // Points at the place where the next unit's address goes, first the chain variable and
        // then the last unit's link, so the order is kept without a special case for the first
        // unit.
        link = &unit->queueNext;
    }
    auto* queues = static_cast<const keloPacketQueueApi_t*>(getApiProvider(KELO_API_PACKET_QUEUE));
    // Is 1 only for egress output of an egress pump; ingress always passes 0.
    const uint8_t clientData = direction == KELO_DIR_EGRESS && context->serviceKind == KELO_SERVICE_EGRESS_UNIT;
    if (queues == nullptr ||
        queues->enqueue(direction, context->flow->flowId, context->flow->clientCookie, chain, clientData) != 0) {
        kelo_log(kPipelineCategory, KELO_LOG_ERROR,
                 "enqueueIntoPacketQueue: failed to enqueue the APU %u (%p) into a packet queue for flow %p!\n",
                 chain->serial, pipelinePtr(chain), pipelinePtr(context->flow));
        if (queues == nullptr) {
            while (chain != nullptr) {
                keloApu_t* next = chain->queueNext;
                chain->queueNext = nullptr;
                apuFree(chain);
                chain = next;
            }
        }
    }
}

// Calls the client directly on the caller's thread, and does nothing if the flow has no callback.
void kelo_notifyClient(keloFlowContext_t* flow, uint32_t event, int32_t first, int32_t second, bool withValues)
{
    if (flow == nullptr || flow->clientCallback == nullptr) {
        return;
    }
    // Lives only for the duration of the callback, so a client has to copy the values it wants to
    // keep.
    int32_t values[2] = {first, second};
    flow->clientCallback(flow->flowId, flow->clientCookie, event, withValues ? values : nullptr);
}

// Registers the built-in features, installs the configuration hooks and finally announces the
// module. Any failure undoes what was done before, so the registry is empty again.
int kelo_pipelineModuleStart()
{
    kelo_logDefineCategory(kPipelineCategory, "PIPELN", KELO_LOG_INFO, 1, 1);
    // Starts from an empty registry, as a second start would otherwise fail on the occupied ids.
    unregisterPipelineFeature();
    for (const FeatureTableEntry& entry : kFeatureTable) {
        const int rc = registerPipelineFeature(entry.pipelineId, entry.name, entry.weight, entry.descriptor);
        if (rc != KELO_OK) {
            unregisterPipelineFeature();
            return rc;
        }
    }
    list_descriptors();
    kelo_dtreeSetPipelineMasksSource(pipelineMasks);
    kelo_dtreeSetBinder(bindFeature);
    const int rc =
        registerApiProvider(KELO_API_MODULE, "module_pipeline", &g_pipelineModule, pipelineModuleUninitialize);
    if (rc != KELO_OK) {
        // The same cleanup the module runs when it is shut down: hooks first, then the registry.
        pipelineModuleUninitialize(nullptr);
    }
    return rc;
}
