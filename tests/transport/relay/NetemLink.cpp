/*
 * Builds the link from kernel parts: a pair of namespaces, a veth device with one end in each, and
 * a netem queue on each end. netemArguments() translates a configuration into tc arguments, and
 * start() applies the result on the sending side, so config_[0] shapes what A sends and config_[1]
 * what B sends. When a step after the namespaces fails, start() calls stop() before it returns
 * false.
 */
#include "NetemLink.h"

#include <algorithm>
#include <cstdio>

namespace KeloTest {

namespace {

// Both ends can carry the same name because each lives in its own namespace.
constexpr const char* kNetemDevice = "qxveth";

// Turns a fraction into tc's percentage: 0.015 gives "1.5000%". Four decimals are kept, so
// probabilities below 0.0000005 print as zero.
std::string percent(double p)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.4f%%", p * 100);
    return text;
}

std::string microseconds(uint64_t us)
{
    return std::to_string(us) + "us";
}

} // namespace

NetemLink::NetemLink(const ImpairmentConfig& aToB, const ImpairmentConfig& bToA) : config_{aToB, bToA} {}

NetemLink::~NetemLink()
{
    stop();
}

std::vector<std::string> NetemLink::netemArguments(const ImpairmentConfig& c)
{
    // An empty list is the signal for no netem form; every other result holds at least "netem".
    if (c.outageUs != 0) {
        return {};
    }
    std::vector<std::string> out = {"netem"};
    // The queue: the bucket's wait limit in full-sized packets at the link rate.
    uint64_t limit = 10000;
    if (c.queueLimitUs != 0 && c.rateBytesPerSecond != 0) {
        // At 1250000 bytes per second and a limit of 60000 µs, 75000 bytes can wait, which is 50
        // packets of 1500. The floor of 1 keeps a small product from giving a queue of no packets.
        limit = std::max<uint64_t>(1, c.rateBytesPerSecond * c.queueLimitUs / 1000000 / 1500);
    }
    out.insert(out.end(), {"limit", std::to_string(limit)});
    if (c.delayUs != 0 || c.jitterUs != 0 || c.reorder > 0) {
        // Jitter is the second value of netem's delay option, so the delay is written even when it
        // is 0.
        out.insert(out.end(), {"delay", microseconds(c.delayUs)});
        if (c.jitterUs != 0) {
            out.push_back(microseconds(c.jitterUs));
        }
    }
    if (c.lossModel == ImpairmentConfig::Bernoulli && c.loss > 0) {
        out.insert(out.end(), {"loss", "random", percent(c.loss)});
    } else if (c.lossModel == ImpairmentConfig::GilbertElliott) {
        // netem's order: p (good to bad), r (bad to good), 1-h (loss in the
        // bad state), 1-k (loss in the good state).
        out.insert(out.end(), {"loss", "gemodel", percent(c.goodToBad), percent(c.badToGood),
                               percent(c.lossInBad), percent(c.lossInGood)});
    }
    if (c.duplicate > 0) {
        out.insert(out.end(), {"duplicate", percent(c.duplicate)});
    }
    if (c.reorder > 0) {
        // netem sends the chosen packets at once and delays the rest, the
        // mirror of the relay's holding back.
        out.insert(out.end(), {"reorder", percent(c.reorder)});
    }
    if (c.rateBytesPerSecond != 0) {
        // tc takes bits here: 125000 bytes per second becomes "1000000bit".
        out.insert(out.end(), {"rate", std::to_string(c.rateBytesPerSecond * 8) + "bit"});
    }
    return out;
}

bool NetemLink::available(std::string* why)
{
    if (!NetnsPair::available(why)) {
        return false;
    }
    // Being able to add a namespace does not show that the kernel has netem, so a real queue is
    // tried on the probe's own loopback. The host's loopback stays untouched, and the probe's
    // destructor removes the namespaces.
    NetnsPair probe;
    if (!probe.make(why)) {
        return false;
    }
    if (!NetnsPair::tc(probe.name(0), {"qdisc", "add", "dev", "lo", "root", "netem", "delay", "1ms"})) {
        *why = "no netem in this kernel";
        return false;
    }
    return true;
}

bool NetemLink::start(std::string* why)
{
    static const char* const addresses[2] = {addressA, addressB};
    if (!namespaces_.make(why)) {
        return false;
    }
    // Each end is created directly inside its namespace, so the namespaces must exist first.
    if (!NetnsPair::ip({"link", "add", kNetemDevice, "netns", namespaces_.name(0), "type", "veth", "peer",
                        "name", kNetemDevice, "netns", namespaces_.name(1)})) {
        *why = "cannot make the veth pair";
        stop();
        return false;
    }
    for (int side = 0; side < 2; ++side) {
        const std::string& n = namespaces_.name(side);
        std::vector<std::string> qdisc = {"qdisc", "add", "dev", kNetemDevice, "root"};
        const std::vector<std::string> netem = netemArguments(config_[side]);
        if (netem.empty()) {
            *why = "the configuration has no netem form";
            stop();
            return false;
        }
        qdisc.insert(qdisc.end(), netem.begin(), netem.end());
        // The /30 network covers both addresses, so each side reaches the other without an added
        // route. The steps run in order and stop at the first failure.
        if (!NetnsPair::ip(
                {"-n", n, "addr", "add", std::string(addresses[side]) + "/30", "dev", kNetemDevice}) ||
            !NetnsPair::ip({"-n", n, "link", "set", kNetemDevice, "up"}) || !NetnsPair::tc(n, qdisc)) {
            *why = "cannot configure " + std::string(kNetemDevice) + " with netem in " + n;
            stop();
            return false;
        }
    }
    return true;
}

void NetemLink::stop()
{
    // The veth ends disappear with their namespaces, so the link needs no removal of its own.
    namespaces_.remove();
}

} // namespace KeloTest
