/*
 * Joins application sockets to the transport core over UDP. A socket record sits on an fdInfo, a
 * bound descriptor with its egress queue, and owns flows, each tied to a peer address. Written
 * data enters the core in bridgeEgressRx, and queued datagrams leave in kelo_bridgeSendQueued;
 * received ones pass kelo_bridgeDispatchDatagram, the flow's queue and kelo_bridgeProcessIngress,
 * and bridgeIngressTx reads the socket's queue. handleCoreEvent turns core events into socket
 * states and wakes blocked calls. The bridge lock guards lists and links, and a cleaner thread
 * finishes closes. kelo_bridgeInitialize comes first; kelo_bridgeShutdownSockets must precede
 * kelo_bridgeStopIo.
 */
#include "Bridge.h"

#include "ApiRegistry.h"
#include "Apu.h"
#include "BufferNpu.h"
#include "Core.h"
#include "Dtree.h"
#include "DtreeKeys.h"
#include "IoCompletionLoop.h"
#include "Log.h"
#include "PacketQueueManager.h"
#include "PacketQueueProvider.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

namespace {

const uint32_t kBridgeCategory = KELO_LOGCAT_GLOBAL;
// The longest the cleaner waits for one socket's disconnect. One thread serves the whole list, so
// a silent peer can hold up the sockets queued behind it for this long.
const int kDisconnectWaitMs = 10000;
// Bytes asked for in each direction; setBuffer lowers it to the system maximum.
const int kBufferWanted = 2097152;

// The state shared by callers, I/O threads and the cleaner. The cleaner lock may be taken while
// the bridge lock is held (dropPendingClient does so), so the bridge lock must never be taken
// while holding the cleaner lock; cleanerLoop drops the latter before it frees a socket.
struct BridgeState
{
    std::mutex lock; // the lists below and every record's membership and links
    // Membership makes a socket pointer valid for kelo_bridgeAcquire, and taking a socket out is
    // the claim that lets one party close it.
    std::vector<keloBridgeSocket_t*> sockets;
    // Lets a dispatch or an error report check that its descriptor record still exists before
    // touching it.
    std::vector<keloFdInfo_t*> fdInfos;
    // Searched by findFlow for a peer, and by handleCoreEvent to check that a cookie still points
    // to a live flow.
    std::vector<keloFlowInfo_t*> flows;
    // Sockets inside kelo_bridgeConnect; a handshake result for a connecting socket outside this
    // list is ignored.
    std::vector<keloBridgeSocket_t*> connecting;
    // The cleaner.
    std::mutex cleanerLock;
    // Signalled after a socket is queued or cleanerStop is set, both under cleanerLock, so no
    // wake-up is lost.
    std::condition_variable cleanerWake;
    // Sockets already taken out of the list of sockets, waiting to be disconnected and freed.
    std::deque<keloBridgeSocket_t*> cleanerList;
    // Ends the cleaner once its list is empty, not before.
    bool cleanerStop = false;
    std::thread cleaner;
    // Stays true through kelo_bridgeShutdownSockets, because the I/O threads still run then;
    // kelo_bridgeStopIo clears it.
    bool running = false;
};
BridgeState g_bridge;

// Compares pointers and never follows them, so it can be asked about an object that may already be
// freed.
template <typename T>
bool contains(const std::vector<T*>& list, const T* item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

// False means that someone else took the item out first, which kelo_bridgeClose and
// dropPendingClient use to act once. Erasing keeps the order of the rest: evictOldestPending
// relies on it, and so does the dispatch, which looks at the first socket of an fdInfo.
template <typename T>
bool removeFrom(std::vector<T*>& list, const T* item)
{
    auto at = std::find(list.begin(), list.end(), item);
    if (at == list.end()) {
        return false;
    }
    list.erase(at);
    return true;
}

// Both sides are in network byte order, so they compare without conversion. The address family is
// not looked at.
bool sameAddress(const sockaddr_in& a, const sockaddr_in& b)
{
    return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

// The kind is the first configuration word. An accepted client gets a copy of its listener's words
// with this one replaced.
uint32_t kindOf(const keloBridgeSocket_t* socket)
{
    return socket->configuration[0];
}

// All flows of a descriptor share its egress queue, so this goes through the fdInfo and not the
// flow. Null when the flow or its fdInfo is null.
keloPacketQueue_t* bridgeEgressQueueOf(void* flowInfo)
{
    auto* flow = static_cast<keloFlowInfo_t*>(flowInfo);
    return flow != nullptr && flow->fdInfo != nullptr ? flow->fdInfo->egress : nullptr;
}

// This is the queue the application reads, owned by the socket and shared by its flows. It is not
// flow->ingress, which holds raw datagrams on their way to the core.
keloPacketQueue_t* bridgeIngressQueueOf(void* flowInfo)
{
    auto* flow = static_cast<keloFlowInfo_t*>(flowInfo);
    return flow != nullptr && flow->owner != nullptr ? flow->owner->ingress : nullptr;
}

// Egress comes first, ingress second. Static storage keeps the table valid while the packet queues
// hold its address, from kelo_bridgeInitialize to kelo_bridgeStopIo.
const keloPacketQueueTargets_t kTargets = {bridgeEgressQueueOf, bridgeIngressQueueOf};

// Caps a socket buffer by what the system allows.
void setBuffer(int fd, int option, const char* maxFile)
{
    int wanted = kBufferWanted;
    std::ifstream limit(maxFile);
    int maximum = 0;
    // A limit of 212992 lowers the request from 2097152 to 212992; a limit of 4194304 leaves it
    // alone. If the file cannot be read, the full size is requested.
    if (limit >> maximum && maximum > 0 && maximum < wanted) {
        wanted = maximum;
    }
    // A refusal is logged and otherwise ignored: the socket still works with the buffer it has.
    if (setsockopt(fd, SOL_SOCKET, option, &wanted, sizeof wanted) != 0) {
        kelo_log(kBridgeCategory, KELO_LOG_WARNING, "COULD NOT SET BUFFER SIZE. Error:%d", errno);
    }
}

// Opens and binds a non-blocking UDP descriptor and wraps it in a listed record with an egress
// queue and an FD handler. With a null address it binds to any interface and a port the system
// picks. Each failure undoes the steps before it and returns null.
keloFdInfo_t* allocFdInfoForLocalAddress(const sockaddr_in* local)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        kelo_log(kBridgeCategory, KELO_LOG_ERROR, "Error on socket(): %d", errno);
        return nullptr;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Left at zero otherwise, which bind takes as any interface and any free port. The family is
    // set above, whatever the caller's address says.
    if (local != nullptr) {
        address.sin_addr = local->sin_addr;
        address.sin_port = local->sin_port;
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        kelo_log(kBridgeCategory, KELO_LOG_ERROR, "Error on bind()");
        close(fd);
        return nullptr;
    }
    socklen_t length = sizeof address;
    // With port 0 requested, only the system knows the real port. fillLocal and
    // kelo_bridgeSockName report this address, so it is read back; on failure the requested one
    // stays.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        kelo_log(kBridgeCategory, KELO_LOG_WARNING, "GETSOCKNAME FAILED FOR DEFAULT ADDR");
    }
    setBuffer(fd, SO_RCVBUF, "/proc/sys/net/core/rmem_max");
    setBuffer(fd, SO_SNDBUF, "/proc/sys/net/core/wmem_max");
    // Clears the don't-fragment bit, so a datagram larger than the path allows is fragmented
    // instead of refused.
    int dontFragment = IP_PMTUDISC_DONT;
    if (setsockopt(fd, IPPROTO_IP, IP_MTU_DISCOVER, &dontFragment, sizeof dontFragment) != 0) {
        kelo_log(kBridgeCategory, KELO_LOG_WARNING, "Could not set IP_DONTFRAGMENT to zero. Error:%d", errno);
    }
    auto* info = new keloFdInfo_t();
    info->fd = fd;
    info->local = address;
    // The first argument picks the direction throughout this code: 1 for egress, 0 for ingress.
    // The fdInfo becomes the queue's owner, which is how kelo_bridgeSendQueued finds the
    // descriptor.
    info->egress = createQueue(1, info, handlerMode_TL);
    if (info->egress == nullptr) {
        kelo_log(kBridgeCategory, KELO_LOG_ERROR, "Error allocating egress TX queue");
        close(fd);
        delete info;
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> guard(g_bridge.lock);
        g_bridge.fdInfos.push_back(info);
    }
    // Receiving starts with the FD handler: the record must be listed first.
    info->fdHandler = kelo_createFdHandler(info, fd);
    if (info->fdHandler == nullptr) {
        kelo_log(kBridgeCategory, KELO_LOG_ERROR, "Error allocing signal handler object for fdInfo");
        {
            // Unlisted before it is deleted, so that no lookup through the list reaches freed
            // memory.
            std::lock_guard<std::mutex> guard(g_bridge.lock);
            removeFrom(g_bridge.fdInfos, info);
        }
        destroyQueue(1, info->egress);
        close(fd);
        delete info;
        return nullptr;
    }
    return info;
}

// The caller has already taken the record off the list and no socket is on it. The order matters:
// receiving stops, pending sends drain, and then the queue and the descriptor go. Closing earlier
// could let the system reuse the number while a queued send still names it.
void freeAndCloseFdInfo(keloFdInfo_t* info)
{
    kelo_destroyHandler(info->fdHandler); // unwatched, released once the traffic light let go
    kelo_trafficLightRoundTrip();         // every queued send of it has gone
    destroyQueue(1, info->egress);
    if (close(info->fd) != 0) {
        kelo_log(kBridgeCategory, KELO_LOG_ERROR, "Error closing socket. %d", errno);
    }
    delete info;
}

// Takes the pointer by reference and clears it, so a second call on the same field does nothing.
void destroyHandlerIfAny(keloHandler_t*& handler)
{
    if (handler != nullptr) {
        kelo_destroyHandler(handler);
        handler = nullptr;
    }
}

// The flow configuration of a media type.
uint32_t featureMask(uint32_t mediaType)
{
    // Audio gives bits 3 and 4, video bits 2 and 4, everything else bits 1, 2 and 4. The default
    // also takes in 0 and values above 2, which kelo_bridgeCreateSocket merely warns about.
    switch (mediaType) {
    case 1:
        kelo_log(kBridgeCategory, KELO_LOG_DEBUG, "%s: Audio media type selected", "allocFlow");
        return 0x18;
    case 2:
        kelo_log(kBridgeCategory, KELO_LOG_DEBUG, "%s: Video media type selected", "allocFlow");
        return 0x14;
    default:
        kelo_log(kBridgeCategory, KELO_LOG_DEBUG, "%s: Data media type selected", "allocFlow");
        return 0x16;
    }
}

// Makes a flowInfo and its core flow; listed in the global flow list.
keloFlowInfo_t* allocFlow(keloBridgeSocket_t* owner, const sockaddr_in& peer)
{
    // The new record is on no list when it is returned: callers push it on the global list and the
    // socket's own list under the bridge lock. They call this without that lock, since it calls
    // into the core, whose events need it.
    auto* flow = new keloFlowInfo_t();
    flow->peer = peer;
    flow->fdInfo = owner->fdInfo;
    // The port stays 0 until the first datagram arrives; fillLocal and kelo_bridgeSockName read 0
    // as "not known yet".
    flow->local.sin_family = AF_INET;
    flow->owner = owner;
    flow->egressReady = kelo_createHandler(flow, handlerType_EVENT, handlerMode_BLOCKING);
    flow->ingressEvent = kelo_createHandler(flow, handlerType_EVENT, handlerMode_BLOCKING);
    // Holds received datagrams until kelo_bridgeProcessIngress gives them to the core. The flow is
    // the owner, so the handler leads back to it.
    flow->ingress = createQueue(0, flow, handlerMode_INGRESS);
    // Any of the three may have failed, so the cleanup must cope with each being null.
    if (flow->egressReady == nullptr || flow->ingressEvent == nullptr || flow->ingress == nullptr) {
        destroyHandlerIfAny(flow->egressReady);
        destroyHandlerIfAny(flow->ingressEvent);
        destroyQueue(0, flow->ingress);
        delete flow;
        return nullptr;
    }
    // Both events start signalled, meaning not blocked; KELO_EVENT_BLOCKED clears one and
    // KELO_EVENT_UNBLOCKED sets it again.
    kelo_signalHandler(flow->egressReady, 0);
    kelo_signalHandler(flow->ingressEvent, 0);
    keloDtreeHandle_t handle;
    dtreeHandleInit(&handle, KELO_DTREE_FCFG, KELO_DTREE_MODE_SET);
    uint8_t masks[KELO_PIPELINE_FEATURES_SIZE] = {};
    const uint32_t required = featureMask(owner->configuration[3]);
    for (int i = 0; i < 4; ++i) {
        // Lowest byte first: 0x18 becomes 0x18, 0, 0, 0. The rest of the array stays zero from its
        // initializer.
        masks[i] = static_cast<uint8_t>(required >> (8 * i));
    }
    keloDtreeValue_t value{0, masks, sizeof masks};
    tkeyAddSetValue(&handle.root, &fcfg_core_pipeline_features, KELO_DTREE_XDATA, &value);
    // The flow is the cookie that handleCoreEvent gets back. An event that fires before the caller
    // has listed the flow is turned away there.
    const int32_t flowId = coreCreateFlow(&handle, flow, handleCoreEvent);
    dtreeHandleClear(&handle);
    // A negative id means that no core flow exists, so only the bridge's own parts are undone.
    if (flowId < 0) {
        destroyHandlerIfAny(flow->egressReady);
        destroyHandlerIfAny(flow->ingressEvent);
        destroyQueue(0, flow->ingress);
        delete flow;
        return nullptr;
    }
    flow->flowId = flowId;
    return flow;
}

// The caller has already cut the flow from its socket. It is unlisted first, so no dispatch or
// event finds it any more; then the core flow goes, both I/O threads are passed once, and only
// after that is the memory released. A datagram being sent points into flow->peer, so deleting
// before the round trips would leave it dangling.
void freeFlow(keloFlowInfo_t* flow)
{
    {
        std::lock_guard<std::mutex> guard(g_bridge.lock);
        removeFrom(g_bridge.flows, flow);
    }
    // The exchange hands the id to one party: kelo_bridgeReportError does the same, so the core
    // flow is deleted once whoever comes first.
    const int32_t flowId = flow->flowId.exchange(-1);
    if (flowId >= 0) {
        coreDeleteFlow(flowId);
    }
    kelo_trafficLightRoundTrip(); // what the flow sent last (a reset) is on the wire
    kelo_ingressRoundTrip();      // the ingress thread is done with it
    destroyQueue(0, flow->ingress);
    destroyHandlerIfAny(flow->egressReady);
    destroyHandlerIfAny(flow->ingressEvent);
    delete flow;
}

// Frees a socket with its flows and the clients nobody accepted. The socket must be out of the
// global list with no call left inside it, and the bridge lock must not be held, since this takes
// it several times and waits for the I/O thread.
void freeBridgeSocket(keloBridgeSocket_t* socket)
{
    keloFdInfo_t* info = socket->fdInfo;
    bool last = false;
    std::deque<keloBridgeSocket_t*> accepted;
    {
        std::lock_guard<std::mutex> guard(g_bridge.lock);
        removeFrom(info->sockets, socket);
        // A listener and its accepted clients share one fdInfo, and whoever leaves last closes it.
        // With a listener and two clients, the descriptor survives the first two frees, in
        // whatever order they come.
        last = info->sockets.empty();
        if (last) {
            removeFrom(g_bridge.fdInfos, info);
        }
        // Taken out under the lock and freed further down without it, as each free takes the lock
        // itself.
        accepted.swap(socket->accepted);
    }
    // A dispatch that found the socket on its fdInfo may still be making a
    // flow or a client for it; once it has returned, nothing links to the
    // socket any more.
    kelo_trafficLightRoundTrip();
    std::vector<keloFlowInfo_t*> flows;
    {
        std::lock_guard<std::mutex> guard(g_bridge.lock);
        flows.swap(socket->flows);
    }
    // Done while the fdInfo still exists, because the flows and their queued sends refer to it.
    for (keloFlowInfo_t* flow : flows) {
        freeFlow(flow);
    }
    // Established clients that kelo_bridgeAccept never handed out. They are still on the same
    // fdInfo, so "last" is false here when there are any, and the nested call that removes the
    // final socket closes the descriptor.
    for (keloBridgeSocket_t* client : accepted) {
        {
            std::lock_guard<std::mutex> guard(g_bridge.lock);
            removeFrom(g_bridge.sockets, client);
        }
        freeBridgeSocket(client);
    }
    destroyHandlerIfAny(socket->connectHandler);
    destroyHandlerIfAny(socket->disconnectHandler);
    destroyHandlerIfAny(socket->acceptHandler);
    // A packet the reader had half consumed has left the queue, so destroying the queue would not
    // release it.
    if (socket->current != nullptr) {
        kelo_packetQueueItemFree(socket->current);
        socket->current = nullptr;
    }
    destroyQueue(0, socket->ingress);
    if (last) {
        freeAndCloseFdInfo(info);
    }
    delete socket;
}

// A new socket on the fdInfo; with a parent (the listener of an accepted
// client), only while the parent is still on the fdInfo.
keloBridgeSocket_t* allocBridgeSocket(keloFdInfo_t* info, const uint32_t configuration[4],
                                      const keloBridgeSocket_t* parent = nullptr)
{
    auto* socket = new keloBridgeSocket_t();
    std::memcpy(socket->configuration, configuration, sizeof socket->configuration);
    socket->fdInfo = info;
    const uint32_t kind = configuration[0];
    bool ok = true;
    // A listener gets just the accept handler, the other kinds just the connect and disconnect
    // handlers. This is why users of these fields test them for null.
    if (kind == KELO_SOCKET_LISTENER) {
        kelo_log(kBridgeCategory, KELO_LOG_VERBOSE, "%s: Setting up a listener socket", "allocBridgeSocket");
        socket->acceptHandler = kelo_createHandler(socket, handlerType_QUEUE, handlerMode_BLOCKING);
        ok = socket->acceptHandler != nullptr;
    } else {
        socket->connectHandler = kelo_createHandler(socket, handlerType_QUEUE, handlerMode_BLOCKING);
        socket->disconnectHandler = kelo_createHandler(socket, handlerType_QUEUE, handlerMode_BLOCKING);
        ok = socket->connectHandler != nullptr && socket->disconnectHandler != nullptr;
    }
    // Folds a failed handler into a null queue, so one test covers every failure.
    socket->ingress = ok ? createQueue(0, socket, handlerMode_BLOCKING) : nullptr;
    if (socket->ingress == nullptr) {
        kelo_log(kBridgeCategory, KELO_LOG_ERROR, "%s: failed to create queue", "allocBridgeSocket");
        destroyHandlerIfAny(socket->acceptHandler);
        destroyHandlerIfAny(socket->connectHandler);
        destroyHandlerIfAny(socket->disconnectHandler);
        delete socket;
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> guard(g_bridge.lock);
        // The listener may have left the fdInfo since the dispatch released the lock. Its pointer
        // is compared here, not followed. The check and the linking share one lock hold, so the
        // listener cannot slip away in between.
        if (parent == nullptr || contains(info->sockets, parent)) {
            info->sockets.push_back(socket);
            g_bridge.sockets.push_back(socket);
            kelo_log(kBridgeCategory, KELO_LOG_VERBOSE, "%s: Successfully created bridgeSocket_t", "allocBridgeSocket");
            return socket;
        }
    }
    // Reached when the parent is gone. The socket was never linked, so nobody else can know it and
    // it is freed on the spot.
    destroyQueue(0, socket->ingress);
    destroyHandlerIfAny(socket->acceptHandler);
    destroyHandlerIfAny(socket->connectHandler);
    destroyHandlerIfAny(socket->disconnectHandler);
    delete socket;
    return nullptr;
}

// The socket must already be out of the global list, so it is queued once. Dispatch and event code
// use this instead of freeing directly, because freeing waits for the I/O thread and takes the
// bridge lock they may hold.
void handToCleaner(keloBridgeSocket_t* socket)
{
    std::lock_guard<std::mutex> guard(g_bridge.cleanerLock);
    g_bridge.cleanerList.push_back(socket);
    g_bridge.cleanerWake.notify_one();
}

// Waits on a handler for at most ms milliseconds: true when it was signalled.
bool waitHandlerFor(keloHandler_t* handler, int ms)
{
    // kelo_waitHandler has no time limit, so poll does the timed part. A timeout and a poll error
    // both count as not signalled.
    pollfd poller{kelo_handlerPollFd(handler), POLLIN, 0};
    if (poller.fd < 0 || poll(&poller, 1, ms) <= 0) {
        return false;
    }
    // The code is read and dropped: the caller needs to know just that a signal came.
    int8_t code = 0;
    return kelo_waitHandler(handler, &code) == 1;
}

// Takes sockets one by one, tries an orderly disconnect where that makes sense, and frees them. No
// lock is held during the wait or the free, so others can go on queueing sockets.
void cleanerLoop()
{
    for (;;) {
        keloBridgeSocket_t* socket = nullptr;
        {
            std::unique_lock<std::mutex> lock(g_bridge.cleanerLock);
            g_bridge.cleanerWake.wait(lock, [] { return g_bridge.cleanerStop || !g_bridge.cleanerList.empty(); });
            // The stop flag alone does not end the loop: sockets queued before the stop are still
            // freed.
            if (g_bridge.cleanerList.empty()) {
                return; // stop asked and nothing left
            }
            socket = g_bridge.cleanerList.front();
            g_bridge.cleanerList.pop_front();
        }
        const int32_t state = socket->state.load();
        // Closed sockets, such as dropped pending clients, and listeners have nobody to say
        // goodbye to and are freed at once.
        if (state != KELO_BS_CLOSED && kindOf(socket) != KELO_SOCKET_LISTENER) {
            const int32_t flowId = kelo_bridgeFirstFlowId(socket);
            bool wait = state == KELO_BS_DISCONNECTING;
            // Asks the core to disconnect and waits only if it agreed. A socket already
            // disconnecting is waited for without asking again; a pending one is not waited for.
            if (state == KELO_BS_CONNECTED && flowId >= 0) {
                wait = disconnectFlow(flowId, 1) == KELO_OK;
            }
            if (wait && socket->disconnectHandler != nullptr) {
                // The result does not matter: after the time limit the socket is freed whether or
                // not the peer answered.
                waitHandlerFor(socket->disconnectHandler, kDisconnectWaitMs);
            }
        }
        socket->state = KELO_BS_CLOSED;
        freeBridgeSocket(socket);
    }
}

// The flow of an fdInfo whose peer is the address (bridge lock held).
keloFlowInfo_t* findFlow(keloFdInfo_t* info, const sockaddr_in& peer)
{
    // The descriptor is part of the key, since two sockets on different local ports may both have
    // a flow to the same peer.
    for (keloFlowInfo_t* flow : g_bridge.flows) {
        if (flow->fdInfo == info && sameAddress(flow->peer, peer)) {
            return flow;
        }
    }
    return nullptr;
}

// Fixes the flow's local address on its first datagram and leaves it alone afterwards. The port
// comes from the bound socket, the address from the datagram's control data, because a socket
// bound to any interface cannot tell which one was used. Later sends pass this address along with
// each datagram. Both callers hold the bridge lock.
void fillLocal(keloFlowInfo_t* flow, const keloFdInfo_t* info, const uint8_t* control, size_t controlLength)
{
    if (flow->local.sin_port != 0) {
        return;
    }
    flow->local.sin_family = AF_INET;
    flow->local.sin_port = info->local.sin_port;
    flow->local.sin_addr.s_addr = kelo_arrivalAddress(control, controlLength);
}

// Wraps one datagram as a single unit in a single queue item for the ingress thread. Returns the
// length, or -1 if it could not be queued.
int passToFlow(keloFlowInfo_t* flow, const uint8_t* bytes, int32_t length)
{
    keloApu_t* unit = apuFromNative(bytes, static_cast<uint32_t>(length));
    keloPacketQueueItem_t* item = unit != nullptr ? kelo_packetQueueItemCreate(flow, unit) : nullptr;
    if (item == nullptr || packetQueueEnqueue(0, flow->ingress, item, 0) != KELO_PQ_OK) {
        kelo_log(kBridgeCategory, KELO_LOG_ERROR, "%s: failed to enqueue, flowid :%d", "receiveIngressRx",
                 static_cast<int>(flow->flowId.load()));
        // Once the item exists it owns the unit, so freeing the item is enough; the unit is freed
        // by itself only when no item was made.
        if (item != nullptr) {
            kelo_packetQueueItemFree(item);
        } else if (unit != nullptr) {
            apuFree(unit);
        }
        return -1;
    }
    return length;
}

// Accepted sockets of a listener's fdInfo in a state (bridge lock held).
size_t acceptedIn(const keloFdInfo_t* info, int32_t state)
{
    size_t count = 0;
    for (const keloBridgeSocket_t* socket : info->sockets) {
        // Adds 1 for a match and 0 otherwise. Asked for KELO_BS_CLOSED, it counts dropped clients
        // the cleaner has not freed yet.
        count += kindOf(socket) == KELO_SOCKET_ACCEPTED && socket->state.load() == state;
    }
    return count;
}

// A pending client that will never be handed to the listener's owner goes
// to the cleaner (bridge lock held).
void dropPendingClient(keloBridgeSocket_t* client)
{
    // Removal from the list is the claim: if the client was already dropped or closed, nothing
    // happens and it is not queued twice.
    if (removeFrom(g_bridge.sockets, client)) {
        // Tells the cleaner to free it without a disconnect or a wait.
        client->state = KELO_BS_CLOSED;
        handToCleaner(client);
    }
}

// Makes room for a new client of a full listener: the oldest pending client
// goes (bridge lock held). A client whose handshake completes within the
// time the listener takes to see KELO_PENDING_ACCEPT_LIMIT other new peers
// gets through however many forged HELLOs arrive.
void evictOldestPending(keloFdInfo_t* info)
{
    // New sockets are appended and removal keeps the order, so the first pending one found is the
    // oldest. It stays on the fdInfo as closed until the cleaner frees it, so the total does not
    // fall at once.
    for (keloBridgeSocket_t* socket : info->sockets) {
        if (kindOf(socket) == KELO_SOCKET_ACCEPTED && socket->state.load() == KELO_BS_PENDING) {
            kelo_log(kBridgeCategory, KELO_LOG_WARNING, "%s: too many pending clients, the oldest is dropped",
                     "dispatchDatagram");
            dropPendingClient(socket);
            return;
        }
    }
}

// Marks the socket of a flow whose core flow is gone and wakes its waiters.
void flowLost(keloFlowInfo_t* flow)
{
    // Runs with the bridge lock held. The state and flags are set before the signals, so a woken
    // call sees why it was woken.
    flow->disconnected = true;
    keloBridgeSocket_t* owner = flow->owner;
    // A connectionless socket may still serve other peers, so the loss of one flow is not the end
    // of its data.
    if (kindOf(owner) != KELO_SOCKET_CONNECTIONLESS) {
        owner->ended = true;
    }
    // Connected becomes disconnecting, pending becomes closed, and any other state stays. A failed
    // exchange overwrites "expected" with the actual state, so it is set again before the second
    // try.
    int32_t expected = KELO_BS_CONNECTED;
    owner->state.compare_exchange_strong(expected, KELO_BS_DISCONNECTING);
    expected = KELO_BS_PENDING;
    owner->state.compare_exchange_strong(expected, KELO_BS_CLOSED);
    kelo_signalHandler(flow->egressReady, 0);
    kelo_signalHandler(owner->ingress->handler, 0);
    if (owner->connectHandler != nullptr) {
        // Code 1 makes a waiting kelo_bridgeConnect fail.
        kelo_signalHandler(owner->connectHandler, 1);
    }
    if (owner->disconnectHandler != nullptr) {
        kelo_signalHandler(owner->disconnectHandler, 0);
    }
}

} // namespace

// Starts the queue manager, then the I/O threads that use it, then the cleaner. A second call
// while running returns 0 and changes nothing; if the I/O cannot start, the queue manager is taken
// down again.
int kelo_bridgeInitialize()
{
    if (g_bridge.running) {
        return 0;
    }
    if (packetQueueManagerInitialize(&kelo_bridgeQueueCallbacks) != KELO_PQ_OK) {
        kelo_log(kBridgeCategory, KELO_LOG_ERROR, "Erro initializing queue manager.");
        return -1;
    }
    // Static, so the address passed to kelo_ioStart stays valid after this returns.
    static const keloIoHooks_t hooks = {kelo_bridgeDispatchDatagram, kelo_bridgeReportError, kelo_bridgeSendQueued,
                                        kelo_bridgeProcessIngress};
    if (kelo_ioStart(&hooks) == -1) {
        packetQueueManagerUninitialize();
        return -1;
    }
    kelo_packetQueueSetTargets(&kTargets);
    g_bridge.cleanerStop = false;
    g_bridge.cleaner = std::thread(cleanerLoop);
    g_bridge.running = true;
    return 0;
}

// Closes every listed socket and returns once the cleaner has freed them all, which may take the
// disconnect limit for each one. The I/O threads must still be running, because each free waits
// for round trips through them.
void kelo_bridgeShutdownSockets()
{
    if (!g_bridge.running) {
        return;
    }
    std::vector<keloBridgeSocket_t*> sockets;
    {
        std::lock_guard<std::mutex> guard(g_bridge.lock);
        // Works on a copy, because kelo_bridgeClose takes the bridge lock and removes entries from
        // the list.
        sockets = g_bridge.sockets;
    }
    // Accepted clients first: a listener frees what it still holds.
    for (keloBridgeSocket_t* socket : sockets) {
        kelo_bridgeClose(socket);
    }
    {
        std::lock_guard<std::mutex> guard(g_bridge.cleanerLock);
        // Set after the closes, so that their sockets are on the cleaner's list before it may end.
        g_bridge.cleanerStop = true;
        g_bridge.cleanerWake.notify_one();
    }
    if (g_bridge.cleaner.joinable()) {
        g_bridge.cleaner.join();
    }
}

// Undoes kelo_bridgeInitialize in reverse once the sockets are gone: first the queue targets, then
// the I/O threads, then the queue manager they used. Clearing the flag last allows a later start.
void kelo_bridgeStopIo()
{
    if (!g_bridge.running) {
        return;
    }
    kelo_packetQueueSetTargets(nullptr);
    kelo_ioStop();
    packetQueueManagerUninitialize();
    g_bridge.running = false;
}

// Makes a socket on a descriptor of its own, bound to the given address or to any when it is null.
// Returns null if either part fails. Accepted clients do not come through here; the dispatch puts
// them on the listener's descriptor.
keloBridgeSocket_t* kelo_bridgeCreateSocket(const sockaddr_in* local, const uint32_t configuration[4])
{
    kelo_log(kBridgeCategory, KELO_LOG_DEBUG, "Creating bridgeSocket_t for new socket!");
    if (configuration[3] > 2) {
        kelo_log(kBridgeCategory, KELO_LOG_WARNING, "%s: Unknown media type selected (%d) - defaulting to data", "keloSocket",
                 static_cast<int>(configuration[3]));
    }
    keloFdInfo_t* info = allocFdInfoForLocalAddress(local);
    if (info == nullptr) {
        kelo_log(kBridgeCategory, KELO_LOG_ERROR, "Error creating fdInfo for new socket!");
        return nullptr;
    }
    keloBridgeSocket_t* socket = allocBridgeSocket(info, configuration);
    if (socket == nullptr) {
        kelo_log(kBridgeCategory, KELO_LOG_ERROR, "Error creating bridgeSocket_t for new socket!");
        {
            // allocBridgeSocket freed just its own parts, so the fdInfo is released here, unlisted
            // first as freeAndCloseFdInfo requires.
            std::lock_guard<std::mutex> guard(g_bridge.lock);
            removeFrom(g_bridge.fdInfos, info);
        }
        freeAndCloseFdInfo(info);
    }
    return socket;
}

// Turns a pointer that may be stale into a held socket: it is followed only after it was found in
// the list. True must be paired with kelo_bridgeRelease, or kelo_bridgeClose waits forever.
bool kelo_bridgeAcquire(keloBridgeSocket_t* socket)
{
    std::lock_guard<std::mutex> guard(g_bridge.lock);
    if (socket == nullptr || !contains(g_bridge.sockets, socket)) {
        return false;
    }
    // Never blocks under the bridge lock: it fails only while close holds
    // the socket, which then is on its way out.
    return socket->lock.try_lock_shared();
}

// Gives up the shared hold. The last release lets a waiting kelo_bridgeClose go on, so the socket
// must not be touched after this.
void kelo_bridgeRelease(keloBridgeSocket_t* socket)
{
    socket->lock.unlock_shared();
}

// Returns the descriptor to poll for "can send", taken from the first flow's event, or -1 while
// there is no flow.
int kelo_bridgeWriteHandle(keloBridgeSocket_t* socket)
{
    std::lock_guard<std::mutex> guard(g_bridge.lock);
    return socket->flows.empty() ? -1 : kelo_handlerPollFd(socket->flows.front()->egressReady);
}

// Returns -1 without a flow, and also when the flow's core part was already deleted and its id
// exchanged away.
int32_t kelo_bridgeFirstFlowId(keloBridgeSocket_t* socket)
{
    std::lock_guard<std::mutex> guard(g_bridge.lock);
    return socket->flows.empty() ? -1 : socket->flows.front()->flowId.load();
}

// Blocks until the handshake is decided. A null peer, a socket of another kind or one that already
// has a flow is refused at once. A failed handshake leaves its flow on the socket, so the same
// socket cannot try again.
int kelo_bridgeConnect(keloBridgeSocket_t* socket, const sockaddr_in* peer, int* error)
{
    keloFlowInfo_t* flow = peer != nullptr && kindOf(socket) == KELO_SOCKET_CONNECTING && socket->flows.empty()
                               ? allocFlow(socket, *peer)
                               : nullptr;
    if (flow == nullptr) {
        *error = KELO_WSAECONNREFUSED;
        return -1;
    }
    {
        // All of this must be in place before connectFlow: handleCoreEvent ignores a flow that is
        // not listed and a socket that is not connecting, and the wait below would then miss its
        // wake-up.
        std::lock_guard<std::mutex> guard(g_bridge.lock);
        g_bridge.flows.push_back(flow);
        socket->flows.push_back(flow);
        g_bridge.connecting.push_back(socket);
        socket->state = KELO_BS_PENDING;
    }
    connectFlow(flow->flowId, 10);
    // Starts as failure, in case the wait returns without setting a code.
    int8_t code = 1;
    const int waited = kelo_waitHandler(socket->connectHandler, &code);
    {
        std::lock_guard<std::mutex> guard(g_bridge.lock);
        // Removed whatever the outcome, so a late handshake event no longer changes the socket.
        if (!removeFrom(g_bridge.connecting, socket)) {
            kelo_log(kBridgeCategory, KELO_LOG_ERROR, "Error removing connecting socket from global list.");
        }
    }
    // The code alone does not prove success: handleCoreEvent signals 0 for a failed handshake too,
    // with the state set to closed. Code 1 comes from a lost flow or a close.
    if (waited == 1 && code != 1 && socket->state.load() == KELO_BS_CONNECTED) {
        return 0;
    }
    *error = KELO_WSAEHOSTUNREACH;
    return -1;
}

// Blocks until an established client can be handed out, and gives its peer address if asked.
// Returns null for a socket that is no listener, for a failed wait and when the listener is
// closed.
keloBridgeSocket_t* kelo_bridgeAccept(keloBridgeSocket_t* listener, sockaddr_in* peer)
{
    if (kindOf(listener) != KELO_SOCKET_LISTENER) {
        return nullptr;
    }
    for (;;) {
        int8_t code = 0;
        if (kelo_waitHandler(listener->acceptHandler, &code) != 1) {
            kelo_log(kBridgeCategory, KELO_LOG_VERBOSE, "Unblocked because of error.");
            return nullptr;
        }
        // Code 1 is what kelo_bridgeClose signals to end the wait; a new client signals 0.
        if (code == 1) {
            return nullptr;
        }
        keloBridgeSocket_t* client = nullptr;
        {
            std::lock_guard<std::mutex> guard(g_bridge.lock);
            // A wake-up does not promise a client, so an empty list means waiting again.
            if (listener->accepted.empty()) {
                continue;
            }
            client = listener->accepted.front();
            listener->accepted.pop_front();
            // A client that was established is handed out even when it has
            // already closed again: its owner then reads end of data.
            const int32_t state = client->state.load();
            if (state == KELO_BS_CONNECTED || state == KELO_BS_DISCONNECTING) {
                // Copied while the lock is held, since another thread may change the flow list.
                if (peer != nullptr && !client->flows.empty()) {
                    *peer = client->flows.front()->peer;
                }
                return client;
            }
            removeFrom(g_bridge.sockets, client);
        }
        // No longer connected or disconnecting, so nobody is given it. It is freed after the lock
        // is released, because freeBridgeSocket takes the lock itself.
        freeBridgeSocket(client);
    }
}

// Wakes every call blocked in the socket, waits for them to leave and passes the socket to the
// cleaner; the memory is freed later on that thread. The caller must not hold the socket through
// kelo_bridgeAcquire, or the lock below never comes.
int kelo_bridgeClose(keloBridgeSocket_t* socket)
{
    {
        std::lock_guard<std::mutex> guard(g_bridge.lock);
        // The first closer takes the socket out; a second one, or a stale pointer, gets -1 and
        // nothing is touched.
        if (socket == nullptr || !removeFrom(g_bridge.sockets, socket)) {
            return -1;
        }
        if (kindOf(socket) == KELO_SOCKET_LISTENER) {
            kelo_log(kBridgeCategory, KELO_LOG_DEBUG, "Closing bridgeSocket_t %s", "Listener");
            // Stops the dispatch from making clients for new peers, and lets the cleaner skip the
            // disconnect.
            socket->state = KELO_BS_CLOSED;
        } else {
            char text[48];
            std::snprintf(text, sizeof text, "Client with flow %d",
                          socket->flows.empty() ? -1 : static_cast<int>(socket->flows.front()->flowId.load()));
            kelo_log(kBridgeCategory, KELO_LOG_DEBUG, "Closing bridgeSocket_t %s", text);
        }
        for (keloFlowInfo_t* flow : socket->flows) {
            // Set before the signal, so a sender woken in bridgeEgressRx sees it and returns
            // instead of trying again.
            flow->disconnected = true;
            kelo_signalHandler(flow->egressReady, 0);
        }
        // Set before the ingress signal below, so a woken reader returns -1 rather than waiting
        // again.
        socket->closing = true;
    }
    if (socket->connectHandler != nullptr) {
        kelo_signalHandler(socket->connectHandler, 1);
    }
    if (socket->acceptHandler != nullptr) {
        kelo_signalHandler(socket->acceptHandler, 1);
    }
    kelo_signalHandler(socket->ingress->handler, 0);
    // Every call inside the socket has returned once this is taken.
    socket->lock.lock();
    // Released at once: the lock serves just to drain the calls inside. No new one can enter, as
    // kelo_bridgeAcquire no longer finds the socket in the list.
    socket->lock.unlock();
    handToCleaner(socket);
    return 0;
}

// Works while connected and fails with -1 before that and as soon as a disconnect has begun.
int kelo_bridgePeerName(keloBridgeSocket_t* socket, sockaddr_in* out)
{
    std::lock_guard<std::mutex> guard(g_bridge.lock);
    if (out == nullptr || socket->state.load() != KELO_BS_CONNECTED || socket->flows.empty()) {
        return -1;
    }
    *out = socket->flows.front()->peer;
    return 0;
}

int kelo_bridgeSockName(keloBridgeSocket_t* socket, sockaddr_in* out)
{
    std::lock_guard<std::mutex> guard(g_bridge.lock);
    if (out == nullptr) {
        return -1;
    }
    if (socket->state.load() == KELO_BS_CONNECTED && !socket->flows.empty() &&
        socket->flows.front()->local.sin_port != 0) {
        *out = socket->flows.front()->local;
    } else {
        *out = socket->fdInfo->local;
    }
    return 0;
}

// Calls apply with the first flow id of each listed socket that has a flow. The first non-zero
// result stops the walk and is returned.
int kelo_bridgeForEachFirstFlow(int (*apply)(int32_t flowId, void* argument), void* argument)
{
    std::vector<int32_t> flowIds;
    {
        std::lock_guard<std::mutex> guard(g_bridge.lock);
        for (keloBridgeSocket_t* socket : g_bridge.sockets) {
            if (!socket->flows.empty()) {
                flowIds.push_back(socket->flows.front()->flowId.load());
            }
        }
    }
    // Run without the bridge lock, so apply may call back into the bridge. The ids are a snapshot:
    // one may be -1 or already deleted, and apply has to cope with that.
    for (int32_t flowId : flowIds) {
        const int rc = apply(flowId, argument);
        if (rc != 0) {
            return rc;
        }
    }
    return 0;
}

// Sends a buffer through the core and returns its length, or less when a non-blocking call runs
// out of room midway; -1 is a failure. The caller must hold the socket (kelo_bridgeAcquire),
// because the flow is used after the bridge lock is released and is freed only once close has
// drained the holders.
int bridgeEgressRx(keloBridgeSocket_t* socket, const uint8_t* bytes, int32_t length, int32_t flags,
                   const sockaddr_in* destination, int* error)
{
    if (bytes == nullptr || length < 0) {
        return -1;
    }
    keloFlowInfo_t* flow = nullptr;
    bool created = false;
    {
        std::lock_guard<std::mutex> guard(g_bridge.lock);
        const int32_t state = socket->state.load();
        if (kindOf(socket) == KELO_SOCKET_LISTENER) {
            kelo_log(kBridgeCategory, KELO_LOG_ERROR, "Could not find flowId for bridgesocket.");
            return -1;
        }
        if (state != KELO_BS_CONNECTED && destination == nullptr) {
            kelo_log(kBridgeCategory, KELO_LOG_ERROR, "No remote address for non-connected bridgeSocket.");
            return -1;
        }
        // A connected socket uses its first flow, or the existing flow of a given destination; it
        // never creates one.
        if (state == KELO_BS_CONNECTED) {
            flow = destination != nullptr ? findFlow(socket->fdInfo, *destination)
                                          : (socket->flows.empty() ? nullptr : socket->flows.front());
        } else if (kindOf(socket) == KELO_SOCKET_CONNECTIONLESS) {
            flow = findFlow(socket->fdInfo, *destination);
            // The first datagram to a new peer on a connectionless socket needs a flow. It is made
            // below, because allocFlow must run without the lock.
            created = flow == nullptr;
        }
    }
    if (created) {
        flow = allocFlow(socket, *destination);
        if (flow != nullptr) {
            std::lock_guard<std::mutex> guard(g_bridge.lock);
            g_bridge.flows.push_back(flow);
            socket->flows.push_back(flow);
        }
    }
    if (flow == nullptr) {
        kelo_log(kBridgeCategory, KELO_LOG_ERROR, "Could not find flowId for bridgesocket.");
        return -1;
    }
    // Media types 1 and 2 are sent whole or not at all; any other type is a byte stream that may
    // be cut into units.
    const bool segments = socket->configuration[3] != 1 && socket->configuration[3] != 2;
    int32_t sent = 0;
    // The second condition lets an empty buffer through once, so that one empty unit is sent.
    while (sent < length || (length == 0 && sent == 0)) {
        const int32_t flowId = flow->flowId.load();
        // KELO_OK leaves the flow's lock held, so each path after it must end in
        // coreProcessEgressAPU, which releases it.
        const int rc = coreCanProcessEgress(flowId, false);
        if (rc == KELO_OK) {
            // The flow's lock is held: its payload size is current.
            keloFlowContext_t* context = kelo_flowApi != nullptr ? kelo_flowApi->getFlowContext(flowId, 0) : nullptr;
            // Falls back to 1 so that a chunk is never zero while bytes remain; zero would keep
            // this loop running forever.
            const uint32_t payload = context != nullptr && context->payloadSize > 0 ? context->payloadSize : 1;
            const int32_t left = length - sent;
            if (!segments && static_cast<uint32_t>(left) > payload) {
                coreProcessEgressAPU(flowId, true, nullptr); // releases the lock
                kelo_log(kBridgeCategory, KELO_LOG_ERROR, "%s: %d bytes do not fit one unit of %u", "bridgeEgressRx",
                         static_cast<int>(left), payload);
                return -1;
            }
            // With 3000 bytes and a payload of 1400, the chunks are 1400, 1400 and 200, unless
            // KELO_SEND_UNIT_LIMIT is smaller. The payload is read anew for each chunk, since it
            // can change while the send waits.
            const uint32_t chunk = std::min<uint32_t>({static_cast<uint32_t>(left), payload, KELO_SEND_UNIT_LIMIT});
            static const uint8_t none = 0;
            // An empty chunk gets the address of a real byte, as the caller's pointer may point to
            // no readable memory for length 0.
            keloApu_t* unit = apuFromNative(chunk > 0 ? bytes + sent : &none, chunk);
            const int result = coreProcessEgressAPU(flowId, true, unit);
            if (result != KELO_OK) {
                kelo_log(kBridgeCategory, KELO_LOG_ERROR, "%s: CORE ERROR %u", "bridgeEgressRx", static_cast<unsigned>(result));
                return -1;
            }
            sent += static_cast<int32_t>(chunk);
            if (length == 0) {
                break;
            }
        } else if (rc == KELO_BLOCKED) {
            if (flags & KELO_MSG_DONTWAIT) {
                // Part of the data is already in the core, so that count is reported; "would
                // block" is for calls that sent nothing.
                if (sent > 0) {
                    return sent;
                }
                *error = KELO_WSAEWOULDBLOCK;
                return -1;
            }
            int8_t code = 0;
            // Sleeps until the core unblocks the flow, or until a disconnect or close wakes it.
            // The loop then asks the core again, because the signal does not reserve any room.
            kelo_waitHandler(flow->egressReady, &code);
            if (flow->disconnected.load()) {
                return -1;
            }
        } else {
            kelo_log(kBridgeCategory, KELO_LOG_ERROR, "%s: CORE ERROR %u", "bridgeEgressRx", static_cast<unsigned>(rc));
            return -1;
        }
    }
    return length;
}

// Copies received data to the caller: the number of bytes, 0 at the end of the data, or -1 for an
// error, a closing socket or "would block". A packet that does not fit is kept in socket->current
// with an offset, and the next call goes on from there.
int bridgeIngressTx(keloBridgeSocket_t* socket, uint8_t* buffer, int32_t capacity, int32_t flags, sockaddr_in* source,
                    int* error)
{
    if (buffer == nullptr || capacity <= 0) {
        return -1;
    }
    // One reader at a time: the current packet and its offset belong to the socket, and two
    // readers would mix their parts.
    std::lock_guard<std::mutex> receiving(socket->receiveLock);
    if (socket->state.load() == KELO_BS_CLOSED) {
        return -1;
    }
    // With the rest of a packet at hand there is no need to wait, even if the queue is empty.
    const bool continuing = socket->current != nullptr;
    if (!continuing) {
        uint8_t empty = 1;
        if (packetQueueIsEmpty(0, socket->ingress, &empty) != KELO_PQ_OK) {
            kelo_log(kBridgeCategory, KELO_LOG_ERROR, "%s: isEmpty error", "bridgeIngressTx");
            return -1;
        }
        // End of data once nothing more can arrive: a connection's peer may
        // ask to disconnect while its last data is still on the way up.
        const auto endOfData = [socket] {
            // A connectionless socket ends with its state; the other kinds end when "ended" is
            // set, which happens at termination or loss of the flow and not at the first
            // disconnect request.
            return kindOf(socket) == KELO_SOCKET_CONNECTIONLESS ? socket->state.load() == KELO_BS_DISCONNECTING
                                                                : socket->ended.load();
        };
        const bool wait = (flags & KELO_MSG_DONTWAIT) == 0;
        while (empty) {
            if (endOfData()) {
                return 0;
            }
            if (wait) {
                int8_t code = 0;
                kelo_waitHandler(socket->ingress->handler, &code);
                // Checked right after the wait: kelo_bridgeClose sets the flag before it signals,
                // so this reader leaves and lets the close proceed.
                if (socket->closing.load()) {
                    return -1;
                }
            }
            // The event may be set without data (a disconnect request): it is
            // cleared before looking again, so a packet or the end queued
            // meanwhile is either seen now or sets it again.
            kelo_clearHandler(socket->ingress->handler);
            if (packetQueueIsEmpty(0, socket->ingress, &empty) != KELO_PQ_OK) {
                return -1;
            }
            if (!empty) {
                kelo_signalHandler(socket->ingress->handler, 0); // readable while it holds packets
            } else if (!wait && !endOfData()) {
                *error = KELO_WSAEWOULDBLOCK;
                return -1;
            }
        }
    }
    // A connectionless read returns data of a single packet, so the bytes always belong to the one
    // reported source.
    const bool onePacket = kindOf(socket) == KELO_SOCKET_CONNECTIONLESS;
    int32_t total = 0;
    while (total < capacity) {
        bool dequeued = false;
        if (socket->current == nullptr) {
            keloPacketQueueItem_t* item = nullptr;
            // No waiting here: what is already queued is enough, and an empty queue ends the read
            // with what was copied so far.
            if (packetQueueDequeue(0, socket->ingress, &item, KELO_PQ_NO_WAIT, nullptr) != KELO_PQ_OK || item == nullptr) {
                break;
            }
            // Marks the unit to read next within the item; the offset counts the bytes already
            // taken from that unit.
            item->current = item->first;
            socket->current = item;
            socket->offset = 0;
            dequeued = true;
        }
        keloPacketQueueItem_t* item = socket->current;
        if (source != nullptr && item->flowInfo != nullptr) {
            *source = static_cast<keloFlowInfo_t*>(item->flowInfo)->peer;
        }
        while (item->current != nullptr && total < capacity) {
            int32_t length = 0;
            uint8_t* payload = apuGetPayload(item->current, KELO_NPU_LAYER_PAYLOAD, nullptr, &length);
            // Zero for a unit without payload or one already used up, so it is skipped without
            // copying.
            const int32_t left = payload != nullptr && length > static_cast<int32_t>(socket->offset)
                                     ? length - static_cast<int32_t>(socket->offset)
                                     : 0;
            const int32_t take = std::min(left, capacity - total);
            if (take > 0) {
                std::memcpy(buffer + total, payload + socket->offset, static_cast<size_t>(take));
            }
            total += take;
            // The buffer ended inside this unit. With units of 1000 and 500 bytes and room for
            // 1200, the first call copies 1000 and 200 and keeps offset 200; the next call starts
            // there and returns the remaining 300.
            if (take < left) {
                socket->offset += static_cast<uint32_t>(take);
                break;
            }
            item->current = item->current->queueNext;
            socket->offset = 0;
        }
        if (item->current != nullptr) {
            break; // the buffer is full within this packet
        }
        // Cleared before the item is freed, so the socket never points to a released packet.
        socket->current = nullptr;
        kelo_packetQueueItemFree(item);
        uint8_t empty = 1;
        // Goes on to another packet only if this one was taken in this call, packets may be
        // joined, and more is queued. A call that finishes an earlier packet therefore returns
        // just that rest.
        if (!dequeued || onePacket || packetQueueIsEmpty(0, socket->ingress, &empty) != KELO_PQ_OK || empty) {
            break;
        }
    }
    if (socket->current != nullptr) {
        // The rest of this packet is still to be read: taking it off the
        // queue may have reset the event of an emptied queue, so a reader
        // that polls the read handle would otherwise wait for new data.
        kelo_signalHandler(socket->ingress->handler, 0);
    }
    (void)continuing;
    return total;
}

// Routes one received datagram to the flow of its sender, making a flow or a pending client for a
// new peer where the socket kind allows it. Returns the length if it was queued, otherwise -1 and
// the datagram is dropped.
int kelo_bridgeDispatchDatagram(void* owner, const uint8_t* bytes, int32_t length, const sockaddr_in* source,
                                const uint8_t* control, size_t controlLength)
{
    auto* info = static_cast<keloFdInfo_t*>(owner);
    if (length < 1 || source == nullptr) {
        return -1; // empty datagrams are legal and spoofable: they mean nothing here
    }
    keloBridgeSocket_t* accepting = nullptr;
    uint32_t configuration[4];
    {
        std::lock_guard<std::mutex> guard(g_bridge.lock);
        // The record may have been deleted after the datagram was read, so the pointer is compared
        // with the list before it is used.
        if (!contains(g_bridge.fdInfos, info)) {
            kelo_log(kBridgeCategory, KELO_LOG_VERBOSE, "Couldn't find fdinfo for fD! May have been deleted.");
            return -1;
        }
        if (info->sockets.empty()) {
            kelo_log(kBridgeCategory, KELO_LOG_VERBOSE, "Couldn't find a bridgeSocket for fD.");
            return -1;
        }
        // The first socket decides for the whole descriptor. A listener made the descriptor, so it
        // comes before its clients; once it is freed, a client is first, and unknown peers are no
        // longer accepted.
        keloBridgeSocket_t* first = info->sockets.front();
        keloFlowInfo_t* flow = nullptr;
        switch (kindOf(first)) {
        case KELO_SOCKET_CONNECTIONLESS:
            flow = findFlow(info, *source);
            if (flow == nullptr && !first->closing) {
                accepting = first; // a flow for a new peer, made below
            }
            break;
        case KELO_SOCKET_CONNECTING:
            // Before kelo_bridgeConnect has linked its flow there is no peer to expect anything
            // from.
            if (first->flows.empty()) {
                return -1;
            }
            flow = first->flows.front();
            // A connecting socket hears just the peer it connected to.
            if (!sameAddress(*source, flow->peer)) {
                kelo_log(kBridgeCategory, KELO_LOG_DEBUG, "flowInfo doesn't match %08X/%u %08X/%u",
                         ntohl(source->sin_addr.s_addr), ntohs(source->sin_port), ntohl(flow->peer.sin_addr.s_addr),
                         ntohs(flow->peer.sin_port));
                return -1;
            }
            break;
        case KELO_SOCKET_LISTENER:
        case KELO_SOCKET_ACCEPTED:
            flow = findFlow(info, *source);
            if (flow == nullptr && kindOf(first) == KELO_SOCKET_LISTENER && first->state.load() != KELO_BS_CLOSED) {
                // The limit counts clients whose handshake is unfinished. At the limit the
                // newcomer displaces the oldest one; established clients are not touched.
                if (acceptedIn(info, KELO_BS_PENDING) >= KELO_PENDING_ACCEPT_LIMIT) {
                    // Dropped clients wait for the cleaner: while it is behind,
                    // new peers wait too, so a flood holds no more than twice
                    // the limit.
                    if (acceptedIn(info, KELO_BS_CLOSED) >= KELO_PENDING_ACCEPT_LIMIT) {
                        kelo_log(kBridgeCategory, KELO_LOG_WARNING, "%s: too many pending clients, datagram dropped",
                                 "dispatchDatagram");
                        return -1;
                    }
                    evictOldestPending(info);
                }
                accepting = first;
            }
            break;
        default:
            kelo_log(kBridgeCategory, KELO_LOG_ERROR, "Not a valid bridgeSocket Type.");
            return -1;
        }
        if (flow != nullptr) {
            // Runs before the datagram is queued, so the local address is known by the time the
            // core answers it.
            fillLocal(flow, info, control, controlLength);
            return passToFlow(flow, bytes, length);
        }
        if (accepting == nullptr) {
            return -1;
        }
        // Copied under the lock, as the new client is built from it after the lock is released.
        std::memcpy(configuration, accepting->configuration, sizeof configuration);
    }
    // A new peer: a pending client socket of the listener, or a flow of the
    // connectionless socket. Without the lock the socket may start to close:
    // its memory stays until this returns (Bridge.h), and what is made here
    // is linked to it only while it is on the fdInfo, else it is freed with
    // the socket.
    keloBridgeSocket_t* client = accepting;
    if (configuration[0] == KELO_SOCKET_LISTENER) {
        // Just the kind differs: the client keeps the listener's other settings, including the
        // media type that allocFlow reads.
        configuration[0] = KELO_SOCKET_ACCEPTED;
        client = allocBridgeSocket(info, configuration, accepting);
        if (client == nullptr) {
            kelo_log(kBridgeCategory, KELO_LOG_ERROR, "Unable to allocate bridge socket for new client connection.");
            return -1;
        }
        // Counts towards the pending limit and tells handleCoreEvent that the handshake result is
        // still awaited.
        client->state = KELO_BS_PENDING;
    }
    keloFlowInfo_t* flow = allocFlow(client, *source);
    if (flow == nullptr) {
        kelo_log(kBridgeCategory, KELO_LOG_ERROR, "Unable to resolve flow for the new client connection.");
        // Only a client made just now is discarded; a connectionless socket lives on without this
        // peer. The client goes to the cleaner, since freeing waits for a round trip of the I/O
        // thread.
        if (client != accepting) {
            {
                std::lock_guard<std::mutex> guard(g_bridge.lock);
                removeFrom(g_bridge.sockets, client);
            }
            client->state = KELO_BS_CLOSED;
            handToCleaner(client);
        }
        return -1;
    }
    // The lock is held until the datagram is queued. An event caused by it needs the same lock, so
    // handleCoreEvent finds the flow already linked.
    std::lock_guard<std::mutex> guard(g_bridge.lock);
    g_bridge.flows.push_back(flow);
    client->flows.push_back(flow);
    fillLocal(flow, info, control, controlLength);
    return passToFlow(flow, bytes, length);
}

// Drops the core flow of a peer that the system reported as unreachable, and wakes whoever waits
// on it. The flow record itself stays until its socket is freed. The second address is not used.
void kelo_bridgeReportError(void* owner, const sockaddr_in* peer, const sockaddr_in*, int error)
{
    auto* info = static_cast<keloFdInfo_t*>(owner);
    keloFlowInfo_t* flow = nullptr;
    int32_t flowId = -1;
    {
        std::lock_guard<std::mutex> guard(g_bridge.lock);
        if (peer == nullptr || !contains(g_bridge.fdInfos, info)) {
            return;
        }
        // The flow the failed datagram was sent to, never another one.
        flow = findFlow(info, *peer);
        if (flow == nullptr) {
            return;
        }
        // Claims the core flow, so freeFlow will not delete it again. It is deleted after the lock
        // is released, because core events take the same lock.
        flowId = flow->flowId.exchange(-1);
    }
    kelo_log(kBridgeCategory, KELO_LOG_WARNING, "%s: ICMP error %d for flow %d", "reportError", error, static_cast<int>(flowId));
    if (flowId >= 0) {
        coreDeleteFlow(flowId);
    }
    std::lock_guard<std::mutex> guard(g_bridge.lock);
    // The lock was released in between, so the flow may have been freed meanwhile; it is looked up
    // again before it is touched.
    if (contains(g_bridge.flows, flow)) {
        flowLost(flow);
    }
}

int kelo_bridgeSendQueued(keloHandler_t* handler)
{
    // Every queued item has a completion of its own; this one takes what the
    // queue holds, up to one batch, so the completions of the items it takes
    // along find nothing left. Items leave in order, so an item is always
    // sent by its own completion or an earlier one.
    auto* queue = static_cast<keloPacketQueue_t*>(handler->owner);
    auto* info = static_cast<keloFdInfo_t*>(queue->owner);
    // Items are kept until the end, because the datagrams point into their payloads.
    keloPacketQueueItem_t* items[KELO_SEND_BATCH];
    keloOutgoingDatagram_t datagrams[KELO_SEND_BATCH];
    size_t itemCount = 0;
    size_t count = 0;
    size_t refused = 0;
    while (itemCount < KELO_SEND_BATCH) {
        keloPacketQueueItem_t* item = nullptr;
        uint32_t left = 0;
        if (packetQueueDequeue(1, queue, &item, KELO_PQ_NO_WAIT, &left) != KELO_PQ_OK || item == nullptr) {
            break;
        }
        items[itemCount++] = item;
        auto* flow = static_cast<keloFlowInfo_t*>(item->flowInfo);
        // An item can carry several units, and each non-empty one becomes a datagram of its own.
        // An item without a flow has no address and is freed unsent.
        for (keloApu_t* unit = item->first; unit != nullptr && flow != nullptr; unit = unit->queueNext) {
            int32_t length = 0;
            const uint8_t* payload = apuGetPayload(unit, KELO_NPU_LAYER_PAYLOAD, nullptr, &length);
            if (payload == nullptr || length <= 0) {
                continue;
            }
            // Units can outnumber items, so the datagram array may fill up before the item limit
            // is reached; it is then sent early and reused.
            if (count == KELO_SEND_BATCH) {
                refused += kelo_sendDatagrams(info->fd, datagrams, count);
                count = 0;
            }
            // Nothing is copied: the payload belongs to the item and the address to the flow.
            // freeFlow waits for this thread before it deletes a flow, so both outlive the send.
            datagrams[count++] = {payload, static_cast<size_t>(length), &flow->peer, flow->local.sin_addr};
        }
        // Saves a last dequeue that would find the queue empty.
        if (left == 0) {
            break;
        }
    }
    if (count > 0) {
        refused += kelo_sendDatagrams(info->fd, datagrams, count);
    }
    for (size_t i = 0; i < itemCount; ++i) {
        // Freed after the last send whatever its result; refused datagrams are not queued again
        // here.
        kelo_packetQueueItemFree(items[i]);
    }
    return refused > 0 ? -1 : 0;
}

// Gives one queued datagram to the core. Returns 0 when the core took it; otherwise the datagram
// is dropped and the core's code is returned, or -1 if there was nothing to take.
int kelo_bridgeProcessIngress(keloHandler_t* handler)
{
    auto* queue = static_cast<keloPacketQueue_t*>(handler->owner);
    auto* flow = static_cast<keloFlowInfo_t*>(queue->owner);
    keloPacketQueueItem_t* item = nullptr;
    if (packetQueueDequeue(0, queue, &item, KELO_PQ_NO_WAIT, nullptr) != KELO_PQ_OK || item == nullptr) {
        kelo_log(kBridgeCategory, KELO_LOG_ERROR, "%s: Dequeue error: no packet.", "processIngressRx");
        return -1;
    }
    keloApu_t* unit = item->first;
    // Detached first, so that freeing the item does not free the unit, which is now this
    // function's to pass on. passToFlow puts one unit in an item, so none is left behind.
    item->first = nullptr;
    kelo_packetQueueItemFree(item);
    const int32_t flowId = flow->flowId.load();
    const int rc = coreCanProcessIngress(flowId, false);
    if (rc == KELO_OK) {
        // The check above left the flow locked; this call takes over the unit and releases the
        // lock.
        coreProcessIngressAPU(flowId, true, unit);
    } else {
        if (rc == KELO_BLOCKED) {
            kelo_log(kBridgeCategory, KELO_LOG_WARNING, "%s: Unable to process ingress packet for flow %d.", "processIngressRx",
                     static_cast<int>(flowId));
        } else {
            kelo_log(kBridgeCategory, KELO_LOG_ERROR, "%s: CORE ERROR %u", "processIngressRx", static_cast<unsigned>(rc));
        }
        // The core never saw the unit, so it is freed here, in the blocked case too: the datagram
        // is not kept for a later try.
        apuFree(unit);
        return rc;
    }
    keloBridgeSocket_t* owner = flow->owner;
    // Looked at after the core has processed the datagram: a real handshake has moved the flow on
    // by then, while anything else leaves it unestablished.
    if (owner->state.load() == KELO_BS_PENDING && kindOf(owner) == KELO_SOCKET_ACCEPTED && coreFlowIsUnestablished(flowId)) {
        // The first datagram started no handshake: the pending client goes.
        std::lock_guard<std::mutex> guard(g_bridge.lock);
        dropPendingClient(owner);
    }
    return 0;
}

// Translates core events into socket states and wake-ups. It takes the bridge lock for its whole
// run, so bridge code must not call the core in a way that raises events while holding that lock.
void handleCoreEvent(int32_t, void* cookie, uint32_t event, const int32_t* values)
{
    auto* flow = static_cast<keloFlowInfo_t*>(cookie);
    std::lock_guard<std::mutex> guard(g_bridge.lock);
    // A flow that is not listed is either not linked yet or being freed, so the cookie is compared
    // but not followed.
    if (flow == nullptr || !contains(g_bridge.flows, flow)) {
        kelo_log(kBridgeCategory, KELO_LOG_ERROR, "%s: Core event for unknown flow!", "handleCoreEvent");
        return;
    }
    keloBridgeSocket_t* owner = flow->owner;
    // A termination before the handshake was done means that it failed; the failure branch drops a
    // pending client or wakes a waiting connect.
    if (event == KELO_EVENT_TERMINATED && owner->state.load() == KELO_BS_PENDING) {
        event = KELO_EVENT_HANDSHAKE_FAILED;
    }
    switch (event) {
    case KELO_EVENT_ESTABLISHED:
    case KELO_EVENT_HANDSHAKE_FAILED: {
        const bool established = event == KELO_EVENT_ESTABLISHED;
        if (kindOf(owner) == KELO_SOCKET_ACCEPTED) {
            if (owner->state.load() != KELO_BS_PENDING) {
                break; // already handed to the listener (or cleaned away)
            }
            keloBridgeSocket_t* listener = nullptr;
            // A client holds no link to its listener; they are found together because they share
            // the fdInfo.
            for (keloBridgeSocket_t* socket : flow->fdInfo->sockets) {
                if (kindOf(socket) == KELO_SOCKET_LISTENER) {
                    listener = socket;
                    break;
                }
            }
            if (!established) {
                // Nobody ever sees it: it does not wait for an accept.
                dropPendingClient(owner);
                break;
            }
            if (listener == nullptr || !contains(g_bridge.sockets, listener)) {
                // Its listener closed during the handshake: nobody can accept
                // it, so it goes (its peer is reset) and frees the port.
                kelo_log(kBridgeCategory, KELO_LOG_ERROR, "Error finding listeningSocket for this flowId.");
                dropPendingClient(owner);
                break;
            }
            // The state and the list entry come before the signal, so a woken kelo_bridgeAccept
            // finds a client it may hand out.
            owner->state = KELO_BS_CONNECTED;
            listener->accepted.push_back(owner);
            kelo_signalHandler(listener->acceptHandler, 0);
        } else if (kindOf(owner) == KELO_SOCKET_CONNECTING) {
            if (!contains(g_bridge.connecting, owner)) {
                kelo_log(kBridgeCategory, KELO_LOG_ERROR, "Error finding connecting bridge socket.");
                break;
            }
            owner->state = established ? KELO_BS_CONNECTED : KELO_BS_CLOSED;
            // Signals 0 for both outcomes; kelo_bridgeConnect tells them apart by the state set
            // just before.
            kelo_signalHandler(owner->connectHandler, 0);
        } else if (kindOf(owner) == KELO_SOCKET_CONNECTIONLESS) {
            // Success needs no action, as nobody waits for a connectionless handshake. A failure
            // marks the flow lost and wakes a blocked sender.
            if (!established) {
                flowLost(flow);
            }
        } else {
            kelo_log(kBridgeCategory, KELO_LOG_ERROR,
                     "Connection completion callback for bridge socket that isn't connection-oriented!");
        }
        break;
    }
    case KELO_EVENT_DISCONNECTING: {
        kelo_log(kBridgeCategory, KELO_LOG_DEBUG, "%s", "onDisconnectBridgeSocket");
        // Changes a connected socket and no other, so a closed state is not undone. "ended" is not
        // set here: data may still be on its way, and a connection's reader goes on until
        // termination.
        int32_t expected = KELO_BS_CONNECTED;
        owner->state.compare_exchange_strong(expected, KELO_BS_DISCONNECTING);
        kelo_signalHandler(owner->ingress->handler, 0);
        if (kindOf(owner) != KELO_SOCKET_LISTENER) {
            // Sending is over for every flow of the socket, so blocked senders are woken to
            // return.
            for (keloFlowInfo_t* each : owner->flows) {
                each->disconnected = true;
                kelo_signalHandler(each->egressReady, 0);
            }
        }
        break;
    }
    case KELO_EVENT_TERMINATED:
        kelo_log(kBridgeCategory, KELO_LOG_DEBUG, "%s", "onDisconnectBridgeSocketComplete");
        if (owner->state.load() == KELO_BS_CONNECTED) {
            owner->state = KELO_BS_DISCONNECTING;
        }
        // Now nothing more can arrive, so a reader gets 0 once the queue is empty. A
        // connectionless socket uses its state for this instead.
        if (kindOf(owner) != KELO_SOCKET_CONNECTIONLESS) {
            owner->ended = true;
        }
        flow->disconnected = true;
        kelo_signalHandler(flow->egressReady, 0);
        kelo_signalHandler(owner->ingress->handler, 0);
        // Wakes the cleaner if it is waiting for this socket's disconnect.
        if (owner->disconnectHandler != nullptr) {
            kelo_signalHandler(owner->disconnectHandler, 0);
        }
        break;
    case KELO_EVENT_BLOCKED:
    case KELO_EVENT_UNBLOCKED: {
        // A first value of 0, or no values at all, means the sending direction; any other value
        // means receiving.
        const bool egress = values == nullptr || values[0] == 0;
        keloHandler_t* handler = egress ? flow->egressReady : flow->ingressEvent;
        if (event == KELO_EVENT_BLOCKED) {
            // A cleared event makes bridgeEgressRx wait and the write handle unreadable, until the
            // unblocked event sets it again.
            kelo_clearHandler(handler);
        } else {
            kelo_signalHandler(handler, 0);
        }
        break;
    }
    default:
        break;
    }
}
