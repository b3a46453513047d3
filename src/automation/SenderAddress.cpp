/*
 * Turns a host and a port into one address string; the first check that fails gives the reason.
 */
#include "automation/SenderAddress.h"

namespace Receiver {

bool SenderAddress::compose(const std::string& host, int port, std::string& address, std::string& why)
{
    if (port < 1 || port > 65535) {
        why = "port out of range";
        return false;
    }
    if (host.size() > kMaxHostBytes) {
        why = "host name too long";
        return false;
    }
    for (const char c : host) {
        // Where char is signed, bytes from 0x80 up would be negative and count as below 0x20; the
        // cast lets UTF-8 names pass.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            why = "control character in the host name";
            return false;
        }
    }
    // pc1 with port 42966 stays pc1; with port 5000 it becomes pc1:5000.
    address = port == kDefaultPort ? host : host + ":" + std::to_string(port);
    return true;
}

} // namespace Receiver
