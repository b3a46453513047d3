#pragma once
// The address an automation client's Connect(host, port) asks the director
// for: the host alone for the Sender's default port, "host:port" for any
// other. Refuses a port outside 1-65535, a host longer than 255 bytes and a
// host holding control characters. An empty host passes; the director's own
// checks answer it.
#include <cstddef>
#include <string>

namespace Receiver {

class SenderAddress
{
public:
    static constexpr int kDefaultPort = 42966;
    static constexpr std::size_t kMaxHostBytes = 255;

    // True with the address in `address`; false (address untouched) when
    // the host or port is refused, with the reason in `why`.
    static bool compose(const std::string& host, int port, std::string& address, std::string& why);
};

} // namespace Receiver
