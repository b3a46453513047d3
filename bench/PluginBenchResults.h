#pragma once
// What the plug-in benchmarks measure and how they print it, in microseconds
// and messages/s, with the ratios their targets are set on.
#include "Percentile.h"

#include <chrono>
#include <cstdio>
#include <vector>

namespace QxBench {

struct PluginBenchResults
{
    using Clock = std::chrono::steady_clock;

    double pingP50 = 0, pingP99 = 0, syncP50 = 0, syncP99 = 0;
    double pluginRate = 0, directRate = 0;
    double senderP50 = 0, senderP99 = 0;

    // Times rounds calls, each from just before call() to the time point it
    // gives back (when its effect was seen), and keeps their p50 and p99.
    template <class Call> static void time(int rounds, Call call, double& p50, double& p99)
    {
        std::vector<double> times;
        times.reserve(rounds);
        for (int i = 1; i <= rounds; ++i) {
            const auto start = Clock::now();
            const Clock::time_point end = call(i);
            times.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        }
        p50 = percentile(times, 0.5);
        p99 = percentile(times, 0.99);
    }

    // title: the first line; ping, sender, copies: what the ping, the
    // Sender's one-way messages and the copies lines say.
    void print(const char* title, const char* ping, const char* sender, const char* copies) const
    {
        std::printf("%s (microseconds)\n", title);
        std::printf("  %-50s p50 %8.1f   p99 %8.1f\n", ping, pingP50, pingP99);
        std::printf("  %-50s p50 %8.1f   p99 %8.1f   p50 %.2fx ping (target <= 3x), p99 %.2fx\n",
                    "sendMsgSync 64 B, Sender's echo", syncP50, syncP99, syncP50 / pingP50, syncP99 / pingP99);
        std::printf("  %-50s %8.0f messages/s\n", "64 KiB sendMsgAsync through the receiver", pluginRate);
        std::printf("  %-50s %8.0f messages/s   ratio %.2fx (target >= 0.5x)\n",
                    "64 KiB sendMsgAsync to the Sender directly", directRate, pluginRate / directRate);
        std::printf("  %-50s p50 %8.1f   p99 %8.1f\n", sender, senderP50, senderP99);
        std::printf("  copies per message: %s\n", copies);
    }
};

} // namespace QxBench
