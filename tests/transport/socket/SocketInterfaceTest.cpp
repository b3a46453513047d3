// The socket interface over real UDP on 127.0.0.1: connect, accept, send,
// receive and close between sockets of the library, datagrams from a plain
// UDP socket, the statistics record, the options and the helpers.
#include "keloSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<std::string> threadIds()
{
    std::vector<std::string> ids;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.') {
                ids.emplace_back(entry->d_name);
            }
        }
        closedir(dir);
    }
    return ids;
}

// The threads keloInitialize started.
std::vector<std::string> g_libraryThreads;

// The library runs once per process: started before the first test, shut
// down after the last, which must leave no thread of it behind.
class LibraryEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // A sanitizer may start a thread of its own with the first thread.
        std::thread([] {}).join();
        const std::vector<std::string> before = threadIds();
        ASSERT_EQ(0, keloInitialize());
        for (const std::string& id : threadIds()) {
            if (std::find(before.begin(), before.end(), id) == before.end()) {
                g_libraryThreads.push_back(id);
            }
        }
    }
    void TearDown() override
    {
        EXPECT_EQ(0, keloShutdown());
        const std::vector<std::string> after = threadIds();
        for (const std::string& id : g_libraryThreads) {
            EXPECT_EQ(after.end(), std::find(after.begin(), after.end(), id)) << "thread " << id << " still runs";
        }
        EXPECT_EQ(-1, keloInitialize()) << "a second start is refused, also after shut-down";
    }
};
const auto* g_environment = ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);

sockaddr_in loopback(uint16_t port = 0)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

const sockaddr* raw(const sockaddr_in& address)
{
    return reinterpret_cast<const sockaddr*>(&address);
}

KeloSocketConfiguration configurationOf(uint32_t kind, uint32_t media = 0)
{
    KeloSocketConfiguration c{};
    c.kind = kind;
    c.mediaType = media;
    return c;
}

// True while the thread sleeps in the kernel.
bool sleeping(const std::atomic<long>& threadId)
{
    if (threadId.load() == 0) {
        return false;
    }
    std::ifstream stat("/proc/self/task/" + std::to_string(threadId.load()) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S';
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(30))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return condition();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A listener and a connected pair.
class SocketTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const KeloSocketConfiguration listen = configurationOf(0, media_);
        const sockaddr_in local = loopback();
        listener_ = keloSocket(raw(local), &listen);
        ASSERT_NE(nullptr, listener_);
        sockaddr_in bound{};
        ASSERT_EQ(0, keloSockName(listener_, reinterpret_cast<sockaddr*>(&bound)));
        port_ = ntohs(bound.sin_port);
        ASSERT_NE(0, port_);
    }
    void TearDown() override
    {
        for (KeloSocket s : {client_, server_, listener_}) {
            if (s != nullptr) {
                keloClose(s);
            }
        }
    }
    void connectPair()
    {
        const KeloSocketConfiguration connecting = configurationOf(2, media_);
        client_ = keloSocket(nullptr, &connecting);
        ASSERT_NE(nullptr, client_);
        sockaddr_in peer{};
        std::thread acceptor([&] { server_ = keloAccept(listener_, reinterpret_cast<sockaddr*>(&peer)); });
        const sockaddr_in to = loopback(port_);
        const int rc = keloConnect(client_, raw(to));
        if (rc != 0) {
            keloClose(listener_); // wakes the acceptor
            listener_ = nullptr;
        }
        acceptor.join();
        ASSERT_EQ(0, rc) << keloGetLastError();
        ASSERT_NE(nullptr, server_);
        EXPECT_EQ(htonl(INADDR_LOOPBACK), peer.sin_addr.s_addr);
    }
    std::string receive(KeloSocket socket, int capacity = 4096, int flags = 0)
    {
        std::string buffer(static_cast<size_t>(capacity), '\0');
        const int got = keloRecv(socket, &buffer[0], capacity, flags, nullptr);
        return got >= 0 ? buffer.substr(0, static_cast<size_t>(got)) : std::string("<error>");
    }
    int send(KeloSocket socket, const std::string& bytes, int flags = 0)
    {
        return keloSend(socket, bytes.data(), static_cast<int>(bytes.size()), flags, nullptr);
    }
    // Waits until the socket has something to read.
    bool readable(KeloSocket socket)
    {
        pollfd p{getBridgeSocketReadHandleFD(socket), POLLIN, 0};
        return p.fd >= 0 && poll(&p, 1, 20000) == 1;
    }

    uint32_t media_ = 0;
    KeloSocket listener_ = nullptr;
    KeloSocket client_ = nullptr;
    KeloSocket server_ = nullptr;
    uint16_t port_ = 0;
};

TEST_F(SocketTest, ConnectAcceptSendReceiveAndClose)
{
    connectPair();
    EXPECT_EQ(2, getBridgeSocketType(client_));
    EXPECT_EQ(1, getBridgeSocketType(server_));
    EXPECT_EQ(5, send(client_, "hello"));
    EXPECT_EQ("hello", receive(server_));
    EXPECT_EQ(5, send(server_, "world"));
    EXPECT_EQ("world", receive(client_));

    sockaddr_in name{};
    ASSERT_EQ(0, keloPeerName(client_, reinterpret_cast<sockaddr*>(&name)));
    EXPECT_EQ(port_, ntohs(name.sin_port));
    // The local name of the accepted side comes from the packet information.
    ASSERT_EQ(0, keloSockName(server_, reinterpret_cast<sockaddr*>(&name)));
    EXPECT_EQ(htonl(INADDR_LOOPBACK), name.sin_addr.s_addr);
    EXPECT_EQ(port_, ntohs(name.sin_port));
    EXPECT_EQ(-1, keloPeerName(listener_, reinterpret_cast<sockaddr*>(&name)));

    // Closing one end: the other sees the disconnection as end of data.
    ASSERT_EQ(0, keloClose(client_));
    EXPECT_EQ(-1, keloClose(client_));
    client_ = nullptr;
    EXPECT_EQ("", receive(server_));
}

TEST_F(SocketTest, DataSentBeforeACloseIsReadInFullAfterIt)
{
    // More than the accepted socket queues before it holds data back: the
    // rest waits inside the flow while the peer's disconnect request arrives.
    connectPair();
    const std::string chunk(1400, 'c');
    const int chunks = 600;
    for (int i = 0; i < chunks; ++i) {
        ASSERT_EQ(static_cast<int>(chunk.size()), send(client_, chunk));
    }
    ASSERT_EQ(0, keloClose(client_));
    client_ = nullptr;
    sockaddr_in name{};
    ASSERT_TRUE(waitUntil([&] { return keloPeerName(server_, reinterpret_cast<sockaddr*>(&name)) != 0; }))
        << "the peer's disconnect request arrives before anything is read";
    size_t total = 0;
    std::string buffer(65536, '\0');
    for (int got; (got = keloRecv(server_, &buffer[0], static_cast<int>(buffer.size()), 0, nullptr)) > 0;) {
        total += static_cast<size_t>(got);
    }
    EXPECT_EQ(chunk.size() * chunks, total) << "end of data only after the last byte";
}

TEST_F(SocketTest, PartialReadsAndSeveralPacketsInOneReceive)
{
    connectPair();
    ASSERT_EQ(10, send(client_, "0123456789"));
    ASSERT_TRUE(readable(server_));
    EXPECT_EQ("0123", receive(server_, 4));
    EXPECT_EQ("456789", receive(server_, 100)) << "a partly read packet ends the call";

    for (const char* text : {"aa", "bbb", "cccc"}) {
        ASSERT_EQ(static_cast<int>(std::strlen(text)), send(client_, text));
    }
    std::string all;
    ASSERT_TRUE(waitUntil([&] {
        // Once all three are queued, one receive takes them all.
        std::string got = receive(server_, 4096, 0x40);
        if (got != "<error>") {
            all += got;
        }
        return all.size() >= 9;
    }));
    EXPECT_EQ("aabbbcccc", all);

    // Nothing queued and no wait: WSAEWOULDBLOCK.
    char byte;
    EXPECT_EQ(-1, keloRecv(server_, &byte, 1, 0x40, nullptr));
    EXPECT_EQ(KELO_WSAEWOULDBLOCK, keloGetLastError());
}

TEST_F(SocketTest, TheReadHandleStaysReadableWhileAPartlyReadPacketHoldsBytes)
{
    // A reader that polls the read handle before each receive: the rest of a
    // packet its last receive had no room for is still to be read, though
    // nothing else is queued.
    connectPair();
    ASSERT_EQ(10, send(client_, "0123456789"));
    ASSERT_TRUE(readable(server_));
    EXPECT_EQ("0123", receive(server_, 4));
    pollfd p{getBridgeSocketReadHandleFD(server_), POLLIN, 0};
    ASSERT_LE(0, p.fd);
    EXPECT_EQ(1, poll(&p, 1, 0)) << "six bytes are waiting";
    EXPECT_EQ("4567", receive(server_, 4, 0x40));
    EXPECT_EQ(1, poll(&p, 1, 0)) << "two bytes are waiting";
    EXPECT_EQ("89", receive(server_, 4, 0x40));
}

TEST_F(SocketTest, LargeSendsAreSegmentedForData)
{
    connectPair();
    const std::string big(5000, 'x');
    ASSERT_EQ(5000, send(client_, big));
    std::string all;
    ASSERT_TRUE(waitUntil([&] {
        std::string got = receive(server_, 8192, 0x40);
        if (got != "<error>") {
            all += got;
        }
        return all.size() >= big.size();
    }));
    EXPECT_EQ(big, all);
}

class AudioSocketTest : public SocketTest
{
protected:
    AudioSocketTest() { media_ = 1; }
};

TEST_F(AudioSocketTest, AudioFlowsDoNotSegment)
{
    connectPair();
    EXPECT_EQ(-1, send(client_, std::string(5000, 'a')));
    EXPECT_EQ(100, send(client_, std::string(100, 'a')));
}

TEST_F(SocketTest, CloseWakesBlockedCalls)
{
    connectPair();
    std::atomic<int> receiveResult{1};
    std::atomic<bool> acceptReturned{false};
    KeloSocket accepted = reinterpret_cast<KeloSocket>(1);
    std::atomic<long> receiverId{0};
    std::atomic<long> acceptorId{0};
    std::thread receiver([&] {
        receiverId = static_cast<long>(syscall(SYS_gettid));
        char buffer[16];
        receiveResult = keloRecv(server_, buffer, sizeof buffer, 0, nullptr);
    });
    std::thread acceptor([&] {
        acceptorId = static_cast<long>(syscall(SYS_gettid));
        accepted = keloAccept(listener_, nullptr);
        acceptReturned = true;
    });
    // Both are blocked inside the library before the close.
    ASSERT_TRUE(waitUntil([&] { return sleeping(receiverId) && sleeping(acceptorId); }));
    ASSERT_EQ(0, keloClose(server_));
    server_ = nullptr;
    ASSERT_EQ(0, keloClose(listener_));
    listener_ = nullptr;
    receiver.join();
    acceptor.join();
    EXPECT_LE(receiveResult.load(), 0);
    EXPECT_TRUE(acceptReturned.load());
    EXPECT_EQ(nullptr, accepted);
}

TEST_F(SocketTest, EveryClientThatConnectsAndClosesIsAcceptedAndSeenClosing)
{
    // A client that closes at once: whether the listener's owner is already
    // waiting in accept or comes to it after the close, it gets the
    // connection and then end of data.
    const sockaddr_in to = loopback(port_);
    const KeloSocketConfiguration connecting = configurationOf(2);
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        const bool acceptFirst = i % 2 == 0;
        std::atomic<bool> acceptStarted{false};
        std::atomic<bool> done{false};
        std::atomic<KeloSocket> accepted{nullptr};
        std::atomic<int> endOfData{1};
        auto serve = [&] {
            acceptStarted = true;
            KeloSocket server = keloAccept(listener_, nullptr);
            accepted = server;
            if (server != nullptr) {
                char byte;
                endOfData = keloRecv(server, &byte, 1, 0, nullptr);
            }
            done = true;
        };
        std::thread server;
        if (acceptFirst) {
            server = std::thread(serve);
            ASSERT_TRUE(waitUntil([&] { return acceptStarted.load(); }));
        }
        KeloSocket client = keloSocket(nullptr, &connecting);
        ASSERT_NE(nullptr, client);
        ASSERT_EQ(0, keloConnect(client, raw(to))) << keloGetLastError();
        ASSERT_EQ(0, keloClose(client));
        if (!acceptFirst) {
            server = std::thread(serve);
        }
        const bool finished = waitUntil([&] { return done.load(); }, std::chrono::seconds(60));
        if (!finished) {
            keloClose(listener_); // wakes a lost accept
            listener_ = nullptr;
        }
        server.join();
        ASSERT_TRUE(finished) << (acceptFirst ? "accept waiting before the connect" : "accept after the close");
        ASSERT_NE(nullptr, accepted.load());
        EXPECT_EQ(0, endOfData.load()) << "the accepted side sees the close as end of data";
        keloClose(accepted.load());
    }
}

TEST_F(SocketTest, StrayDatagramsOnTheListenerPortLeaveNoClient)
{
    // Empty datagrams and datagrams that start no handshake, from plain UDP
    // sockets: nothing is accepted and a real client still gets through.
    const sockaddr_in to = loopback(port_);
    std::vector<int> strays;
    for (int i = 0; i < 40; ++i) {
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_GE(fd, 0);
        strays.push_back(fd);
        const char junk[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        sendto(fd, junk, i % 2 == 0 ? 0 : sizeof junk, 0, raw(to), sizeof to);
    }
    connectPair();
    EXPECT_EQ(2, send(client_, "ok"));
    EXPECT_EQ("ok", receive(server_));
    for (int fd : strays) {
        close(fd);
    }
}

// Plain UDP sockets on 127.0.0.1 that replay one captured HELLO from as many
// source addresses, and count what comes back to each: REPLYs (the length of
// the first answer) and the message that ends the listener's flow for it.
class HelloFlood
{
public:
    // The first datagram a connecting socket of the library sends.
    static std::string captureHello()
    {
        int trap = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address = loopback();
        socklen_t length = sizeof address;
        if (trap < 0 || bind(trap, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            getsockname(trap, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return "";
        }
        const KeloSocketConfiguration connecting = configurationOf(2);
        KeloSocket client = keloSocket(nullptr, &connecting);
        std::thread connector([&] { keloConnect(client, raw(address)); });
        std::string hello(2048, '\0');
        pollfd ready{trap, POLLIN, 0};
        const ssize_t got = poll(&ready, 1, 20000) == 1 ? recv(trap, &hello[0], hello.size(), 0) : -1;
        keloClose(client); // ends the connect
        connector.join();
        close(trap);
        return got > 0 ? hello.substr(0, static_cast<size_t>(got)) : "";
    }
    ~HelloFlood()
    {
        for (const Source& source : sources_) {
            close(source.fd);
        }
    }
    // A new source address sends the HELLO.
    bool sendFromNewSource(const std::string& hello, const sockaddr_in& to)
    {
        int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            return false;
        }
        std::lock_guard<std::mutex> guard(lock_);
        sources_.push_back(Source{fd});
        return sendto(fd, hello.data(), hello.size(), 0, raw(to), sizeof to) == static_cast<ssize_t>(hello.size());
    }
    // Reads what arrived; the sources that got at least n REPLYs.
    size_t repliedAtLeast(int n)
    {
        std::lock_guard<std::mutex> guard(lock_);
        collect();
        return static_cast<size_t>(
            std::count_if(sources_.begin(), sources_.end(), [n](const Source& s) { return s.replies >= n; }));
    }
    // The sources that got more than one message other than a REPLY (a
    // pending client dropped for a newer one is told once).
    size_t toldMoreThanOnce()
    {
        std::lock_guard<std::mutex> guard(lock_);
        collect();
        return static_cast<size_t>(
            std::count_if(sources_.begin(), sources_.end(), [](const Source& s) { return s.others > 1; }));
    }
    size_t sources()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return sources_.size();
    }

private:
    struct Source
    {
        int fd;
        int replies = 0;
        int others = 0;
        ssize_t replyLength = -1;
    };
    // Reads what arrived (the lock held).
    void collect()
    {
        char buffer[2048];
        for (Source& source : sources_) {
            ssize_t got;
            while ((got = recv(source.fd, buffer, sizeof buffer, 0)) >= 0) {
                if (source.replyLength < 0) {
                    source.replyLength = got;
                }
                ++(got == source.replyLength ? source.replies : source.others);
            }
        }
    }
    std::mutex lock_; // the flood adds sources while the test reads them
    std::vector<Source> sources_;
};

TEST_F(SocketTest, HelloFloodStaysBoundedAndLetsARealClientThrough)
{
    const std::string hello = HelloFlood::captureHello();
    ASSERT_FALSE(hello.empty()) << "no HELLO captured";
    const sockaddr_in to = loopback(port_);
    const size_t limit = 16; // pending clients one listener keeps
    const int replyLimit = 3;

    // A burst from three times as many sources as the listener keeps
    // pending: only the last ones stay pending long enough for their REPLY to
    // be sent a third time, and nobody gets more than three.
    HelloFlood burst;
    for (size_t i = 0; i < 3 * limit; ++i) {
        ASSERT_TRUE(burst.sendFromNewSource(hello, to));
    }
    ASSERT_TRUE(waitUntil([&] { return burst.repliedAtLeast(replyLimit) >= limit; }))
        << burst.repliedAtLeast(replyLimit) << " sources got " << replyLimit << " REPLYs";
    EXPECT_EQ(limit, burst.repliedAtLeast(replyLimit)) << "no more clients are kept pending than the limit";
    EXPECT_EQ(0u, burst.repliedAtLeast(replyLimit + 1));
    EXPECT_EQ(0u, burst.toldMoreThanOnce());

    // A steady flood from new sources, far faster than pending clients give
    // up, while a real client connects: it gets through, and the listener
    // hands out only that client.
    HelloFlood flood;
    std::atomic<bool> connected{false};
    std::thread flooding([&] {
        for (int round = 0; !connected.load() && round < 3000; ++round) {
            flood.sendFromNewSource(hello, to);
            std::this_thread::sleep_for(std::chrono::milliseconds(10)); // the flood's pace
        }
    });
    sockaddr_in peer{};
    std::thread acceptor([&] { server_ = keloAccept(listener_, reinterpret_cast<sockaddr*>(&peer)); });
    // The flood fills the pending clients before the real one starts.
    ASSERT_TRUE(waitUntil([&] { return flood.repliedAtLeast(1) > limit; }));
    const KeloSocketConfiguration connecting = configurationOf(2);
    client_ = keloSocket(nullptr, &connecting);
    ASSERT_NE(nullptr, client_);
    const int rc = keloConnect(client_, raw(to));
    connected = true;
    flooding.join();
    if (rc != 0) {
        keloClose(listener_); // wakes the acceptor
        listener_ = nullptr;
    }
    acceptor.join();
    ASSERT_EQ(0, rc) << "connect during a flood from " << flood.sources() << " sources: " << keloGetLastError();
    ASSERT_NE(nullptr, server_);
    sockaddr_in name{};
    ASSERT_EQ(0, keloSockName(client_, reinterpret_cast<sockaddr*>(&name)));
    EXPECT_EQ(name.sin_port, peer.sin_port) << "the accepted client is the real one";
    EXPECT_EQ(2, send(client_, "ok"));
    EXPECT_EQ("ok", receive(server_));
    EXPECT_EQ(0u, flood.repliedAtLeast(replyLimit + 1));
    EXPECT_EQ(0u, flood.toldMoreThanOnce());
}

// The descriptors the process holds.
size_t openDescriptors()
{
    size_t count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (dirent* entry = readdir(dir)) {
            count += entry->d_name[0] != '.';
        }
        closedir(dir);
    }
    return count;
}

// True when a plain UDP socket can be bound to the port on 127.0.0.1.
bool portFree(uint16_t port)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in address = loopback(port);
    const bool bound = fd >= 0 && bind(fd, raw(address), sizeof address) == 0;
    if (fd >= 0) {
        close(fd);
    }
    return bound;
}

TEST(SocketLifetimeTest, SocketsCloseWhileDatagramsFromNewPeersArrive)
{
    // Each round a listener or a connectionless socket gets datagrams from
    // sources it has never seen (a pending client or a flow for each) and is
    // closed while they still arrive. Nothing made for a closing socket
    // outlives it, and every descriptor goes.
    const size_t baseline = openDescriptors();
    const int rounds = 300;
    const int sourcesPerRound = 32;
    std::vector<int> sources;
    std::mutex lock;
    std::condition_variable changed;
    int round = -1;       // the round the sender is asked to serve
    uint16_t port = 0;    // its socket's port
    int sentInRound = 0;  // datagrams sent to it so far
    bool finished = false;
    std::thread sender;
    // Every way out (an assertion too) stops the sender and closes the
    // sources, so a failure reports as one.
    struct Finish
    {
        std::function<void()> run;
        ~Finish() { run(); }
    } finish{[&] {
        {
            std::lock_guard<std::mutex> guard(lock);
            finished = true;
            changed.notify_all();
        }
        if (sender.joinable()) {
            sender.join();
        }
        for (int fd : sources) {
            close(fd);
        }
        sources.clear();
    }};
    for (int i = 0; i < sourcesPerRound; ++i) {
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        ASSERT_GE(fd, 0);
        sources.push_back(fd);
    }
    sender = std::thread([&] {
        const char junk[16] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x08};
        for (int served = -1; served < rounds - 1;) {
            sockaddr_in to{};
            {
                std::unique_lock<std::mutex> guard(lock);
                changed.wait(guard, [&] { return finished || round > served; });
                if (finished) {
                    return;
                }
                served = round; // the newest socket, when the sender is behind
                to = loopback(port);
            }
            for (int i = 0; i < sourcesPerRound; ++i) {
                sendto(sources[static_cast<size_t>(i)], junk, sizeof junk, 0, raw(to), sizeof to);
                std::lock_guard<std::mutex> guard(lock);
                ++sentInRound;
                changed.notify_all();
            }
        }
    });
    for (int r = 0; r < rounds; ++r) {
        SCOPED_TRACE(r);
        const KeloSocketConfiguration configuration = configurationOf(r % 2 == 0 ? 0 : 3);
        const sockaddr_in local = loopback();
        KeloSocket s = keloSocket(raw(local), &configuration);
        ASSERT_NE(nullptr, s);
        sockaddr_in bound{};
        ASSERT_EQ(0, keloSockName(s, reinterpret_cast<sockaddr*>(&bound)));
        {
            std::unique_lock<std::mutex> guard(lock);
            port = ntohs(bound.sin_port);
            sentInRound = 0;
            round = r;
            changed.notify_all();
            // The close comes after a varying share of the round's datagrams.
            const int before = r % sourcesPerRound;
            changed.wait(guard, [&] { return sentInRound >= before; });
        }
        ASSERT_EQ(0, keloClose(s));
        // Freed at once (the next close meets an idle cleaner), and with it
        // the port.
        ASSERT_TRUE(waitUntil([&] { return portFree(ntohs(bound.sin_port)); }, std::chrono::seconds(10)));
    }
    finish.run();
    EXPECT_TRUE(waitUntil([&] { return openDescriptors() <= baseline; }))
        << openDescriptors() << " descriptors open, " << baseline << " before";
}

// A UDP hop on 127.0.0.1 between one client and a server port. It forwards
// both ways, but holds what the client sends after its first datagram until
// it is released.
class HoldingRelay
{
public:
    explicit HoldingRelay(uint16_t serverPort) : server_(loopback(serverPort))
    {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address = loopback();
        socklen_t length = sizeof address;
        if (fd_ >= 0 && bind(fd_, raw(address), sizeof address) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port_ = ntohs(address.sin_port);
            thread_ = std::thread([this] { run(); });
        }
    }
    ~HoldingRelay()
    {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    uint16_t port() const { return port_; }
    // Forwards what was held, and from now on everything.
    void release()
    {
        std::lock_guard<std::mutex> guard(lock_);
        holding_ = false;
        for (const std::string& datagram : held_) {
            sendto(fd_, datagram.data(), datagram.size(), 0, raw(server_), sizeof server_);
        }
        held_.clear();
    }

private:
    void run()
    {
        std::string buffer(65536, '\0');
        while (!stop_.load()) {
            pollfd ready{fd_, POLLIN, 0};
            if (poll(&ready, 1, 20) != 1) {
                continue;
            }
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t got =
                recvfrom(fd_, &buffer[0], buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (got < 0) {
                continue;
            }
            const std::string datagram = buffer.substr(0, static_cast<size_t>(got));
            std::lock_guard<std::mutex> guard(lock_);
            if (from.sin_port == server_.sin_port && from.sin_addr.s_addr == server_.sin_addr.s_addr) {
                if (client_.sin_port != 0) {
                    sendto(fd_, datagram.data(), datagram.size(), 0, raw(client_), sizeof client_);
                }
            } else {
                client_ = from;
                if (holding_ && fromClient_++ > 0) {
                    held_.push_back(datagram);
                } else {
                    sendto(fd_, datagram.data(), datagram.size(), 0, raw(server_), sizeof server_);
                }
            }
        }
    }

    int fd_ = -1;
    uint16_t port_ = 0;
    const sockaddr_in server_;
    std::mutex lock_;
    sockaddr_in client_{};
    int fromClient_ = 0;
    bool holding_ = true;
    std::vector<std::string> held_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(SocketLifetimeTest, AClientWhoseHandshakeEndsAfterItsListenerClosedFreesThePort)
{
    const size_t baseline = openDescriptors();
    const KeloSocketConfiguration listen = configurationOf(0);
    const sockaddr_in local = loopback();
    KeloSocket listener = keloSocket(raw(local), &listen);
    ASSERT_NE(nullptr, listener);
    sockaddr_in bound{};
    ASSERT_EQ(0, keloSockName(listener, reinterpret_cast<sockaddr*>(&bound)));
    const uint16_t port = ntohs(bound.sin_port);
    {
        HoldingRelay relay(port);
        ASSERT_NE(0, relay.port());
        const KeloSocketConfiguration connecting = configurationOf(2);
        KeloSocket client = keloSocket(nullptr, &connecting);
        ASSERT_NE(nullptr, client);
        // The HELLO passes and the REPLY comes back; the last message of the
        // handshake waits in the relay.
        const sockaddr_in to = loopback(relay.port());
        ASSERT_EQ(0, keloConnect(client, raw(to))) << keloGetLastError();
        ASSERT_EQ(0, keloClose(listener));
        relay.release();
        // The listener's side completes a handshake that nobody can accept.
        EXPECT_TRUE(waitUntil([&] { return portFree(port); }, std::chrono::seconds(60)))
            << "the listener's port is still bound";
        pollfd told{getBridgeSocketReadHandleFD(client), POLLIN, 0};
        EXPECT_EQ(1, told.fd >= 0 ? poll(&told, 1, 60000) : -1) << "the client is told";
        ASSERT_EQ(0, keloClose(client));
    }
    EXPECT_TRUE(waitUntil([&] { return openDescriptors() <= baseline; }))
        << openDescriptors() << " descriptors open, " << baseline << " before";
}

TEST_F(SocketTest, ConnectToNobodyFailsWithHostUnreachable)
{
    // A port with nobody behind it: refused at once by ICMP, or after the
    // handshake gives up.
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address = loopback();
    ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    const KeloSocketConfiguration connecting = configurationOf(2);
    client_ = keloSocket(nullptr, &connecting);
    ASSERT_NE(nullptr, client_);
    EXPECT_EQ(-1, keloConnect(client_, raw(address)));
    EXPECT_EQ(KELO_WSAEHOSTUNREACH, keloGetLastError());
}

TEST_F(SocketTest, StatisticsLevelsWriteOnlyTheirBytes)
{
    connectPair();
    ASSERT_EQ(2, send(client_, "st"));
    EXPECT_EQ("st", receive(server_));
    struct Case
    {
        int level;
        int rc;
        size_t from;
        size_t to;
    } cases[] = {{0, 0, 0, 38}, {1, 0, 38, 80}, {2, 0, 0, 80}, {3, -1, 0, 0}, {-1, -1, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        KeloSocketStats stats;
        std::memset(&stats, 0xEE, sizeof stats);
        EXPECT_EQ(c.rc, keloGetStats(&stats, c.level));
        EXPECT_EQ(c.rc, kelosockstats(client_, &stats, c.level));
        const auto* bytes = reinterpret_cast<const uint8_t*>(&stats);
        for (size_t i = 0; i < sizeof stats; ++i) {
            if (i < c.from || i >= c.to) {
                ASSERT_EQ(0xEE, bytes[i]) << "byte " << i;
            }
        }
    }
    static_assert(sizeof(KeloSocketStats) == 80, "statistics record");
    KeloSocketStats stats;
    EXPECT_EQ(-1, kelosockstats(listener_, &stats, 2)) << "a listener has no flow";
    EXPECT_EQ(-1, kelosockstats(client_, nullptr, 2));
}

TEST(SocketExportsTest, InetAton)
{
    struct Case
    {
        const char* text;
        int rc;
        uint8_t bytes[4];
    } cases[] = {
        {"127.0.0.1", 1, {127, 0, 0, 1}}, {"255.255.255.255", 1, {255, 255, 255, 255}}, {"1.2.3.256", 0, {}},
        {"1.2.3", 0, {}},                 {"1.2.3.4x", 0, {}},                          {"1.2.3.4.", 0, {}},
        {"a.b.c.d", 0, {}},               {"1..2.3", 0, {}},                            {"", 0, {}},
        {"0001.2.3.4", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint8_t out[4] = {9, 9, 9, 9};
        EXPECT_EQ(c.rc, kelo_inet_aton(c.text, out));
        if (c.rc == 1) {
            EXPECT_EQ(0, std::memcmp(out, c.bytes, 4));
        } else {
            EXPECT_EQ(9, out[0]) << "nothing written";
        }
    }
    uint8_t out[4];
    EXPECT_EQ(0, kelo_inet_aton(nullptr, out));
    EXPECT_EQ(0, kelo_inet_aton("1.2.3.4", nullptr));
}

TEST(SocketExportsTest, OptionArguments)
{
    uint32_t value = 7;
    uint32_t length = 9;
    EXPECT_EQ(-1, kelogetsockopt(0, nullptr, &length));
    EXPECT_EQ(-1, kelogetsockopt(0, &value, nullptr));
    EXPECT_EQ(0, kelogetsockopt(100, &value, &length));
    EXPECT_EQ(7u, value);
    EXPECT_EQ(9u, length);
    EXPECT_EQ(-1, kelosetsockopt(0, &value, 2));
    EXPECT_EQ(-1, kelosetsockopt(0, nullptr, 4));
    EXPECT_EQ(0, kelosetsockopt(55, &value, 4)) << "an unknown id changes nothing";
    const uint32_t level = 3;
    EXPECT_EQ(0, kelosetsockopt(102, &level, 4));
    EXPECT_EQ(-1, keloInitialize());
}

TEST(SocketExportsTest, TimeOfDay)
{
    uint32_t now[2] = {0, 0};
    uint32_t zone[2] = {99, 99};
    EXPECT_EQ(0, kelo_gettimeofday(now, zone));
    EXPECT_GT(now[0], 1600000000u);
    EXPECT_LT(now[1], 1000000u);
    EXPECT_LE(zone[1], 1u);
    EXPECT_EQ(0, kelo_gettimeofday(nullptr, nullptr));
}

} // namespace
