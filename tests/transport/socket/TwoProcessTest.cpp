// Two processes over real UDP on 127.0.0.1: this one and kelo_peer.
#include "keloSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// Starts kelo_peer with a mode; its stdout is read line by line.
struct Peer
{
    pid_t pid = -1;
    FILE* out = nullptr;
    // The child's stdout becomes the write end of a pipe whose read end stays here as out. A
    // failed exec still returns true: the child exits with 127, and the caller notices through an
    // empty first line.
    bool start(const char* mode)
    {
        int fds[2];
        if (pipe(fds) != 0) {
            return false;
        }
        pid = fork();
        if (pid == 0) {
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            execl(KELO_PEER_PATH, KELO_PEER_PATH, mode, static_cast<char*>(nullptr));
            // _exit skips the exit handlers and stdio buffers that the fork copied from the test
            // process.
            _exit(127);
        }
        // While this copy of the write end stayed open, line() could never see end of file after
        // the child exits.
        close(fds[1]);
        out = fdopen(fds[0], "r");
        return pid > 0 && out != nullptr;
    }
    std::string line()
    {
        // Holds up to 63 characters, the newline included; end of file gives an empty string.
        char buffer[64] = {};
        return out != nullptr && std::fgets(buffer, sizeof buffer, out) != nullptr ? std::string(buffer) : "";
    }
    int wait()
    {
        int status = 0;
        waitpid(pid, &status, 0);
        if (out != nullptr) {
            std::fclose(out);
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST(TwoProcessTest, ConnectTransferAndCloseWithAnEchoPeer)
{
    Peer peer;
    ASSERT_TRUE(peer.start("echo"));
    // An empty line turns into 0 here, which the next check rejects.
    const int port = std::atoi(peer.line().c_str());
    ASSERT_GT(port, 0);

    KeloSocketConfiguration connecting{};
    connecting.kind = 2;
    KeloSocket client = keloSocket(nullptr, &connecting);
    ASSERT_NE(nullptr, client);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(port));
    ASSERT_EQ(0, keloConnect(client, reinterpret_cast<const sockaddr*>(&to))) << keloGetLastError();

    std::string sent;
    for (int i = 0; i < 50; ++i) {
        const std::string message = "message " + std::to_string(i) + ";";
        ASSERT_EQ(static_cast<int>(message.size()), keloSend(client, message.data(), static_cast<int>(message.size()), 0, nullptr));
        sent += message;
    }
    std::string echoed;
    char buffer[4096];
    // Receives need not match the sends, so the pieces are joined until the total length is
    // reached.
    while (echoed.size() < sent.size()) {
        const int got = keloRecv(client, buffer, sizeof buffer, 0, nullptr);
        ASSERT_GT(got, 0);
        echoed.append(buffer, static_cast<size_t>(got));
    }
    EXPECT_EQ(sent, echoed);
    EXPECT_EQ(0, keloClose(client));
    // Ten messages of 10 bytes and forty of 11 make 540, so the expected line is 540 with its
    // newline, which fgets keeps.
    EXPECT_EQ(std::to_string(sent.size()) + "\n", peer.line());
    EXPECT_EQ(0, peer.wait());
}

} // namespace
