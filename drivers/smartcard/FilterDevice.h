#pragma once
// The filter above the first local reader. Local requests from above pass
// down unchanged (a local card-power request is refused when the power rule
// is on); the results of local presence requests keep the card-present flag
// and answer the control device's presence waiters of the same code, oldest
// first, with the local status. The filter owns its control device.
#include "drivers/smartcard/LowerTarget.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace SmartcardFilter {

class ControlDevice;

class FilterDevice : public std::enable_shared_from_this<FilterDevice>
{
public:
    FilterDevice(std::shared_ptr<LowerTarget> lower, bool powerControl);
    ~FilterDevice();
    FilterDevice(const FilterDevice&) = delete;
    FilterDevice& operator=(const FilterDevice&) = delete;

    // Creates the control device and links it back to this filter.
    void createControlDevice();
    std::shared_ptr<ControlDevice> controlDevice() const;

    // Device I/O-control requests of local programs.
    void ioDeviceControl(const std::shared_ptr<Platform::IoRequest>& request);
    // Every other request of local programs.
    void ioDefault(const std::shared_ptr<Platform::IoRequest>& request);
    // The reader went away: the control device shuts down and loses its link.
    void surpriseRemoval();

    bool powerControl() const { return m_powerControl; }
    bool cardPresent() const;
    LowerTarget& lowerTarget() const { return *m_lower; }

    enum class PresenceAnswer { Now, Waits, Refused };
    // A remote presence request: answered now when the card state already is
    // what its code asks for, else it waits for the next local result of its
    // code (refused when the client already has the most waiters allowed).
    // The state is read and the waiter added under the lock the local
    // results take, so no result comes in between.
    PresenceAnswer presenceRequest(uint32_t requestId, uint32_t code);
    void dropPresenceWaiters();
    size_t waiterCount() const;
    // Tests: runs on the requesting thread once a remote presence request
    // has read the card state and before it joins the waiters, under the
    // presence lock (so it must not call back into the filter).
    void setPresenceReadHook(std::function<void()> hook);

private:
    struct Waiter
    {
        uint32_t requestId;
        uint32_t code;
    };

    void presenceCompleted(uint32_t code, Platform::NtStatus status);

    const std::shared_ptr<LowerTarget> m_lower;
    const bool m_powerControl;

    // The card state and the presence waiters: a local result sets the one
    // and takes the waiters it answers under the same lock as a remote
    // request reads the one and adds to the other.
    mutable std::mutex m_presenceMutex;
    bool m_cardPresent = false;
    std::deque<Waiter> m_waiters;
    std::function<void()> m_presenceReadHook;

    mutable std::mutex m_controlMutex;
    std::shared_ptr<ControlDevice> m_control;
};

} // namespace SmartcardFilter
