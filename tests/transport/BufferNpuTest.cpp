// The buffer NPU: layer parsing of well-formed and hostile frames, length
// fields kept consistent, inserts refused when the bytes do not fit, size
// classes of native packets and copies, and the buffer dump format.
#include "PacketTestSupport.h"

#include "BufferDump.h"
#include "NpuProtocols.h"

using KeloTest::Bytes;
using KeloTest::CapturedLog;

namespace {

// Builds packets in buffer NPUs, parses or edits them, and checks the resulting layers, length
// fields, capacities and log lines. The small helpers below assemble Ethernet, IPv4 and UDP bytes
// that are joined with operator+, and npuFromFrame loads such a frame and runs the parser on it.
// Most checks are driven by tables whose rows state the input and the expected outcome. Every NPU
// a test obtains is released before the test or loop pass ends, and a return of 0 from
// bufferNpuFree shows that no user was left.
class BufferNpuTest : public KeloTest::PacketFixture
{
};

// An NPU whose base layer is Ethernet, holding frame, parsed.
keloNpu_t* npuFromFrame(const Bytes& frame)
{
    keloNpu_t* npu = bufferNpuCreate(0);
    // Created without a base layer, the NPU gets Ethernet as its first layer here. Until parsing,
    // that layer has no header, so the whole frame counts as its payload and can be copied in at
    // offset 0.
    if (npu == nullptr || !bufferNpuInsertLayer(npu, KELO_NPU_LAYER_ETHERNET, KELO_PROTO_ETHERNET) ||
        !bufferNpuInsertPayload(npu, KELO_NPU_LAYER_ETHERNET, 0, static_cast<uint32_t>(frame.size()))) {
        // May be null or an unparsed NPU; callers check for null, and a failed insert shows up as
        // missing layers.
        return npu;
    }
    // An empty vector may give a null data pointer, which memcpy must not receive even for zero
    // bytes.
    if (!frame.empty()) {
        std::memcpy(bufferNpuGetPayload(npu, KELO_NPU_LAYER_ETHERNET, nullptr, nullptr), frame.data(),
                    frame.size());
    }
    // Must follow the copy, since the layers are derived from the frame's bytes.
    kelo_npuParsePacket(npu);
    return npu;
}

// Twelve address bytes, then the type in network byte order: 14 bytes in all. For a VLAN tag, pass
// 0x8100 and append the tag's remaining four bytes.
Bytes ethernet(uint16_t etherType)
{
    Bytes b(12, 0x11);
    b.push_back(static_cast<uint8_t>(etherType >> 8));
    b.push_back(static_cast<uint8_t>(etherType));
    return b;
}

// A 20-byte header: 0x45 means version 4 and a header of 5 words. The total length is written as
// given, without a check, so that cases can state a false one. The checksum stays zero, and the
// well-formed cases show that the parser accepts that.
Bytes ipv4(uint8_t protocol, uint16_t totalLength)
{
    Bytes b(20, 0);
    b[0] = 0x45;
    b[2] = static_cast<uint8_t>(totalLength >> 8);
    b[3] = static_cast<uint8_t>(totalLength);
    b[9] = protocol;
    return b;
}

// A UDP header (ports 5000 -> 5001) with the given length field.
Bytes udp(uint16_t length)
{
    return Bytes{0x13, 0x88, 0x13, 0x89, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), 0, 0};
}

// Reads a 16-bit field in network byte order, so the bytes 0x00 0x1E give 30.
uint32_t field16(const uint8_t* bytes)
{
    return static_cast<uint32_t>((bytes[0] << 8) | bytes[1]);
}

// The left side is taken by value, so a chain such as ethernet(...) + ipv4(...) extends a vector
// of its own and leaves the named operands unchanged.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One layer the parser is expected to produce.
struct Layer
{
    // The index into the NPU's layers: 1 Ethernet, 2 network, 3 transport, 6 payload.
    uint32_t slot;
    uint32_t protocol;
    // Zero for a layer that was recognized but whose header was refused or has no handler.
    uint32_t headerLength;
};

// A layer with a refused header stays present with header length 0, and nothing deeper is added.
// For example, an IPv4 total length of 27 leaves 27 - 20 = 7 bytes for UDP, below its 8-byte
// minimum, so the UDP layer is there but has no header and no payload layer follows. An unknown
// Ethernet type or IP protocol ends the parsing without a log line.
TEST_F(BufferNpuTest, ParsesLayersAndDropsMalformedFramesWithALogLine)
{
    Bytes tcpFull(20, 0);
    // The upper four bits count 32-bit words: 5 words are 20 bytes, exactly the bytes available.
    tcpFull[12] = 0x50;
    Bytes tcpTooLong(20, 0);
    // Claims 6 words, 24 bytes, while only 20 are there.
    tcpTooLong[12] = 0x60;
    Bytes greLong(16, 0);
    // The sequence bit here and the acknowledgment bit in the next byte make the parser expect a
    // 16-byte header.
    greLong[0] = 0x10;
    greLong[1] = 0x80;
    // The tag lengthens the Ethernet header from 14 to 18 bytes, and the IPv4 type follows inside
    // it.
    Bytes vlan = ethernet(0x8100) + Bytes{0, 1, 0x08, 0x00};
    struct Case
    {
        const char* label;
        Bytes frame;
        // In packet order from the outside in, because the expected start offsets are summed along
        // this list.
        std::vector<Layer> layers;
        const char* log; // expected log text, or null for none
    } cases[] = {
        {"ethernet/ipv4/udp with 18 payload bytes",
         ethernet(0x0800) + ipv4(17, 46) + udp(26) + Bytes(18, 'x'),
         {{1, KELO_PROTO_ETHERNET, 14},
          {2, KELO_PROTO_IPV4, 20},
          {3, KELO_PROTO_UDP, 8},
          {6, KELO_PROTO_PAYLOAD, 0}},
         nullptr},
        {"tcp header covering the layer",
         ethernet(0x0800) + ipv4(6, 40) + tcpFull,
         {{1, KELO_PROTO_ETHERNET, 14}, {2, KELO_PROTO_IPV4, 20}, {3, KELO_PROTO_TCP, 20}},
         nullptr},
        {"gre with sequence and acknowledgment",
         ethernet(0x0800) + ipv4(47, 40) + greLong + Bytes(4, 1),
         {{1, KELO_PROTO_ETHERNET, 14},
          {2, KELO_PROTO_IPV4, 20},
          {3, KELO_PROTO_GRE, 16},
          {6, KELO_PROTO_PAYLOAD, 0}},
         nullptr},
        {"vlan tag", vlan + ipv4(99, 20), {{1, KELO_PROTO_ETHERNET, 18}, {2, KELO_PROTO_IPV4, 20}}, nullptr},
        {"ipv6 ethertype",
         ethernet(0x86DD) + Bytes(40, 0),
         {{1, KELO_PROTO_ETHERNET, 14}, {2, KELO_PROTO_IPV6, 0}},
         "NPU::parsePacket unsupported handler for layer 2 protocol 4"},
        {"arp ethertype",
         ethernet(0x0806) + Bytes(28, 0),
         {{1, KELO_PROTO_ETHERNET, 14}, {2, KELO_PROTO_ARP, 0}},
         "NPU::parsePacket unsupported handler for layer 2 protocol 2"},
        {"unknown ethertype", ethernet(0x1234) + Bytes(30, 0), {{1, KELO_PROTO_ETHERNET, 14}}, nullptr},
        // hostile or truncated
        {"empty frame",
         Bytes{},
         {{1, KELO_PROTO_ETHERNET, 0}},
         "eth_parse_header: eth layer length 0 is less than the minimum of 14!"},
        {"truncated vlan",
         ethernet(0x8100) + Bytes{0, 1},
         {{1, KELO_PROTO_ETHERNET, 0}},
         "eth_parse_header: eth layer length 16 is less than the VLAN minimum of of 14!"},
        {"truncated ipv4",
         ethernet(0x0800) + Bytes(19, 0x45),
         {{1, KELO_PROTO_ETHERNET, 14}, {2, KELO_PROTO_IPV4, 0}},
         "ipv4_parse_header: ip layer length 19 is less than the minimum of 20!"},
        {"ihl beyond the layer",
         ethernet(0x0800) + Bytes{0x4F} + Bytes(23, 0),
         {{1, KELO_PROTO_ETHERNET, 14}, {2, KELO_PROTO_IPV4, 0}},
         "ipv4_parse_header: ip header length 60 is inconsistent with this layer length of 24!"},
        {"ihl below the minimum",
         ethernet(0x0800) + Bytes{0x41} + Bytes(19, 0),
         {{1, KELO_PROTO_ETHERNET, 14}, {2, KELO_PROTO_IPV4, 0}},
         "ipv4_parse_header: ip header length 4 is inconsistent with this layer length of 20!"},
        {"total length beyond the layer",
         ethernet(0x0800) + ipv4(17, 500) + Bytes(8, 0),
         {{1, KELO_PROTO_ETHERNET, 14}, {2, KELO_PROTO_IPV4, 0}},
         "ipv4_parse_header: total ip length 500 is inconsistent with this layer length of 28!"},
        {"tcp data offset beyond the layer",
         ethernet(0x0800) + ipv4(6, 40) + tcpTooLong,
         {{1, KELO_PROTO_ETHERNET, 14}, {2, KELO_PROTO_IPV4, 20}, {3, KELO_PROTO_TCP, 0}},
         "tcp_parse_header: tcp header length 24 is inconsistent with this layer length of 20!"},
        {"truncated udp",
         ethernet(0x0800) + ipv4(17, 27) + Bytes(7, 0),
         {{1, KELO_PROTO_ETHERNET, 14}, {2, KELO_PROTO_IPV4, 20}, {3, KELO_PROTO_UDP, 0}},
         "udp_parse_header: udp layer length 7 is less than the minimum of 8!"},
        {"total length below the ip header",
         ethernet(0x0800) + ipv4(17, 12) + udp(8),
         {{1, KELO_PROTO_ETHERNET, 14}, {2, KELO_PROTO_IPV4, 0}},
         "ipv4_parse_header: total ip length 12 is inconsistent with this layer length of 28!"},
        {"udp length beyond the datagram",
         ethernet(0x0800) + ipv4(17, 30) + udp(40) + Bytes{'h', 'i'},
         {{1, KELO_PROTO_ETHERNET, 14}, {2, KELO_PROTO_IPV4, 20}, {3, KELO_PROTO_UDP, 0}},
         "udp_parse_header: udp length 40 is inconsistent with this layer length of 10!"},
        {"udp length below the udp header",
         ethernet(0x0800) + ipv4(17, 30) + udp(7) + Bytes{'h', 'i'},
         {{1, KELO_PROTO_ETHERNET, 14}, {2, KELO_PROTO_IPV4, 20}, {3, KELO_PROTO_UDP, 0}},
         "udp_parse_header: udp length 7 is inconsistent with this layer length of 10!"},
        {"truncated long gre",
         ethernet(0x0800) + ipv4(47, 34) + Bytes{0x10, 0x80} + Bytes(12, 0),
         {{1, KELO_PROTO_ETHERNET, 14}, {2, KELO_PROTO_IPV4, 20}, {3, KELO_PROTO_GRE, 0}},
         "gre_parse_header: gre header length 16 is inconsistent with this layer length of 14!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Without this, a message from an earlier case could satisfy this one or spoil a case that
        // expects silence.
        CapturedLog::instance().clear();
        keloNpu_t* npu = npuFromFrame(c.frame);
        ASSERT_NE(nullptr, npu);
        uint32_t present = 0;
        // Counting all the occupied slots catches a layer the parser added but the case does not
        // list. Slot 0 is left out because 0 stands for no layer.
        for (uint32_t slot = 1; slot < KELO_NPU_LAYER_COUNT; ++slot) {
            present += npu->layers[slot].present != 0;
        }
        EXPECT_EQ(c.layers.size(), present);
        uint32_t start = 0;
        for (const Layer& layer : c.layers) {
            const keloNpuLayer_t& slot = npu->layers[layer.slot];
            // A present layer stores its own slot number in this field, not just 1.
            EXPECT_EQ(layer.slot, slot.present) << "layer " << layer.slot;
            EXPECT_EQ(layer.protocol, slot.protocol) << "layer " << layer.slot;
            EXPECT_EQ(layer.headerLength, slot.headerLength) << "layer " << layer.slot;
            EXPECT_EQ(start, slot.start) << "layer " << layer.slot;
            // The next layer begins where this header ends: with a VLAN tag, IPv4 starts at 18
            // instead of 14.
            start += slot.headerLength;
        }
        if (c.log != nullptr) {
            EXPECT_TRUE(CapturedLog::instance().contains(c.log)) << c.log;
        } else {
            EXPECT_TRUE(CapturedLog::instance().lines().empty());
        }
        EXPECT_EQ(0, bufferNpuFree(npu));
    }
}

// Follows one packet through inserts and removals and checks that the IPv4 and UDP length fields
// keep up. At the start the payload is 79 bytes, so UDP says 8 + 79 = 87 and IPv4 says 20 + 87 =
// 107.
TEST_F(BufferNpuTest, TestFrameParsesAndLengthFieldsFollowInsertsAndRemovals)
{
    keloNpu_t* npu = bufferNpuFromNative(nullptr, KELO_NPU_NATIVE_TEST_FRAME);
    ASSERT_NE(nullptr, npu);
    EXPECT_EQ(KELO_NPU_TEST_FRAME_LENGTH, bufferNpuLength(npu));
    EXPECT_EQ(KELO_NPU_LAYER_ETHERNET, npu->baseLayer);
    EXPECT_EQ(79, kelo_npuLayerPayloadLength(npu, KELO_NPU_LAYER_PAYLOAD));
    // Kept across the edits below, which works because they change bytes behind the start of the
    // IP header and do not move it.
    uint8_t* ip = bufferNpuGetHeader(npu, KELO_NPU_LAYER_NETWORK, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, ip);
    auto totalLength = [&] { return (ip[2] << 8) | ip[3]; };
    // Fetched anew on each call, since inserting an IP option moves the UDP header by four bytes.
    auto udpLength = [&] {
        return field16(bufferNpuGetHeader(npu, KELO_NPU_LAYER_TRANSPORT, nullptr, nullptr, nullptr) + 4);
    };
    EXPECT_EQ(107, totalLength());
    EXPECT_EQ(87u, udpLength());

    // Offset 79 is the end of the payload, so this appends. Both length fields grow by 10, because
    // both layers enclose the new bytes.
    ASSERT_TRUE(bufferNpuInsertPayload(npu, KELO_NPU_LAYER_PAYLOAD, 79, 10));
    EXPECT_EQ(117, totalLength());
    EXPECT_EQ(97u, udpLength());
    // The option lengthens the IP header from 5 to 6 words and the total length by 4. The UDP
    // length stays at 97, because the datagram itself has not grown.
    ASSERT_TRUE(bufferNpuInsertHeader(npu, KELO_NPU_LAYER_NETWORK, 20, 4)); // an IP option
    EXPECT_EQ(0x46, ip[0]) << "IHL follows the header";
    EXPECT_EQ(121, totalLength());
    EXPECT_EQ(97u, udpLength());
    EXPECT_EQ(14u + 24u, npu->layers[KELO_NPU_LAYER_TRANSPORT].start);
    ASSERT_TRUE(bufferNpuRemoveHeader(npu, KELO_NPU_LAYER_NETWORK, 20, 4));
    EXPECT_EQ(0x45, ip[0]);
    EXPECT_EQ(117, totalLength());
    // Of the 89 payload bytes 59 remain, and both length fields fall by 30.
    ASSERT_TRUE(bufferNpuRemovePayload(npu, KELO_NPU_LAYER_PAYLOAD, 0, 30));
    EXPECT_EQ(87, totalLength());
    EXPECT_EQ(67u, udpLength());

    // The transport layer's payload is the contained layer 6, so bytes can only be taken out
    // through that inner layer.
    EXPECT_FALSE(bufferNpuRemovePayload(npu, KELO_NPU_LAYER_TRANSPORT, 0, 1));
    EXPECT_TRUE(
        CapturedLog::instance().contains("layer 3 contains layer 6, removing payload will break it!"));
    // The UDP header has 8 bytes, so an insert at offset 9 would lie beyond its end.
    EXPECT_FALSE(bufferNpuInsertHeader(npu, KELO_NPU_LAYER_TRANSPORT, 9, 1));
    EXPECT_FALSE(bufferNpuRemovePayload(npu, KELO_NPU_LAYER_PAYLOAD, 80, 10)) << "beyond the payload";

    // Removing the UDP layer's header relinks the payload into the IP layer.
    ASSERT_TRUE(bufferNpuRemoveLayer(npu, KELO_NPU_LAYER_TRANSPORT, false));
    // Only the 8 UDP header bytes went: the payload now starts at 14 + 20 = 34, and the IP length
    // is 20 + 59 = 79.
    EXPECT_EQ(KELO_NPU_LAYER_PAYLOAD, npu->layers[KELO_NPU_LAYER_NETWORK].contained);
    EXPECT_EQ(34u, npu->layers[KELO_NPU_LAYER_PAYLOAD].start);
    EXPECT_EQ(79, totalLength());
    // Dropping the IP layer cuts the packet at its start.
    ASSERT_TRUE(bufferNpuRemoveLayer(npu, KELO_NPU_LAYER_NETWORK, true));
    EXPECT_EQ(14u, bufferNpuLength(npu));
    EXPECT_EQ(0u, npu->layers[KELO_NPU_LAYER_PAYLOAD].present);
    // The layer is already gone, so removing it again is refused.
    EXPECT_FALSE(bufferNpuRemoveLayer(npu, KELO_NPU_LAYER_NETWORK, false));
    EXPECT_EQ(0, bufferNpuFree(npu));
}

// The IPv4 total length and the UDP length end the packet: the padding of a
// short Ethernet frame never becomes payload, and both fields count the
// packet's bytes after every change.
TEST_F(BufferNpuTest, LengthFieldsEndTheLayersAndPaddingIsNoPayload)
{
    struct Case
    {
        const char* label;
        Bytes frame;
        // Bytes left after parsing: 14 + 20 + 8 + 2 = 44 in every row, however long the frame was.
        uint32_t packetLength;
    } cases[] = {
        {"minimum frame with 16 bytes of padding",
         ethernet(0x0800) + ipv4(17, 30) + udp(10) + Bytes{'h', 'i'} + Bytes(16, 0xEE), 44},
        {"udp datagram shorter than the ip payload",
         ethernet(0x0800) + ipv4(17, 36) + udp(10) + Bytes{'h', 'i'} + Bytes(6, 0xEE), 44},
        {"no padding", ethernet(0x0800) + ipv4(17, 30) + udp(10) + Bytes{'h', 'i'}, 44},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        keloNpu_t* npu = npuFromFrame(c.frame);
        ASSERT_NE(nullptr, npu);
        EXPECT_EQ(c.packetLength, bufferNpuLength(npu));
        // Starts at a value no length can have, so an output that was never written cannot pass.
        int32_t payloadLength = -1;
        uint32_t protocol = 0;
        uint8_t* payload = bufferNpuGetPayload(npu, KELO_NPU_LAYER_PAYLOAD, &protocol, &payloadLength);
        ASSERT_NE(nullptr, payload);
        EXPECT_EQ(KELO_PROTO_PAYLOAD, protocol);
        // Has to stop the test on failure, because the comparison after it reads two bytes.
        ASSERT_EQ(2, payloadLength) << "padding taken as payload";
        EXPECT_EQ(0, std::memcmp(payload, "hi", 2));

        uint8_t* ip = bufferNpuGetHeader(npu, KELO_NPU_LAYER_NETWORK, nullptr, nullptr, nullptr);
        uint8_t* udpHeader = bufferNpuGetHeader(npu, KELO_NPU_LAYER_TRANSPORT, nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, ip);
        ASSERT_NE(nullptr, udpHeader);
        // In the second case the frame said 36; the UDP length of 10 cut the packet, and the
        // parser lowered this field to 20 + 10 = 30.
        EXPECT_EQ(30u, field16(ip + 2)) << "the ip length counts the packet as parsed";
        EXPECT_EQ(10u, field16(udpHeader + 4));
        ASSERT_TRUE(bufferNpuInsertPayload(npu, KELO_NPU_LAYER_PAYLOAD, 2, 5));
        EXPECT_EQ(35u, field16(ip + 2));
        EXPECT_EQ(15u, field16(udpHeader + 4));
        // Takes out the two original bytes and the five inserted ones, leaving just the headers:
        // 20 + 8 = 28 for IP and 8 for UDP.
        ASSERT_TRUE(bufferNpuRemovePayload(npu, KELO_NPU_LAYER_PAYLOAD, 0, 7));
        EXPECT_EQ(28u, field16(ip + 2));
        EXPECT_EQ(8u, field16(udpHeader + 4));
        EXPECT_EQ(0, bufferNpuFree(npu));
    }
}

// Fills a 2048-byte buffer to its last byte from both kinds of starting point, and checks that an
// insert that does not fit changes nothing.
TEST_F(BufferNpuTest, InsertsAreRefusedWhenTheBytesDoNotFit)
{
    struct Case
    {
        const char* label;
        uint32_t baseLayer;
        uint32_t room; // bytes the buffer can take behind the data start
    } cases[] = {
        {"made with a base layer: 100 bytes of headroom", KELO_NPU_LAYER_PAYLOAD, 2048 - 100},
        {"made without a base layer", 0, 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        keloNpu_t* npu = bufferNpuCreate(c.baseLayer);
        ASSERT_NE(nullptr, npu);
        // The payload insert needs a layer to go into, and this NPU was created without one.
        if (c.baseLayer == 0) {
            ASSERT_TRUE(bufferNpuInsertLayer(npu, KELO_NPU_LAYER_PAYLOAD, KELO_PROTO_PAYLOAD));
        }
        EXPECT_FALSE(bufferNpuInsertPayload(npu, KELO_NPU_LAYER_PAYLOAD, 0, c.room + 1));
        // Adding this length to an offset or a used count could wrap around in 32 bits and look
        // small, so the room check has to refuse it as well.
        EXPECT_FALSE(bufferNpuInsertPayload(npu, KELO_NPU_LAYER_PAYLOAD, 0, 0xFFFFFFFFu));
        // Leaves exactly four bytes free, so the header inserts below test both sides of the
        // limit.
        ASSERT_TRUE(bufferNpuInsertPayload(npu, KELO_NPU_LAYER_PAYLOAD, 0, c.room - 4));
        // Header bytes also come out of the room behind the data start: five are refused even in
        // the case that has 100 bytes of headroom in front.
        EXPECT_FALSE(bufferNpuInsertHeader(npu, KELO_NPU_LAYER_PAYLOAD, 0, 5));
        EXPECT_TRUE(CapturedLog::instance().contains("has no room for 5 more bytes in layer 6"));
        ASSERT_TRUE(bufferNpuInsertHeader(npu, KELO_NPU_LAYER_PAYLOAD, 0, 4)) << "exactly full";
        EXPECT_EQ(c.room, bufferNpuLength(npu));
        EXPECT_FALSE(bufferNpuInsertPayload(npu, KELO_NPU_LAYER_PAYLOAD, 0, 1));
        // The refused insert has left the length as it was.
        EXPECT_EQ(c.room, bufferNpuLength(npu));
        EXPECT_EQ(0, bufferNpuFree(npu));
    }
    EXPECT_EQ(KELO_NPU_MAX_PAYLOAD, bufferNpuMaxPayload(KELO_NPU_LAYER_PAYLOAD));
    EXPECT_EQ(0u, bufferNpuMaxPayload(KELO_NPU_LAYER_TRANSPORT));
}

// Up to 1500 bytes get a 2048-byte buffer, 1501 to 65536 get a 65536-byte one, and anything longer
// yields null. The rows sit on both sides of each limit, and a copy must end up in the same class
// as its source.
TEST_F(BufferNpuTest, NativePacketsAndCopiesGetTheSizeClassTheirLengthNeeds)
{
    struct Case
    {
        uint32_t length;
        uint32_t capacity; // 0: refused
    } cases[] = {{0, 2048}, {1500, 2048}, {1501, 65536}, {65536, 65536}, {65537, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        Bytes bytes(c.length, 0x5A);
        keloNpu_t* npu = bufferNpuFromNative(bytes.data(), c.length);
        if (c.capacity == 0) {
            EXPECT_EQ(nullptr, npu);
            // A refused packet gives no NPU, so there is nothing to copy or free.
            continue;
        }
        ASSERT_NE(nullptr, npu);
        EXPECT_EQ(c.capacity, npu->capacity);
        EXPECT_EQ(static_cast<int32_t>(c.length), kelo_npuLayerPayloadLength(npu, KELO_NPU_LAYER_PAYLOAD));
        keloNpu_t* copy = bufferNpuCopy(npu);
        ASSERT_NE(nullptr, copy);
        EXPECT_EQ(c.capacity, copy->capacity);
        EXPECT_EQ(c.length, bufferNpuLength(copy));
        EXPECT_EQ(0, std::memcmp(npu->buffer, copy->buffer, c.length));
        // Hold and free both return the resulting user count, so the copy goes 2, 1, 0. The
        // original keeps its own count and is freed separately.
        EXPECT_EQ(2, bufferNpuHold(copy));
        EXPECT_EQ(1, bufferNpuFree(copy));
        EXPECT_EQ(0, bufferNpuFree(copy));
        EXPECT_EQ(0, bufferNpuFree(npu));
    }
}

TEST_F(BufferNpuTest, BufferDumpWritesSixteenBytesALineWithPrintableCharacters)
{
    Bytes bytes;
    for (int i = 0; i < 18; ++i) {
        bytes.push_back(static_cast<uint8_t>('A' + i));
    }
    // 0x7F is a control character just past the printable ASCII range, so the text column must
    // show a dot while the hex column still shows 7f.
    bytes[1] = 0x7F;
    kelo_logBufferDump(KELO_LOGCAT_APU, KELO_LOG_INFO, true, bytes.data(), bytes.size());
    std::vector<std::string> lines = CapturedLog::instance().lines();
    // The length line, the column heading and two rows, since 18 bytes fill one row of 16 and
    // leave 2.
    ASSERT_EQ(4u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("printing buffer of length 18 (0x12)"));
    EXPECT_NE(
        std::string::npos,
        lines[1].find("            0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f    0123456789abcdef"));
    EXPECT_NE(
        std::string::npos,
        lines[2].find("  0x00000  41 7f 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50    A.CDEFGHIJKLMNOP\n"))
        << lines[2];
    // Each of the 14 missing bytes is padded with three spaces, which keeps the text column in
    // line with the full row above.
    EXPECT_NE(std::string::npos, lines[3].find("  0x00010  51 52 " + std::string(14 * 3, ' ') + "   QR\n"))
        << lines[3];

    CapturedLog::instance().clear();
    // A null buffer of length zero is accepted and yields a note instead of rows.
    kelo_logBufferDump(KELO_LOGCAT_APU, KELO_LOG_INFO, true, nullptr, 0);
    EXPECT_TRUE(CapturedLog::instance().contains("not printing zero length buffer"));
    CapturedLog::instance().clear();
    // Raises the category's threshold above info, so the same call that printed four lines earlier
    // must now print none.
    kelo_logDefineCategory(KELO_LOGCAT_APU, nullptr, KELO_LOG_WARNING, 1, 1);
    kelo_logBufferDump(KELO_LOGCAT_APU, KELO_LOG_INFO, true, bytes.data(), bytes.size());
    EXPECT_TRUE(CapturedLog::instance().lines().empty()) << "the category does not log at info";
}

} // namespace
