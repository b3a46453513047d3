// A small peer program for the socket interface, run as a second process:
//   kelo_peer echo            listens on 127.0.0.1 (port printed on the first
//                             line), accepts one client and sends back every
//                             byte until the client closes
//   kelo_peer sink            the same, counting the bytes (printed at the end)
//   kelo_peer source PORT N   connects to 127.0.0.1:PORT and sends N bytes
// Exit status 0 on success.
#include "keloSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

sockaddr_in loopback(uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

int serve(bool echo)
{
    KeloSocketConfiguration listen{};
    const sockaddr_in local = loopback(0);
    KeloSocket listener = keloSocket(reinterpret_cast<const sockaddr*>(&local), &listen);
    sockaddr_in bound{};
    if (listener == nullptr || keloSockName(listener, reinterpret_cast<sockaddr*>(&bound)) != 0) {
        return 2;
    }
    std::printf("%u\n", ntohs(bound.sin_port));
    std::fflush(stdout);
    KeloSocket client = keloAccept(listener, nullptr);
    if (client == nullptr) {
        return 3;
    }
    std::vector<char> buffer(65536);
    unsigned long long total = 0;
    for (;;) {
        const int got = keloRecv(client, buffer.data(), static_cast<int>(buffer.size()), 0, nullptr);
        if (got <= 0) {
            break;
        }
        total += static_cast<unsigned long long>(got);
        if (echo && keloSend(client, buffer.data(), got, 0, nullptr) != got) {
            return 4;
        }
    }
    std::printf("%llu\n", total);
    std::fflush(stdout);
    keloClose(client);
    keloClose(listener);
    return 0;
}

int source(uint16_t port, long bytes)
{
    KeloSocketConfiguration connecting{};
    connecting.kind = 2;
    KeloSocket client = keloSocket(nullptr, &connecting);
    const sockaddr_in peer = loopback(port);
    if (client == nullptr || keloConnect(client, reinterpret_cast<const sockaddr*>(&peer)) != 0) {
        return 2;
    }
    std::vector<char> chunk(1408, 's');
    for (long sent = 0; sent < bytes;) {
        const int length = static_cast<int>(std::min<long>(static_cast<long>(chunk.size()), bytes - sent));
        if (keloSend(client, chunk.data(), length, 0, nullptr) != length) {
            return 3;
        }
        sent += length;
    }
    keloClose(client);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || keloInitialize() != 0) {
        std::fprintf(stderr, "usage: kelo_peer echo | sink | source PORT BYTES\n");
        return 1;
    }
    int rc = 1;
    const std::string mode = argv[1];
    if (mode == "echo" || mode == "sink") {
        rc = serve(mode == "echo");
    } else if (mode == "source" && argc == 4) {
        rc = source(static_cast<uint16_t>(std::atoi(argv[2])), std::atol(argv[3]));
    }
    keloShutdown();
    return rc;
}
