#pragma once
// A TCP relay on the loopback between a client and a server (the receiver
// and the scripted Sender): each connection it accepts is passed on to the
// server, byte for byte both ways, until stopReading(), after which the
// relay no longer reads what the client sends, as a peer that hangs: the
// client's sends fill the (small) socket buffers and then block, while what
// the server sends still arrives. The destructor closes every connection.
//
//   QxTest::ReadStallRelay relay;                      // listens at once
//   ScriptedSender sender({{"ScriptedSender.PublishedEndpoints", "ssl -h 127.0.0.1 -p " + port}});
//   relay.passTo(sender.port());
//   program.start("127.0.0.1:" + std::to_string(relay.port()));
//   relay.stopReading();
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace QxTest {

class ReadStallRelay
{
public:
    ReadStallRelay();
    ~ReadStallRelay();

    ReadStallRelay(const ReadStallRelay&) = delete;
    ReadStallRelay& operator=(const ReadStallRelay&) = delete;

    int port() const { return m_port; }
    // The server's port, before the first connection comes.
    void passTo(int serverPort) { m_serverPort = serverPort; }
    void stopReading() { m_stopped = true; }

private:
    void accept();
    void pass(int client, int server);

    std::atomic<int> m_serverPort{0};
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopped{false};
    std::atomic<bool> m_ending{false};
    std::mutex m_mutex;
    std::vector<std::thread> m_passes;
    std::vector<int> m_sockets;
    std::thread m_acceptor;
};

} // namespace QxTest
