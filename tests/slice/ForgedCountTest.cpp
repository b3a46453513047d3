// Counts a peer forges in a request: a raw TCP client (no Ice on its side)
// sends encoding-1.0 requests whose sequence or endpoint counts the message
// cannot hold to a servant served by an Ice communicator on the loopback
// interface. Each must be answered with UnmarshalOutOfBoundsException, without
// a crash and without allocating for the announced elements, and the server
// must go on answering ordinary calls.
#include "support/IceTestSupport.h"

#include <SequenceSink.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reply statuses of the Ice protocol.
constexpr std::uint8_t kReplyOk = 0;
constexpr std::uint8_t kReplyUnknownLocalException = 5;

constexpr std::size_t kHeaderSize = 14;

// Encoding 1.0, little-endian, written by hand.
class Wire
{
public:
    Wire& byte(std::uint8_t value)
    {
        m_bytes.push_back(value);
        return *this;
    }
    Wire& int32(std::int32_t value)
    {
        const auto bits = static_cast<std::uint32_t>(value);
        for (int shift = 0; shift < 32; shift += 8) {
            m_bytes.push_back(static_cast<std::uint8_t>(bits >> shift));
        }
        return *this;
    }
    Wire& size(std::int32_t count)
    {
        return count < 255 ? byte(static_cast<std::uint8_t>(count)) : byte(255).int32(count);
    }
    Wire& string(const std::string& text)
    {
        size(static_cast<std::int32_t>(text.size()));
        m_bytes.insert(m_bytes.end(), text.begin(), text.end());
        return *this;
    }
    Wire& raw(const Bytes& bytes)
    {
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    Wire& zeros(std::size_t count) { return raw(Bytes(count, 0)); }
    const Bytes& bytes() const { return m_bytes; }

private:
    Bytes m_bytes;
};

std::int32_t readInt32(const Bytes& bytes, std::size_t offset)
{
    std::uint32_t bits = 0;
    for (int index = 3; index >= 0; --index) {
        bits = (bits << 8) | bytes.at(offset + static_cast<std::size_t>(index));
    }
    return static_cast<std::int32_t>(bits);
}

struct Reply
{
    std::int32_t requestId = 0;
    std::uint8_t status = 0xff;
    Bytes body; // what follows the status byte
};

// One TCP connection that speaks the Ice protocol 1.0 by hand.
class RawIceConnection
{
public:
    explicit RawIceConnection(int port)
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        if (m_socket < 0) {
            throw std::runtime_error("socket failed");
        }
        // A server that stops answering fails the test instead of hanging it.
        timeval timeout{60, 0};
        ::setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(m_socket);
            throw std::runtime_error("connect failed");
        }
        // The server opens with a validate-connection message.
        const Bytes validate = receive(kHeaderSize);
        if (validate.size() != kHeaderSize || validate[8] != 3) {
            ::close(m_socket);
            throw std::runtime_error("no validate-connection message");
        }
    }
    ~RawIceConnection() { ::close(m_socket); }
    RawIceConnection(const RawIceConnection&) = delete;
    RawIceConnection& operator=(const RawIceConnection&) = delete;

    // Sends a two-way request to `identity` and returns the reply, or a reply
    // with status 0xff when the connection broke.
    Reply call(const std::string& identity, const std::string& operation, const Bytes& params)
    {
        const std::int32_t requestId = ++m_lastRequestId;
        Wire body;
        body.int32(requestId).string(identity).string("").size(0).string(operation);
        body.byte(0).size(0);                                                   // mode Normal, no context
        body.int32(static_cast<std::int32_t>(6 + params.size())).byte(1).byte(0); // encapsulation 1.0
        body.raw(params);
        Wire message;
        message.raw({'I', 'c', 'e', 'P', 1, 0, 1, 0, 0, 0});
        message.int32(static_cast<std::int32_t>(kHeaderSize + body.bytes().size())).raw(body.bytes());
        if (::send(m_socket, message.bytes().data(), message.bytes().size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(message.bytes().size())) {
            return Reply{};
        }

        const Bytes header = receive(kHeaderSize);
        if (header.size() != kHeaderSize || std::memcmp(header.data(), "IceP", 4) != 0 || header[8] != 2) {
            return Reply{};
        }
        const std::int32_t size = readInt32(header, 10);
        const Bytes rest = receive(static_cast<std::size_t>(size) - kHeaderSize);
        if (rest.size() < 5) {
            return Reply{};
        }
        Reply reply;
        reply.requestId = readInt32(rest, 0);
        reply.status = rest[4];
        reply.body.assign(rest.begin() + 5, rest.end());
        return reply;
    }

private:
    Bytes receive(std::size_t count)
    {
        Bytes bytes(count);
        std::size_t received = 0;
        while (received < count) {
            const ssize_t n = ::recv(m_socket, bytes.data() + received, count - received, 0);
            if (n <= 0) {
                bytes.resize(received);
                return bytes;
            }
            received += static_cast<std::size_t>(n);
        }
        return bytes;
    }

    int m_socket = -1;
    std::int32_t m_lastRequestId = 0;
};

// The text of an UnknownLocalException reply.
std::string exceptionText(const Reply& reply)
{
    if (reply.body.empty()) {
        return {};
    }
    std::size_t offset = 1;
    std::size_t length = reply.body[0];
    if (length == 255) {
        length = static_cast<std::size_t>(readInt32(reply.body, 1));
        offset = 5;
    }
    if (offset + length > reply.body.size()) {
        return {};
    }
    return std::string(reply.body.begin() + static_cast<std::ptrdiff_t>(offset),
                       reply.body.begin() + static_cast<std::ptrdiff_t>(offset + length));
}

// The int result of a successful reply (an encoding-1.0 encapsulation).
std::int32_t intResult(const Reply& reply)
{
    return readInt32(reply.body, 6);
}

class SequenceSinkServant : public QxSliceTest::SequenceSink
{
public:
    Ice::Int takeBytes(const Ice::ByteSeq& values, const Ice::Current&) override
    {
        return static_cast<Ice::Int>(values.size());
    }
    Ice::Int takeInts(const Ice::IntSeq& values, const Ice::Current&) override
    {
        return static_cast<Ice::Int>(values.size());
    }
    Ice::Int takePairs(const QxSliceTest::IntPairSeq& values, const Ice::Current&) override
    {
        return static_cast<Ice::Int>(values.size());
    }
    Ice::Int takeByteSeqs(const QxSliceTest::ByteSeqSeq& values, const Ice::Current&) override
    {
        Ice::Int total = 0;
        for (const Ice::ByteSeq& inner : values) {
            total += static_cast<Ice::Int>(inner.size());
        }
        return total;
    }
    Ice::Int takeProxy(const Ice::ObjectPrx& target, const Ice::Current&) override
    {
        return target ? static_cast<Ice::Int>(target->ice_getEndpoints().size()) : -1;
    }
};

long peakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

class ForgedCountTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_ice.add(new SequenceSinkServant, "sink");
        const Ice::IPEndpointInfoPtr info =
            Ice::IPEndpointInfoPtr::dynamicCast(m_ice.adapter()->getEndpoints().at(0)->getInfo());
        ASSERT_TRUE(info);
        m_connection.reset(new RawIceConnection(info->port));
    }

    Reply call(const std::string& operation, const Bytes& params)
    {
        return m_connection->call("sink", operation, params);
    }

    QxTest::IceTestPair m_ice{QxTest::IceProperties{{"Ice.Warn.Dispatch", "0"}}};
    std::unique_ptr<RawIceConnection> m_connection;
};

// Parameters: a sequence of `count` elements followed by `trailing` zero bytes.
Bytes sequenceOf(std::int32_t count, std::size_t trailing = 8)
{
    return Wire().size(count).zeros(trailing).bytes();
}

// A proxy parameter "target" with no facet, twoway, not secure, and the
// given endpoint count followed by `trailing` zero bytes.
Bytes proxyWithEndpointCount(std::int32_t endpoints, std::size_t trailing = 8)
{
    return Wire().string("target").string("").size(0).byte(0).byte(0).size(endpoints).zeros(trailing).bytes();
}

// One encoding-1.0 TCP endpoint 127.0.0.1:port.
Bytes tcpEndpoint(std::int32_t port)
{
    Wire body;
    body.string("127.0.0.1").int32(port).int32(-1).byte(0);
    Wire endpoint;
    endpoint.byte(1).byte(0); // type TCP (short 1)
    endpoint.int32(static_cast<std::int32_t>(6 + body.bytes().size())).byte(1).byte(0).raw(body.bytes());
    return endpoint.bytes();
}

struct ForgedRow
{
    const char* label;
    std::string operation;
    Bytes params;
};

TEST_F(ForgedCountTest, CountsTheMessageCannotHoldAreRefusedAndTheServerStaysUp)
{
    const std::vector<ForgedRow> rows = {
        // Byte sequences: count + position wraps 32 bits near 2^31.
        {"bytes 0x7fffffd3", "takeBytes", sequenceOf(0x7fffffd3)},
        {"bytes 0x7fffffe0", "takeBytes", sequenceOf(0x7fffffe0)},
        {"bytes 0x7ffffff0", "takeBytes", sequenceOf(0x7ffffff0)},
        {"bytes 0x7fffffff", "takeBytes", sequenceOf(0x7fffffff)},
        {"bytes one more than sent", "takeBytes", sequenceOf(9)},
        // Int sequences: count x 4 wraps to negative, to 0 and to 4.
        {"ints 0x20000000", "takeInts", sequenceOf(0x20000000)},
        {"ints 0x3fffffff", "takeInts", sequenceOf(0x3fffffff)},
        {"ints 0x40000000", "takeInts", sequenceOf(0x40000000)},
        {"ints 0x40000001", "takeInts", sequenceOf(0x40000001)},
        {"ints 0x7fffffff", "takeInts", sequenceOf(0x7fffffff)},
        {"ints one more than sent", "takeInts", sequenceOf(3)},
        // 8-byte structs: count x 8 wraps.
        {"pairs 0x20000000", "takePairs", sequenceOf(0x20000000)},
        {"pairs 0x40000000", "takePairs", sequenceOf(0x40000000)},
        {"pairs 0x40000001", "takePairs", sequenceOf(0x40000001)},
        {"pairs 0x7fffffff", "takePairs", sequenceOf(0x7fffffff)},
        {"pairs one more than sent", "takePairs", sequenceOf(2)},
        // Nested: the inner counts add to what the outer sequence needs.
        {"outer 0x7fffffff", "takeByteSeqs", sequenceOf(0x7fffffff)},
        {"inner 0x7ffffff0", "takeByteSeqs", Wire().size(2).size(0x7ffffff0).zeros(8).bytes()},
        {"inner counts past the end together", "takeByteSeqs",
         Wire().size(2).size(3).zeros(3).size(6).zeros(5).bytes()},
        // Proxies: endpoint count and facet count.
        {"endpoints 0x7fffffff", "takeProxy", proxyWithEndpointCount(0x7fffffff)},
        {"endpoints 0x20000000", "takeProxy", proxyWithEndpointCount(0x20000000)},
        {"endpoints 0x10000", "takeProxy", proxyWithEndpointCount(0x10000)},
        {"facets 0x7fffffff", "takeProxy",
         Wire().string("target").string("").size(0x7fffffff).zeros(8).bytes()},
    };

    const long peakBefore = peakResidentKiB();
    for (const ForgedRow& row : rows) {
        SCOPED_TRACE(row.label);
        const Reply reply = call(row.operation, row.params);
        ASSERT_EQ(kReplyUnknownLocalException, reply.status);
        EXPECT_NE(std::string::npos, exceptionText(reply).find("UnmarshalOutOfBoundsException"))
            << exceptionText(reply);
        // The same connection still carries ordinary calls.
        const Reply ordinary = call("takeInts", Wire().size(2).int32(7).int32(8).bytes());
        ASSERT_EQ(kReplyOk, ordinary.status);
        EXPECT_EQ(2, intResult(ordinary));
    }
    // Nothing was allocated for the announced elements (the smallest forged
    // count above would take 256 KiB; the largest 16 GiB).
    EXPECT_LT(peakResidentKiB() - peakBefore, 64 * 1024) << "KiB of peak memory growth";
}

struct OrdinaryRow
{
    const char* label;
    std::string operation;
    Bytes params;
    std::int32_t result;
};

TEST_F(ForgedCountTest, OrdinarySequencesAndProxiesStillArrive)
{
    std::vector<OrdinaryRow> rows;
    for (std::int32_t count : {0, 1, 2, 4}) {
        rows.push_back({"bytes", "takeBytes", sequenceOf(count, static_cast<std::size_t>(count)), count});
        rows.push_back({"ints", "takeInts", sequenceOf(count, 4 * static_cast<std::size_t>(count)), count});
        rows.push_back({"pairs", "takePairs", sequenceOf(count, 8 * static_cast<std::size_t>(count)), count});
    }
    rows.push_back({"no inner sequences", "takeByteSeqs", Wire().size(0).bytes(), 0});
    rows.push_back({"inner sequences of 2, 0 and 3 bytes", "takeByteSeqs",
                    Wire().size(3).size(2).zeros(2).size(0).size(3).zeros(3).bytes(), 5});
    rows.push_back({"254-byte sequence (one-byte count)", "takeBytes", sequenceOf(254, 254), 254});
    rows.push_back({"255-byte sequence (five-byte count)", "takeBytes", sequenceOf(255, 255), 255});
    rows.push_back({"null proxy", "takeProxy", Wire().string("").string("").bytes(), -1});
    rows.push_back({"proxy with one endpoint", "takeProxy",
                    Wire().raw(proxyWithEndpointCount(1, 0)).raw(tcpEndpoint(4061)).bytes(), 1});
    rows.push_back({"proxy with two endpoints", "takeProxy",
                    Wire().raw(proxyWithEndpointCount(2, 0)).raw(tcpEndpoint(4061)).raw(tcpEndpoint(4062)).bytes(),
                    2});
    rows.push_back({"proxy with an adapter id", "takeProxy",
                    Wire().raw(proxyWithEndpointCount(0, 0)).string("adapter").bytes(), 0});

    for (const OrdinaryRow& row : rows) {
        SCOPED_TRACE(std::string(row.label) + " " + std::to_string(row.result));
        const Reply reply = call(row.operation, row.params);
        ASSERT_EQ(kReplyOk, reply.status) << exceptionText(reply);
        EXPECT_EQ(row.result, intResult(reply));
    }
}

} // namespace
