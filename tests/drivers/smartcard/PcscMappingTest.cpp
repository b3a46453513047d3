// Reader requests in pcsc-lite's terms: the TRANSMIT header both ways, the
// RAW protocol bit, the GET_STATE ordinals and the error table.
#include "drivers/smartcard/PcscMapping.h"
#include "drivers/smartcard/SmartcardCodes.h"

#include <gtest/gtest.h>
#include <pcsclite.h>

using SmartcardFilter::PcscMapping;

namespace {

// Each row is checked in both directions, so a word and its pcsc-lite bits must be exact inverses.
// T=0 and T=1 have the same values on both sides, but RAW is 0x10000 in the request and bit 4 in
// pcsc-lite, so passing the number through unchanged would fail that row.
TEST(PcscMappingTest, ProtocolWordsMapBothWays)
{
    struct Case
    {
        uint32_t word;
        unsigned long bits;
    } const cases[] = {
        {0x1, SCARD_PROTOCOL_T0},
        {0x2, SCARD_PROTOCOL_T1},
        {0x3, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1},
        {0x10000, SCARD_PROTOCOL_RAW},
        {0x0, SCARD_PROTOCOL_UNDEFINED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(PcscMapping::protocolToPcsc(c.word), c.bits);
        EXPECT_EQ(PcscMapping::protocolFromPcsc(c.bits), c.word);
    }
    // RAW is not pcsc-lite's bit 4 on the request side, nor T=15.
    EXPECT_EQ(PcscMapping::protocolToPcsc(0x4), 0ul);
    // A protocol without a request word gives 0, the same answer as for an undefined protocol, and
    // not the nearest known bit.
    EXPECT_EQ(PcscMapping::protocolFromPcsc(SCARD_PROTOCOL_T15), 0u);
}

// pcsc-lite reports a set of flags, while the answer is one number, so the furthest state has to
// win. PRESENT, POWERED and SPECIFIC together give 6, although PRESENT alone would give 2; a
// mapping that tested PRESENT first would stop too early.
TEST(PcscMappingTest, StateBitsGiveTheOrdinalOfTheMostAdvancedState)
{
    struct Case
    {
        unsigned long bits;
        uint32_t ordinal;
    } const cases[] = {
        {0, 0},
        {SCARD_UNKNOWN, 0},
        {SCARD_ABSENT, 1},
        {SCARD_PRESENT, 2},
        {SCARD_PRESENT | SCARD_SWALLOWED, 3},
        {SCARD_PRESENT | SCARD_POWERED, 4},
        {SCARD_PRESENT | SCARD_POWERED | SCARD_NEGOTIABLE, 5},
        {SCARD_PRESENT | SCARD_POWERED | SCARD_SPECIFIC, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        EXPECT_EQ(PcscMapping::stateOrdinal(c.bits), c.ordinal);
    }
}

// The mapping is many to one: a missing and a removed card share one status, and the last four
// rows share another, so the pcsc-lite result cannot be recovered from the status.
TEST(PcscMappingTest, ErrorsMapToTheStatusesOfAReaderDriver)
{
    struct Case
    {
        long result;
        Platform::NtStatus status;
    } const cases[] = {
        {SCARD_S_SUCCESS, Platform::kStatusSuccess},
        {SCARD_E_NO_SMARTCARD, 0xC0000178u},
        {SCARD_W_REMOVED_CARD, 0xC0000178u},
        {SCARD_E_INSUFFICIENT_BUFFER, 0xC0000023u},
        {SCARD_E_TIMEOUT, 0xC00000B5u},
        {SCARD_E_UNSUPPORTED_FEATURE, 0xC00000BBu},
        {SCARD_E_CANCELLED, 0xC0000120u},
        {SCARD_E_NO_SERVICE, 0xC0000185u},
        {SCARD_E_READER_UNAVAILABLE, 0xC0000185u},
        {SCARD_F_COMM_ERROR, 0xC0000185u},
        {SCARD_W_UNRESPONSIVE_CARD, 0xC0000185u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        EXPECT_EQ(PcscMapping::statusOf(c.result), c.status);
    }
}

// Both header words are little-endian: the protocol, then the offset at which the command starts.
// In the RAW row the bytes 0, 0, 1, 0 read as 0x10000, and offset 12 skips the four 9s, leaving
// 0x80, 0xCA. An offset equal to the input size is valid and gives an empty command. In the
// wrapping row, adding 8 to 0xFFFFFFFF in 32 bits would give 7 and seem to fit the 9 bytes.
TEST(PcscMappingTest, TransmitInputHeaderIsTwoWordsAndBoundsTheCommand)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> input;
        Platform::NtStatus status;
        uint32_t protocol;
        std::vector<uint8_t> apdu;
    } const cases[] = {
        {"T=1 SELECT",
         {2, 0, 0, 0, 8, 0, 0, 0, 0x00, 0xA4, 0x04, 0x00},
         Platform::kStatusSuccess,
         2,
         {0x00, 0xA4, 0x04, 0x00}},
        {"RAW, longer header",
         {0, 0, 1, 0, 12, 0, 0, 0, 9, 9, 9, 9, 0x80, 0xCA},
         Platform::kStatusSuccess,
         0x10000,
         {0x80, 0xCA}},
        {"header only", {1, 0, 0, 0, 8, 0, 0, 0}, Platform::kStatusSuccess, 1, {}},
        {"shorter than the header", {2, 0, 0, 0, 8, 0, 0}, Platform::kStatusInvalidParameter, 0, {}},
        {"header length below 8", {2, 0, 0, 0, 4, 0, 0, 0, 1, 2}, Platform::kStatusInvalidParameter, 0, {}},
        {"header length beyond the input",
         {2, 0, 0, 0, 16, 0, 0, 0, 1, 2},
         Platform::kStatusInvalidParameter,
         0,
         {}},
        {"header length wrapping",
         {2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1},
         Platform::kStatusInvalidParameter,
         0,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PcscMapping::TransmitInput parsed;
        EXPECT_EQ(PcscMapping::parseTransmit(c.input.data(), c.input.size(), parsed), c.status);
        // Rejected rows are judged by their status alone; their protocol and command columns are
        // only fillers.
        if (c.status == Platform::kStatusSuccess) {
            EXPECT_EQ(parsed.protocol, c.protocol);
            EXPECT_EQ(parsed.apdu, c.apdu);
        }
    }
}

TEST(PcscMappingTest, TransmitAnswerCarriesAnEightByteHeader)
{
    const uint8_t response[] = {0x6A, 0x82};
    uint8_t out[16] = {};
    size_t written = 0;
    // The room passed is 10, exactly 8 header bytes plus 2 response bytes, so an exact fit must
    // succeed.
    ASSERT_EQ(PcscMapping::writeTransmitAnswer(2, response, 2, out, 10, written), Platform::kStatusSuccess);
    EXPECT_EQ(written, 10u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 10),
              std::vector<uint8_t>({2, 0, 0, 0, 8, 0, 0, 0, 0x6A, 0x82}));

    // These sizes leave no room at all, cut the header one byte short, and hold the header but
    // only one of the two response bytes.
    for (size_t room : {size_t(0), size_t(7), size_t(9)}) {
        SCOPED_TRACE(room);
        EXPECT_EQ(PcscMapping::writeTransmitAnswer(2, response, 2, out, room, written),
                  Platform::kStatusBufferTooSmall);
        // The count still holds 10 from the successful call on the first pass, so a refused write
        // has to set it to 0 itself.
        EXPECT_EQ(written, 0u);
    }
}

} // namespace
