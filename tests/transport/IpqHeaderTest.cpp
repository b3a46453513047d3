// The payloaded IPQ header: every serializable attribute written as its
// sub-header with the exact byte layout, the trailer and its check, and the
// same bytes read back; truncated and malformed datagrams refused with a log
// line; the 24-byte handshake base header.
#include "PacketTestSupport.h"

#include "FeatureAttributes.h"
#include "IpqAttributes.h"
#include "IpqBaseHeader.h"
#include "IpqValidation.h"

#include <functional>

using KeloTest::Bytes;
using KeloTest::CapturedLog;
using KeloTest::hex;
using KeloTest::payloadOf;
using KeloTest::unitWith;

namespace {

// Builds datagrams by hand and compares them with what the packet code writes, then has that code
// read them back. A datagram is the payload, the sub-headers and a trailer, and a sub-header is
// its data, its length field and its id in that order, so everything is found from the end. On the
// way out a unit is opened, gets its attributes and is closed; on the way in the base header is
// read first, then the sub-headers. A read with peek set leaves the bytes in the unit, one without
// it removes them. Error cases are told apart by the captured log.
const uint32_t kSecret = 0x11223344;

// Ignores its arguments, so sender and receiver share one secret and the received header counts as
// valid.
uint32_t sameSecret(void*, bool)
{
    return kSecret;
}

// The long trailer for a payload whose last subHeaders bytes are sub-headers.
Bytes trailerFor(const Bytes& payload, uint32_t subHeaders, uint32_t key)
{
    // The trailer's own 6 bytes, two of length and four of check, are part of the total. Three
    // bytes of sub-headers give 9.
    const uint32_t total = 6 + subHeaders;
    // The check covers at most the last four sub-header bytes, followed by the two length bytes.
    // For 01 03 40 it runs over 01 03 40 00 09; with no sub-headers only the length remains.
    Bytes covered(payload.end() - std::min<uint32_t>(subHeaders, 4), payload.end());
    covered.push_back(static_cast<uint8_t>(total >> 8));
    covered.push_back(static_cast<uint8_t>(total));
    const uint32_t check = kelo_ipqValidationCompute(key, covered.data(), covered.size());
    return Bytes{static_cast<uint8_t>(total >> 8),  static_cast<uint8_t>(total),
                 static_cast<uint8_t>(check >> 24), static_cast<uint8_t>(check >> 16),
                 static_cast<uint8_t>(check >> 8),  static_cast<uint8_t>(check)};
}

// Takes the left side by value and appends to that copy, so the caller's bytes stay as they were.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A datagram: payload, sub-header bytes, and a valid trailer keyed with key.
Bytes datagram(const Bytes& payload, const Bytes& subHeaders, uint32_t key = 0)
{
    Bytes bytes = payload + subHeaders;
    // The trailer is computed over payload and sub-headers joined; the size tells it how many
    // bytes at the end are sub-headers.
    return bytes + trailerFor(bytes, static_cast<uint32_t>(subHeaders.size()), key);
}

// Writes no more than the space it is given but reports the full 2 bytes, the length announced in
// the request.
uint32_t writeXy(const keloServiceRequest_t*, uint8_t* data, uint32_t length)
{
    const char text[] = "xy";
    std::memcpy(data, text, std::min<uint32_t>(length, 2));
    return 2;
}

// Keeps the units made by receive and frees them in TearDown, so they are released even when an
// assertion leaves a test early. Tests must not free those units themselves; units from unitWith
// are freed by the test.
class IpqHeaderTest : public KeloTest::PacketFixture
{
protected:
    keloApu_t* receive(const Bytes& bytes)
    {
        // An empty vector may return a null data pointer, so a zero-length unit is made from the
        // address of a real byte.
        static const uint8_t none = 0;
        keloApu_t* unit =
            apuFromNative(bytes.empty() ? &none : bytes.data(), static_cast<uint32_t>(bytes.size()));
        units_.push_back(unit);
        return unit;
    }
    void TearDown() override
    {
        // Goes before the base fixture's teardown, while everything that fixture set up is still
        // there.
        for (keloApu_t* unit : units_) {
            apuFree(unit);
        }
        PacketFixture::TearDown();
    }
    std::vector<keloApu_t*> units_;
};

TEST_F(IpqHeaderTest, EverySubHeaderRoundTripsWithItsByteLayout)
{
    kelo_ipqSetSecretSource(sameSecret);
    // One attribute per case: fill sets the record on the sending side, subHeader is the exact
    // wire form expected, and verify checks the record made from those bytes.
    struct Case
    {
        const char* label;
        uint32_t id;
        std::function<void(keloApu_t*, void*)> fill;
        Bytes subHeader; // data, length field, id
        std::function<void(void*)> verify;
    } cases[] = {
        {"goodbye FIN_ACK",
         KELO_ATTR_IPQ_GOODBYE_MESSAGE,
         [](keloApu_t*, void* r) { static_cast<keloIpqGoodbyeMessage_t*>(r)->kind = KELO_GOODBYE_FIN_ACK; },
         {0x01, 0x03, 0x40},
         [](void* r) { EXPECT_EQ(1u, static_cast<keloIpqGoodbyeMessage_t*>(r)->kind); }},
        {"reset",
         KELO_ATTR_IPQ_RESET_MESSAGE,
         [](keloApu_t*, void*) {},
         {0x01},
         [](void* r) { EXPECT_NE(nullptr, r); }},
        {"service report with one request",
         KELO_ATTR_IPQ_SERVICE_MESSAGE,
         [](keloApu_t*, void* r) {
             auto* m = static_cast<keloIpqServiceMessage_t*>(r);
             m->sequence = 0x01020304;
             // The request is handed over to the attribute: the test does not free it after the
             // header is closed.
             auto* request =
                 static_cast<keloServiceRequest_t*>(kelo_memAlloc(sizeof(keloServiceRequest_t), 1));
             request->id = 7;
             request->dataLength = 2;
             request->writer = writeXy;
             m->requestHead = m->requestTail = request;
             m->requestCount = 1;
             // On the wire a request's length counts its own 2 bytes, the id and the data: 2 + 1 +
             // 2 = 5, the 00 05 in the expected bytes.
             m->requestBytes = 2 + KELO_SERVICE_REQUEST_HEADER;
         },
         {0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x00, 0x05, 0x07, 'x', 'y', 0x00, 0x0E, 0x80},
         [](void* r) {
             auto* m = static_cast<keloIpqServiceMessage_t*>(r);
             EXPECT_EQ(0x01020304u, m->sequence);
             EXPECT_EQ(0u, m->kind);
             ASSERT_EQ(1u, m->requestCount);
             ASSERT_NE(nullptr, m->receivedHead);
             EXPECT_EQ(7u, m->receivedHead->id);
             EXPECT_EQ(2u, m->receivedHead->dataLength);
             // The data starts after 4 bytes of sequence, 2 that are zero here, the request's
             // 2-byte length and its id: 4 + 2 + 2 + 1 = 9.
             EXPECT_EQ(9u, m->receivedHead->dataOffset);
             // The sub-header's total is 0x0E, or 14; without its 2-byte length field and the id,
             // 11 bytes of data remain.
             ASSERT_EQ(11u, m->receivedLength);
             EXPECT_EQ(Bytes({'x', 'y'}), Bytes(m->received + 9, m->received + 11));
         }},
        {"keloep header",
         KELO_ATTR_KELOEP_HEADER,
         [](keloApu_t*, void* r) {
             *static_cast<keloKeloepHeader_t*>(r) =
                 keloKeloepHeader_t{0x0A0B0C0D, 0x01020304, 0xFFFF, 1, 5, 9};
         },
         {0x0A, 0x0B, 0x0C, 0x0D, 0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0x01,
          0,    0,    0,    5,    0,    0,    0,    9,    0x15, 0x41},
         [](void* r) {
             // The data is 4 + 4 + 2 + 1 + 4 + 4 = 19 bytes; the length byte and the id bring the
             // total to 21, the 0x15 on the wire.
             auto* h = static_cast<keloKeloepHeader_t*>(r);
             EXPECT_EQ(0x0A0B0C0Du, h->sequence);
             EXPECT_EQ(0x01020304u, h->acknowledgment);
             EXPECT_EQ(0xFFFF, h->window);
             EXPECT_EQ(1, h->sackPresent);
             EXPECT_EQ(5u, h->sackLeft);
             EXPECT_EQ(9u, h->sackRight);
         }},
        {"blockfec data unit (short form)",
         KELO_ATTR_BLOCKFEC_HEADER,
         [](keloApu_t*, void* r) {
             auto* h = static_cast<keloBlockfecHeader_t*>(r);
             // The top byte selects the form and goes out last, so 0x00ABCDEF becomes AB CD EF 00.
             // A reader coming from the end meets the form before the fields that depend on it.
             h->blockWord = 0x00ABCDEF;
             h->size = 0x0123;
             h->index = 0x45;
         },
         {0x01, 0x23, 0x45, 0xAB, 0xCD, 0xEF, 0x00, 0x09, 0x42},
         [](void* r) {
             auto* h = static_cast<keloBlockfecHeader_t*>(r);
             EXPECT_EQ(0x00ABCDEFu, h->blockWord);
             EXPECT_EQ(0x0123, h->size);
             EXPECT_EQ(0x45, h->index);
         }},
        {"blockfec FEC unit (long form)",
         KELO_ATTR_BLOCKFEC_HEADER,
         [](keloApu_t*, void* r) {
             auto* h = static_cast<keloBlockfecHeader_t*>(r);
             // A top byte of 1 selects the long form, which adds the 4 code bytes and the 2 of
             // headerLength: 7 + 6 = 13 data bytes, a total of 15 or 0x0F.
             h->blockWord = 0x01123456;
             // Written from the lowest byte up, as 01 02 03 04, unlike the block number, which
             // goes out highest byte first.
             h->code = 0x04030201; // k 1, m 2, family 3, FEC index 4
             h->size = 0x0010;
             h->index = 0x07;
             h->headerLength[0] = 0xAA;
             h->headerLength[1] = 0xBB;
         },
         {0xAA, 0xBB, 0x00, 0x10, 0x07, 0x01, 0x02, 0x03, 0x04, 0x12, 0x34, 0x56, 0x01, 0x0F, 0x42},
         [](void* r) {
             auto* h = static_cast<keloBlockfecHeader_t*>(r);
             EXPECT_EQ(0x01123456u, h->blockWord);
             EXPECT_EQ(0x04030201u, h->code);
             EXPECT_EQ(0x0010, h->size);
             EXPECT_EQ(0x07, h->index);
             EXPECT_EQ(0xAA, h->headerLength[0]);
             EXPECT_EQ(0xBB, h->headerLength[1]);
         }},
        {"pbenc without items",
         KELO_ATTR_PBENC,
         [](keloApu_t*, void* r) { static_cast<keloPbencAttribute_t*>(r)->id = 0x1234; },
         {0x12, 0x34, 0x00, 0x00, 0x06, 0x43},
         [](void* r) {
             // With no items, two zero bytes follow the id. The data is then 4 bytes long, the
             // least this attribute accepts.
             auto* a = static_cast<keloPbencAttribute_t*>(r);
             EXPECT_EQ(0x1234, a->id);
             EXPECT_EQ(0u, a->itemCount);
         }},
        {"pbenc with two items, newest first",
         KELO_ATTR_PBENC,
         [](keloApu_t*, void* r) {
             auto* a = static_cast<keloPbencAttribute_t*>(r);
             a->id = 7;
             // The item's short trailer is just a 2-byte length that counts itself, so 2 means
             // that the item has no sub-headers.
             const uint8_t trailer[2] = {0x00, 0x02};
             for (const char* text : {"hi", "z"}) {
                 keloApu_t* item = unitWith(Bytes(text, text + std::strlen(text)));
                 // The length passed in is the text alone. On the wire the item's length includes
                 // the short trailer, so "hi" is announced as 4.
                 ASSERT_TRUE(
                     kelo_pbencAppendItem(a, item, static_cast<uint16_t>(std::strlen(text)), trailer));
                 apuFree(item); // the attribute keeps its own reference
             }
         },
         {0x00, 0x07, 0x00, 0x04, 0x00, 0x02, 'h', 'i', 0x00, 0x03, 0x00, 0x02, 'z', 0x0F, 0x43},
         [](void* r) {
             auto* a = static_cast<keloPbencAttribute_t*>(r);
             EXPECT_EQ(7, a->id);
             ASSERT_EQ(2u, a->itemCount);
             // Counts the item payloads without their trailers: 2 for "hi" and 1 for "z".
             EXPECT_EQ(3u, a->itemBytes);
             EXPECT_EQ(Bytes({'h', 'i'}), payloadOf(a->head->unit));
             EXPECT_EQ(Bytes({'z'}), payloadOf(a->tail->unit));
             auto* base =
                 static_cast<keloIpqBaseHeader_t*>(apuGetAttribute(a->tail->unit, KELO_ATTR_IPQ_BASE_HEADER));
             ASSERT_NE(nullptr, base) << "the item's header information comes from its short trailer";
             EXPECT_EQ(0u, base->subHeaderLength);
         }},
        {"netmon",
         KELO_ATTR_NETMON,
         [](keloApu_t*, void* r) {
             *static_cast<keloNetmonAttribute_t*>(r) = keloNetmonAttribute_t{0xBEEF, 0xDEADBEEF};
         },
         {0xBE, 0xEF, 0xDE, 0xAD, 0xBE, 0xEF, 0x08, 0x45},
         [](void* r) {
             auto* a = static_cast<keloNetmonAttribute_t*>(r);
             EXPECT_EQ(0xBEEF, a->sequence);
             EXPECT_EQ(0xDEADBEEFu, a->sendTime);
         }},
    };
    const Bytes payload{'a', 'b', 'c'};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        keloApu_t* unit = unitWith(payload);
        ASSERT_TRUE(openIpqHeader(nullptr, unit));
        // The attribute has to be created between open and close, because closing the header is
        // what turns attributes into sub-headers.
        void* record = apuCreateAttribute(unit, c.id);
        ASSERT_NE(nullptr, record);
        c.fill(unit, record);
        ASSERT_TRUE(closeIpqHeader(nullptr, unit));
        // Keyed with the secret that the source set above returns; any other key would give
        // different check bytes.
        const Bytes expected = datagram(payload, c.subHeader, kSecret);
        // The bytes are copied out here because the unit is freed before they are received again.
        const Bytes wire = payloadOf(unit);
        EXPECT_EQ(hex(expected), hex(wire));
        EXPECT_EQ(nullptr, apuGetAttribute(unit, c.id)) << "serialized and freed";
        apuFree(unit);

        keloApu_t* received = receive(wire);
        void* base = nullptr;
        // Has to come first: it checks and removes the trailer and tells how many bytes before it
        // are sub-headers.
        ASSERT_TRUE(apuDeserializeAttribute(nullptr, received, KELO_ATTR_IPQ_BASE_HEADER, false, &base));
        ASSERT_NE(nullptr, base);
        EXPECT_EQ(1, static_cast<keloIpqBaseHeader_t*>(base)->valid);
        // The count leaves out the 6 bytes of the trailer, so it equals the size of the expected
        // sub-header.
        EXPECT_EQ(c.subHeader.size(), static_cast<keloIpqBaseHeader_t*>(base)->subHeaderLength);
        void* read = nullptr;
        ASSERT_TRUE(apuDeserializeAttribute(nullptr, received, c.id, false, &read));
        ASSERT_NE(nullptr, read);
        c.verify(read);
        EXPECT_EQ(payload, payloadOf(received)) << "the sub-header was removed";
    }
}

TEST_F(IpqHeaderTest, TrailerCheckAndSubHeaderOrder)
{
    // No sub-headers: T = 6 and the check covers the two length bytes only.
    keloApu_t* unit = unitWith({'p'});
    ASSERT_TRUE(openIpqHeader(nullptr, unit));
    ASSERT_TRUE(closeIpqHeader(nullptr, unit));
    const uint8_t lengthBytes[2] = {0x00, 0x06};
    // This test sets no secret source and expects the check to be keyed with 0.
    const uint32_t check = kelo_ipqValidationCompute(0, lengthBytes, 2);
    EXPECT_EQ(hex({'p', 0x00, 0x06, static_cast<uint8_t>(check >> 24), static_cast<uint8_t>(check >> 16),
                   static_cast<uint8_t>(check >> 8), static_cast<uint8_t>(check)}),
              hex(payloadOf(unit)));
    apuFree(unit);

    // A goodbye and a FEC header: ascending weight puts the FEC header last,
    // so reading the goodbye steps over it.
    unit = unitWith({'p'});
    ASSERT_TRUE(openIpqHeader(nullptr, unit));
    static_cast<keloIpqGoodbyeMessage_t*>(apuCreateAttribute(unit, KELO_ATTR_IPQ_GOODBYE_MESSAGE))->kind = 2;
    static_cast<keloBlockfecHeader_t*>(apuCreateAttribute(unit, KELO_ATTR_BLOCKFEC_HEADER))->blockWord =
        0x000001;
    ASSERT_TRUE(closeIpqHeader(nullptr, unit));
    const Bytes wire = payloadOf(unit);
    apuFree(unit);
    // The goodbye takes 3 bytes and the short FEC header 9. The block word 1 appears as 00 00 01
    // 00, low three bytes first and then the form.
    EXPECT_EQ(hex(datagram({'p'}, {0x02, 0x03, 0x40, 0, 0, 0, 0, 0, 1, 0, 0x09, 0x42})), hex(wire));
    keloApu_t* received = receive(wire);
    ASSERT_TRUE(apuDeserializeAttribute(nullptr, received, KELO_ATTR_IPQ_BASE_HEADER, false, nullptr));
    void* goodbye = nullptr;
    ASSERT_TRUE(apuDeserializeAttribute(nullptr, received, KELO_ATTR_IPQ_GOODBYE_MESSAGE, true, &goodbye));
    ASSERT_NE(nullptr, goodbye);
    EXPECT_EQ(2u, static_cast<keloIpqGoodbyeMessage_t*>(goodbye)->kind);
    // One payload byte and 12 bytes of sub-headers; the trailer went when the base header was
    // read.
    EXPECT_EQ(13u, payloadOf(received).size()) << "peeking leaves the bytes";
    void* fec = nullptr;
    ASSERT_TRUE(apuDeserializeAttribute(nullptr, received, KELO_ATTR_BLOCKFEC_HEADER, false, &fec));
    EXPECT_EQ(1u, static_cast<keloBlockfecHeader_t*>(fec)->blockWord);
    void* reset = nullptr;
    // The call succeeds with a null record, so callers have to look at the record and not just at
    // the result.
    EXPECT_TRUE(apuDeserializeAttribute(nullptr, received, KELO_ATTR_IPQ_RESET_MESSAGE, false, &reset));
    EXPECT_EQ(nullptr, reset) << "an absent control message is no error";
    EXPECT_FALSE(apuDeserializeAttribute(nullptr, received, KELO_ATTR_NETMON, false, nullptr))
        << "an absent feature header is";
}

// The request bytes of a received service message stay readable after its
// sub-header was removed and the sub-headers behind it moved into its place.
TEST_F(IpqHeaderTest, ServiceRequestBytesSurviveTheRemovalOfTheirSubHeader)
{
    const Bytes service{0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x00, 0x05, 0x07, 'x', 'y', 0x00, 0x0E, 0x80};
    const Bytes fec{0xAA, 0xBB, 0x00, 0x10, 0x07, 0x01, 0x02, 0x03, 0x04, 0x12, 0x34, 0x56, 0x01, 0x0F, 0x42};
    const Bytes wire = datagram({'a', 'b', 'c'}, service + fec);
    // Both ways get a unit of their own, since reading the base header alone already changes it.
    for (bool peek : {true, false}) {
        SCOPED_TRACE(peek ? "peek" : "remove");
        keloApu_t* received = receive(wire);
        ASSERT_TRUE(apuDeserializeAttribute(nullptr, received, KELO_ATTR_IPQ_BASE_HEADER, false, nullptr));
        void* record = nullptr;
        ASSERT_TRUE(apuDeserializeAttribute(nullptr, received, KELO_ATTR_IPQ_SERVICE_MESSAGE, peek, &record));
        auto* message = static_cast<keloIpqServiceMessage_t*>(record);
        ASSERT_NE(nullptr, message);
        // The record holds the data without the 2-byte length field and the id, hence the 3 bytes
        // cut from the expected end.
        EXPECT_EQ(Bytes(service.begin(), service.end() - 3),
                  Bytes(message->received, message->received + message->receivedLength));
        const keloServiceReceivedRequest_t* request = message->receivedHead;
        ASSERT_NE(nullptr, request);
        // Checked before the range is built from these numbers, so a wrong offset fails the test
        // instead of reading past the data.
        ASSERT_LE(request->dataOffset + request->dataLength, message->receivedLength);
        EXPECT_EQ(Bytes({'x', 'y'}), Bytes(message->received + request->dataOffset,
                                           message->received + request->dataOffset + request->dataLength));
        void* header = nullptr;
        // In the remove round the 15 FEC bytes have moved forward by the 14 of the service message
        // and must still be found.
        ASSERT_TRUE(apuDeserializeAttribute(nullptr, received, KELO_ATTR_BLOCKFEC_HEADER, false, &header));
        EXPECT_EQ(0x01123456u, static_cast<keloBlockfecHeader_t*>(header)->blockWord);
        // The FEC header is removed in both rounds. The service bytes are left only where they
        // were peeked at.
        EXPECT_EQ(peek ? Bytes({'a', 'b', 'c'}) + service : Bytes({'a', 'b', 'c'}), payloadOf(received));
    }
}

TEST_F(IpqHeaderTest, SubHeaderLengthMustFitItsLengthField)
{
    keloApu_t* unit = unitWith({});
    // A one-byte length field counts itself and the id, so 254 bytes of data would need the value
    // 256, which does not fit.
    EXPECT_EQ(nullptr, payloadedOpenSubHeader(nullptr, unit, KELO_SUBHEADER_KELOEP, 254));
    EXPECT_TRUE(
        CapturedLog::instance().contains("attempting to add 256 bytes of headers where its type only allows "
                                         "the maximum of 256"));
    EXPECT_EQ(nullptr, payloadedOpenSubHeader(nullptr, unit, KELO_SUBHEADER_RESET, 1))
        << "id below 64 has no data";
    // 253 + 2 = 255 is the largest total that fits, and it is also the unit's length afterwards.
    EXPECT_NE(nullptr, payloadedOpenSubHeader(nullptr, unit, KELO_SUBHEADER_KELOEP, 253));
    EXPECT_EQ(255u, apuGetLength(unit));
    // A unit cannot outgrow its 2048-byte buffer.
    EXPECT_NE(nullptr, payloadedOpenSubHeader(nullptr, unit, KELO_SUBHEADER_SERVICE, 1790));
    EXPECT_EQ(2048u, apuGetLength(unit));
    // One byte of data needs 4 bytes in all, the number in the log line. The refusal leaves the
    // length unchanged.
    EXPECT_EQ(nullptr, payloadedOpenSubHeader(nullptr, unit, KELO_SUBHEADER_SERVICE, 1));
    EXPECT_TRUE(CapturedLog::instance().contains("failed to insert 4 bytes of space into the layer 6"));
    EXPECT_EQ(2048u, apuGetLength(unit));
    apuFree(unit);
}

TEST_F(IpqHeaderTest, SecretMismatchClearsTheValidFlagAndABrokenCheckIsRefused)
{
    const Bytes wire = datagram({'d'}, {}, 0x5555);
    kelo_ipqSetSecretSource([](void*, bool) -> uint32_t { return 0x6666; });
    void* base = nullptr;
    // A different secret does not make the read fail: the header is accepted and only its valid
    // flag is 0, so the caller decides what to do.
    ASSERT_TRUE(apuDeserializeAttribute(nullptr, receive(wire), KELO_ATTR_IPQ_BASE_HEADER, false, &base));
    EXPECT_EQ(0, static_cast<keloIpqBaseHeader_t*>(base)->valid);

    // Without a source the key is 0, which is also the default of datagram(), so the altered byte
    // is the only thing wrong below.
    kelo_ipqSetSecretSource(nullptr);
    Bytes broken = datagram({'d'}, {});
    // Byte 0 is the payload and bytes 1 and 2 are the length, so the check starts at index 3.
    broken[3] ^= 0x80; // upper byte of the check
    EXPECT_FALSE(
        apuDeserializeAttribute(nullptr, receive(broken), KELO_ATTR_IPQ_BASE_HEADER, false, nullptr));
    EXPECT_TRUE(CapturedLog::instance().contains("invalid ipq header check"));
}

TEST_F(IpqHeaderTest, MalformedDatagramsAreRefusedWithALogLine)
{
    // The datagram has 16 bytes and announces 100. The zero check does not matter, since the
    // expected log line shows the length being refused first.
    Bytes t100 = Bytes(10, 0) + Bytes{0x00, 100, 0, 0, 0, 0};
    // The announced total is smaller than the 6 bytes the trailer itself takes.
    Bytes t3 = Bytes(10, 0) + Bytes{0x00, 3, 0, 0, 0, 0};
    struct Case
    {
        const char* label;
        Bytes wire;
        // Whether the base header is accepted. Where it is not, no further attribute is read and
        // id stays 0.
        bool baseRead;
        uint32_t id; // attribute then read, 0 for none
        bool readResult;
        // A bad pbenc item does not fail the read, it ends the list. In the case with 0x0050 the
        // item "a" is kept, then the announced 80 bytes exceed what is there, and one item
        // remains.
        int items; // pbenc items kept, -1 when no record
        const char* log;
    } cases[] = {
        {"empty datagram", {}, false, 0, false, -1, "not enough bytes to contain the base header"},
        {"five bytes", Bytes(5, 0), false, 0, false, -1, "not enough bytes to contain the base header"},
        {"T beyond the datagram", t100, false, 0, false, -1,
         "not enough bytes to contain the advertised IPQ header"},
        {"T below the trailer", t3, false, 0, false, -1,
         "not enough bytes to contain the advertised IPQ header"},
        {"length field beyond the area", datagram({}, {0x00, 0x05, 0x40}), true,
         KELO_ATTR_IPQ_GOODBYE_MESSAGE, false, -1, "carries less data (3) than advertised (5)"},
        {"total below its own field", datagram({}, {0x00, 0x40}), true, KELO_ATTR_IPQ_GOODBYE_MESSAGE, false,
         -1, "isn't big enough to carry"},
        {"two-byte length field cut", datagram({}, {0x05, 0x80}), true, KELO_ATTR_IPQ_SERVICE_MESSAGE, false,
         -1, "isn't big enough to carry"},
        {"goodbye of two bytes", datagram({}, {0x01, 0x02, 0x04, 0x40}), true, KELO_ATTR_IPQ_GOODBYE_MESSAGE,
         false, -1, "invalid length 2"},
        {"service shorter than its header", datagram({}, {1, 2, 3, 4, 5, 0x00, 0x08, 0x80}), true,
         KELO_ATTR_IPQ_SERVICE_MESSAGE, false, -1, "the length 5 is too short"},
        {"service request of length 2", datagram({}, {1, 2, 3, 4, 0, 0, 0x00, 0x02, 0x07, 0x00, 0x0C, 0x80}),
         true, KELO_ATTR_IPQ_SERVICE_MESSAGE, false, -1, "not all data got read or data is malformed"},
        {"service request past the end",
         datagram({}, {1, 2, 3, 4, 0, 0, 0x00, 0x09, 0x07, 0xAA, 0x00, 0x0D, 0x80}), true,
         KELO_ATTR_IPQ_SERVICE_MESSAGE, false, -1, "not all data got read or data is malformed"},
        {"pbenc item past the end keeps the items before it",
         datagram({}, {0x00, 0x01, 0x00, 0x03, 0x00, 0x02, 'a', 0x00, 0x50, 0x00, 0x02, 'b', 0x0E, 0x43}),
         true, KELO_ATTR_PBENC, true, 1, "pbenc_attribute_deserialize bad format"},
        {"pbenc item length below its trailer",
         datagram({}, {0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x08, 0x43}), true, KELO_ATTR_PBENC, true, 0,
         "pbenc_attribute_deserialize bad format"},
        {"pbenc item of 2000 bytes", datagram({}, {0x00, 0x01, 0x07, 0xD0, 0x00, 0x02, 'q', 0x09, 0x43}),
         true, KELO_ATTR_PBENC, true, 0, "pbenc_attribute_deserialize bad format"},
        {"pbenc item whose trailer claims more than it holds",
         datagram({}, {0x00, 0x01, 0x00, 0x03, 0x00, 0x09, 'a', 0x09, 0x43}), true, KELO_ATTR_PBENC, true, 0,
         "pbenc_attribute_deserialize bad format"},
        {"pbenc shorter than 4 bytes", datagram({}, {0x00, 0x01, 0x00, 0x05, 0x43}), true, KELO_ATTR_PBENC,
         false, -1, "pbenc_attribute_deserialize bad format"},
        {"fec of 7 bytes with form 1", datagram({}, {0, 0x10, 1, 0, 0, 1, 0x01, 0x09, 0x42}), true,
         KELO_ATTR_BLOCKFEC_HEADER, false, -1, "Invalid fec header for apu"},
        {"fec of 8 bytes", datagram({}, {0, 0, 0, 0, 0, 0, 0, 0, 0x0A, 0x42}), true,
         KELO_ATTR_BLOCKFEC_HEADER, false, -1, "has an invalid length 8"},
        {"keloep of 18 bytes", datagram({}, Bytes(18, 0) + Bytes{0x14, 0x41}), true, KELO_ATTR_KELOEP_HEADER,
         false, -1, "has an invalid length 18"},
        {"netmon of 5 bytes", datagram({}, Bytes(5, 0) + Bytes{0x07, 0x45}), true, KELO_ATTR_NETMON, false,
         -1, "has an invalid length 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Cleared for every case, so that a line logged by an earlier one cannot satisfy the
        // check.
        CapturedLog::instance().clear();
        keloApu_t* unit = receive(c.wire);
        ASSERT_NE(nullptr, unit);
        EXPECT_EQ(c.baseRead,
                  apuDeserializeAttribute(nullptr, unit, KELO_ATTR_IPQ_BASE_HEADER, false, nullptr));
        if (c.id != 0) {
            void* record = nullptr;
            EXPECT_EQ(c.readResult, apuDeserializeAttribute(nullptr, unit, c.id, false, &record));
            if (c.items >= 0) {
                ASSERT_NE(nullptr, record);
                EXPECT_EQ(c.items, static_cast<keloPbencAttribute_t*>(record)->itemCount);
            } else {
                // A refused read must leave the record null and not hand out a half-filled one.
                EXPECT_EQ(nullptr, record);
            }
        }
        EXPECT_TRUE(CapturedLog::instance().contains(c.log)) << c.log;
        // Whatever was read, every other reader stays within the unit.
        for (uint32_t id = KELO_ATTR_IPQ_GOODBYE_MESSAGE; id <= KELO_ATTR_NETMON; ++id) {
            if (id != KELO_ATTR_KELOEP_INFO && apuGetAttribute(unit, id) == nullptr) {
                // The result is ignored because many of these reads are bound to fail on such
                // input.
                apuDeserializeAttribute(nullptr, unit, id, false, nullptr);
            }
        }
    }
    // The refused FEC sub-header is removed from the unit; a peek leaves it.
    const Bytes badFec{0, 0x10, 1, 0, 0, 1, 0x01, 0x09, 0x42};
    keloApu_t* fec = receive(datagram({}, badFec));
    ASSERT_TRUE(apuDeserializeAttribute(nullptr, fec, KELO_ATTR_IPQ_BASE_HEADER, false, nullptr));
    EXPECT_FALSE(apuDeserializeAttribute(nullptr, fec, KELO_ATTR_BLOCKFEC_HEADER, true, nullptr));
    EXPECT_EQ(badFec, payloadOf(fec));
    EXPECT_FALSE(apuDeserializeAttribute(nullptr, fec, KELO_ATTR_BLOCKFEC_HEADER, false, nullptr));
    // The datagram had no payload, so once the sub-header is gone nothing is left, although the
    // read itself failed.
    EXPECT_TRUE(payloadOf(fec).empty());
}

TEST_F(IpqHeaderTest, HandshakeBaseHeader)
{
    uint8_t hello[KELO_IPQ_BASE_HEADER_SIZE];
    kelo_ipqBaseHeaderWrite(hello, KELO_HANDSHAKE_HELLO, KELO_IPQ_FLAG_TLV, 0xCAFEF00D, 0);
    // Compares the first 20 bytes; the last 4 of the header are the check, which the parse below
    // verifies.
    EXPECT_EQ(hex({0xCD, 0x52, 0xD7, 0x12, 0xA7, 0x43, 0x06, 0x00, 0x00, 0x00,
                   0x21, 0x00, 0,    0,    0,    0,    0xCA, 0xFE, 0xF0, 0x0D}),
              hex(Bytes(hello, hello + 20)));
    keloIpqBaseHeaderFields_t fields{};
    // The key passed in differs from the 0 used for writing, yet the parse succeeds without a
    // mismatch, because a HELLO is sent before the receiver's secret is known to the sender.
    ASSERT_TRUE(kelo_ipqBaseHeaderParse(hello, sizeof hello, 0x12345678, &fields))
        << "a HELLO is checked with key 0";
    EXPECT_EQ(0u, fields.kind);
    EXPECT_EQ(0xCAFEF00Du, fields.secret);
    EXPECT_EQ(0, fields.secretMismatch);

    uint8_t reply[KELO_IPQ_BASE_HEADER_SIZE];
    kelo_ipqBaseHeaderWrite(reply, KELO_HANDSHAKE_REPLY, 0, 1, 0x0BADCAFE);
    // The kind sits in the upper bits of byte 3: the HELLO has 0x12 there, and each step of kind
    // adds 0x20, which gives 0x32 here and 0x72 for kind 3.
    EXPECT_EQ(0x32, reply[3]);
    ASSERT_TRUE(kelo_ipqBaseHeaderParse(reply, sizeof reply, 0x0BADCAFE, &fields));
    EXPECT_EQ(1u, fields.kind);
    EXPECT_EQ(0, fields.secretMismatch);
    // The key differs in its lowest bit. The header still parses, and the mismatch is reported in
    // the fields.
    ASSERT_TRUE(kelo_ipqBaseHeaderParse(reply, sizeof reply, 0x0BADCAFF, &fields));
    EXPECT_EQ(1, fields.secretMismatch);

    struct Case
    {
        const char* label;
        size_t offset;
        uint8_t value;
    } notHandshakes[] = {
        {"kind 3", 3, 0x72}, {"header length 5", 6, 5}, {"magic", 0, 0xCC}, {"check", 20, 0x00}};
    for (const Case& c : notHandshakes) {
        SCOPED_TRACE(c.label);
        uint8_t bytes[KELO_IPQ_BASE_HEADER_SIZE];
        // Starts from the good HELLO each time, so exactly one byte is wrong per case.
        std::memcpy(bytes, hello, sizeof bytes);
        // The check byte is computed and might already be 0. Adding 1 in that case makes sure that
        // the byte really changes.
        bytes[c.offset] = c.value == bytes[c.offset] ? static_cast<uint8_t>(c.value + 1) : c.value;
        EXPECT_FALSE(kelo_ipqBaseHeaderParse(bytes, sizeof bytes, 0, nullptr));
    }
    // One byte short of a full base header must be refused before the missing byte is read.
    EXPECT_FALSE(kelo_ipqBaseHeaderParse(hello, sizeof hello - 1, 0, nullptr));
}

} // namespace
