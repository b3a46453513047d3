#pragma once
// The impairment relay in its TUN form: two network namespaces made for the
// run, each with a TUN device, joined by a relay thread that moves IP
// packets between the devices through the same seeded models as the UDP
// relay. Kernel TCP, SRT and the library's sockets all cross the same link.
// Namespace A holds addressA, namespace B addressB; traffic never leaves the
// two namespaces. Needs root (CAP_NET_ADMIN), /dev/net/tun and `ip` from
// iproute2.

#include "ImpairmentQueue.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace KeloTest {

class TunBridge
{
public:
    using Counters = ImpairmentQueue::Counters;
    static constexpr const char* addressA = "10.213.0.1";
    static constexpr const char* addressB = "10.213.0.2";

    TunBridge(const ImpairmentConfig& aToB, const ImpairmentConfig& bToA);
    ~TunBridge();
    TunBridge(const TunBridge&) = delete;
    TunBridge& operator=(const TunBridge&) = delete;

    // Whether this machine lets us build the bridge; why not otherwise.
    static bool available(std::string* why);

    // Makes the namespaces and devices and starts relaying; false (and why)
    // when a step fails, with everything made so far removed again.
    bool start(std::string* why);
    // Stops relaying and removes both namespaces (their devices go with them).
    void stop();

    // Namespace names for `ip netns exec`, side 0 (A) or 1 (B).
    const std::string& ns(int side) const { return names_[side & 1]; }
    // Moves the calling thread into a side's namespace; sockets it makes
    // afterwards live there.
    bool enter(int side) const;
    Counters counters(int direction) const; // 0: A to B, 1: B to A

    // Runs `ip` with these arguments (no shell); true on exit status 0.
    static bool ip(const std::vector<std::string>& arguments);

private:
    void run();

    ImpairmentConfig config_[2];
    std::string names_[2];
    bool made_[2] = {false, false};
    int tun_[2] = {-1, -1};
    int wake_[2] = {-1, -1};
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::unique_ptr<ImpairmentQueue> queue_;
};

} // namespace KeloTest
