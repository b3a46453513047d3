#pragma once
// What the connect benchmarks share: the SSL properties of both peers, the
// mean ssl ice_ping round trip over loopback they are measured against, and
// percentiles of their latencies.
#include "Percentile.h"
#include "support/ScriptedSender.h"

#include <chrono>
#include <vector>

namespace QxBench {

inline QxTest::IceProperties sslProperties()
{
    return {{"Ice.Plugin.IceSSL", "IceSSL:createIceSSL"},
            {"IceSSL.VerifyPeer", "0"},
            {"IceSSL.Ciphers", "ADH:@SECLEVEL=0"},
            {"IceSSL.Protocols", "tls1_2"}};
}

// Mean ice_ping round trip to the proxy's object over its connection, in
// microseconds, after one ping that connects.
inline double meanPingUs(const Ice::ObjectPrx& proxy, int rounds = 1000)
{
    using Clock = std::chrono::steady_clock;
    proxy->ice_ping();
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i)
        proxy->ice_ping();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / rounds;
}

// Mean ssl ice_ping round trip over loopback, in milliseconds (measured once).
inline double sslPingMs()
{
    using Clock = std::chrono::steady_clock;
    static const double mean = [] {
        QxTest::IceTestPair pair(sslProperties(), sslProperties());
        Ice::ObjectAdapterPtr adapter =
            pair.server()->createObjectAdapterWithEndpoints("SslPing", "ssl -h 127.0.0.1 -p 0");
        Ice::ObjectPtr servant = new QxTest::ScriptedLens(std::make_shared<QxTest::SenderScripts>());
        Ice::ObjectPrx proxy = pair.client()->stringToProxy(
            pair.server()->proxyToString(adapter->add(servant, Ice::stringToIdentity("ping"))));
        adapter->activate();
        proxy->ice_ping(); // connect first
        const int rounds = 200;
        const auto start = Clock::now();
        for (int i = 0; i < rounds; ++i)
            proxy->ice_ping();
        const double total = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        pair.destroy();
        return total / rounds;
    }();
    return mean;
}

} // namespace QxBench
