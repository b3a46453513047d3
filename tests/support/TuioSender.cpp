/*
 * Encodes each touch frame as an OSC bundle and sends it as a single UDP datagram to the loopback
 * address. The same writer builds the messages and the bundle around them; a message is finished
 * first because its byte length goes in front of it. The sender keeps just the socket, the port
 * and a running frame number, so a caller must pass every finger still down each time.
 */
#include "support/TuioSender.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace QxTest {

namespace {

// OSC: strings are NUL-terminated and padded to four bytes; numbers are
// big-endian 32-bit.
class OscWriter
{
public:
    void string(const std::string& text)
    {
        m_bytes.insert(m_bytes.end(), text.begin(), text.end());
        m_bytes.push_back(0);
        // Padding by the whole buffer's size works because each item leaves it at a multiple of
        // four. "alive" takes 5 bytes and a NUL, then 2 more zeros to reach 8; "set" with its NUL
        // fills 4 and needs none.
        while (m_bytes.size() % 4 != 0)
            m_bytes.push_back(0);
    }
    void int32(std::int32_t value)
    {
        std::uint32_t raw;
        std::memcpy(&raw, &value, sizeof raw);
        putBigEndian(raw);
    }
    void float32(float value)
    {
        std::uint32_t raw;
        // Copies the bit pattern rather than converting the value: 1.0 goes out as 3F 80 00 00.
        std::memcpy(&raw, &value, sizeof raw);
        putBigEndian(raw);
    }
    void bytes(const std::vector<std::uint8_t>& more) { m_bytes.insert(m_bytes.end(), more.begin(), more.end()); }
    const std::vector<std::uint8_t>& result() const { return m_bytes; }

private:
    void putBigEndian(std::uint32_t raw)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            m_bytes.push_back(static_cast<std::uint8_t>(raw >> shift));
    }
    std::vector<std::uint8_t> m_bytes;
};

std::vector<std::uint8_t> aliveMessage(const std::vector<TuioSender::Finger>& fingers)
{
    OscWriter message;
    message.string("/tuio/2Dcur");
    // One 's' for the word "alive" and an 'i' per finger id: two fingers give ",sii", none gives
    // ",s". The tags must match the values written after them.
    message.string(",s" + std::string(fingers.size(), 'i'));
    message.string("alive");
    for (const TuioSender::Finger& finger : fingers)
        message.int32(finger.id);
    return message.result();
}

std::vector<std::uint8_t> setMessage(const TuioSender::Finger& finger)
{
    OscWriter message;
    message.string("/tuio/2Dcur");
    message.string(",sifffff");
    message.string("set");
    message.int32(finger.id);
    message.float32(static_cast<float>(finger.x));
    message.float32(static_cast<float>(finger.y));
    message.float32(0); // velocity x
    message.float32(0); // velocity y
    message.float32(0); // acceleration
    return message.result();
}

std::vector<std::uint8_t> fseqMessage(int frameNumber)
{
    OscWriter message;
    message.string("/tuio/2Dcur");
    message.string(",si");
    message.string("fseq");
    message.int32(frameNumber);
    return message.result();
}

} // namespace

TuioSender::TuioSender(std::uint16_t port) : m_socket(::socket(AF_INET, SOCK_DGRAM, 0)), m_port(port) {}

TuioSender::~TuioSender()
{
    if (m_socket >= 0)
        ::close(m_socket);
}

std::vector<std::uint8_t> TuioSender::encodeFrame(const std::vector<Finger>& fingers, int frameNumber)
{
    std::vector<std::vector<std::uint8_t>> elements;
    elements.push_back(aliveMessage(fingers));
    for (const Finger& finger : fingers)
        elements.push_back(setMessage(finger));
    // Goes last, as fseq closes the frame that the alive and set messages describe.
    elements.push_back(fseqMessage(frameNumber));

    OscWriter bundle;
    bundle.string("#bundle");
    bundle.int32(0); // time tag: immediately (0x0000000000000001)
    bundle.int32(1);
    for (const std::vector<std::uint8_t>& element : elements) {
        // The length covers the padded message. For fseq it is 12 + 4 + 8 + 4 = 28 bytes.
        bundle.int32(static_cast<std::int32_t>(element.size()));
        bundle.bytes(element);
    }
    return bundle.result();
}

bool TuioSender::frame(const std::vector<Finger>& fingers)
{
    if (m_socket < 0)
        return false;
    // The number rises before sending, so the first frame is 1 and a failed send still uses one
    // up.
    const std::vector<std::uint8_t> bytes = encodeFrame(fingers, ++m_frameNumber);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(m_port);
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const ssize_t sent = ::sendto(m_socket, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&target),
                                  sizeof target);
    // True means the system took the whole datagram, not that a program received it.
    return sent == static_cast<ssize_t>(bytes.size());
}

std::uint16_t TuioSender::freePort()
{
    const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (probe < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::uint16_t port = 0;
    socklen_t length = sizeof address;
    // The port in the address is still zero, which lets the system pick a free one; getsockname
    // then reads which. If either call fails, the result stays 0. Closing the probe frees the port
    // for the program that will listen on it.
    if (::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(probe);
    return port;
}

} // namespace QxTest
