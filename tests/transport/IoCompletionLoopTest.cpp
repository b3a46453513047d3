// The I/O layer on loopback UDP: the completion port's readable descriptor,
// wake-up objects, datagrams delivered by the traffic-light thread (empty
// ones included), ICMP reports with their addresses, posting handlers served
// by their threads, round trips as barriers, and a clean stop.
#include "InfraTestSupport.h"

#include "CompletionPort.h"
#include "Handler.h"
#include "IoCompletionLoop.h"
#include "OsTable.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using KeloTest::waitUntil;

namespace {

// Exercises the completion port and the handlers first without I/O threads, then the running loop
// under a fixture. There a datagram travels from a test socket to the traffic-light thread, which
// calls the dispatch hook; the hook records it in g_observed, and the test thread waits for the
// record and compares it. The hooks run on the loop's threads, so the recorded lists are read
// under the mutex, and g_observed has to exist from before the start until after the stop. Round
// trips serve as barriers where a test must show that nothing more arrives. This helper polls with
// a zero timeout, so it reports the present state without waiting.
bool readable(int fd)
{
    pollfd probe{fd, POLLIN, 0};
    return poll(&probe, 1, 0) == 1 && (probe.revents & POLLIN);
}

TEST(CompletionPortTest, FifoAndDescriptorReadableExactlyWhileQueued)
{
    keloCompletionPort_t* port = kelo_completionPortCreate();
    ASSERT_NE(nullptr, port);
    int fd = kelo_completionPortFd(port);
    EXPECT_FALSE(readable(fd));
    // Small integers serve as distinct keys. They point at nothing, so they may be compared but
    // not dereferenced.
    keloHandler_t* keys[3] = {reinterpret_cast<keloHandler_t*>(1), reinterpret_cast<keloHandler_t*>(2),
                              reinterpret_cast<keloHandler_t*>(3)};
    for (int i = 0; i < 3; ++i) {
        // The index is posted as the byte count, so a completion shows which post it came from.
        ASSERT_EQ(0, kelo_completionPortPost(port, keys[i], nullptr, i, 0));
        EXPECT_TRUE(readable(fd));
    }
    // Removes the entry in the middle; the first and the third must keep their order around the
    // gap.
    kelo_completionPortPurge(port, keys[1]);
    keloCompletion_t completion;
    ASSERT_TRUE(kelo_completionPortTryGet(port, &completion));
    EXPECT_EQ(keys[0], completion.key);
    // The third post is still queued, so the descriptor must not go quiet after the first read.
    EXPECT_TRUE(readable(fd));
    ASSERT_EQ(0, kelo_completionPortGet(port, &completion));
    EXPECT_EQ(keys[2], completion.key);
    EXPECT_EQ(2, completion.bytes);
    EXPECT_FALSE(readable(fd));
    EXPECT_FALSE(kelo_completionPortTryGet(port, &completion));
    kelo_completionPortDestroy(port);
}

TEST(HandlerTest, EventAndPipeHandlers)
{
    EXPECT_EQ(nullptr, kelo_createHandler(nullptr, handlerType_QUEUE, handlerMode_TL))
        << "no I/O threads yet";

    keloHandler_t* event = kelo_createHandler(nullptr, handlerType_EVENT, handlerMode_BLOCKING);
    ASSERT_NE(nullptr, event);
    // The descriptor is requested before the first signal here; the second event below is
    // signalled first, which covers the other order.
    int fd = kelo_handlerPollFd(event);
    EXPECT_FALSE(readable(fd));
    std::atomic<bool> woke{false};
    std::thread sleeper([&] {
        // A start value that no signal in this part uses, so a 0 afterwards must have been written
        // by the wait.
        int8_t code = -5;
        EXPECT_EQ(1, kelo_waitHandler(event, &code));
        EXPECT_EQ(0, code);
        woke = true;
    });
    // The signal may come before or after the sleeper begins to wait. Since the event stays set,
    // the wait ends in both cases.
    EXPECT_EQ(0, kelo_signalHandler(event, 0));
    sleeper.join();
    EXPECT_TRUE(woke.load());
    // Manual reset: stays set (and readable) for every waiter until cleared.
    EXPECT_TRUE(readable(fd));
    int8_t code = -5;
    EXPECT_EQ(1, kelo_waitHandler(event, &code));
    EXPECT_EQ(0, kelo_signalHandler(event, 0));
    EXPECT_EQ(0, kelo_clearHandler(event));
    EXPECT_FALSE(readable(fd));
    kelo_destroyHandler(event);

    // An event set before anyone asked for its descriptor: the descriptor is
    // readable from the moment it is handed out, and follows a clear.
    event = kelo_createHandler(nullptr, handlerType_EVENT, handlerMode_BLOCKING);
    ASSERT_NE(nullptr, event);
    EXPECT_EQ(0, kelo_signalHandler(event, 0));
    EXPECT_EQ(0, kelo_signalHandler(event, 0));
    fd = kelo_handlerPollFd(event);
    EXPECT_TRUE(readable(fd));
    // Asking again returns the same descriptor, so a caller that already polls it is not left with
    // a stale one.
    EXPECT_EQ(fd, kelo_handlerPollFd(event));
    EXPECT_EQ(0, kelo_clearHandler(event));
    EXPECT_FALSE(readable(fd));
    kelo_destroyHandler(event);

    keloHandler_t* pipe = kelo_createHandler(nullptr, handlerType_CONTROL, handlerMode_BLOCKING);
    ASSERT_NE(nullptr, pipe);
    // Unlike the event, the pipe keeps each signal's code: two signals need two waits, and the
    // codes come out in the order they went in.
    EXPECT_EQ(0, kelo_signalHandler(pipe, 1));
    EXPECT_EQ(0, kelo_signalHandler(pipe, -3));
    EXPECT_EQ(1, kelo_waitHandler(pipe, &code));
    EXPECT_EQ(1, code) << "the object is going away";
    EXPECT_EQ(1, kelo_waitHandler(pipe, &code));
    EXPECT_EQ(-3, code) << "sign-extended";
    EXPECT_EQ(0, kelo_signalHandler(pipe, 0));
    EXPECT_EQ(0, kelo_clearHandler(pipe));
    EXPECT_EQ(0, kelo_clearHandler(pipe)) << "clearing an empty pipe";
    EXPECT_FALSE(readable(kelo_handlerPollFd(pipe)));
    kelo_destroyHandler(pipe);
}

TEST(OsTableTest, SleepRoundsToMilliseconds)
{
    struct Case
    {
        uint32_t microseconds;
        // Halves round up, so 1499 gives 1 and 1500 gives 2, but a nonzero time does not become 0:
        // 1 and 499 both give 1. The last case lies beyond the signed 32-bit range.
        uint32_t milliseconds;
    } cases[] = {{0, 0}, {1, 1}, {499, 1}, {500, 1}, {1499, 1}, {1500, 2}, {2500, 3}, {4000000000u, 4000000}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.milliseconds, kelo_sleepMilliseconds(c.microseconds)) << c.microseconds;
    }
}

// ---------------------------------------------------------------------------

struct LoopDatagram
{
    void* owner;
    std::string bytes;
    uint16_t sourcePort;
    // Kept in network byte order, unlike the source port, which is converted to host order when
    // recorded.
    uint32_t arrival;
    // Recorded inside the hook, because the test thread cannot find out later which thread made
    // the call.
    bool onTrafficLight;
};

// Holds the addresses by value, so a report can be examined after the hook has returned.
struct ErrorReport
{
    void* owner;
    sockaddr_in peer;
    sockaddr_in offender;
    int error;
};

// What the hooks saw. The mutex guards the two lists and destroyFromDispatch; the counters and
// flags are atomic and are read without it.
struct Observed
{
    std::mutex mutex;
    std::vector<LoopDatagram> datagrams;
    std::vector<ErrorReport> errors;
    std::atomic<int> sends{0};
    std::atomic<int> ingress{0};
    // Starts true and is cleared by one call on the wrong thread; nothing sets it back, so a
    // single violation remains visible at the end.
    std::atomic<bool> sendsOnTrafficLight{true};
    std::atomic<bool> ingressOffTrafficLight{true};
    keloHandler_t* destroyFromDispatch = nullptr;
};
Observed* g_observed = nullptr;

// Copies the datagram and its addresses into the record under the lock, then destroys a handler if
// the test asked for it. The mutex is not recursive, so that destruction must not call back into a
// hook on the same thread.
int dispatchDatagram(void* owner, const uint8_t* bytes, int32_t length, const sockaddr_in* source,
                     const uint8_t* control, size_t controlLength)
{
    std::lock_guard<std::mutex> guard(g_observed->mutex);
    g_observed->datagrams.push_back(
        {owner, std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length)),
         ntohs(source->sin_port), kelo_arrivalAddress(control, controlLength), kelo_onTrafficLightThread()});
    if (g_observed->destroyFromDispatch != nullptr) {
        kelo_destroyHandler(g_observed->destroyFromDispatch);
        // Cleared at once so that a further dispatch would not destroy the same handler twice.
        g_observed->destroyFromDispatch = nullptr;
    }
    return length;
}

void reportError(void* owner, const sockaddr_in* peer, const sockaddr_in* offender, int error)
{
    std::lock_guard<std::mutex> guard(g_observed->mutex);
    g_observed->errors.push_back({owner, *peer, *offender, error});
}

int sendQueued(keloHandler_t*)
{
    if (!kelo_onTrafficLightThread()) {
        g_observed->sendsOnTrafficLight = false;
    }
    ++g_observed->sends;
    return 0;
}

int processIngress(keloHandler_t*)
{
    if (kelo_onTrafficLightThread()) {
        g_observed->ingressOffTrafficLight = false;
    }
    ++g_observed->ingress;
    return 0;
}

// The initializers are positional, so their order has to follow the fields of the hook table.
const keloIoHooks_t kHooks = {dispatchDatagram, reportError, sendQueued, processIngress};

int udpSocket(uint16_t* port)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The bind is skipped when no socket was created, and callers see -1 for either failure.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        return -1;
    }
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    *port = ntohs(address.sin_port);
    return fd;
}

sockaddr_in loopback(uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

class IoLoopTest : public KeloTest::InfraFixture
{
protected:
    void SetUp() override
    {
        InfraFixture::SetUp();
        // Must exist before the loop starts, since a hook may run from then on and uses the
        // pointer without a check.
        g_observed = new Observed;
        ASSERT_EQ(0, kelo_ioStart(&kHooks));
        receiver_ = udpSocket(&receiverPort_);
        sender_ = udpSocket(&senderPort_);
        ASSERT_GE(receiver_, 0);
        ASSERT_GE(sender_, 0);
    }
    void TearDown() override
    {
        // Stops the threads before the sockets are closed and the record is deleted, so that no
        // hook can still be using them.
        kelo_ioStop();
        EXPECT_FALSE(kelo_ioRunning());
        close(receiver_);
        close(sender_);
        delete g_observed;
        g_observed = nullptr;
        InfraFixture::TearDown();
    }
    size_t datagrams()
    {
        std::lock_guard<std::mutex> guard(g_observed->mutex);
        return g_observed->datagrams.size();
    }
    void send(const std::string& bytes)
    {
        sockaddr_in to = loopback(receiverPort_);
        // An empty datagram is a valid send with the result 0, so the comparison holds for it as
        // well.
        ASSERT_EQ(static_cast<ssize_t>(bytes.size()),
                  kelo_sendDatagram(sender_, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                    &to, in_addr{htonl(INADDR_LOOPBACK)}));
    }

    int receiver_ = -1;
    int sender_ = -1;
    uint16_t receiverPort_ = 0;
    uint16_t senderPort_ = 0;
    // Only its address matters: it is passed as the owner and has to come back unchanged in the
    // hooks.
    int owner_ = 0;
};

TEST_F(IoLoopTest, DatagramsIncludingEmptyOnesReachTheDispatchInOrder)
{
    // The fixture has already started the loop; a second start reports 2 instead of starting
    // again.
    EXPECT_EQ(2, kelo_ioStart(&kHooks));
    keloHandler_t* fdHandler = kelo_createFdHandler(&owner_, receiver_);
    ASSERT_NE(nullptr, fdHandler);
    // Empty datagrams stand between others, so a reader that took length 0 for the end of input
    // would miss what follows.
    const std::vector<std::string> sent = {"hello", "", std::string(1400, 'x'), "", "last"};
    for (const std::string& bytes : sent) {
        send(bytes);
    }
    ASSERT_TRUE(waitUntil([&] { return datagrams() == sent.size(); }));
    {
        std::lock_guard<std::mutex> guard(g_observed->mutex);
        for (size_t i = 0; i < sent.size(); ++i) {
            SCOPED_TRACE(i);
            const LoopDatagram& d = g_observed->datagrams[i];
            EXPECT_EQ(&owner_, d.owner);
            EXPECT_EQ(sent[i], d.bytes);
            EXPECT_EQ(senderPort_, d.sourcePort);
            EXPECT_EQ(htonl(INADDR_LOOPBACK), d.arrival);
            EXPECT_TRUE(d.onTrafficLight);
        }
    }
    kelo_destroyHandler(fdHandler);
    // Gone from the thread's set: later datagrams stay in the socket.
    send("after");
    // The datagram is already in the socket, so after this round trip a thread that still watched
    // it would have had its turn.
    EXPECT_EQ(0, kelo_trafficLightRoundTrip());
    EXPECT_EQ(sent.size(), datagrams());
}

TEST_F(IoLoopTest, IcmpReportsCarryThePeerAndTheOffender)
{
    // The handler watches the sending socket, because the kernel reports the ICMP error to the
    // socket that sent the datagram.
    keloHandler_t* fdHandler = kelo_createFdHandler(&owner_, sender_);
    ASSERT_NE(nullptr, fdHandler);
    // A port with nobody behind it: loopback answers port unreachable.
    uint16_t closedPort = 0;
    // Binding and closing yields a port number that was free a moment ago, without assuming a
    // fixed one.
    int closed = udpSocket(&closedPort);
    ASSERT_GE(closed, 0);
    close(closed);
    sockaddr_in to = loopback(closedPort);
    const uint8_t byte = 1;
    ASSERT_EQ(1, kelo_sendDatagram(sender_, &byte, 1, &to, in_addr{htonl(INADDR_ANY)}));
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> guard(g_observed->mutex);
        return !g_observed->errors.empty();
    }));
    {
        std::lock_guard<std::mutex> guard(g_observed->mutex);
        const ErrorReport& report = g_observed->errors[0];
        EXPECT_EQ(&owner_, report.owner);
        EXPECT_EQ(ECONNREFUSED, report.error);
        EXPECT_EQ(closedPort, ntohs(report.peer.sin_port));
        EXPECT_EQ(htonl(INADDR_LOOPBACK), report.peer.sin_addr.s_addr);
        EXPECT_EQ(htonl(INADDR_LOOPBACK), report.offender.sin_addr.s_addr);
        EXPECT_TRUE(g_observed->datagrams.empty()) << "a report is not a datagram";
    }
    // The socket keeps receiving.
    sockaddr_in back = loopback(senderPort_);
    const uint8_t reply[] = {'o', 'k'};
    ASSERT_EQ(2, kelo_sendDatagram(receiver_, reply, 2, &back, in_addr{htonl(INADDR_ANY)}));
    ASSERT_TRUE(waitUntil([&] { return datagrams() == 1; }));
    kelo_destroyHandler(fdHandler);
}

TEST_F(IoLoopTest, PostingHandlersAreServedByTheirThreadsBeforeARoundTripReturns)
{
    keloHandler_t* egress = kelo_createHandler(&owner_, handlerType_QUEUE, handlerMode_TL);
    keloHandler_t* ingress = kelo_createHandler(&owner_, handlerType_QUEUE, handlerMode_INGRESS);
    ASSERT_NE(nullptr, egress);
    ASSERT_NE(nullptr, ingress);
    int8_t code;
    EXPECT_EQ(-1, kelo_waitHandler(egress, &code)) << "waits on posting handlers are refused";
    EXPECT_EQ(-1, kelo_handlerPollFd(egress));
    // Three signals must give three calls. Posting handlers do not merge signals the way an event
    // does.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(0, kelo_signalHandler(egress, 0));
        EXPECT_EQ(0, kelo_signalHandler(ingress, 0));
    }
    // One completion each, all served before the acknowledgement.
    EXPECT_EQ(0, kelo_trafficLightRoundTrip());
    EXPECT_EQ(3, g_observed->sends.load());
    EXPECT_EQ(0, kelo_ingressRoundTrip());
    EXPECT_EQ(3, g_observed->ingress.load());
    EXPECT_TRUE(g_observed->sendsOnTrafficLight.load());
    EXPECT_TRUE(g_observed->ingressOffTrafficLight.load());
    kelo_destroyHandler(egress);
    kelo_destroyHandler(ingress);
}

TEST_F(IoLoopTest, DestroyingTheFdHandlerFromItsOwnDispatch)
{
    keloHandler_t* fdHandler = kelo_createFdHandler(&owner_, receiver_);
    ASSERT_NE(nullptr, fdHandler);
    {
        // The hook reads this field on another thread, so it is set under the same lock, before
        // the first datagram is sent.
        std::lock_guard<std::mutex> guard(g_observed->mutex);
        g_observed->destroyFromDispatch = fdHandler;
    }
    for (int i = 0; i < 20; ++i) {
        send("burst");
    }
    ASSERT_TRUE(waitUntil([&] { return datagrams() >= 1; }));
    EXPECT_EQ(0, kelo_trafficLightRoundTrip());
    // The first dispatch destroyed the handler, so the other datagrams of the burst stay in the
    // socket. The test must not destroy it again.
    EXPECT_EQ(1u, datagrams()) << "nothing more from a destroyed handler";
}

TEST_F(IoLoopTest, StopsCleanlyWhileTrafficFlows)
{
    keloHandler_t* fdHandler = kelo_createFdHandler(&owner_, receiver_);
    ASSERT_NE(nullptr, fdHandler);
    keloHandler_t* egress = kelo_createHandler(&owner_, handlerType_QUEUE, handlerMode_TL);
    std::atomic<bool> stop{false};
    std::thread traffic([&] {
        sockaddr_in to = loopback(receiverPort_);
        const uint8_t bytes[] = {1, 2, 3};
        while (!stop.load()) {
            kelo_sendDatagram(sender_, bytes, sizeof bytes, &to, in_addr{htonl(INADDR_ANY)});
            std::this_thread::yield();
        }
    });
    // Waits for more than a few deliveries, so the stop below happens while datagrams are really
    // arriving.
    ASSERT_TRUE(waitUntil([&] { return datagrams() > 10; }));
    kelo_signalHandler(egress, 0);
    kelo_destroyHandler(fdHandler);
    kelo_destroyHandler(egress);
    // The sender thread is still running here; it uses just the socket, which the fixture closes
    // after the join.
    kelo_ioStop();
    stop = true;
    traffic.join();
    EXPECT_FALSE(kelo_ioRunning());
    // With the threads gone a round trip fails at once instead of waiting for an acknowledgement
    // that cannot come.
    EXPECT_EQ(-1, kelo_trafficLightRoundTrip());
    EXPECT_EQ(-1, kelo_ingressRoundTrip());
    // And starts again.
    ASSERT_EQ(0, kelo_ioStart(&kHooks));
    // The second run must work like the first; the fixture's teardown stops it.
    EXPECT_EQ(0, kelo_trafficLightRoundTrip());
}

} // namespace
