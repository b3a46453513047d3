// The bit writer's codes against hand-written bit strings, and the NC bit
// reader: the writer's ue codes read back, and reads that stop at the end of
// their sub-stream.
#include "codecs/legacy/NcBitReader.h"
#include "codecs/legacy/encoders/BitWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

std::string ncBitString(const BitWriter& writer)
{
    std::string out;
    for (std::size_t i = 0; i < writer.bitCount(); ++i)
        out += (writer.bytes()[i / 8] & (0x80 >> (i % 8))) ? '1' : '0';
    return out;
}

// A sub-stream of exactly its bytes and the reader's padding, so that the
// address checker sees any read beyond them.
struct NcPaddedBytes
{
    explicit NcPaddedBytes(const std::vector<uint8_t>& bytes) : storage(bytes)
    {
        storage.resize(bytes.size() + NcBitReader::kPadding, 0);
        length = bytes.size();
    }
    std::vector<uint8_t> storage;
    std::size_t length;
};

} // namespace

TEST(NcBitCodes, CodesAreTheHandWrittenBitStrings)
{
    struct Case
    {
        char code;
        uint32_t value;
        int k;
        const char* bits;
    };
    const Case cases[] = {
        {'u', 0, 0, "1"},     {'u', 1, 0, "01"},          {'u', 5, 0, "000101"},
        {'u', 0, 1, "10"},    {'u', 1, 1, "11"},          {'u', 2, 1, "010"},
        {'u', 5, 1, "00101"}, {'u', 200, 8, "111001000"}, {'u', 256, 8, "0100000000"},
        {'e', 0, 0, "0"},     {'e', 1, 0, "100"},         {'e', 5, 1, "1011"},
        {'e', 2, 1, "1000"},  {'a', 7, 1, "11011"},       {'a', 1, 1, "01"},
        {'a', 2, 2, "010"},   {'a', 20, 1, "111110000"},
    };
    for (const Case& c : cases) {
        BitWriter writer;
        if (c.code == 'u')
            writer.ue(c.value, c.k);
        else if (c.code == 'e')
            writer.eg(c.value, c.k);
        else
            writer.aeg(c.value, c.k);
        EXPECT_EQ(ncBitString(writer), c.bits) << c.code << " value " << c.value << " k " << c.k;
    }
}

TEST(NcBitCodes, UeValuesReadBackAtEveryParameter)
{
    const uint32_t values[] = {0, 1, 2, 3, 7, 8, 255, 256, 65535, 1u << 20, 0x7FFFFFFFu, 0xFFFFFFFFu};
    BitWriter writer;
    std::vector<std::pair<uint32_t, int>> written;
    for (int k = 0; k <= 8; ++k)
        for (uint32_t v : values) {
            writer.ue(v, k);
            written.emplace_back(v, k);
            writer.bits(v & 0x1F, 5);
        }
    NcPaddedBytes bytes(writer.bytes());
    NcBitReader reader;
    reader.start(bytes.storage.data(), bytes.length);
    for (const auto& [v, k] : written) {
        EXPECT_EQ(reader.ue(k), v) << "k " << k;
        EXPECT_EQ(reader.bits(5), v & 0x1F);
    }
    EXPECT_FALSE(reader.failed());
    EXPECT_EQ(reader.position(), writer.bitCount());
}

TEST(NcBitCodes, ReadsStopAtTheEndOfTheSubStream)
{
    // Two bytes: 1010 1010 0000 0001. The padding after them is all ones, so a
    // reader that looked past the end would see set bits.
    std::vector<uint8_t> storage = {0xAA, 0x01};
    storage.resize(2 + NcBitReader::kPadding, 0xFF);
    {
        NcBitReader reader;
        reader.start(storage.data(), 2);
        EXPECT_EQ(reader.bits(16), 0xAA01u);
        EXPECT_FALSE(reader.failed());
        EXPECT_EQ(reader.bits(1), 0u);
        EXPECT_TRUE(reader.failed());
        EXPECT_EQ(reader.bits(0), 0u) << "a failed reader stays failed";
        EXPECT_TRUE(reader.failed());
    }
    {
        // Seven zero bits, the 1, and six bits that do not exist.
        NcBitReader reader;
        reader.start(storage.data(), 2);
        reader.bits(8);
        EXPECT_EQ(reader.ue(0), 0u);
        EXPECT_TRUE(reader.failed());
    }
    {
        // A run of zeros that ends only in the padding.
        const std::vector<uint8_t> zeros(4 + NcBitReader::kPadding, 0);
        std::vector<uint8_t> withOne = zeros;
        withOne[5] = 0x80;
        NcBitReader reader;
        reader.start(withOne.data(), 4);
        EXPECT_EQ(reader.ue(3), 0u);
        EXPECT_TRUE(reader.failed());
    }
    {
        // More leading zeros than a 32-bit value has.
        std::vector<uint8_t> longZeros(12 + NcBitReader::kPadding, 0);
        longZeros[8] = 0x80;
        NcBitReader reader;
        reader.start(longZeros.data(), 12);
        EXPECT_EQ(reader.ue(0), 0u);
        EXPECT_TRUE(reader.failed());
        NcBitReader wide;
        std::vector<uint8_t> exact = {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00};
        exact.resize(exact.size() + NcBitReader::kPadding, 0);
        wide.start(exact.data(), 8); // 31 zeros, then 32 bits from the 1: 2^31
        EXPECT_EQ(wide.ue(1), 0x80000000u);
        EXPECT_FALSE(wide.failed());
        NcBitReader tooWide;
        tooWide.start(exact.data(), 8); // 31 zeros with k = 2 would need 33 bits
        EXPECT_EQ(tooWide.ue(2), 0u);
        EXPECT_TRUE(tooWide.failed());
    }
    {
        // An empty sub-stream.
        const std::vector<uint8_t> padding(NcBitReader::kPadding, 0xFF);
        NcBitReader reader;
        reader.start(padding.data(), 0);
        EXPECT_EQ(reader.ue(0), 0u);
        EXPECT_TRUE(reader.failed());
    }
}
