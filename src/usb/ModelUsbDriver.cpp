/*
 * Emulates the driver's requests in memory, with one mutex guarding the changing state. Handles
 * only forward to the shared driver object, so acquire, start and stop act on the driver as a
 * whole and not on the handle that asked. Tests inject batches and errors from one side, the
 * receiver calls control from the other, and two condition variables join them. Start needs a
 * prior acquire; a wait needs neither and blocks until there is a batch, an error or a stop.
 */
#include "usb/ModelUsbDriver.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <unistd.h>

namespace KvrUsb {

namespace {

// Holds a reference, so the driver must outlive its handles: even the destructor calls back into
// it to lower the open count.
class ModelHandle : public UsbDriverHandle
{
public:
    explicit ModelHandle(ModelUsbDriver& driver) : m_driver(driver) {}
    ~ModelHandle() override { m_driver.closed(); }

    int control(std::uint32_t code, const unsigned char* input, std::size_t inputSize, unsigned char* output,
                std::size_t outputSize, std::size_t& returned) override
    {
        return m_driver.control(code, input, inputSize, output, outputSize, returned);
    }

private:
    ModelUsbDriver& m_driver;
};

// Waits in the test helpers end after this long, so a broken receiver fails
// its test instead of hanging it.
const std::chrono::seconds kPatience(20);

} // namespace

ModelUsbDriver::ModelUsbDriver(std::string lockPath) : m_lockPath(std::move(lockPath)) {}

ModelUsbDriver::~ModelUsbDriver()
{
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

std::unique_ptr<UsbDriverHandle> ModelUsbDriver::open()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_present)
        return nullptr;
    ++m_openHandles;
    return std::unique_ptr<UsbDriverHandle>(new ModelHandle(*this));
}

void ModelUsbDriver::closed()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_openHandles;
    m_changed.notify_all();
}

void ModelUsbDriver::setPresent(bool present)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_present = present;
}

void ModelUsbDriver::inject(Bytes batch)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_batches.push_back(std::move(batch));
    m_waitEnded.notify_all();
}

void ModelUsbDriver::keepDown(bool keep)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_keepDown = keep;
}

std::size_t ModelUsbDriver::downCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_downCount;
}

void ModelUsbDriver::setWaitError(int error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_waitError = error;
    // Blocked waits check again: a nonzero error ends them, while 0 lets them sleep on.
    m_waitEnded.notify_all();
}

std::vector<ModelUsbDriver::Bytes> ModelUsbDriver::down() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_down;
}

bool ModelUsbDriver::waitFor(const std::function<bool()>& condition) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The condition runs with m_mutex held, so it must read the members directly; calling a
    // locking getter such as waits() from it would deadlock.
    return m_changed.wait_for(lock, kPatience, condition);
}

bool ModelUsbDriver::waitForDown(std::size_t count) const
{
    return waitFor([&] { return m_downCount >= count; });
}

bool ModelUsbDriver::waitForWaits(std::size_t count) const
{
    return waitFor([&] { return m_waits >= count; });
}

std::size_t ModelUsbDriver::waits() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_waits;
}

std::size_t ModelUsbDriver::openHandles() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_openHandles;
}

bool ModelUsbDriver::isAcquired() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lockFd >= 0;
}

bool ModelUsbDriver::isStarted() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_started;
}

int ModelUsbDriver::control(std::uint32_t code, const unsigned char* input, std::size_t inputSize,
                            unsigned char* output, std::size_t outputSize, std::size_t& returned)
{
    returned = 0;
    std::unique_lock<std::mutex> lock(m_mutex);
    switch (code) {
    case UsbDriverHandle::kDownDataAvailable:
        if (input == nullptr && inputSize != 0)
            return EFAULT;
        if (m_keepDown)
            m_down.emplace_back(input, input + inputSize);
        ++m_downCount;
        m_changed.notify_all();
        return 0;
    case UsbDriverHandle::kUpDataWait: {
        // Counted before blocking, so waitForWaits can tell a test that the receiver has reached
        // this wait.
        ++m_waits;
        m_changed.notify_all();
        // The mutex is released while this blocks, so requests from other threads, a stop among
        // them, still get through.
        m_waitEnded.wait(lock, [&] { return m_stopped || m_waitError != 0 || !m_batches.empty(); });
        // An error outranks a stop, and a stop outranks queued batches; a batch passed over by
        // either stays queued for a later wait.
        if (m_waitError != 0)
            return m_waitError;
        if (m_stopped)
            return 0;
        Bytes batch = std::move(m_batches.front());
        // The batch leaves the queue before its size is checked, so one too large for the output
        // is dropped with E2BIG and does not fail the next wait as well.
        m_batches.pop_front();
        if (batch.size() > outputSize || output == nullptr)
            return E2BIG;
        if (!batch.empty())
            std::memcpy(output, batch.data(), batch.size());
        returned = batch.size();
        return 0;
    }
    case UsbDriverHandle::kAcquire: {
        if (m_lockFd >= 0)
            return EBUSY;
        const int fd = ::open(m_lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return errno;
        // A lock held through another open of the file is reported at once as an error instead of
        // blocking here with the mutex held.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            return error;
        }
        m_lockFd = fd;
        return 0;
    }
    case UsbDriverHandle::kRelease:
        // Closing the descriptor is what gives up the flock. A release without an acquire succeeds
        // too.
        if (m_lockFd >= 0)
            ::close(m_lockFd);
        m_lockFd = -1;
        m_started = false;
        return 0;
    case UsbDriverHandle::kStart:
        if (m_lockFd < 0)
            return EPERM;
        m_started = true;
        // Lets waits block again; batches still queued from before the stop are then handed out.
        m_stopped = false;
        return 0;
    case UsbDriverHandle::kStop:
        m_stopped = true;
        m_started = false;
        m_waitEnded.notify_all();
        return 0;
    default:
        return EINVAL;
    }
}

} // namespace KvrUsb
