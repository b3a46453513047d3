/*
 * Relays TCP connections from a loopback port of its own to a server port on the same machine, and
 * can leave the client's data unread so that its sends back up. One thread accepts, and each
 * connected pair gets a thread that copies both ways. The threads poll in 50 ms steps to notice
 * m_ending, while m_stopped affects only reading from the client.
 */
#include "support/ReadStallRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace QxTest {

namespace {

sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

// Writes all of it; false once the socket fails or the relay ends.
bool writeAll(int socket, const char* data, ssize_t size, const std::atomic<bool>& ending)
{
    while (size > 0 && !ending) {
        // The timeout brings the loop back to check for the relay's end while the peer takes no
        // data.
        pollfd writable{socket, POLLOUT, 0};
        if (poll(&writable, 1, 50) <= 0)
            continue;
        // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that could end the
        // test process.
        const ssize_t written = send(socket, data, static_cast<size_t>(size), MSG_NOSIGNAL);
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return size == 0;
}

} // namespace

ReadStallRelay::ReadStallRelay()
{
    m_listener = socket(AF_INET, SOCK_STREAM, 0);
    // A small receive window (inherited by the accepted connections): once
    // the relay stops reading, the client's sends soon find the buffers full.
    const int window = 4096;
    // Set before listen(), so that accepted connections start with it.
    if (m_listener >= 0)
        setsockopt(m_listener, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    // Port 0 lets the system pick a free port, which getsockname() reports below.
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listener, 16) != 0 || getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (m_listener >= 0)
            close(m_listener);
        throw std::runtime_error("the relay could not listen");
    }
    m_port = ntohs(address.sin_port);
    // Started last: had the constructor thrown after this, no destructor would have joined the
    // thread.
    m_acceptor = std::thread([this] { accept(); });
}

ReadStallRelay::~ReadStallRelay()
{
    m_ending = true;
    // The acceptor goes first because it adds to the lists walked below; the sockets are closed
    // once no thread uses them.
    m_acceptor.join();
    for (std::thread& pass : m_passes)
        pass.join();
    for (int socket : m_sockets)
        close(socket);
    close(m_listener);
}

void ReadStallRelay::accept()
{
    while (!m_ending) {
        pollfd incoming{m_listener, POLLIN, 0};
        if (poll(&incoming, 1, 50) <= 0)
            continue;
        const int client = ::accept(m_listener, nullptr, nullptr);
        if (client < 0)
            continue;
        const int server = socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in address = loopback(m_serverPort);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sockets.push_back(client);
        m_sockets.push_back(server);
        if (server < 0 || connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            continue; // the client sees its connection lost
        m_passes.emplace_back([this, client, server] { pass(client, server); });
    }
}

void ReadStallRelay::pass(int client, int server)
{
    char buffer[16384];
    while (!m_ending) {
        // Once stopped, only the server's side is read.
        pollfd sides[2] = {{server, POLLIN, 0}, {client, static_cast<short>(m_stopped ? 0 : POLLIN), 0}};
        if (poll(sides, 2, 50) <= 0)
            continue;
        for (int side = 0; side < 2; ++side) {
            // poll() reports hang-ups and errors even when no events are asked for, so a broken
            // client connection is noticed while stopped.
            if (!(sides[side].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t got = recv(sides[side].fd, buffer, sizeof buffer, 0);
            if (got <= 0 || !writeAll(side == 0 ? client : server, buffer, got, m_ending)) {
                // Either side's end ends both directions. The descriptors are only shut down, as
                // the destructor closes them; closing here too could hit a number already reused.
                shutdown(client, SHUT_RDWR);
                shutdown(server, SHUT_RDWR);
                return;
            }
        }
    }
}

} // namespace QxTest
