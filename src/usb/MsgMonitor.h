#pragma once
// The thread that waits on the driver for batches of messages and hands
// each one, converted to the wire form, to the current USB device session.
// A failed wait is retried after a pause that grows up to a second (stop
// cuts it short); a wait that says the handle is dead ends the thread.
#include "core/CThread.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace KvrUsb {

class UsbDriverHandle;
class WinPhysicalUsbReceiver;

class MsgMonitor : public CThread
{
public:
    MsgMonitor(WinPhysicalUsbReceiver& receiver, UsbDriverHandle& handle);
    ~MsgMonitor() override;

    void run() override;
    // Sets the stop flag; the driver's STOP completes the wait in progress.
    void requestStop();

private:
    void deliver(std::size_t size);
    bool pause(int milliseconds);

    WinPhysicalUsbReceiver& m_receiver;
    UsbDriverHandle& m_handle;
    std::atomic<bool> m_stop{false};
    std::mutex m_pauseMutex;
    std::condition_variable m_pauseEnded;
    std::unique_ptr<unsigned char[]> m_buffer;
};

} // namespace KvrUsb
