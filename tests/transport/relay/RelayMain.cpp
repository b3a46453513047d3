// kelo_impair_relay: the impairment relay as a program for transfer runs and
// benchmarks, in one of three forms.
//
// UDP form: prints its front and back ports, relays between side A
// (whatever sends to the front port) and side B (--forward port on
// 127.0.0.1).
//
// TUN form (--form tun, as root): makes two network namespaces joined by
// the impaired link and prints their names and addresses; run programs in
// them with `ip netns exec NAME ...`. The namespaces go when the relay ends.
// The netem form (--form netem) is the same with a veth pair and the
// kernel's netem in place of the relay thread, where the kernel has netem
// (not seeded, no counters).
//
// Either ends after --max-seconds (default 60) or on SIGINT/SIGTERM.
//
//   kelo_impair_relay --forward 5000 --seed 7 --loss 0.01 --delay-ms 20
//       [--ge g2b,b2g,lossGood,lossBad] [--jitter-ms J] [--rate-bps R] [--bucket B]
//       [--queue-ms Q] [--reorder P] [--reorder-ms M] [--dup P] [--max-bytes N]
//       [--max-seconds S]
//   kelo_impair_relay --form tun|netem [the same options]
#include "ImpairmentRelay.h"
#include "NetemLink.h"
#include "TunBridge.h"

#include <memory>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void onSignal(int)
{
    g_stop = 1;
}

} // namespace

int main(int argc, char** argv)
{
    KeloTest::ImpairmentConfig config;
    uint16_t forward = 0;
    uint64_t maxSeconds = 60;
    std::string form = "udp";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const char* value = argv[i + 1];
        if (key == "--form") {
            form = value;
            if (form != "udp" && form != "tun" && form != "netem") {
                std::fprintf(stderr, "--form is udp, tun or netem\n");
                return 2;
            }
        } else if (key == "--queue-ms") {
            config.queueLimitUs = static_cast<uint32_t>(std::strtoul(value, nullptr, 10) * 1000);
        } else if (key == "--forward") {
            forward = static_cast<uint16_t>(std::strtoul(value, nullptr, 10));
        } else if (key == "--seed") {
            config.seed = std::strtoull(value, nullptr, 10);
        } else if (key == "--loss") {
            config.lossModel = KeloTest::ImpairmentConfig::Bernoulli;
            config.loss = std::strtod(value, nullptr);
        } else if (key == "--ge") {
            config.lossModel = KeloTest::ImpairmentConfig::GilbertElliott;
            if (std::sscanf(value, "%lf,%lf,%lf,%lf", &config.goodToBad, &config.badToGood,
                            &config.lossInGood, &config.lossInBad) != 4) {
                std::fprintf(stderr, "--ge needs four numbers\n");
                return 2;
            }
        } else if (key == "--delay-ms") {
            config.delayUs = static_cast<uint32_t>(std::strtoul(value, nullptr, 10) * 1000);
        } else if (key == "--jitter-ms") {
            config.jitterUs = static_cast<uint32_t>(std::strtoul(value, nullptr, 10) * 1000);
        } else if (key == "--rate-bps") {
            config.rateBytesPerSecond = std::strtoull(value, nullptr, 10) / 8;
        } else if (key == "--bucket") {
            config.bucketBytes = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
        } else if (key == "--reorder") {
            config.reorder = std::strtod(value, nullptr);
        } else if (key == "--reorder-ms") {
            config.reorderUs = static_cast<uint32_t>(std::strtoul(value, nullptr, 10) * 1000);
        } else if (key == "--dup") {
            config.duplicate = std::strtod(value, nullptr);
        } else if (key == "--max-bytes") {
            config.maxBytes = std::strtoull(value, nullptr, 10);
        } else if (key == "--max-seconds") {
            maxSeconds = std::strtoull(value, nullptr, 10);
        } else {
            std::fprintf(stderr, "unknown option %s\n", key.c_str());
            return 2;
        }
    }
    if ((forward == 0 && form == "udp") || maxSeconds == 0) {
        std::fprintf(stderr, "usage: %s --forward PORT [options] | --form tun|netem [options]\n", argv[0]);
        return 2;
    }
    config.maxDurationUs = maxSeconds * 1000000;
    KeloTest::ImpairmentConfig reverse = config;
    reverse.seed = config.seed + 1;
    KeloTest::ImpairmentRelay relay(config, reverse, forward);
    std::unique_ptr<KeloTest::ImpairedLink> link;
    std::string why;
    if (form == "udp") {
        if (!relay.start()) {
            std::perror("relay");
            return 1;
        }
        std::printf("front %u back %u\n", relay.frontPort(), relay.backPort());
    } else {
        const bool netem = form == "netem";
        const bool possible =
            netem ? KeloTest::NetemLink::available(&why) : KeloTest::TunBridge::available(&why);
        if (possible) {
            link.reset(netem ? static_cast<KeloTest::ImpairedLink*>(new KeloTest::NetemLink(config, reverse))
                             : new KeloTest::TunBridge(config, reverse));
        }
        if (!possible || !link->start(&why)) {
            std::fprintf(stderr, "relay: %s\n", why.c_str());
            return 1;
        }
        std::printf("namespaces %s %s addresses %s %s\n", link->ns(0).c_str(), link->ns(1).c_str(),
                    KeloTest::ImpairedLink::addressA, KeloTest::ImpairedLink::addressB);
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::fflush(stdout);
    for (uint64_t elapsed = 0; !g_stop && elapsed < maxSeconds * 10; ++elapsed) {
        usleep(100000);
    }
    relay.stop();
    const auto* bridge = dynamic_cast<KeloTest::TunBridge*>(link.get());
    if (link) {
        link->stop();
    }
    for (int d = 0; d < 2 && (form == "udp" || bridge != nullptr); ++d) {
        const auto c = bridge != nullptr ? bridge->counters(d) : relay.counters(d);
        std::printf("%s received %llu forwarded %llu lost %llu duplicated %llu\n", d == 0 ? "A->B" : "B->A",
                    static_cast<unsigned long long>(c.received), static_cast<unsigned long long>(c.forwarded),
                    static_cast<unsigned long long>(c.lost), static_cast<unsigned long long>(c.duplicated));
    }
    return 0;
}
