/*
 * Parses and updates packet headers one layer at a time, through a constant table indexed by
 * protocol id. A parse handler checks the bytes present, then reports its header length and, where
 * it knows what follows, the inner layer; IPv4 and UDP also lower the layer length to their own
 * length field. The update handlers work the other way and check or write the given lengths into
 * the header. Callers reach the handlers through kelo_npuProtocol. No state is kept between calls,
 * and a parse or update handler that returns false has logged the reason.
 */
#include "NpuProtocols.h"

#include "BigEndian.h"
#include "Log.h"

namespace {

// Header sizes in bytes. The VLAN form is the 14-byte Ethernet header plus a 4-byte tag; the long
// GRE form has one more 4-byte word than the short one.
enum : uint32_t {
    kEthMin = 14,
    kEthVlanMin = 18,
    kIpv4Min = 20,
    kTcpMin = 20,
    kUdpMin = 8,
    kGreMin = 12,
    kGreLong = 16,
};

// Writes the result only after the length checks. For an unlisted EtherType it sets just the
// header length, so innerLayer and innerProtocol keep what the caller put there.
bool ethParse(const uint8_t* bytes, uint32_t length, keloNpuParseResult_t* result)
{
    if (length < kEthMin) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                 "eth_parse_header: eth layer length %u is less than the minimum of %u!", length, kEthMin);
        return false;
    }
    uint32_t etherType = kelo_readBe(bytes + 12, 2);
    uint32_t header = kEthMin;
    // An 802.1Q tag moves the real EtherType from offset 12 to offset 16, hence the second length
    // check before that read. One tag is skipped; a second tag's EtherType falls into the default
    // case.
    if (etherType == 0x8100) {
        if (length < kEthVlanMin) {
            kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                     "eth_parse_header: eth layer length %u is less than the VLAN minimum of of %u!", length,
                     kEthMin);
            return false;
        }
        header = kEthVlanMin;
        etherType = kelo_readBe(bytes + 16, 2);
    }
    result->headerLength = header;
    switch (etherType) {
    case 0x0800:
        result->innerProtocol = KELO_PROTO_IPV4;
        break;
    // ARP and IPv6 are named as inner protocols although the table has no handlers for them;
    // looking them up gives null.
    case 0x0806:
        result->innerProtocol = KELO_PROTO_ARP;
        break;
    case 0x86DD:
        result->innerProtocol = KELO_PROTO_IPV6;
        break;
    default:
        return true; // other EtherTypes end parsing without error
    }
    result->innerLayer = KELO_NPU_LAYER_NETWORK;
    return true;
}

bool ipv4Parse(const uint8_t* bytes, uint32_t length, keloNpuParseResult_t* result)
{
    if (length < kIpv4Min) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                 "ipv4_parse_header: ip layer length %u is less than the minimum of %u!", length, kIpv4Min);
        return false;
    }
    // The low nibble of the first byte counts 32-bit words: 0x45 gives 5 * 4 = 20 bytes, and the
    // largest value, 15, gives 60.
    uint32_t header = (bytes[0] & 0x0Fu) * 4u;
    if (header > length || header < kIpv4Min) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                 "ipv4_parse_header: ip header length %u is inconsistent with this layer length of %u!",
                 header, length);
        return false;
    }
    uint32_t total = kelo_readBe(bytes + 2, 2);
    // Comparing with the header length as well keeps total minus header from going below zero.
    // With 120 bytes present, a header of 20 and a total of 107, the layer becomes 107 bytes and
    // the last 13 drop out.
    if (total > length || total < header) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                 "ipv4_parse_header: total ip length %u is inconsistent with this layer length of %u!", total,
                 length);
        return false;
    }
    result->headerLength = header;
    result->layerLength = total; // bytes behind the datagram (link-layer padding) are not its payload
    switch (bytes[9]) {
    case 6:
        result->innerProtocol = KELO_PROTO_TCP;
        break;
    case 17:
        result->innerProtocol = KELO_PROTO_UDP;
        break;
    case 47:
        result->innerProtocol = KELO_PROTO_GRE;
        break;
    // Other IP protocols still parse successfully, with both lengths set but no inner layer named.
    default:
        return true;
    }
    result->innerLayer = KELO_NPU_LAYER_TRANSPORT;
    return true;
}

bool tcpParse(const uint8_t* bytes, uint32_t length, keloNpuParseResult_t* result)
{
    if (length < kTcpMin) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                 "tcp_parse_header: tcp layer length %u is less than the minimum of %u!", length, kTcpMin);
        return false;
    }
    // The high nibble of byte 12 is the data offset in 32-bit words: 0x50 gives 5 * 4 = 20 bytes,
    // so options are counted in the header.
    uint32_t header = (bytes[12] >> 4) * 4u;
    if (header > length || header < kTcpMin) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                 "tcp_parse_header: tcp header length %u is inconsistent with this layer length of %u!",
                 header, length);
        return false;
    }
    // TCP has no length field of its own, so layerLength stays as the caller set it.
    result->headerLength = header;
    result->innerLayer = KELO_NPU_LAYER_PAYLOAD;
    return true;
}

bool udpParse(const uint8_t* bytes, uint32_t length, keloNpuParseResult_t* result)
{
    if (length < kUdpMin) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                 "udp_parse_header: udp layer length %u is less than the minimum of %u!", length, kUdpMin);
        return false;
    }
    // The UDP length includes its 8-byte header: 87 means 79 payload bytes, and 8 is a valid
    // datagram without payload. A zero length is rejected below.
    const uint32_t datagram = kelo_readBe(bytes + 4, 2);
    if (datagram > length || datagram < kUdpMin) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                 "udp_parse_header: udp length %u is inconsistent with this layer length of %u!", datagram,
                 length);
        return false;
    }
    result->headerLength = kUdpMin;
    result->layerLength = datagram;
    result->innerLayer = KELO_NPU_LAYER_PAYLOAD;
    return true;
}

bool greParse(const uint8_t* bytes, uint32_t length, keloNpuParseResult_t* result)
{
    if (length < kGreMin) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                 "gre_parse_header: gre layer length %u is less than the minimum of %u!", length, kGreMin);
        return false;
    }
    uint32_t header = kGreMin;
    // Both flag bits must be set for the 16-byte header; either one alone leaves it at 12.
    if ((bytes[0] & 0x10) != 0 && (bytes[1] & 0x80) != 0) {
        header = kGreLong;
        // Lengths 12 to 15 passed the first check but are too short for the long form.
        if (length < kGreLong) {
            kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                     "gre_parse_header: gre header length %u is inconsistent with this layer length of %u!",
                     header, length);
            return false;
        }
    }
    result->headerLength = header;
    result->innerLayer = KELO_NPU_LAYER_PAYLOAD;
    return true;
}

bool payloadParse(const uint8_t*, uint32_t, keloNpuParseResult_t* result)
{
    result->headerLength = 0;
    return true;
}

// The comparison is strict: a layer of 87 bytes with a header of 8 has a payload layer, one of 8
// with a header of 8 has none.
bool payloadFollows(uint32_t layerLength, uint32_t headerLength)
{
    return headerLength < layerLength;
}

// No length field is rewritten for Ethernet, so the bytes stay untouched and only the minimum is
// checked.
bool ethChanged(uint8_t*, uint32_t layerLength, uint32_t)
{
    if (layerLength < kEthMin) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                 "eth_changed: eth layer length %u is less than the minimum of %u!", layerLength, kEthMin);
        return false;
    }
    return true;
}

bool ipv4Changed(uint8_t* bytes, uint32_t layerLength, uint32_t headerLength)
{
    if (layerLength < kIpv4Min) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                 "ipv4_changed: ip layer length %u is less than the minimum of %u!", layerLength, kIpv4Min);
        return false;
    }
    // IHL is four bits and the total length sixteen: longer values cannot be
    // written.
    if (headerLength % 4 != 0 || headerLength > 60 || layerLength > 0xFFFF) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                 "ipv4_changed: ip header length %u should be a multiple of 4!", headerLength);
        return false;
    }
    // The version in the high nibble is kept: 0x45 with a header of 24 becomes 0x46. The limit of
    // 60 checked above keeps the quotient within four bits.
    bytes[0] = static_cast<uint8_t>((bytes[0] & 0xF0) | (headerLength / 4));
    kelo_writeBe(bytes + 2, 2, layerLength);
    return true;
}

bool tcpChanged(uint8_t* bytes, uint32_t layerLength, uint32_t headerLength)
{
    if (layerLength < kTcpMin) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                 "tcp_changed: tcp layer length %u is less than the minimum of %u!", layerLength, kTcpMin);
        return false;
    }
    if (headerLength % 4 != 0 || headerLength > 60) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                 "tcp_changed: tcp header length %u should be a multiple of 4!", headerLength);
        return false;
    }
    // The low nibble is kept and the word count goes into the high one: a header of 32 gives 8,
    // stored as 0x80 when the low nibble is zero.
    bytes[12] = static_cast<uint8_t>(((headerLength / 4) << 4) | (bytes[12] & 0x0F));
    return true;
}

bool udpChanged(uint8_t* bytes, uint32_t layerLength, uint32_t)
{
    if (layerLength < kUdpMin) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                 "udp_changed: udp layer length %u is less than the minimum of %u!", layerLength, kUdpMin);
        return false;
    }
    // The length field has 16 bits, so 65535 is the largest layer it can describe.
    if (layerLength > 0xFFFF) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                 "udp_changed: udp layer length %u does not fit the length field!", layerLength);
        return false;
    }
    kelo_writeBe(bytes + 4, 2, layerLength);
    return true;
}

bool greChanged(uint8_t*, uint32_t layerLength, uint32_t)
{
    if (layerLength < kGreMin) {
        kelo_log(KELO_LOGCAT_APU, KELO_LOG_ERROR,
                 "gre_changed: gre layer length %u is less than the minimum of %u!", layerLength, kGreMin);
        return false;
    }
    return true;
}

// The position in the table is the protocol id, so entries must stay in the order of the
// KELO_PROTO_ values. After the present flag come the update, parse and payload handlers; a
// present entry can still have null ones, such as the payload entry's update, so check before
// calling.
const keloNpuProtocol_t g_protocols[KELO_PROTO_COUNT] = {
    {0, nullptr, nullptr, nullptr},            // 0
    {1, ethChanged, ethParse, nullptr},        // Ethernet
    {0, nullptr, nullptr, nullptr},            // ARP: no entry
    {1, ipv4Changed, ipv4Parse, nullptr},      // IPv4
    {0, nullptr, nullptr, nullptr},            // IPv6: no entry
    {1, tcpChanged, tcpParse, payloadFollows}, // TCP
    {1, udpChanged, udpParse, payloadFollows}, // UDP
    {1, greChanged, greParse, payloadFollows}, // GRE
    {1, nullptr, payloadParse, nullptr},       // payload
};

} // namespace

// Gives null both for an id past the table and for one without an entry; the range test comes
// first so that the table is never read out of bounds. The pointer refers to constant static data
// and must not be freed.
const keloNpuProtocol_t* kelo_npuProtocol(uint32_t protocol)
{
    if (protocol >= KELO_PROTO_COUNT || !g_protocols[protocol].present) {
        return nullptr;
    }
    return &g_protocols[protocol];
}

// Ethernet (14) / IPv4 (20, total 107) / UDP (8, length 87) / 79 payload bytes.
const uint8_t kelo_npuTestFrame[KELO_NPU_TEST_FRAME_LENGTH] = {
    // Ethernet: destination, source, EtherType IPv4
    0x02,
    0x00,
    0x00,
    0x00,
    0x00,
    0x02,
    0x02,
    0x00,
    0x00,
    0x00,
    0x00,
    0x01,
    0x08,
    0x00,
    // IPv4: version 4, IHL 5, total length 107, TTL 64, UDP, 10.0.0.1 -> 10.0.0.2
    0x45,
    0x00,
    0x00,
    0x6B,
    0x00,
    0x01,
    0x00,
    0x00,
    0x40,
    0x11,
    0x00,
    0x00,
    0x0A,
    0x00,
    0x00,
    0x01,
    0x0A,
    0x00,
    0x00,
    0x02,
    // UDP: ports 5000 -> 5001, length 87, no checksum
    0x13,
    0x88,
    0x13,
    0x89,
    0x00,
    0x57,
    0x00,
    0x00,
    // payload: 79 bytes
    'n',
    'p',
    'u',
    ' ',
    's',
    'e',
    'l',
    'f',
    '-',
    't',
    'e',
    's',
    't',
    ' ',
    'f',
    'r',
    'a',
    'm',
    'e',
    ' ',
    '0',
    '1',
    '2',
    '3',
    '4',
    '5',
    '6',
    '7',
    '8',
    '9',
    'a',
    'b',
    'c',
    'd',
    'e',
    'f',
    'g',
    'h',
    'i',
    'j',
    'k',
    'l',
    'm',
    'n',
    'o',
    'p',
    'q',
    'r',
    's',
    't',
    'u',
    'v',
    'w',
    'x',
    'y',
    'z',
    'A',
    'B',
    'C',
    'D',
    'E',
    'F',
    'G',
    'H',
    'I',
    'J',
    'K',
    'L',
    'M',
    'N',
    'O',
    'P',
    'Q',
    'R',
    'S',
    'T',
    'U',
    'V',
    '.',
};
