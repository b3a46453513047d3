/*
 * Loops on a blocking driver request, cuts each batch into length-prefixed messages, translates
 * them and sends those of two types up through the receiver. Ending the loop takes two steps:
 * requestStop raises the flag and cuts a pause short, but a wait blocked in the driver ends only
 * when the driver completes it. The driver therefore has to be stopped as well before the
 * destructor's join can return.
 */
#include "usb/MsgMonitor.h"

#include "core/Log.h"
#include "usb/LittleEndian.h"
#include "usb/UrbTranslator.h"
#include "usb/UsbDriverHandle.h"
#include "usb/WinPhysicalUsbReceiver.h"

#include <cerrno>
#include <chrono>
#include <cstring>

namespace KvrUsb {

namespace {

const int kFirstPause = 10;
const int kLongestPause = 1000;

} // namespace

MsgMonitor::MsgMonitor(WinPhysicalUsbReceiver& receiver, UsbDriverHandle& handle)
    : m_receiver(receiver), m_handle(handle), m_buffer(new unsigned char[UrbTranslator::kBufferSize])
{
}

MsgMonitor::~MsgMonitor()
{
    requestStop();
    join();
}

void MsgMonitor::requestStop()
{
    {
        // Setting the flag under the mutex keeps pause from missing the wake-up between its check
        // of the flag and its sleep.
        std::lock_guard<std::mutex> lock(m_pauseMutex);
        m_stop = true;
    }
    m_pauseEnded.notify_all();
}

bool MsgMonitor::pause(int milliseconds)
{
    std::unique_lock<std::mutex> lock(m_pauseMutex);
    // True when the full time has passed, false when a stop cut it short.
    return !m_pauseEnded.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                  [this] { return m_stop.load(); });
}

void MsgMonitor::run()
{
    try {
        int pauseLength = kFirstPause;
        while (!m_stop) {
            std::size_t returned = 0;
            const int error = m_handle.control(UsbDriverHandle::kUpDataWait, nullptr, 0, m_buffer.get(),
                                               UrbTranslator::kBufferSize, returned);
            if (error == EBADF || error == ENODEV) {
                QX_LOG_ERROR("KvrUsb::MsgMonitor::run - the driver handle is gone: " << std::strerror(error));
                break;
            }
            // Checked again because a stop can complete the wait without an error; a batch that
            // arrives together with the stop is dropped.
            if (m_stop)
                break;
            if (error != 0) {
                if (!pause(pauseLength))
                    break;
                // Repeated failures pause for 10, 20, 40 and so on up to 640 ms, then 1000, as
                // 1280 is capped.
                pauseLength = std::min(pauseLength * 2, kLongestPause);
                continue;
            }
            pauseLength = kFirstPause;
            deliver(std::min(returned, UrbTranslator::kBufferSize));
        }
    } catch (const std::exception& e) {
        QX_LOG_ERROR("KvrUsb::MsgMonitor::run - " << e.what());
    } catch (...) {
        QX_LOG_ERROR("KvrUsb::MsgMonitor::run - unknown exception");
    }
}

void MsgMonitor::deliver(std::size_t size)
{
    // Each message is advanced by its own total length; one that does not
    // fit in what is left ends the walk.
    std::size_t offset = 0;
    while (size - offset >= UrbTranslator::kHeaderSize) {
        const unsigned char* message = m_buffer.get() + offset;
        const std::size_t total = readLe32(message);
        // A total of 0 would never advance the walk. The upper bound keeps offset at or below
        // size, so the unsigned subtraction cannot wrap.
        if (total < UrbTranslator::kHeaderSize || total > size - offset) {
            QX_LOG_ERROR("KvrUsb::MsgMonitor::run - message length " << total << " with " << size - offset
                                                                     << " bytes left in the batch");
            return;
        }
        const unsigned char* converted = m_receiver.translate(message, total, UrbTranslator::kToWire);
        if (converted == nullptr) {
            QX_LOG_ERROR("KvrUsb::MsgMonitor::run"
                         << " - kernel to protocol translator failed");
            return;
        }
        const std::uint32_t type = readLe32(converted + 8);
        // Messages of other types are translated but not sent.
        if (type == 2 || type == 3)
            m_receiver.sendUp(converted, readLe32(converted));
        // Steps by the length read before the translation, as the converted message may have a
        // different one.
        offset += total;
    }
}

} // namespace KvrUsb
