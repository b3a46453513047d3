#pragma once
// Oneway calls of the Sender's to the receiver's call-back object over a
// connection of their own, on a thread of their own, one after the other as
// fast as the connection takes them, until stopped or until the time given;
// the program may be gone meanwhile (the calls then fail quietly).
//
//   QxAppTest::OnewayCallLoop lens(receiver, "lens0", &QxAppTest::OnewayCallLoop::toggleLens);
//   ... lens.sent() ...
//   lens.stop();
#include <Receiver/IReceiverIntf.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace QxAppTest {

class OnewayCallLoop
{
public:
    // The call, with the oneway proxy and the number of calls made before it.
    using Call = std::function<void(const Receiver::IReceiverIntfPrx& oneway, long n)>;

    OnewayCallLoop(const Receiver::IReceiverIntfPrx& receiver, const std::string& connection, Call call,
                   std::chrono::steady_clock::time_point until = std::chrono::steady_clock::time_point::max())
        : m_receiver(Receiver::IReceiverIntfPrx::uncheckedCast(receiver->ice_connectionId(connection)->ice_oneway())),
          m_call(std::move(call)), m_until(until), m_thread([this] { run(); })
    {
    }
    ~OnewayCallLoop() { stop(); }
    OnewayCallLoop(const OnewayCallLoop&) = delete;
    OnewayCallLoop& operator=(const OnewayCallLoop&) = delete;

    // Ends the calls and waits for the thread (a call the connection holds
    // ends at the proxy's time-out).
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // Waits until the time given is up and the last call has gone out.
    void finish()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    long sent() const { return m_sent; }
    long failed() const { return m_failed; }

    // Lens on and off by turns.
    static void toggleLens(const Receiver::IReceiverIntfPrx& oneway, long n)
    {
        if (n % 2 == 0)
            oneway->lensEnableEvent();
        else
            oneway->lensDisableEvent();
    }

private:
    void run()
    {
        for (long n = 0; !m_stop && std::chrono::steady_clock::now() < m_until; ++n) {
            try {
                m_call(m_receiver, n);
                ++m_sent;
            } catch (const Ice::Exception&) {
                // the program has gone, or is going
                ++m_failed;
            }
        }
    }

    const Receiver::IReceiverIntfPrx m_receiver;
    const Call m_call;
    const std::chrono::steady_clock::time_point m_until;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_sent{0};
    std::atomic<long> m_failed{0};
    std::thread m_thread;
};

} // namespace QxAppTest
