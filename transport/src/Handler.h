// Wake-up objects ("handlers") on which the bridge signals and blocks.
//
//   kind FD (0):                   a UDP socket watched by the traffic-light thread
//   queue/control (1, 2), mode 0/1: posting handler: a signal posts one
//                                   completion (key = the handler) to the
//                                   traffic-light or ingress port; waits are refused
//   queue/control (1, 2), mode 2:   pipe handler: a signal writes the code byte
//                                   into a pipe, a wait reads one
//   event (3):                      manual-reset event; its descriptor stays
//                                   readable while the event is set
//
// Code 0 is an ordinary wake-up; code 1 tells the sleeper that the object is
// going away.
#pragma once

#include <netinet/in.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

enum {
    handlerType_FD = 0,
    handlerType_QUEUE = 1,
    handlerType_CONTROL = 2,
    handlerType_EVENT = 3,
};

enum {
    handlerMode_TL = 0,       // posts to the traffic-light port
    handlerMode_INGRESS = 1,  // posts to the ingress port
    handlerMode_BLOCKING = 2, // callers block on it
};

enum {
    KELO_RECEIVE_BUFFER_SIZE = 70000,
    KELO_RECEIVE_CONTROL_SIZE = 256,
};

struct keloCompletionPort_t;

// A receive slot of the traffic-light thread: one datagram with its source
// and packet information.
struct keloReceiveContext_t
{
    sockaddr_in source;
    uint8_t control[KELO_RECEIVE_CONTROL_SIZE];
    uint8_t data[KELO_RECEIVE_BUFFER_SIZE];
};

struct keloHandler_t
{
    void* owner; // the fdInfo, queue or list it belongs to
    int32_t kind;
    int readHandle;  // pipe read end, eventfd, or the socket (FD)
    int writeHandle; // pipe write end, eventfd, or -1
    int32_t mode;
    keloCompletionPort_t* port;           // posting handlers
    // Event handlers: the manual-reset state. The eventfd mirrors it only
    // once its descriptor has been handed out (pollFdInUse): callers that
    // block in kelo_waitHandler need no system call per signal.
    std::mutex eventMutex;
    std::condition_variable eventCondition;
    bool eventSet;
    bool pollFdInUse;
    // FD handlers: receiving stopped after a failed receive.
    bool receiveStopped;
};

// Creates a handler of the given kind and mode (not FD). Posting handlers are
// bound to the port of their mode and need the I/O layer started. Null on
// failure (logged).
keloHandler_t* kelo_createHandler(void* owner, int32_t kind, int32_t mode);
// Creates the FD handler of a UDP socket: the socket
// added to the traffic-light thread's set (with packet information and
// extended error reports switched on).
keloHandler_t* kelo_createFdHandler(void* owner, int fd);
// Signals: 0, or -1 (logged).
int kelo_signalHandler(keloHandler_t* handler, int8_t code);
// Resets an event, or drops a pending code byte of a pipe handler.
int kelo_clearHandler(keloHandler_t* handler);
// Blocks until signalled: 1 and the code, or -1 (posting and FD handlers are
// refused).
int kelo_waitHandler(keloHandler_t* handler, int8_t* code);
// Closes the handler's descriptors and frees it. For an FD handler the socket
// leaves the traffic-light thread's set first and a traffic-light round trip
// makes sure the thread no longer uses the handler; the socket itself
// is not closed. A posting handler's queued completions are dropped; when its
// thread may be running a completion of it, the owner makes a round trip
// through that thread first.
void kelo_destroyHandler(keloHandler_t* handler);
// Descriptor that is readable while the handler is signalled (events and
// pipe handlers), or -1. From the first call on, an event keeps its
// descriptor in step with its state.
int kelo_handlerPollFd(keloHandler_t* handler);
