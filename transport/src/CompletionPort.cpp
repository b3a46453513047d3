/*
 * Hands completions from posting threads to waiting ones through a locked queue, with an eventfd
 * as wake-up signal. The descriptor changes only when the queue turns from empty to non-empty or
 * back, always under the queue's mutex, so the two cannot disagree. The blocking get polls without
 * the lock and retries the non-blocking one.
 */
#include "CompletionPort.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <mutex>
#include <new>

struct keloCompletionPort_t
{
    std::mutex mutex;
    std::deque<keloCompletion_t> queue;
    int eventFd = -1;
};

namespace {

void raise(int fd)
{
    uint64_t one = 1;
    while (write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

// One read resets the whole counter; if it is already zero the non-blocking read fails and the
// loop ends.
void lower(int fd)
{
    uint64_t value;
    while (read(fd, &value, sizeof value) < 0 && errno == EINTR) {
    }
}

} // namespace

keloCompletionPort_t* kelo_completionPortCreate()
{
    keloCompletionPort_t* port = new (std::nothrow) keloCompletionPort_t;
    if (port == nullptr) {
        return nullptr;
    }
    // Non-blocking, because lower reads it while the mutex is held.
    port->eventFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (port->eventFd < 0) {
        delete port;
        return nullptr;
    }
    return port;
}

// Takes no lock, so no other thread may still use the port. Records still queued are not freed.
void kelo_completionPortDestroy(keloCompletionPort_t* port)
{
    if (port == nullptr) {
        return;
    }
    close(port->eventFd);
    delete port;
}

int kelo_completionPortPost(keloCompletionPort_t* port, keloHandler_t* key, void* record, int32_t bytes,
                            int32_t error)
{
    if (port == nullptr) {
        errno = EINVAL;
        return -1;
    }
    try {
        std::lock_guard<std::mutex> guard(port->mutex);
        // Taken before the push; if the push throws, the signal stays unchanged too.
        bool wasEmpty = port->queue.empty();
        port->queue.push_back(keloCompletion_t{key, record, bytes, error});
        // The descriptor is readable exactly while completions are queued.
        if (wasEmpty) {
            raise(port->eventFd);
        }
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return -1;
    }
    return 0;
}

bool kelo_completionPortTryGet(keloCompletionPort_t* port, keloCompletion_t* out)
{
    if (port == nullptr || out == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> guard(port->mutex);
    if (port->queue.empty()) {
        return false;
    }
    *out = port->queue.front();
    port->queue.pop_front();
    // Lowered under the lock, or a concurrent post could lose its signal.
    if (port->queue.empty()) {
        lower(port->eventFd);
    }
    return true;
}

int kelo_completionPortGet(keloCompletionPort_t* port, keloCompletion_t* out)
{
    if (port == nullptr || out == nullptr) {
        errno = EINVAL;
        return -1;
    }
    // Another thread may win the completion after poll wakes this one, hence the loop.
    while (!kelo_completionPortTryGet(port, out)) {
        pollfd wait{port->eventFd, POLLIN, 0};
        if (poll(&wait, 1, -1) < 0 && errno != EINTR) {
            return -1;
        }
    }
    return 0;
}

// The port keeps ownership; reading or closing the descriptor elsewhere would break waiting.
int kelo_completionPortFd(const keloCompletionPort_t* port)
{
    return port != nullptr ? port->eventFd : -1;
}

uint32_t kelo_completionPortSize(keloCompletionPort_t* port)
{
    if (port == nullptr) {
        return 0;
    }
    std::lock_guard<std::mutex> guard(port->mutex);
    return static_cast<uint32_t>(port->queue.size());
}

void kelo_completionPortPurge(keloCompletionPort_t* port, const keloHandler_t* key)
{
    if (port == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> guard(port->mutex);
    bool hadItems = !port->queue.empty();
    for (auto it = port->queue.begin(); it != port->queue.end();) {
        it = it->key == key ? port->queue.erase(it) : it + 1;
    }
    // Other keys' completions keep the descriptor readable.
    if (hadItems && port->queue.empty()) {
        lower(port->eventFd);
    }
}
