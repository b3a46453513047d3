#pragma once
// A manual request queue: requests wait in arrival order until the driver
// takes them. A waiting request that is cancelled leaves the queue and is
// completed with STATUS_CANCELLED; a purge completes every waiting request so
// and refuses later ones. The queue counts the requests that wait and those
// the driver has taken and not yet given back or finished.
#include "platform/IoRequest.h"

#include <memory>

namespace Platform {

class IoQueue
{
public:
    IoQueue();
    ~IoQueue();
    IoQueue(const IoQueue&) = delete;
    IoQueue& operator=(const IoQueue&) = delete;

    // Appends a request; after a purge the request is refused with
    // STATUS_INVALID_DEVICE_STATE and left for the caller to complete.
    NtStatus add(const std::shared_ptr<IoRequest>& request);
    // The oldest waiting request (null when none); it is then held by the driver.
    std::shared_ptr<IoRequest> takeNext();
    // Puts a held request back at the head, keeping its place.
    void putBackFirst(const std::shared_ptr<IoRequest>& request);
    // The driver is done with a held request (it completed it).
    void finished(const std::shared_ptr<IoRequest>& request);
    // Completes every waiting request with STATUS_CANCELLED and accepts no more.
    void purge();

    size_t waitingCount() const;
    size_t heldCount() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace Platform
