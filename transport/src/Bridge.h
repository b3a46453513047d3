// Bridge sockets: socket semantics over core flows on real UDP sockets. A
// bridge socket sits on an fdInfo (one bound UDP socket) and owns one
// flowInfo per peer; each flowInfo carries a core flow. The traffic-light
// thread dispatches every received datagram to its flow, the ingress thread
// runs the core's ingress processing, and callers send into a flow's egress
// pipeline and copy received packets out of the socket's ingress queue.
//
// Lock order: a core flow's lock, then the bridge lock. Core calls are never
// made while the bridge lock is held, except creating a new flow.
//
// Lifetimes. The I/O threads reach sockets, flowInfos and fdInfos only
// through the lists, looked up under the bridge lock. A socket is freed by
// the cleaner (or by accept, or with its listener, for a client never handed
// out), never while the traffic-light thread may hold it:
// 1. under the bridge lock it leaves its fdInfo's socket list (and the fdInfo
//    leaves the global list when it was the last socket);
// 2. a round trip through the traffic-light thread: a datagram dispatch that
//    found the socket before step 1 has returned. Dispatch may keep using a
//    socket or fdInfo it found after dropping the lock, until it returns; it
//    links a new client to a listener's fdInfo only while the listener is on
//    it, and a new flow to a socket only until step 3;
// 3. its flows are taken from it and freed (each leaves the flow list, then
//    round trips through both I/O threads);
// 4. the fdInfo is closed when the socket was its last one; then the socket
//    is deleted.
// A pending accepted client whose handshake ends without a listener to take
// it (the listener closed meanwhile) goes to the cleaner like a failed one.
#pragma once

#include "BridgeQueue.h"
#include "Handler.h"
#include "keloSocket.h" // the socket error codes

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <shared_mutex>
#include <vector>

enum {
    KELO_SOCKET_LISTENER = 0,
    KELO_SOCKET_ACCEPTED = 1,
    KELO_SOCKET_CONNECTING = 2,
    KELO_SOCKET_CONNECTIONLESS = 3,
};

enum {
    KELO_BS_NEW = 0,
    KELO_BS_PENDING = 1,
    KELO_BS_CONNECTED = 2,
    KELO_BS_DISCONNECTING = 3,
    KELO_BS_CLOSED = 4,
};

enum {
    KELO_MSG_DONTWAIT = 0x40,
    KELO_MSG_KEPT_FLAGS = 0x42,
    // Pending accepted sockets one listener keeps at most (spoofed HELLOs).
    KELO_PENDING_ACCEPT_LIMIT = 16,
    // Largest buffer unit a send wraps.
    KELO_SEND_UNIT_LIMIT = 65536,
};


struct keloBridgeSocket_t;

struct keloFdInfo_t
{
    int fd;
    sockaddr_in local;
    keloPacketQueue_t* egress;
    keloHandler_t* fdHandler;
    std::vector<keloBridgeSocket_t*> sockets; // a listener first
};

struct keloFlowInfo_t
{
    sockaddr_in local;
    sockaddr_in peer;
    keloFdInfo_t* fdInfo;
    std::atomic<int32_t> flowId{-1};
    keloHandler_t* egressReady;  // set while the flow may send
    keloHandler_t* ingressEvent; // set while ingress is not held
    keloBridgeSocket_t* owner;
    keloPacketQueue_t* ingress;
    std::atomic<bool> disconnected{false};
};

struct keloBridgeSocket_t
{
    uint32_t configuration[4]; // kind, two words kept, media type
    std::atomic<int32_t> state{KELO_BS_NEW};
    keloFdInfo_t* fdInfo;
    std::vector<keloFlowInfo_t*> flows;
    keloPacketQueue_t* ingress; // event set while it holds packets
    std::mutex receiveLock;     // one receive copies at a time
    keloPacketQueueItem_t* current;
    uint32_t offset;
    std::deque<keloBridgeSocket_t*> accepted;
    keloHandler_t* acceptHandler;
    keloHandler_t* connectHandler;
    keloHandler_t* disconnectHandler;
    std::shared_mutex lock; // shared by every call, exclusive by close
    // No more data will arrive: the connection's flow terminated or was
    // lost (a peer's disconnect request alone may still have data behind it).
    std::atomic<bool> ended{false};
    std::atomic<bool> closing{false}; // the owner closed it
};

// Start and stop of the bridge layer: lists, I/O threads, queue manager,
// cleaner thread. 0 or -1.
int kelo_bridgeInitialize();
// Closes every socket, frees them on the cleaner thread, stops it. The core
// must still run; the I/O threads stop in kelo_bridgeStopIo.
void kelo_bridgeShutdownSockets();
void kelo_bridgeStopIo();

keloBridgeSocket_t* kelo_bridgeCreateSocket(const sockaddr_in* local, const uint32_t configuration[4]);
// True when the socket is in the global list; then its lock is held shared
// until kelo_bridgeRelease.
bool kelo_bridgeAcquire(keloBridgeSocket_t* socket);
void kelo_bridgeRelease(keloBridgeSocket_t* socket);

int kelo_bridgeConnect(keloBridgeSocket_t* socket, const sockaddr_in* peer, int* error);
keloBridgeSocket_t* kelo_bridgeAccept(keloBridgeSocket_t* listener, sockaddr_in* peer);
int kelo_bridgeClose(keloBridgeSocket_t* socket);
int bridgeEgressRx(keloBridgeSocket_t* socket, const uint8_t* bytes, int32_t length, int32_t flags,
                   const sockaddr_in* destination, int* error);
int bridgeIngressTx(keloBridgeSocket_t* socket, uint8_t* buffer, int32_t capacity, int32_t flags, sockaddr_in* source,
                    int* error);
int kelo_bridgePeerName(keloBridgeSocket_t* socket, sockaddr_in* out);
int kelo_bridgeSockName(keloBridgeSocket_t* socket, sockaddr_in* out);
// The descriptor that is readable while the first flow may send, or -1.
int kelo_bridgeWriteHandle(keloBridgeSocket_t* socket);
// The core flow id of the socket's first flow, or -1.
int32_t kelo_bridgeFirstFlowId(keloBridgeSocket_t* socket);
// Calls apply(flowId) for the first flow of every socket; stops at the first
// non-zero answer and returns it.
int kelo_bridgeForEachFirstFlow(int (*apply)(int32_t flowId, void* argument), void* argument);

// The I/O hooks (traffic-light and ingress threads).
int kelo_bridgeDispatchDatagram(void* owner, const uint8_t* bytes, int32_t length, const sockaddr_in* source,
                                const uint8_t* control, size_t controlLength);
void kelo_bridgeReportError(void* owner, const sockaddr_in* peer, const sockaddr_in* offender, int error);
int kelo_bridgeSendQueued(keloHandler_t* handler);
int kelo_bridgeProcessIngress(keloHandler_t* handler);
// Core event callback (cookie: the flowInfo).
void handleCoreEvent(int32_t flowId, void* cookie, uint32_t event, const int32_t* values);
