/*
 * Gives threads one handle for waking each other, with different mechanisms behind it: a flag with
 * a condition variable and an eventfd, a non-blocking pipe, or a post to a completion port. Kind
 * and mode are set at creation, and signal, clear, wait and destroy branch on them. A socket
 * handler is only watched by the I/O side and cannot be signalled. Posting handlers need the I/O
 * threads to be running first, since creation fails without a port.
 */
#include "Handler.h"

#include "CompletionPort.h"
#include "IoCompletionLoop.h"
#include "Log.h"

#include <fcntl.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace {

keloHandler_t* newHandler(void* owner, int32_t kind, int32_t mode)
{
    keloHandler_t* handler = new (std::nothrow) keloHandler_t;
    if (handler == nullptr) {
        return nullptr;
    }
    handler->owner = owner;
    handler->kind = kind;
    handler->mode = mode;
    handler->readHandle = -1;
    handler->writeHandle = -1;
    handler->port = nullptr;
    handler->eventSet = false;
    handler->pollFdInUse = false;
    handler->receiveStopped = false;
    return handler;
}

// Exactly one of isPosting and isPipe holds for a queue or control handler. For event and socket
// handlers both are false whatever the mode, so callers must test those kinds separately.
bool isPosting(const keloHandler_t* handler)
{
    return (handler->kind == handlerType_QUEUE || handler->kind == handlerType_CONTROL) &&
           handler->mode != handlerMode_BLOCKING;
}

bool isPipe(const keloHandler_t* handler)
{
    return (handler->kind == handlerType_QUEUE || handler->kind == handlerType_CONTROL) &&
           handler->mode == handlerMode_BLOCKING;
}

// An eventfd takes writes of 8 bytes, hence the 64-bit value. Only an interrupted call is
// repeated.
void writeCounter(int fd, uint64_t value)
{
    while (write(fd, &value, sizeof value) < 0 && errno == EINTR) {
    }
}

// One read takes the whole counter back to 0, so the descriptor stops being readable. The
// descriptor is non-blocking, so an empty counter ends the loop with EAGAIN and does not hang.
void drainCounter(int fd)
{
    uint64_t value;
    while (read(fd, &value, sizeof value) < 0 && errno == EINTR) {
    }
}

} // namespace

keloHandler_t* kelo_createHandler(void* owner, int32_t kind, int32_t mode)
{
    if (kind < handlerType_QUEUE || kind > handlerType_EVENT || mode < handlerMode_TL ||
        mode > handlerMode_BLOCKING) {
        return nullptr;
    }
    keloHandler_t* handler = newHandler(owner, kind, mode);
    if (handler == nullptr) {
        return nullptr;
    }
    // Tested before the mode, so an event handler is the same in every mode.
    if (kind == handlerType_EVENT) {
        // A manual-reset event, initially not set; its descriptor is readable
        // while it is set.
        int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (fd < 0) {
            kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_ERROR, "Failed to create event! Error:%d\n", errno);
            delete handler;
            return nullptr;
        }
        handler->readHandle = fd;
        handler->writeHandle = fd;
        return handler;
    }
    if (mode == handlerMode_BLOCKING) {
        int fds[2];
        // Non-blocking ends let kelo_clearHandler return at once on an empty pipe;
        // kelo_waitHandler does its blocking in poll. A signal to a full pipe fails with -1 and
        // does not stall the sender.
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
            kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_ERROR,
                     "Failed creating named pipe for handler! Error:%d \n", errno);
            delete handler;
            return nullptr;
        }
        handler->readHandle = fds[0];
        handler->writeHandle = fds[1];
        return handler;
    }
    handler->port = mode == handlerMode_TL ? kelo_trafficLightPort() : kelo_ingressPort();
    if (handler->port == nullptr) {
        kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_ERROR, "createHandler: the I/O threads are not running\n");
        delete handler;
        return nullptr;
    }
    return handler;
}

// On failure the descriptor is not closed and stays with the caller; only the handler is deleted.
keloHandler_t* kelo_createFdHandler(void* owner, int fd)
{
    if (fd < 0) {
        return nullptr;
    }
    keloHandler_t* handler = newHandler(owner, handlerType_FD, handlerMode_TL);
    if (handler == nullptr) {
        return nullptr;
    }
    handler->readHandle = fd;
    // The arrival address of every datagram, and ICMP reports with the
    // address of the node that sent them.
    int on = 1;
    setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
    if (kelo_ioWatchSocket(handler) != 0) {
        kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_ERROR, "createFdHandler: cannot watch socket %d. Error:%d\n",
                 fd, errno);
        delete handler;
        return nullptr;
    }
    return handler;
}

// Only a pipe carries the code to the waiter. An event drops it, and kelo_waitHandler then reports
// 0; a post does not pass it on either.
int kelo_signalHandler(keloHandler_t* handler, int8_t code)
{
    if (handler == nullptr) {
        return -1;
    }
    if (handler->kind == handlerType_EVENT) {
        std::lock_guard<std::mutex> guard(handler->eventMutex);
        if (!handler->eventSet) {
            handler->eventSet = true;
            // The eventfd is written only once kelo_handlerPollFd has been asked for it, and only
            // when the flag goes from clear to set. Repeated signals therefore leave the counter
            // at 1, and one drain is enough.
            if (handler->pollFdInUse) {
                writeCounter(handler->writeHandle, 1);
            }
        }
        // Every waiter is woken because the event stays set until kelo_clearHandler resets it.
        handler->eventCondition.notify_all();
        return 0;
    }
    if (isPosting(handler)) {
        if (kelo_completionPortPost(handler->port, handler, nullptr, 1, 0) != 0) {
            kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_ERROR, "POSTING TO IOCP FAILED FOR %d\n", errno);
            return -1;
        }
        return 0;
    }
    if (isPipe(handler)) {
        for (;;) {
            // Each signal adds a byte, so a pipe counts signals where an event merges them: three
            // signals satisfy three waits.
            ssize_t written = write(handler->writeHandle, &code, 1);
            if (written == 1) {
                return 0;
            }
            if (written < 0 && errno == EINTR) {
                continue;
            }
            kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_ERROR, "WriteFile failed. Error:%d\n", errno);
            return -1;
        }
    }
    return 0; // FD handlers are not signalled
}

// An event is reset completely, but a pipe loses at most one byte: after two signals and one
// clear, one signal is still pending. For posting and socket handlers this does nothing and
// returns 0.
int kelo_clearHandler(keloHandler_t* handler)
{
    if (handler == nullptr) {
        return -1;
    }
    if (handler->kind == handlerType_EVENT) {
        std::lock_guard<std::mutex> guard(handler->eventMutex);
        if (handler->eventSet) {
            handler->eventSet = false;
            if (handler->pollFdInUse) {
                drainCounter(handler->readHandle);
            }
        }
        return 0;
    }
    if (isPipe(handler)) {
        int8_t code;
        ssize_t got;
        while ((got = read(handler->readHandle, &code, 1)) < 0 && errno == EINTR) {
        }
        // EAGAIN means the pipe was already empty, which counts as cleared.
        if (got < 0 && errno != EAGAIN) {
            kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_ERROR, "ReadFile failed. Error:%d \n", errno);
            return -1;
        }
    }
    return 0;
}

int kelo_waitHandler(keloHandler_t* handler, int8_t* code)
{
    if (handler == nullptr) {
        return -1;
    }
    if (handler->kind == handlerType_EVENT) {
        std::unique_lock<std::mutex> lock(handler->eventMutex);
        // The predicate covers a signal sent before the wait began as well as spurious wake-ups.
        // The flag is not reset here, so the next wait also returns at once until the handler is
        // cleared.
        handler->eventCondition.wait(lock, [handler] { return handler->eventSet; });
        if (code != nullptr) {
            *code = 0;
        }
        return 1;
    }
    if (isPipe(handler)) {
        for (;;) {
            int8_t byte;
            ssize_t got = read(handler->readHandle, &byte, 1);
            if (got == 1) {
                if (code != nullptr) {
                    *code = byte;
                }
                return 1;
            }
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0 && errno == EAGAIN) {
                pollfd wait{handler->readHandle, POLLIN, 0};
                // Readiness is only a hint, since another reader may take the byte first. The loop
                // therefore goes back to read and polls again if the pipe is empty.
                if (poll(&wait, 1, -1) >= 0 || errno == EINTR) {
                    continue;
                }
            }
            // A read of 0 bytes means the write end is closed; errno is not set in that case, so 0
            // is logged.
            kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_ERROR, "ReadFile failed. Error:%d \n", got < 0 ? errno : 0);
            return -1;
        }
    }
    if (isPosting(handler)) {
        kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_ERROR,
                 "The handle you are blocking on is used in the TL! This is not allowed.\n");
    }
    return -1;
}

void kelo_destroyHandler(keloHandler_t* handler)
{
    if (handler == nullptr) {
        return;
    }
    if (handler->kind == handlerType_FD) {
        kelo_ioUnwatchSocket(handler);
        kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_VERBOSE, "Waiting for traffic light to clean up sockets.\n");
        // The handler is handed over here and not deleted in this function, so the caller must not
        // touch it afterwards. Watching is stopped first.
        kelo_ioReleaseFdHandler(handler);
        return;
    }
    if (isPosting(handler)) {
        // Completions still queued for it must not reach its thread.
        kelo_completionPortPurge(handler->port, handler);
    } else if (handler->kind == handlerType_EVENT) {
        // Both handle fields hold the same eventfd, so it is closed once. A second close could hit
        // a descriptor that another thread has just been given the same number for.
        close(handler->readHandle);
    } else if (isPipe(handler)) {
        close(handler->readHandle);
        close(handler->writeHandle);
    }
    delete handler;
}

int kelo_handlerPollFd(keloHandler_t* handler)
{
    if (handler == nullptr || handler->kind == handlerType_FD || isPosting(handler)) {
        return -1;
    }
    if (handler->kind == handlerType_EVENT) {
        std::lock_guard<std::mutex> guard(handler->eventMutex);
        // The first request switches the eventfd on. If the event was set earlier, the counter was
        // never written, so it is caught up here and the descriptor is readable at once. The mutex
        // keeps a signal or clear from slipping in between the flag and the counter.
        if (!handler->pollFdInUse) {
            handler->pollFdInUse = true;
            if (handler->eventSet) {
                writeCounter(handler->writeHandle, 1);
            }
        }
    }
    // For a pipe this is the read end, readable while signal bytes are waiting. The handler still
    // owns the descriptor and closes it in kelo_destroyHandler, so the caller must not close it.
    return handler->readHandle;
}
