// The bridge's I/O threads.
//
// The traffic-light thread waits (epoll) on every UDP socket that has an FD
// handler and on the traffic-light completion port: it receives every
// datagram (drained with non-blocking recvmmsg, several per call, into the
// thread's receive slots and handed to the datagram dispatch), reads the
// extended error reports of the sockets (ICMP), and on an egress completion
// sends what the egress queue holds, a batch per sendmmsg. The ingress thread waits on the ingress completion port and
// runs the ingress processing of one packet per completion. A round trip
// through either thread is a barrier: when it returns, the thread has
// finished whatever it was doing before.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

struct keloHandler_t;
struct keloCompletionPort_t;

struct keloIoHooks_t
{
    // A datagram arrived on the socket of an FD handler (owner = the
    // handler's owner). Empty datagrams are ordinary datagrams. The control
    // data holds the packet information (IP_PKTINFO). A byte count or -1.
    int (*dispatchDatagram)(void* owner, const uint8_t* bytes, int32_t length, const sockaddr_in* source,
                            const uint8_t* control, size_t controlLength);
    // An ICMP report arrived for a datagram sent from the socket: peer is the
    // address the failed datagram was sent to, offender the node that
    // reported it (zero when the report names none), error the errno value.
    void (*reportError)(void* owner, const sockaddr_in* peer, const sockaddr_in* offender, int error);
    // A posting handler of the traffic-light port was signalled (an egress
    // queue holds a packet): send it, and may send the packets queued behind
    // it. -1 when a send failed.
    int (*sendQueued)(keloHandler_t* handler);
    // A posting handler of the ingress port was signalled (a flow's ingress
    // queue holds a packet): process one.
    int (*processIngress)(keloHandler_t* handler);
};

// Starts the traffic-light port and thread, then the ingress port and
// thread. 0, 2 when already started, or -1 (logged).
int kelo_ioStart(const keloIoHooks_t* hooks);
// Stops the traffic-light thread, then the ingress thread, and closes the
// ports. Handlers still bound to the ports must be destroyed first.
void kelo_ioStop();
bool kelo_ioRunning();

// Round trips (0, or -1 when the thread is not running). Made from the
// thread itself they return at once.
int kelo_trafficLightRoundTrip();
int kelo_ingressRoundTrip();

keloCompletionPort_t* kelo_trafficLightPort();
keloCompletionPort_t* kelo_ingressPort();
bool kelo_onTrafficLightThread();

// Thread bodies.
void* startWaitLoop(void* argument);
void* processIngressRxLoop(void* argument);

// Used by FD handlers: add the socket to, or remove it from, the traffic-light
// thread's set. 0 or -1 with errno.
int kelo_ioWatchSocket(keloHandler_t* handler);
int kelo_ioUnwatchSocket(keloHandler_t* handler);
// Frees an FD handler's memory once the traffic-light thread cannot use it.
void kelo_ioReleaseFdHandler(keloHandler_t* handler);

// Sends one datagram without blocking, from the local address when it is not
// INADDR_ANY (packet information). The byte count, or -1 with errno (EAGAIN
// when the send buffer is full: the caller drops the datagram).
ssize_t kelo_sendDatagram(int fd, const uint8_t* bytes, size_t length, const sockaddr_in* peer,
                          in_addr localAddress);

// One datagram of a batch for kelo_sendDatagrams.
struct keloOutgoingDatagram_t
{
    const uint8_t* bytes;
    size_t length;
    const sockaddr_in* peer;
    in_addr localAddress;
};
enum { KELO_SEND_BATCH = 64 };

// Sends up to KELO_SEND_BATCH datagrams in order, as kelo_sendDatagram does
// one, with as few system calls as the socket allows. A datagram the system
// refuses is dropped and the rest still go. The number refused (errno of the
// last refusal).
size_t kelo_sendDatagrams(int fd, const keloOutgoingDatagram_t* datagrams, size_t count);

// The local address on which a datagram arrived, from its control data; 0 when
// the control data holds none.
uint32_t kelo_arrivalAddress(const uint8_t* control, size_t controlLength);
