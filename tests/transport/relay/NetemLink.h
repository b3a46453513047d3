#pragma once
// The impaired link with the kernel's netem, for machines whose kernel has
// it: two network namespaces joined by a veth pair, each end's egress
// impaired by netem from the same configuration as the relay. netem draws
// its own random numbers, so unlike the relay a run does not replay; outages
// and the relay's bounds have no netem form.

#include "ImpairedLink.h"
#include "ImpairmentModel.h"
#include "NetnsPair.h"

#include <string>
#include <vector>

namespace KeloTest {

class NetemLink : public ImpairedLink
{
public:
    NetemLink(const ImpairmentConfig& aToB, const ImpairmentConfig& bToA);
    ~NetemLink() override;
    NetemLink(const NetemLink&) = delete;
    NetemLink& operator=(const NetemLink&) = delete;

    // Probes by adding a netem queue in a namespace made for the probe.
    static bool available(std::string* why);
    // The netem part of `tc qdisc add dev D root netem ...` for one
    // direction; empty when the configuration has no netem form (an outage).
    static std::vector<std::string> netemArguments(const ImpairmentConfig& config);

    bool start(std::string* why) override;
    void stop() override;
    const std::string& ns(int side) const override { return namespaces_.name(side); }
    bool enter(int side) const override { return namespaces_.enter(side); }

private:
    ImpairmentConfig config_[2];
    NetnsPair namespaces_;
};

} // namespace KeloTest
