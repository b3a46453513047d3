// The translator between the 32-bit wire form of USB request messages and
// the driver's 64-bit form: golden layouts in both directions, the handle
// tables and their tokens, the refused function codes, and messages whose
// lengths and counts do not hold together (each in a buffer of exactly its
// size, so a read past it shows under the address sanitizer).
#include "usb/PusbTranslator.h"

#include "core/LogCapture.h"
#include "usb/UsbMessageBytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using KvrUsb::PusbTranslator;
using KvrUsb::UrbTranslator;
using QxTest::UsbMessageBytes;
using Bytes = std::vector<unsigned char>;

// Down widens the 32-bit wire form to the driver's 64-bit form, and up narrows it again. Cases
// that pass any other direction expect a refusal.
const int kDown = UrbTranslator::kToDriver;
const int kUp = UrbTranslator::kToWire;
// The key whose handle table the fixture creates. Tests that need a key without a table use kKey +
// 1.
const std::uint32_t kKey = 0x51;

// The result of a translation as bytes (its total length field long); empty
// when refused.
Bytes resultOf(const unsigned char* result)
{
    // A refusal is a null pointer, which becomes an empty vector. A translated message has at
    // least its 20-byte header, so the two cannot be confused.
    if (result == nullptr)
        return Bytes();
    // The translator returns only a pointer, so the size has to come from the little-endian total
    // at the start of the message. The top byte is cast before its shift because 0x80 or more,
    // moved up 24 bits as an int, would reach the sign bit.
    const std::size_t total = result[0] | result[1] << 8 | result[2] << 16 | std::size_t(result[3]) << 24;
    return Bytes(result, result + total);
}

class UrbTranslatorTest : public ::testing::Test
{
protected:
    // Handles can be narrowed or widened only under a key that has a table, so the create message
    // goes through the translator before a test body runs. The translator member is already
    // constructed by then, as its initializer runs before this body.
    UrbTranslatorTest() { createTable(kKey); }

    // The returned pointer can be the input itself, as it is for control messages, so resultOf
    // copies the bytes while the local buffer is still alive. An empty result means the message
    // was refused.
    Bytes translate(const Bytes& message, int direction)
    {
        // A copy of exactly the message's size, so nothing beyond it is readable.
        std::vector<unsigned char> exact(message);
        exact.shrink_to_fit();
        return resultOf(translator.translate(exact.data(), exact.size(), direction));
    }
    void createTable(std::uint32_t key) { translate(UsbMessageBytes::control(4, 1, key), kDown); }

    // The second argument forces the conversion. With false, as in the unforced test, messages
    // pass through untouched.
    PusbTranslator translator{UrbTranslator::kBufferSize, true};
};

// A transfer URB in the wire form with the given Function and Length.
UsbMessageBytes wireTransfer(std::uint32_t function, std::size_t length)
{
    // Length at 0 and Function at 2 sit at the same offsets in both forms, so tests also build
    // driver-form URBs with this by passing a driver-form length such as 136.
    UsbMessageBytes urb(length);
    urb.put(0, length, 2).put(2, function, 2);
    return urb;
}

TEST(UrbTranslatorUnforcedTest, EveryMessageComesBackAsItIs)
{
    // Without forcing nothing is converted: the same pointer, whatever the
    // type or content, even a URB that would be refused.
    PusbTranslator translator(UrbTranslator::kBufferSize, false);
    EXPECT_FALSE(translator.isTranslating());
    // A transfer that would convert, a function that is refused when forcing, a table-creating
    // control message and a type 7 message with a 4-byte body.
    const std::vector<Bytes> messages = {
        UsbMessageBytes::message(3, kKey, wireTransfer(8, 80).bytes()),
        UsbMessageBytes::message(3, kKey, wireTransfer(3, 80).bytes()),
        UsbMessageBytes::control(4, 1, kKey),
        UsbMessageBytes::message(7, kKey, Bytes(4, 1)),
    };
    for (const Bytes& message : messages) {
        for (int direction : {kDown, kUp})
            EXPECT_EQ(translator.translate(message.data(), message.size(), direction), message.data());
    }
    // The create message above went through in both directions, yet no table exists: without
    // forcing, control messages are not acted on either.
    EXPECT_FALSE(translator.hasTable(kKey));
}

// Runs the driver's form up, then feeds the result back down. The order matters, because narrowing
// is what records the handle under its token; a token that was never issued widens to 0.
TEST_F(UrbTranslatorTest, ControlTransferWidensTo136BytesAndNarrowsBack)
{
    const Bytes setup = {0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x12, 0x00};
    const Bytes data = {0xDE, 0xAD, 0xBE, 0xEF};
    // From the driver: every pointer, link and host-controller byte is set,
    // and none of them may reach the Sender.
    UsbMessageBytes driver(136);
    // The filler covers the part before the setup bytes, so a driver byte copied by mistake shows
    // up as 0xEE in the narrowed message instead of passing as a zero.
    driver.fill(0, 128, 0xEE);
    driver.put(0, 136, 2).put(2, 8, 2).put(4, 0xC0000004, 4).put(8, 0xAAAABBBBCCCCDDDD, 8).put(16, 7, 4);
    // The handle is at 24 and the buffer field at 40. That field holds the offset of the data from
    // the start of the URB, here 136 because the data follows the URB directly.
    driver.put(24, 0x1122334455667788, 8).put(32, 3, 4).put(36, data.size(), 4).put(40, 136, 8);
    driver.put(48, 0x999, 8).put(56, 0x5, 8);
    for (std::size_t i = 0; i < setup.size(); ++i)
        driver.put(128 + i, setup[i], 1);

    // The expected wire form. The handle 0x1122334455667788 becomes its low 32 bits, 0x55667788,
    // and the buffer offset changes from 136 to 80 since the data now follows a shorter URB. The
    // setup bytes move from 128 to 72.
    UsbMessageBytes wire(80);
    wire.put(0, 80, 2).put(2, 8, 2).put(4, 0xC0000004, 4).put(16, 0x55667788, 4).put(20, 3, 4);
    wire.put(24, data.size(), 4).put(28, 80, 4);
    for (std::size_t i = 0; i < setup.size(); ++i)
        wire.put(72 + i, setup[i], 1);

    const Bytes up = translate(UsbMessageBytes::message(3, kKey, driver.bytes(), data, 1), kUp);
    EXPECT_EQ(up, UsbMessageBytes::message(3, kKey, wire.bytes(), data, 1));

    // Back down, the token turns into the driver's handle again.
    UsbMessageBytes widened(136);
    // Only what the wire form carries comes back. The values the driver had at 8, 16, 48 and 56
    // are lost on the way up and are zero here.
    widened.put(0, 136, 2).put(2, 8, 2).put(4, 0xC0000004, 4).put(24, 0x1122334455667788, 8).put(32, 3, 4);
    widened.put(36, data.size(), 4).put(40, 136, 8);
    for (std::size_t i = 0; i < setup.size(); ++i)
        widened.put(128 + i, setup[i], 1);
    EXPECT_EQ(translate(up, kDown), UsbMessageBytes::message(3, kKey, widened.bytes(), data, 1));

    // Without a transfer buffer the pointer stays 0.
    wire.put(28, 0, 4);
    // Zero means no buffer and must not be turned into the offset 136. The data length at 36 stays
    // 4 even though no data follows, as it is carried over unchanged.
    widened.put(40, 0, 8);
    EXPECT_EQ(translate(UsbMessageBytes::message(3, kKey, wire.bytes()), kDown),
              UsbMessageBytes::message(3, kKey, widened.bytes()));
}

TEST_F(UrbTranslatorTest, SelectConfigurationWithTwoInterfacesOfThreePipes)
{
    // The driver's form: 40 + 2 x (24 + 3 x 24) = 232 bytes, descriptor behind.
    UsbMessageBytes driver(232);
    // The descriptor offset at 24 equals the URB's own length, so it has to be recomputed when the
    // URB shrinks. The configuration handle follows at 32.
    driver.put(0, 232, 2).put(2, 0, 2).put(24, 232, 8).put(32, 0xC0FFEE0000000101, 8);
    for (std::size_t i = 0; i < 2; ++i) {
        const std::size_t record = 40 + i * 96;
        driver.put(record, 96, 2).put(record + 2, i, 1).put(record + 4, 3, 1).put(record + 5, 1, 1);
        // The low 32 bits of the nine handles in this message are all different (0x101, 0x200 and
        // 0x201, 0x300 to 0x302, 0x310 to 0x312), so each token is simply the low half of its
        // handle.
        driver.put(record + 6, 2, 1).put(record + 8, 0x7000000000000200 + i, 8).put(record + 16, 3, 4);
        for (std::size_t j = 0; j < 3; ++j) {
            const std::size_t pipe = record + 24 + j * 24;
            driver.put(pipe, 64, 2).put(pipe + 2, 0x81 + j, 1).put(pipe + 3, 10, 1).put(pipe + 4, 3, 4);
            driver.put(pipe + 8, 0x6000000000000300 + i * 16 + j, 8)
                .put(pipe + 16, 4096, 4)
                .put(pipe + 20, j, 4);
        }
    }
    const Bytes descriptor = {9, 2, 0x20, 0, 2, 1, 0, 0x80, 50};
    const Bytes fromDriver = UsbMessageBytes::message(3, kKey, driver.bytes(), descriptor);

    const Bytes up = translate(fromDriver, kUp);
    // The wire form takes 24 + 2 x (16 + 3 x 20) = 176 bytes. This is an assertion because the
    // reads below index into the result and would run past a shorter one.
    ASSERT_EQ(up.size(), 20u + 176 + descriptor.size());
    // Dropping the 20-byte header makes the offsets below count from the start of the URB.
    UsbMessageBytes wire;
    wire.append(Bytes(up.begin() + 20, up.end()));
    EXPECT_EQ(wire.get(0, 2), 176u);
    EXPECT_EQ(wire.get(16, 4), 176u); // the descriptor follows the URB
    EXPECT_EQ(wire.get(20, 4), 0x00000101u);
    for (std::size_t i = 0; i < 2; ++i) {
        const std::size_t record = 24 + i * 76;
        EXPECT_EQ(wire.get(record, 2), 76u);
        EXPECT_EQ(wire.get(record + 2, 1), i);
        EXPECT_EQ(wire.get(record + 8, 4), 0x200 + i);
        EXPECT_EQ(wire.get(record + 12, 4), 3u);
        for (std::size_t j = 0; j < 3; ++j) {
            const std::size_t pipe = record + 16 + j * 20;
            // Reads the first four bytes of a pipe record as one little-endian number. For j = 0
            // that is 64, 0x81 and 10 packed into 0x0A810040.
            EXPECT_EQ(wire.get(pipe, 4), 64u | (0x81u + j) << 16 | 10u << 24);
            EXPECT_EQ(wire.get(pipe + 4, 4), 3u);
            EXPECT_EQ(wire.get(pipe + 8, 4), 0x300 + i * 16 + j);
            EXPECT_EQ(wire.get(pipe + 12, 4), 4096u);
            EXPECT_EQ(wire.get(pipe + 16, 4), j);
        }
    }
    // The descriptor has the same bytes in both forms, so it is moved and not converted.
    EXPECT_EQ(Bytes(up.end() - descriptor.size(), up.end()), descriptor);
    // Widening gives back the driver's message, handles included.
    EXPECT_EQ(translate(up, kDown), fromDriver);
}

TEST_F(UrbTranslatorTest, SelectInterfaceKeepsItsSparePipeRoomZeroed)
{
    // One pipe announced, room for three: the record keeps the room, the
    // spare records are zero whatever the source held there.
    UsbMessageBytes wire(96);
    // The single pipe record takes 36 to 55, and the 40 bytes after it are the two spare records.
    // Without this filler, copying the room would look the same as zeroing it.
    wire.fill(56, 40, 0xAB);
    wire.put(0, 96, 2).put(2, 1, 2).put(20, 76, 2).put(22, 1, 1).put(23, 2, 1).put(32, 1, 4);
    wire.put(36, 512, 2).put(38, 0x02, 1).put(40, 2, 4).put(48, 65536, 4).put(52, 1, 4);

    // The record length grows from 16 + 3 x 20 = 76 to 24 + 3 x 24 = 96, counting the room for
    // three pipes although the count at 48 is 1.
    UsbMessageBytes driver(128);
    driver.put(0, 128, 2).put(2, 1, 2).put(32, 96, 2).put(34, 1, 1).put(35, 2, 1).put(48, 1, 4);
    driver.put(56, 512, 2).put(58, 0x02, 1).put(60, 2, 4).put(72, 65536, 4).put(76, 1, 4);
    EXPECT_EQ(translate(UsbMessageBytes::message(3, kKey, wire.bytes()), kDown),
              UsbMessageBytes::message(3, kKey, driver.bytes()));

    // And the driver's form narrows to 20 + (16 + 20 x 3).
    const Bytes up = translate(UsbMessageBytes::message(3, kKey, driver.bytes()), kUp);
    ASSERT_EQ(up.size(), 20u + 96);
    EXPECT_EQ(up[20], 96);
    EXPECT_EQ(up[40], 76);
}

// The packet entries are 12 bytes in both forms and keep their contents. They only move by 56,
// from 84 to 140, which takes the URB from 84 + 36 = 120 to 140 + 36 = 176 bytes.
TEST_F(UrbTranslatorTest, IsochronousTransferCarriesItsPacketsAndData)
{
    // Three packets of 100 bytes. The buffer offset has to follow the URB's new end, 120 on the
    // wire and 176 for the driver, while the data stays as it is.
    const Bytes data(300, 0x42);
    UsbMessageBytes wire(120);
    wire.put(0, 120, 2).put(2, 10, 2).put(20, 0x12, 4).put(24, 300, 4).put(28, 120, 4);
    wire.put(72, 100, 4).put(76, 3, 4).put(80, 1, 4);
    for (std::size_t k = 0; k < 3; ++k)
        wire.put(84 + 12 * k, 100 * k, 4).put(88 + 12 * k, 100, 4).put(92 + 12 * k, k, 4);

    UsbMessageBytes driver(176);
    driver.put(0, 176, 2).put(2, 10, 2).put(32, 0x12, 4).put(36, 300, 4).put(40, 176, 8);
    driver.put(128, 100, 4).put(132, 3, 4).put(136, 1, 4);
    for (std::size_t k = 0; k < 3; ++k)
        driver.put(140 + 12 * k, 100 * k, 4).put(144 + 12 * k, 100, 4).put(148 + 12 * k, k, 4);
    EXPECT_EQ(translate(UsbMessageBytes::message(3, kKey, wire.bytes(), data), kDown),
              UsbMessageBytes::message(3, kKey, driver.bytes(), data));
    EXPECT_EQ(translate(UsbMessageBytes::message(3, kKey, driver.bytes(), data), kUp),
              UsbMessageBytes::message(3, kKey, wire.bytes(), data));
}

TEST_F(UrbTranslatorTest, RecordWithoutLengthInExactly36BytesIsOneInterfaceWithOnePipe)
{
    // The record at 24 has length 0 and a pipe count left unset at 36, but exactly 16 + 20 = 36
    // bytes remain, which is the size of one interface with one pipe.
    UsbMessageBytes wire(60);
    wire.put(0, 60, 2).put(2, 0, 2).put(24, 0, 2).put(26, 4, 1).put(40, 8, 2).put(42, 0x83, 1);
    wire.put(44, 3, 4).put(52, 64, 4);

    // The widened record states what was inferred: length 24 + 24 = 48 and one pipe. With more
    // than 36 bytes left, a zero length is an error instead, as the malformed-record test shows.
    UsbMessageBytes driver(88);
    driver.put(0, 88, 2).put(40, 48, 2).put(42, 4, 1).put(56, 1, 4);
    driver.put(64, 8, 2).put(66, 0x83, 1).put(68, 3, 4).put(80, 64, 4);
    EXPECT_EQ(translate(UsbMessageBytes::message(3, kKey, wire.bytes()), kDown),
              UsbMessageBytes::message(3, kKey, driver.bytes()));
}

TEST_F(UrbTranslatorTest, TokensAreTheLowBitsMovedOnPastTakenOnesAndNeverZero)
{
    // Has no table, so both directions give 0 and nothing is recorded.
    const std::uint32_t other = kKey + 1;
    EXPECT_EQ(translator.narrowHandle(other, 0x1234), 0u) << "no table";
    EXPECT_EQ(translator.widenHandle(other, 0x1234), 0u);

    EXPECT_EQ(translator.narrowHandle(kKey, 0x100000020), 0x20u);
    // The low bits 0x20 are taken, so the token moves on by 0x10 to 0x30. That in turn pushes the
    // next handle, whose own low bits are 0x30, on to 0x40.
    EXPECT_EQ(translator.narrowHandle(kKey, 0x200000020), 0x30u);
    EXPECT_EQ(translator.narrowHandle(kKey, 0x300000030), 0x40u);
    EXPECT_EQ(translator.narrowHandle(kKey, 0x100000020), 0x20u) << "a known handle keeps its token";
    EXPECT_EQ(translator.widenHandle(kKey, 0x30), 0x200000020u);
    EXPECT_EQ(translator.narrowHandle(kKey, 0), 0u);
    EXPECT_EQ(translator.widenHandle(kKey, 0), 0u);
    // A handle whose low bits are 0 must not get the zero handle's token.
    EXPECT_EQ(translator.narrowHandle(kKey, 0x500000000), 0x10u);
    // Starts at 0, which is reserved, then finds 0x10, 0x20, 0x30 and 0x40 taken and settles on
    // 0x50.
    EXPECT_EQ(translator.narrowHandle(kKey, 0x600000000), 0x50u);
    EXPECT_EQ(translator.widenHandle(kKey, 0x10), 0x500000000u);
    EXPECT_EQ(translator.widenHandle(kKey, 0x999), 0u) << "never issued";
    EXPECT_EQ(translator.widenHandle(other, 0x20), 0u) << "tokens belong to their key";

    // Create on an existing table keeps it; other classes and short control
    // messages change nothing; delete drops the table with its pairs.
    createTable(kKey);
    EXPECT_EQ(translator.widenHandle(kKey, 0x20), 0x100000020u);
    const Bytes removal = UsbMessageBytes::control(4, 2, kKey);
    for (const Bytes& ignored : {UsbMessageBytes::control(3, 2, kKey), UsbMessageBytes::control(4, 3, kKey),
                                 Bytes(removal.begin(), removal.begin() + 29)}) {
        Bytes message(ignored);
        // Makes the stated total agree with the size, so that the 29-byte message is ignored for
        // being too short a control message and not for a total beyond its bytes.
        message[0] = static_cast<unsigned char>(message.size());
        EXPECT_EQ(translator.translate(message.data(), message.size(), kDown), message.data());
        EXPECT_TRUE(translator.hasTable(kKey));
    }
    const Bytes remove = UsbMessageBytes::control(4, 2, kKey);
    // The table was created by a message going down and is dropped by one going up, so control
    // messages take effect in either direction. They are returned in place even when forcing.
    EXPECT_EQ(translator.translate(remove.data(), remove.size(), kUp), remove.data());
    EXPECT_FALSE(translator.hasTable(kKey));
    EXPECT_EQ(translator.widenHandle(kKey, 0x20), 0u);
    EXPECT_EQ(translator.narrowHandle(kKey, 0x100000020), 0u);
    createTable(kKey);
    // Had the old pairs survived, this token would still give 0x100000020, and a handle from
    // before the removal would reach the driver.
    EXPECT_EQ(translator.widenHandle(kKey, 0x20), 0u) << "a new table starts empty";
}

TEST_F(UrbTranslatorTest, RefusesTheFunctionsWithoutAConversion)
{
    const std::vector<std::uint32_t> refused = {3, 4, 5, 6, 12, 22, 29, 37, 38, 39, 41, 42, 0xFFFF};
    const std::vector<std::uint32_t> transfers = {8, 9, 11, 13, 21, 40};
    for (int direction : {kDown, kUp}) {
        // A length that is valid for a transfer in the given direction, so a refusal can only come
        // from the function code. The transfers below show that the same lengths pass: 80 grows to
        // 136 and 136 shrinks to 80.
        const std::size_t length = direction == kDown ? 80 : 136;
        for (std::uint32_t function : refused)
            EXPECT_TRUE(translate(UsbMessageBytes::message(3, kKey, wireTransfer(function, length).bytes()),
                                  direction)
                            .empty())
                << "function " << function << " direction " << direction;
        for (std::uint32_t function : transfers)
            EXPECT_EQ(translate(UsbMessageBytes::message(3, kKey, wireTransfer(function, length).bytes()),
                                direction)
                          .size(),
                      20 + (direction == kDown ? 136u : 80u))
                << "function " << function << " direction " << direction;
    }
}

// One message that must be refused in the given direction. The name is printed when it is not.
struct HostileCase
{
    const char* name;
    Bytes message;
    int direction;
};

// Overwrites only the four bytes of the total, leaving the real size alone, so the two can
// disagree. The message must have at least four bytes.
Bytes withTotal(Bytes message, std::uint32_t total)
{
    UsbMessageBytes header;
    header.put(0, total, 4);
    std::copy(header.bytes().begin(), header.bytes().end(), message.begin());
    return message;
}

// A select-interface URB of the wire form announcing pipes in length bytes.
Bytes selectInterface(std::size_t length, std::uint32_t pipes)
{
    // The interface record starts at 20 and its pipe count is at 32. Its own length field is not
    // set here, so the room for pipes follows from the URB length.
    UsbMessageBytes urb(length);
    urb.put(0, length, 2).put(2, 1, 2).put(32, pipes, 4);
    return UsbMessageBytes::message(3, kKey, urb.bytes());
}

Bytes isochronous(std::size_t length, std::uint32_t packets, int direction)
{
    UsbMessageBytes urb(length);
    // The packet count is at 76 in the wire form and at 132 in the driver's. The entries behind it
    // start at 84 and 140.
    urb.put(0, length, 2).put(2, 10, 2).put(direction == kDown ? 76 : 132, packets, 4);
    return UsbMessageBytes::message(3, kKey, urb.bytes());
}

std::vector<HostileCase> hostileCases()
{
    // A valid message of 20 + 80 = 100 bytes. The cases below spoil one thing at a time: a total
    // of 101 is one byte too many, and one of 21 leaves a single byte of the two-byte URB length.
    const Bytes transfer = UsbMessageBytes::message(3, kKey, wireTransfer(8, 80).bytes());
    // Interface records that grow past what a URB's 16-bit length can say.
    UsbMessageBytes bigConfiguration(24);
    // The wire length 24 + 64016 = 64040 still fits 16 bits. Widened, the 3200 pipes alone need
    // 3200 x 24 = 76800 bytes, which does not.
    bigConfiguration.put(0, 24 + 64016, 2).put(2, 0, 2);
    for (std::size_t i = 0; i < 1; ++i)
        bigConfiguration.put(24, 64016, 2).put(36, 3200, 4).fill(40, 64000, 0);
    // Many cases sit just across a limit, such as 71 bytes where 72 are needed. The counts of
    // 2^32-1 test the arithmetic: 84 + 12 x (2^32-1) wraps to 72 in 32 bits and would seem to fit
    // in 84 bytes, so the size must be worked out in a wider type.
    return {
        {"shorter than a header", Bytes(transfer.begin(), transfer.begin() + 19), kDown},
        {"total length below a header", withTotal(transfer, 19), kDown},
        {"total length beyond the bytes passed", withTotal(transfer, 101), kDown},
        {"total length ends inside the URB length", withTotal(transfer, 21), kDown},
        {"URB longer than its message",
         UsbMessageBytes::message(3, kKey, wireTransfer(8, 80).put(0, 81, 2).bytes()), kDown},
        {"URB length 0xFFFF in a short message",
         UsbMessageBytes::message(3, kKey, wireTransfer(8, 80).put(0, 0xFFFF, 2).bytes()), kDown},
        {"transfer shorter than 72", UsbMessageBytes::message(3, kKey, wireTransfer(8, 71).bytes()), kDown},
        {"transfer shorter than 128", UsbMessageBytes::message(3, kKey, wireTransfer(8, 127).bytes()), kUp},
        {"transfer of 4 bytes", UsbMessageBytes::message(3, kKey, wireTransfer(9, 4).bytes()), kUp},
        {"transfer growing past 16 bits", UsbMessageBytes::message(3, kKey, wireTransfer(9, 65500).bytes()),
         kDown},
        {"pipe request shorter than 24", UsbMessageBytes::message(3, kKey, wireTransfer(2, 23).bytes()),
         kDown},
        {"pipe request shorter than 40", UsbMessageBytes::message(3, kKey, wireTransfer(30, 39).bytes()),
         kUp},
        {"frame number shorter than 28", UsbMessageBytes::message(3, kKey, wireTransfer(7, 27).bytes()), kUp},
        {"select configuration shorter than 24",
         UsbMessageBytes::message(3, kKey, wireTransfer(0, 23).bytes()), kDown},
        {"select configuration growing past 16 bits",
         UsbMessageBytes::message(3, kKey, bigConfiguration.bytes()), kDown},
        {"select interface shorter than its record", selectInterface(35, 0), kDown},
        {"select interface with more pipes than room", selectInterface(96, 4), kDown},
        {"select interface with 2^32-1 pipes", selectInterface(96, 0xFFFFFFFF), kDown},
        {"isochronous without its counts", isochronous(83, 0, kDown), kDown},
        {"isochronous with a packet beyond the URB", isochronous(84 + 24, 3, kDown), kDown},
        {"isochronous with 2^32-1 packets", isochronous(84, 0xFFFFFFFF, kDown), kDown},
        {"isochronous from the driver with a packet too many", isochronous(140 + 12, 2, kUp), kUp},
        {"unknown direction", transfer, 48},
    };
}

TEST_F(UrbTranslatorTest, RefusesMessagesWhoseLengthsOrCountsDoNotHoldTogether)
{
    for (const HostileCase& hostile : hostileCases())
        EXPECT_TRUE(translate(hostile.message, hostile.direction).empty()) << hostile.name;
    // The boundaries themselves pass.
    EXPECT_FALSE(translate(UsbMessageBytes::message(3, kKey, wireTransfer(8, 72).bytes()), kDown).empty());
    // The checks here keep the refusals above meaningful, since a translator that refused
    // everything would pass those too.
    EXPECT_FALSE(translate(UsbMessageBytes::message(3, kKey, wireTransfer(8, 128).bytes()), kUp).empty());
    // 84 + 3 x 12 = 120 bytes, exactly the room three packets need.
    EXPECT_FALSE(translate(isochronous(84 + 36, 3, kDown), kDown).empty());
    // 20 + 16 + 3 x 20 = 96, so three pipes fill the record to its last byte.
    EXPECT_FALSE(translate(selectInterface(96, 3), kDown).empty());
    // Widening adds 56 bytes, so 65479 becomes 65535, the largest length the 16-bit field can
    // hold.
    EXPECT_FALSE(
        translate(UsbMessageBytes::message(3, kKey, wireTransfer(9, 65535 - 56).bytes()), kDown).empty());
}

TEST(UrbTranslatorBufferTest, RefusesAMessageWhoseConversionWouldNotFitTheBuffer)
{
    // 20 + 128 + data must fit 256 bytes.
    PusbTranslator translator(256, true);
    // 20 + 128 + 108 = 256 just fits and 109 is one byte too many. That message is only 20 + 72 +
    // 109 = 201 bytes long as it comes in, so the limit has to be checked against the converted
    // size.
    for (std::size_t data : {108u, 109u, 100000u}) {
        const Bytes message = UsbMessageBytes::message(3, kKey, wireTransfer(8, 72).bytes(), Bytes(data, 7));
        const unsigned char* result = translator.translate(message.data(), message.size(), kDown);
        EXPECT_EQ(result != nullptr, data == 108) << data << " data bytes";
    }
}

// Unlike the refusals above, a bad record in a select-configuration URB does not reject the
// message. The URB is still returned, shortened to the records converted before the bad one.
TEST_F(UrbTranslatorTest, MalformedInterfaceRecordsEndTheRunWithAnErrorLine)
{
    // Record 0 is sound (or, last case, has no length with two records'
    // bytes left); record 1 announces more pipes than it holds, or a length
    // beyond what is left: the URB keeps the sound records and the run ends.
    struct Case
    {
        // The length of record 0, then the length and pipe count of record 1. Record 0 always
        // announces one pipe.
        const char* name;
        std::uint32_t first;
        std::uint32_t length;
        std::uint32_t pipes;
    };
    const Case cases[] = {{"pipes beyond the record", 36, 36, 2},
                          {"length beyond the rest", 36, 80, 1},
                          {"length below a record", 36, 12, 0},
                          {"length 0 with more than one record left", 0, 36, 1}};
    for (const Case& bad : cases) {
        // A new capture for each case, so the count below sees only the error line of that case.
        QxTest::LogCapture log;
        UsbMessageBytes urb(24 + 36 + 36);
        // Two records of 36 bytes, at 24 and at 60, with their pipe counts 12 bytes further on, at
        // 36 and 72.
        urb.put(0, 24 + 36 + 36, 2).put(2, 0, 2).put(24, bad.first, 2).put(36, 1, 4);
        urb.put(60, bad.length, 2).put(72, bad.pipes, 4);
        const Bytes down = translate(UsbMessageBytes::message(3, kKey, urb.bytes()), kDown);
        // A sound record 0 widens to 24 + 24 = 48 bytes. When record 0 itself is bad nothing is
        // kept, and only the 40 bytes before the records remain.
        const std::size_t kept = bad.first == 0 ? 0 : 48;
        ASSERT_EQ(down.size(), 20u + 40 + kept) << bad.name;
        EXPECT_EQ(down[20], 40 + kept) << bad.name;
        // The line gives the bad record's length and the bytes left from that record on: 72 if the
        // run ends at record 0, 36 if it ends at record 1.
        const std::string line =
            bad.first == 0 ? "Source: 0 Total: 72" : "Source: " + std::to_string(bad.length) + " Total: 36";
        EXPECT_EQ(log.count("ERROR - UrbTranslator::translateInterfaceInformation: Invalid length " + line),
                  1u)
            << bad.name;
    }
}

} // namespace
