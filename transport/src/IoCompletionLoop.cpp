/*
 * Runs two threads: one receives datagrams and serves egress completions through epoll, the other
 * takes ingress completions from its own port. Sockets and the traffic-light port share one epoll
 * set, where a null data pointer marks the port and a handler pointer marks a socket. What arrives
 * goes up through the hook table copied at start, so the loops know nothing of the queues behind
 * it. The threads, the public calls and the round trips share g_io: ports, control and acknowledge
 * handlers, receive slots and stop flags are set up before the thread that uses them and torn down
 * after both threads are joined. The sending functions and the control-data parser at the end use
 * none of this state and work on the caller's arguments.
 */
#include "IoCompletionLoop.h"

#include "CompletionPort.h"
#include "Handler.h"
#include "Log.h"
#include "OsTable.h"

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <netinet/ip.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace {

// With 64 datagrams per turn and 16 per call, a busy socket gets up to four full receive calls
// before the next one is served. Nothing is lost by stopping there: the sockets are watched
// level-triggered, so one that still holds data is reported again by the next epoll_wait.
enum {
    kEventsPerWait = 64,
    kDatagramsPerTurn = 64,   // datagrams read from one socket before the others get a turn
    kDatagramsPerCall = 16,   // datagrams one receive system call may bring
    kCompletionsPerTurn = 64, // completions served before the sockets get a turn
};

// There is one instance, g_io. startMutex serialises start and stop and guards running; the
// round-trip functions and port getters read their fields without it.
struct IoState
{
    std::mutex startMutex;
    bool running = false;
    keloIoHooks_t hooks{};

    keloCompletionPort_t* trafficLightPort = nullptr;
    int epollFd = -1;
    keloHandler_t* trafficLightControl = nullptr;
    // Blocking counterpart of trafficLightControl: the control handler posts a completion to the
    // thread, and the thread signals this one when it has served it.
    keloHandler_t* trafficLightAck = nullptr;
    // Held for a whole round trip. The acknowledge handler is shared by all callers, so two
    // overlapping trips could take each other's acknowledgement and return too early.
    std::mutex dispatcherMutex;
    void* trafficLightThread = nullptr;
    // Clearing this does not wake the thread, which may sit in epoll_wait without a timeout; a
    // control completion has to follow.
    std::atomic<bool> trafficLightRun{false};
    // FD handlers destroyed on the traffic-light thread itself: freed after
    // the current batch of events.
    std::vector<keloHandler_t*> deferredFdHandlers;
    // Receive slots of the traffic-light thread, filled by one system call.
    std::vector<keloReceiveContext_t> receiveSlots;

    keloCompletionPort_t* ingressPort = nullptr;
    keloHandler_t* ingressControl = nullptr;
    keloHandler_t* ingressAck = nullptr;
    std::mutex ingressMutex;
    void* ingressThread = nullptr;
    std::atomic<bool> ingressStop{false};
};

IoState g_io;
// These let code that runs inside a hook find out that it is on the I/O thread itself, where
// waiting for a round trip would block for ever.
thread_local bool t_onTrafficLight = false;
thread_local bool t_onIngress = false;

// Tells errors that a receive may return on behalf of an earlier send, because an ICMP report is
// pending on the socket, from real failures of the socket. The former leave the socket in use, the
// latter take it out of the set.
bool isIcmpError(int error)
{
    switch (error) {
    case ECONNREFUSED:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case EHOSTDOWN:
    case ENETDOWN:
    case EPROTO:
    case ENOPROTOOPT:
    case EMSGSIZE:
    case ETIMEDOUT:
        return true;
    default:
        return false;
    }
}

// Removal from epoll is not enough, because the batch already fetched may still name this handler
// and a receive loop may be running on it. The flag ends both; the handler itself stays allocated
// and the socket open.
void stopReceiving(keloHandler_t* handler)
{
    handler->receiveStopped = true;
    epoll_ctl(g_io.epollFd, EPOLL_CTL_DEL, handler->readHandle, nullptr);
}

// Reads the socket's ICMP reports and hands the addresses up.
void readErrorQueue(keloHandler_t* handler)
{
    // The flag is checked on each pass because reportError may release the handler on this thread,
    // which sets receiveStopped but keeps the memory until the end of the batch. An interrupted
    // call also uses up a pass.
    for (int turn = 0; turn < kDatagramsPerTurn && !handler->receiveStopped; ++turn) {
        sockaddr_in peer{};
        // Receives the start of the datagram that failed. Its content is not used, so it does not
        // matter that longer ones are cut at 64 bytes.
        uint8_t payload[64];
        alignas(cmsghdr) uint8_t control[512];
        iovec iov{payload, sizeof payload};
        msghdr message{};
        message.msg_name = &peer;
        message.msg_namelen = sizeof peer;
        message.msg_iov = &iov;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        // On the error queue the name filled in is the destination of the original datagram, not a
        // sender, which is why it is passed up as the peer.
        ssize_t got = recvmsg(handler->readHandle, &message, MSG_ERRQUEUE | MSG_DONTWAIT);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            // An empty queue ends here with EAGAIN, and other errors end the reading in the same
            // way without stopping the socket.
            return;
        }
        // A missing or non-IPv4 address is passed on as all zeros, so the hook does not see a
        // half-filled structure.
        if (message.msg_namelen < sizeof peer || peer.sin_family != AF_INET) {
            memset(&peer, 0, sizeof peer);
        }
        for (cmsghdr* cmsg = CMSG_FIRSTHDR(&message); cmsg != nullptr; cmsg = CMSG_NXTHDR(&message, cmsg)) {
            if (cmsg->cmsg_level != IPPROTO_IP || cmsg->cmsg_type != IP_RECVERR ||
                cmsg->cmsg_len < CMSG_LEN(sizeof(sock_extended_err))) {
                continue;
            }
            sock_extended_err report;
            // Copied out rather than read through a cast pointer, so that the alignment of the
            // control data does not matter.
            memcpy(&report, CMSG_DATA(cmsg), sizeof report);
            sockaddr_in offender{};
            // For ICMP reports the address of the reporting node directly follows the
            // sock_extended_err. Reports of other origin, or too short to hold the address, leave
            // offender zero.
            if (report.ee_origin == SO_EE_ORIGIN_ICMP &&
                cmsg->cmsg_len >= CMSG_LEN(sizeof(sock_extended_err) + sizeof(sockaddr_in))) {
                memcpy(&offender, CMSG_DATA(cmsg) + sizeof(sock_extended_err), sizeof offender);
                if (offender.sin_family != AF_INET) {
                    memset(&offender, 0, sizeof offender);
                }
            }
            int error = static_cast<int>(report.ee_errno);
            kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_DEBUG,
                     "WSARecv on fdHandler failed because of ICMP. Error: %d!\n", error);
            if (g_io.hooks.reportError != nullptr) {
                g_io.hooks.reportError(handler->owner, &peer, &offender, error);
            }
        }
    }
}

// Hands one received datagram to the dispatch.
void dispatchReceived(keloHandler_t* handler, keloReceiveContext_t& slot, const msghdr& message, size_t got)
{
    kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_VERBOSE, "FD Read unblocked us. Received %d.\n", static_cast<int>(got));
    if (message.msg_flags & MSG_TRUNC) {
        kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_DEBUG, "%s fd returned unsupported recv length %d. ERROR: %d\n",
                 "startWaitLoop", static_cast<int>(got), EMSGSIZE);
        // A datagram that did not fit into the slot's 70000 bytes is dropped whole instead of
        // being handed on shortened.
        return;
    }
    if (message.msg_namelen < sizeof slot.source || slot.source.sin_family != AF_INET) {
        memset(&slot.source, 0, sizeof slot.source);
    }
    // Cut control data is treated as none at all. kelo_arrivalAddress then gets length 0 and
    // answers 0, the same as for a datagram without packet information.
    size_t controlLength = (message.msg_flags & MSG_CTRUNC) ? 0 : message.msg_controllen;
    if (g_io.hooks.dispatchDatagram != nullptr) {
        int rc = g_io.hooks.dispatchDatagram(handler->owner, slot.data, static_cast<int32_t>(got), &slot.source,
                                             slot.control, controlLength);
        // A failed dispatch is logged and the datagram is gone; the socket goes on receiving.
        if (rc < 0) {
            kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_DEBUG, "%s: Error sending to ingressRx: %d\n", "startWaitLoop", rc);
        }
    }
}

// Receives the datagrams one system call brings (at most limit) and hands
// them on: how many came (0 when the socket is drained), or -1 when
// receiving on it stopped.
int receiveSome(keloHandler_t* handler, int limit)
{
    mmsghdr messages[kDatagramsPerCall];
    iovec iovs[kDatagramsPerCall];
    // The limit keeps the turn exact: after 60 datagrams serveSocket passes 4, so 4 slots are
    // offered instead of 16.
    const int slots = std::min<int>(limit, static_cast<int>(g_io.receiveSlots.size()));
    for (int i = 0; i < slots; ++i) {
        keloReceiveContext_t& slot = g_io.receiveSlots[static_cast<size_t>(i)];
        iovs[i] = iovec{slot.data, sizeof slot.data};
        msghdr& message = messages[i].msg_hdr;
        // The headers are rebuilt for each call because the kernel overwrites the name length,
        // control length and flags with what it received. Reusing them could offer too little room
        // to the next datagram.
        message = msghdr{};
        message.msg_name = &slot.source;
        message.msg_namelen = sizeof slot.source;
        message.msg_iov = &iovs[i];
        message.msg_iovlen = 1;
        message.msg_control = slot.control;
        message.msg_controllen = sizeof slot.control;
        messages[i].msg_len = 0;
    }
    int got = recvmmsg(handler->readHandle, messages, static_cast<unsigned>(slots), MSG_DONTWAIT, nullptr);
    if (got < 0) {
        int error = errno;
        if (error == EINTR) {
            // Nothing was received, but the result counts as one datagram of the turn. The caller
            // therefore tries again, and a run of interruptions or ICMP errors ends after 64
            // attempts instead of holding the thread.
            return 1;
        }
        if (error == EAGAIN || error == EWOULDBLOCK) {
            return 0;
        }
        if (isIcmpError(error)) {
            // The report itself waits on the error queue.
            kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_DEBUG,
                     "WSARecv on fdHandler failed because of ICMP. Error: %d!\n", error);
            return 1;
        }
        kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_ERROR, "WSARecv on fdHandler failed Error: %d!\n", error);
        // Left in the level-triggered set, a socket with a lasting failure could be reported by
        // each wait and keep the thread spinning.
        stopReceiving(handler);
        return -1;
    }
    // A hook may release the handler while the batch is being handed out. The flag then drops the
    // remaining datagrams of this call, which no longer have a receiver.
    for (int i = 0; i < got && !handler->receiveStopped; ++i) {
        dispatchReceived(handler, g_io.receiveSlots[static_cast<size_t>(i)], messages[i].msg_hdr, messages[i].msg_len);
    }
    return got;
}

// Works through one epoll event: error reports first, then data up to the turn's limit. Both parts
// stop as soon as receiveStopped is set, whether by a failed receive or by a release from inside a
// hook.
void serveSocket(keloHandler_t* handler, uint32_t events)
{
    // The event may have been fetched before an earlier entry of the same batch stopped or
    // released this handler.
    if (handler->receiveStopped) {
        return;
    }
    // epoll reports EPOLLERR without being asked for it, so the sockets are registered with
    // EPOLLIN alone.
    if (events & EPOLLERR) {
        readErrorQueue(handler);
    }
    if (events & EPOLLIN) {
        for (int taken = 0; taken < kDatagramsPerTurn && !handler->receiveStopped;) {
            const int got = receiveSome(handler, kDatagramsPerTurn - taken);
            if (got <= 0) {
                break;
            }
            taken += got;
        }
    }
}

// The kind of the completion's handler decides the work: a queue handler has its packets sent by
// the hook, a control handler is the middle of a round trip and is answered through
// trafficLightAck. A null key is ignored.
void serveTrafficLightCompletion(const keloCompletion_t& completion)
{
    keloHandler_t* handler = completion.key;
    if (handler == nullptr) {
        return;
    }
    switch (handler->kind) {
    case handlerType_QUEUE: {
        int rc = g_io.hooks.sendQueued != nullptr ? g_io.hooks.sendQueued(handler) : 0;
        if (rc == -1) {
            // errno is saved before logging, since the log call may change it. The failure is
            // reported here and nothing is retried.
            int error = errno;
            kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_DEBUG,
                     "Non-overlapped send failed (%d, error %d: %s). Starting async!\n", rc, error,
                     strerror(error));
        }
        break;
    }
    case handlerType_CONTROL:
        kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_DEBUG, "ControlFD Unblocked us...\n");
        kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_VERBOSE, "%s: Signaling task complete.\n", "startWaitLoop");
        kelo_signalHandler(g_io.trafficLightAck, 0);
        break;
    default:
        kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_ERROR, "%s: Unsupported handler type.\n", "startWaitLoop");
        break;
    }
}

void freeFdHandler(keloHandler_t* handler)
{
    delete handler;
}

// Posts a control completion and blocks until the thread has served it. If posting fails it must
// not wait, because no acknowledgement would come. The calling thread must not be the one that
// serves the control handler.
int roundTrip(std::mutex& mutex, keloHandler_t* control, keloHandler_t* ack)
{
    std::lock_guard<std::mutex> guard(mutex);
    if (kelo_signalHandler(control, 0) != 0) {
        return -1;
    }
    int8_t code = 0;
    return kelo_waitHandler(ack, &code) == 1 ? 0 : -1;
}

// Undoes a complete or a partial start, so it is used by kelo_ioStop and by each failing step of
// kelo_ioStart. No I/O thread may be running any more. Fields are reset to null or -1, which lets
// a later start begin afresh and makes the public functions see that the layer is down.
void destroyIoObjects()
{
    // The handlers go before the ports, since the posting ones are bound to them.
    kelo_destroyHandler(g_io.trafficLightControl);
    kelo_destroyHandler(g_io.trafficLightAck);
    kelo_destroyHandler(g_io.ingressControl);
    kelo_destroyHandler(g_io.ingressAck);
    g_io.trafficLightControl = g_io.trafficLightAck = g_io.ingressControl = g_io.ingressAck = nullptr;
    // The loop empties this list after each batch; entries can remain when an exception ended the
    // loop in the middle of one.
    for (keloHandler_t* handler : g_io.deferredFdHandlers) {
        freeFdHandler(handler);
    }
    g_io.deferredFdHandlers.clear();
    if (g_io.epollFd >= 0) {
        close(g_io.epollFd);
        g_io.epollFd = -1;
    }
    // Swapping with an empty vector gives the memory back, whereas clear() would keep the
    // capacity: 16 slots of a little over 70000 bytes, about 1.1 MB.
    std::vector<keloReceiveContext_t>().swap(g_io.receiveSlots);
    kelo_completionPortDestroy(g_io.trafficLightPort);
    kelo_completionPortDestroy(g_io.ingressPort);
    g_io.trafficLightPort = nullptr;
    g_io.ingressPort = nullptr;
}

} // namespace

// Body of the traffic-light thread. Each pass waits for a batch of events, serves its sockets,
// then a limited number of completions, and finally frees the handlers released meanwhile. The run
// flag is checked between passes, so a batch is finished before the thread ends.
void* startWaitLoop(void*)
{
    t_onTrafficLight = true;
    try {
        epoll_event events[kEventsPerWait];
        while (g_io.trafficLightRun.load()) {
            int count = epoll_wait(g_io.epollFd, events, kEventsPerWait, -1);
            if (count < 0) {
                int error = errno;
                if (error == EINTR) {
                    continue;
                }
                kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_ERROR,
                         "%s: Errno after GetQueuedCompletionStatus is %d, %s\n", "startWaitLoop", error,
                         strerror(error));
                // The epoll descriptor itself is unusable, and waiting again would fail at once in
                // an endless loop.
                if (error == EBADF || error == EINVAL) {
                    break;
                }
                continue;
            }
            bool completionsQueued = false;
            for (int i = 0; i < count; ++i) {
                keloHandler_t* handler = static_cast<keloHandler_t*>(events[i].data.ptr);
                // Completions are just noted here, wherever the port stands in the batch, and are
                // served after the loop over the sockets.
                if (handler == nullptr) {
                    completionsQueued = true;
                } else {
                    serveSocket(handler, events[i].events);
                }
            }
            // Completions come after the sockets of the batch: a round trip
            // acknowledged here is after every event the batch held.
            if (completionsQueued) {
                keloCompletion_t completion;
                for (int turn = 0; turn < kCompletionsPerTurn &&
                                   kelo_completionPortTryGet(g_io.trafficLightPort, &completion);
                     ++turn) {
                    serveTrafficLightCompletion(completion);
                }
            }
            // Freed no earlier than here because later entries of events, and functions still on
            // the stack when the hook released the handler, may refer to it.
            for (keloHandler_t* handler : g_io.deferredFdHandlers) {
                freeFdHandler(handler);
            }
            g_io.deferredFdHandlers.clear();
        }
    } catch (...) {
        kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_ERROR, "%s: unexpected exception\n", "startWaitLoop");
    }
    t_onTrafficLight = false;
    return nullptr;
}

// Body of the ingress thread. A queue completion runs the processing hook once, a control
// completion is acknowledged and is also the point where the thread can stop. Clearing up depends
// on that: setting ingressStop alone does not wake the blocking get.
void* processIngressRxLoop(void*)
{
    t_onIngress = true;
    try {
        // The stop flag is looked at after each completion: a stop always
        // comes with a round trip, whose completion is served first even when
        // the thread starts late.
        for (;;) {
            keloCompletion_t completion;
            if (kelo_completionPortGet(g_io.ingressPort, &completion) != 0) {
                int error = errno;
                kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_ERROR,
                         "%s: Errno after GetQueuedCompletionStatus is %d, %s\n", "processIngressRxLoop",
                         error, strerror(error));
                continue;
            }
            keloHandler_t* handler = completion.key;
            if (handler == nullptr) {
                continue;
            }
            if (handler->kind == handlerType_QUEUE) {
                if (g_io.hooks.processIngress != nullptr) {
                    g_io.hooks.processIngress(handler);
                }
            } else if (handler->kind == handlerType_CONTROL) {
                // Read before acknowledging: once acknowledged, the caller
                // may already be setting the flag for its next round trip.
                bool stopping = g_io.ingressStop.load();
                kelo_signalHandler(g_io.ingressAck, 0);
                if (stopping) {
                    break;
                }
            }
        }
    } catch (...) {
        kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_ERROR, "%s: unexpected exception\n", "processIngressRxLoop");
    }
    t_onIngress = false;
    return nullptr;
}

// Builds everything the threads use before starting them, as they read g_io without a lock. When
// already running it returns 2 and keeps the hooks of the first start. A failing step tears down
// what exists, so after -1 the call can be made again.
int kelo_ioStart(const keloIoHooks_t* hooks)
{
    std::lock_guard<std::mutex> guard(g_io.startMutex);
    if (g_io.running) {
        return 2;
    }
    // Copied, so the caller's table need not outlive the call. Without a table all hooks are null,
    // and each place that calls one checks for that.
    g_io.hooks = hooks != nullptr ? *hooks : keloIoHooks_t{};
    const keloOsTable_t* os = kelo_osTable();

    g_io.trafficLightPort = kelo_completionPortCreate();
    g_io.epollFd = epoll_create1(EPOLL_CLOEXEC);
    if (g_io.trafficLightPort == nullptr || g_io.epollFd < 0) {
        kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_ERROR, "failed to create TL iocp: %d\n", errno);
        destroyIoObjects();
        return -1;
    }
    epoll_event portEvent{};
    portEvent.events = EPOLLIN;
    // The null pointer is the port's mark in startWaitLoop; sockets carry their handler here.
    portEvent.data.ptr = nullptr;
    if (epoll_ctl(g_io.epollFd, EPOLL_CTL_ADD, kelo_completionPortFd(g_io.trafficLightPort), &portEvent) !=
        0) {
        kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_ERROR, "failed to create TL iocp: %d\n", errno);
        destroyIoObjects();
        return -1;
    }
    // Created after the port, because a posting handler is bound to the port of its mode. The
    // ingress pair below waits for its port for the same reason.
    g_io.trafficLightControl = kelo_createHandler(nullptr, handlerType_CONTROL, handlerMode_TL);
    g_io.trafficLightAck = kelo_createHandler(nullptr, handlerType_CONTROL, handlerMode_BLOCKING);
    g_io.ingressPort = kelo_completionPortCreate();
    if (g_io.ingressPort != nullptr) {
        g_io.ingressControl = kelo_createHandler(nullptr, handlerType_CONTROL, handlerMode_INGRESS);
        g_io.ingressAck = kelo_createHandler(nullptr, handlerType_CONTROL, handlerMode_BLOCKING);
    }
    if (g_io.trafficLightControl == nullptr || g_io.trafficLightAck == nullptr ||
        g_io.ingressPort == nullptr || g_io.ingressControl == nullptr || g_io.ingressAck == nullptr) {
        destroyIoObjects();
        return -1;
    }

    try {
        // Sized once, before the thread exists. The iovecs and slot references in receiveSome
        // point into this vector, so it must not be resized while the thread runs.
        g_io.receiveSlots.resize(kDatagramsPerCall);
    } catch (const std::bad_alloc&) {
        kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_ERROR, "failed to allocate the receive buffers\n");
        destroyIoObjects();
        return -1;
    }
    // Set before the thread is created; otherwise the loop could find the flag still false and
    // return at once.
    g_io.trafficLightRun = true;
    int rc = os->threadCreate(&g_io.trafficLightThread, startWaitLoop, nullptr);
    if (rc != 0) {
        kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_ERROR, "failed to start the traffic light thread: %d\n", rc);
        g_io.trafficLightRun = false;
        destroyIoObjects();
        return -1;
    }
    // A previous stop leaves the flag set, and the new thread would then end at its first round
    // trip.
    g_io.ingressStop = false;
    rc = os->threadCreate(&g_io.ingressThread, processIngressRxLoop, nullptr);
    if (rc != 0) {
        kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_ERROR, "failed to start the ingress thread: %d\n", rc);
        // The other thread is already running and has to be taken down first: clear its flag, wake
        // it with a control completion, join it, and then destroy the objects it was using.
        g_io.trafficLightRun = false;
        kelo_signalHandler(g_io.trafficLightControl, 0);
        os->threadJoin(g_io.trafficLightThread);
        os->threadClose(g_io.trafficLightThread);
        g_io.trafficLightThread = nullptr;
        destroyIoObjects();
        return -1;
    }
    g_io.running = true;
    return 0;
}

// Does nothing when the layer is not running. startMutex is held to the end, so a concurrent start
// waits until everything is gone. The joins mean it must not be called from either I/O thread.
void kelo_ioStop()
{
    std::lock_guard<std::mutex> guard(g_io.startMutex);
    if (!g_io.running) {
        return;
    }
    const keloOsTable_t* os = kelo_osTable();
    // The traffic-light thread sees its cleared run flag after the control
    // completion.
    g_io.trafficLightRun = false;
    // Posted without waiting for the acknowledgement; the join that follows does the waiting.
    kelo_signalHandler(g_io.trafficLightControl, 0);
    os->threadJoin(g_io.trafficLightThread);
    os->threadClose(g_io.trafficLightThread);
    g_io.trafficLightThread = nullptr;

    // Set before the round trip, because the thread reads the flag while serving that trip's
    // control completion. In the reverse order it could acknowledge, see no stop and block in its
    // next get, leaving the join waiting.
    g_io.ingressStop = true;
    roundTrip(g_io.ingressMutex, g_io.ingressControl, g_io.ingressAck);
    os->threadJoin(g_io.ingressThread);
    os->threadClose(g_io.ingressThread);
    g_io.ingressThread = nullptr;

    g_io.running = false;
    destroyIoObjects();
}

bool kelo_ioRunning()
{
    std::lock_guard<std::mutex> guard(g_io.startMutex);
    return g_io.running;
}

int kelo_trafficLightRoundTrip()
{
    // On the thread itself there is nobody else to serve the control completion, so it reports
    // success without waiting. Work of the current batch is still in progress then, which is why
    // kelo_ioReleaseFdHandler defers instead of relying on this result.
    if (t_onTrafficLight) {
        return 0;
    }
    if (g_io.trafficLightControl == nullptr || !g_io.trafficLightRun.load()) {
        return -1;
    }
    return roundTrip(g_io.dispatcherMutex, g_io.trafficLightControl, g_io.trafficLightAck);
}

int kelo_ingressRoundTrip()
{
    // The same shortcut as on the traffic-light side: the ingress thread cannot acknowledge itself
    // while it is inside a hook.
    if (t_onIngress) {
        return 0;
    }
    // Once a stop has begun new trips are refused, as the thread leaves its loop after the stop's
    // own completion.
    if (g_io.ingressControl == nullptr || g_io.ingressStop.load()) {
        return -1;
    }
    return roundTrip(g_io.ingressMutex, g_io.ingressControl, g_io.ingressAck);
}

// Null before the start and again after the stop.
keloCompletionPort_t* kelo_trafficLightPort()
{
    return g_io.trafficLightPort;
}

keloCompletionPort_t* kelo_ingressPort()
{
    return g_io.ingressPort;
}

bool kelo_onTrafficLightThread()
{
    return t_onTrafficLight;
}

// Starts delivery for the handler's socket; events can reach the thread before this call returns,
// so the handler must be completely filled in. It must also stay allocated until it is released,
// because epoll keeps the bare pointer.
int kelo_ioWatchSocket(keloHandler_t* handler)
{
    if (handler == nullptr || g_io.epollFd < 0) {
        errno = ENOTCONN;
        return -1;
    }
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.ptr = handler;
    return epoll_ctl(g_io.epollFd, EPOLL_CTL_ADD, handler->readHandle, &event);
}

// ENOENT counts as success, since stopReceiving may already have taken the socket out after a
// failed receive. Without an epoll set there is nothing to remove.
int kelo_ioUnwatchSocket(keloHandler_t* handler)
{
    if (handler == nullptr || g_io.epollFd < 0) {
        return 0;
    }
    if (epoll_ctl(g_io.epollFd, EPOLL_CTL_DEL, handler->readHandle, nullptr) != 0 && errno != ENOENT) {
        return -1;
    }
    return 0;
}

// The socket must have left the epoll set before this call, or a later wait could still return the
// pointer. From another thread it waits for a round trip and then frees; on the traffic-light
// thread it marks the handler and leaves the freeing to the end of the batch.
void kelo_ioReleaseFdHandler(keloHandler_t* handler)
{
    if (handler == nullptr) {
        return;
    }
    if (t_onTrafficLight) {
        handler->receiveStopped = true;
        g_io.deferredFdHandlers.push_back(handler);
        return;
    }
    // After the round trip the thread is past any event of this socket.
    kelo_trafficLightRoundTrip();
    freeFdHandler(handler);
}

namespace {

// Room for one packet-information record, aligned so that the CMSG macros can treat the bytes as a
// cmsghdr.
struct alignas(cmsghdr) SendControl
{
    uint8_t bytes[CMSG_SPACE(sizeof(in_pktinfo))];
};

// The message of one outgoing datagram; the local address, when not
// INADDR_ANY, goes as packet information in control.
void prepareMessage(msghdr& message, iovec& iov, SendControl& control, const uint8_t* bytes, size_t length,
                    const sockaddr_in* peer, in_addr localAddress)
{
    // msghdr serves sending and receiving and so has non-const pointers; sending just reads
    // through them. The message stores pointers alone, so bytes, peer, iov and control must stay
    // in place until the send call has returned.
    iov.iov_base = const_cast<uint8_t*>(bytes);
    iov.iov_len = length;
    message = msghdr{};
    message.msg_name = const_cast<sockaddr_in*>(peer);
    message.msg_namelen = sizeof *peer;
    message.msg_iov = &iov;
    message.msg_iovlen = 1;
    // With INADDR_ANY no control data is attached and the system picks the source address.
    if (localAddress.s_addr != htonl(INADDR_ANY)) {
        memset(control.bytes, 0, sizeof control.bytes);
        message.msg_control = control.bytes;
        message.msg_controllen = sizeof control.bytes;
        cmsghdr* cmsg = CMSG_FIRSTHDR(&message);
        cmsg->cmsg_level = IPPROTO_IP;
        cmsg->cmsg_type = IP_PKTINFO;
        cmsg->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        // Index 0 leaves the choice of interface to routing; ipi_spec_dst is the field that sets
        // the source address when sending.
        info.ipi_ifindex = 0;
        info.ipi_spec_dst = localAddress;
        memcpy(CMSG_DATA(cmsg), &info, sizeof info);
    }
}

} // namespace

size_t kelo_sendDatagrams(int fd, const keloOutgoingDatagram_t* datagrams, size_t count)
{
    mmsghdr messages[KELO_SEND_BATCH];
    iovec iovs[KELO_SEND_BATCH];
    SendControl controls[KELO_SEND_BATCH];
    size_t refused = 0;
    size_t prepared = 0;
    for (size_t i = 0; i < count && prepared < KELO_SEND_BATCH; ++i) {
        const keloOutgoingDatagram_t& datagram = datagrams[i];
        // An invalid entry takes no message slot, so the prepared messages stay contiguous and can
        // go out in one call. An empty datagram with a null pointer is valid.
        if (datagram.peer == nullptr || (datagram.bytes == nullptr && datagram.length > 0)) {
            errno = EINVAL;
            ++refused;
            continue;
        }
        prepareMessage(messages[prepared].msg_hdr, iovs[prepared], controls[prepared], datagram.bytes,
                       datagram.length, datagram.peer, datagram.localAddress);
        messages[prepared].msg_len = 0;
        ++prepared;
    }
    refused += count > KELO_SEND_BATCH ? count - KELO_SEND_BATCH : 0;
    for (size_t next = 0; next < prepared;) {
        // sendmmsg reports an error just for the first message it was given; after a partial
        // success the refused one leads the next call. With 10 prepared and the fourth refused,
        // the calls give 3, then -1, which skips that one, then 6: one refusal and nine sent in
        // order.
        const int sent = sendmmsg(fd, messages + next, static_cast<unsigned>(prepared - next), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent > 0) {
            next += static_cast<size_t>(sent);
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else {
            // The first one of the rest was refused (a full buffer, an ICMP
            // report pending): it is dropped, the others still go.
            ++refused;
            ++next;
        }
    }
    return refused;
}

ssize_t kelo_sendDatagram(int fd, const uint8_t* bytes, size_t length, const sockaddr_in* peer,
                          in_addr localAddress)
{
    if (peer == nullptr || (bytes == nullptr && length > 0)) {
        errno = EINVAL;
        return -1;
    }
    msghdr message{};
    iovec iov{};
    SendControl control;
    prepareMessage(message, iov, control, bytes, length, peer, localAddress);
    ssize_t sent;
    // Repeats a send that a signal interrupted; other failures go straight back to the caller with
    // errno untouched.
    while ((sent = sendmsg(fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    return sent;
}

// Walks the control data as received with a datagram and returns the destination address of its IP
// header, in network byte order.
uint32_t kelo_arrivalAddress(const uint8_t* control, size_t controlLength)
{
    if (control == nullptr || controlLength < sizeof(cmsghdr)) {
        return 0;
    }
    // A message header made up around the buffer, since the CMSG macros walk control data through
    // a msghdr.
    msghdr message{};
    message.msg_control = const_cast<uint8_t*>(control);
    message.msg_controllen = controlLength;
    for (cmsghdr* cmsg = CMSG_FIRSTHDR(&message); cmsg != nullptr; cmsg = CMSG_NXTHDR(&message, cmsg)) {
        if (cmsg->cmsg_level == IPPROTO_IP && cmsg->cmsg_type == IP_PKTINFO &&
            cmsg->cmsg_len >= CMSG_LEN(sizeof(in_pktinfo))) {
            in_pktinfo info;
            memcpy(&info, CMSG_DATA(cmsg), sizeof info);
            char text[INET_ADDRSTRLEN] = "";
            inet_ntop(AF_INET, &info.ipi_addr, text, sizeof text);
            kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_VERBOSE, "ADDRESS WAS <%s>\n", text);
            return info.ipi_addr.s_addr;
        }
    }
    return 0;
}
