#pragma once
// An in-process USB redirection driver for tests and benchmarks. Messages
// sent down are kept as records; batches injected for the receiver are
// handed out one per UP_DATA_WAIT, which blocks until one is there or the
// driver is stopped (STOP completes the outstanding wait and every later one
// until START). ACQUIRE takes an exclusive flock on a lock file, so another
// process holding it makes ACQUIRE fail. Every wait can be made to fail with
// a chosen error, to drive the receiver's handling of a broken driver.
#include "usb/IUsbDriver.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace KvrUsb {

class ModelUsbDriver : public IUsbDriver
{
public:
    using Bytes = std::vector<unsigned char>;

    explicit ModelUsbDriver(std::string lockPath);
    ~ModelUsbDriver() override;

    std::unique_ptr<UsbDriverHandle> open() override;

    // Whether open succeeds (true at first).
    void setPresent(bool present);
    // A batch of messages for the next wait.
    void inject(Bytes batch);
    // Every wait fails with error until 0 is set.
    void setWaitError(int error);

    // Whether messages sent down are kept (true at first); they are counted
    // either way.
    void keepDown(bool keep);
    // The messages sent down and kept so far, their count, and a wait until
    // that count is reached (false when that takes longer than a few seconds).
    std::vector<Bytes> down() const;
    std::size_t downCount() const;
    bool waitForDown(std::size_t count) const;
    // Waits until at least count waits have been issued (false as above).
    bool waitForWaits(std::size_t count) const;
    std::size_t waits() const;
    std::size_t openHandles() const;
    bool isAcquired() const;
    bool isStarted() const;

    // The requests of its handles, and a handle closing.
    int control(std::uint32_t code, const unsigned char* input, std::size_t inputSize, unsigned char* output,
                std::size_t outputSize, std::size_t& returned);
    void closed();

private:
    bool waitFor(const std::function<bool()>& condition) const;

    const std::string m_lockPath;
    mutable std::mutex m_mutex;
    // Observers wait on m_changed; a wait for messages on m_waitEnded alone,
    // so that messages sent down do not wake it.
    mutable std::condition_variable m_changed;
    std::condition_variable m_waitEnded;
    bool m_present = true;
    bool m_started = false;
    bool m_stopped = false;
    int m_lockFd = -1;
    int m_waitError = 0;
    std::size_t m_waits = 0;
    std::size_t m_openHandles = 0;
    std::deque<Bytes> m_batches;
    bool m_keepDown = true;
    std::size_t m_downCount = 0;
    std::vector<Bytes> m_down;
};

} // namespace KvrUsb
