#pragma once
// Bulk transfers sent from 8 threads at once, 1000 each, every one marked
// with its thread and number in its data, and the check that the driver got
// them all intact (in its own form) and in order per thread.
//
//   QxTest::ThreadedUsbTraffic::send(key, [&](const Bytes& message) { ... });
//   EXPECT_EQ(QxTest::ThreadedUsbTraffic::check(driver->down(), key), "");
#include "usb/UsbMessageBytes.h"

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace QxTest {

class ThreadedUsbTraffic
{
public:
    using Bytes = std::vector<unsigned char>;
    static constexpr std::size_t threads = 8;
    static constexpr std::size_t perThread = 1000;

    // Calls send with every message of a thread, on that thread.
    static void send(std::uint32_t deviceKey, const std::function<void(const Bytes&)>& send)
    {
        std::vector<std::thread> senders;
        for (std::size_t t = 0; t < threads; ++t) {
            senders.emplace_back([&, t] {
                for (std::size_t i = 0; i < perThread; ++i)
                    send(UsbMessageBytes::wireTransfer(deviceKey, 9, mark(t, i)));
            });
        }
        for (std::thread& sender : senders)
            sender.join();
    }

    // Empty when down holds every message in the driver's form, in order per
    // thread; otherwise the first fault found.
    static std::string check(const std::vector<Bytes>& down, std::uint32_t deviceKey)
    {
        if (down.size() != threads * perThread)
            return std::to_string(down.size()) + " messages";
        std::vector<std::size_t> next(threads, 0);
        for (const Bytes& message : down) {
            const std::size_t markAt = 20 + 136;
            if (message.size() != markAt + 3)
                return "a message of " + std::to_string(message.size()) + " bytes";
            const std::size_t t = message[markAt];
            const std::size_t i = message[markAt + 1] | message[markAt + 2] << 8;
            if (t >= threads || i != next[t])
                return "thread " + std::to_string(t) + " message " + std::to_string(i) + " out of order";
            if (message != UsbMessageBytes::driverTransfer(deviceKey, 9, mark(t, i)))
                return "thread " + std::to_string(t) + " message " + std::to_string(i) + " changed";
            next[t] = i + 1;
        }
        return std::string();
    }

private:
    static Bytes mark(std::size_t thread, std::size_t index)
    {
        return {static_cast<unsigned char>(thread), static_cast<unsigned char>(index),
                static_cast<unsigned char>(index >> 8)};
    }
};

} // namespace QxTest
