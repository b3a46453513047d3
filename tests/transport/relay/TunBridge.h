#pragma once
// The impairment relay in its TUN form: two network namespaces made for the
// run, each with a TUN device, joined by a relay thread that moves IP
// packets between the devices through the same seeded models as the UDP
// relay, so a run replays exactly. Kernel TCP, SRT and the library's sockets
// all cross the same link; traffic never leaves the two namespaces. Needs
// root, /dev/net/tun and `ip` from iproute2.

#include "ImpairedLink.h"
#include "NetnsPair.h"
#include "RelayThread.h"

#include <string>

namespace KeloTest {

class TunBridge : public ImpairedLink
{
public:
    using Counters = ImpairmentQueue::Counters;

    TunBridge(const ImpairmentConfig& aToB, const ImpairmentConfig& bToA);
    ~TunBridge() override;
    TunBridge(const TunBridge&) = delete;
    TunBridge& operator=(const TunBridge&) = delete;

    // Whether this machine lets us build the bridge; why not otherwise.
    static bool available(std::string* why);

    bool start(std::string* why) override;
    void stop() override;
    const std::string& ns(int side) const override { return namespaces_.name(side); }
    bool enter(int side) const override { return namespaces_.enter(side); }
    Counters counters(int direction) const; // 0: A to B, 1: B to A

private:
    NetnsPair namespaces_;
    int tun_[2] = {-1, -1};
    RelayThread thread_;
};

} // namespace KeloTest
