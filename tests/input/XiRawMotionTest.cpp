/*
 * Checks how XiRawMotion::parse turns the bytes of an X raw motion event into dx and dy. rawEvent
 * writes each field at its offset in the event, and a table of cases pairs such events with the
 * expected outcome. Events of another type, with a wrong opcode or with values past their stated
 * length must give no motion.
 */
#include "platform/XiRawMotion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using Receiver::XiRawMotion;

constexpr int kOpcode = 131;

// A raw motion event as xcb hands it over: header, full sequence, valuator
// mask, values and unaccelerated values (FP32.32).
std::vector<unsigned char> rawEvent(uint32_t mask, const std::vector<double>& raw, uint16_t evtype = 17,
                                    int lengthAdjust = 0)
{
    std::vector<unsigned char> bytes(36 + 4 + raw.size() * 16, 0);
    auto put = [&bytes](std::size_t offset, const void* value, std::size_t size) {
        std::memcpy(bytes.data() + offset, value, size);
    };
    bytes[0] = 35;
    bytes[1] = kOpcode;
    // Length counts 4-byte units after the first 36 bytes: two values make 72 bytes, so 9. An
    // adjustment of -2 gives 7, which ends at byte 64, where the second unaccelerated value
    // starts.
    const uint32_t length = static_cast<uint32_t>((bytes.size() - 36) / 4) + lengthAdjust;
    put(4, &length, 4);
    put(8, &evtype, 2);
    const uint16_t maskWords = 1;
    put(22, &maskWords, 2);
    put(36, &mask, 4);
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // floor keeps the fraction from going negative, as FP32.32 needs: -0.25 becomes integral
        // -1 and fraction 0.75 * 2^32.
        const double whole = std::floor(raw[i]);
        const int32_t integral = static_cast<int32_t>(whole);
        const uint32_t fraction = static_cast<uint32_t>((raw[i] - whole) * 4294967296.0);
        const int32_t accelerated = integral * 3; // must not be the one read
        put(40 + i * 8, &accelerated, 4);
        put(40 + raw.size() * 8 + i * 8, &integral, 4);
        put(40 + raw.size() * 8 + i * 8 + 4, &fraction, 4);
    }
    return bytes;
}

TEST(XiRawMotion, ReadsTheUnacceleratedXAndYValuators)
{
    struct Case
    {
        const char* name;
        std::vector<unsigned char> event;
        bool parsed;
        double dx, dy;
    };
    // Values are packed, one per set mask bit: with 0x2 the single value is y, and with 0x9 the
    // second belongs to valuator 3, so dy stays 0.
    const Case cases[] = {
        {"x and y", rawEvent(0x3, {5, -3}), true, 5, -3},
        {"fractions", rawEvent(0x3, {1.5, -0.25}), true, 1.5, -0.25},
        {"y only", rawEvent(0x2, {7}), true, 0, 7},
        {"wheel valuator beside x", rawEvent(0x9, {2, 120}), true, 2, 0},
        {"another event type", rawEvent(0x3, {5, -3}, 6), false, 0, 0},
        {"values beyond the length", rawEvent(0x3, {5, -3}, 17, -2), false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto motion = XiRawMotion::parse(c.event.data(), kOpcode);
        ASSERT_EQ(c.parsed, motion.has_value());
        if (motion) {
            EXPECT_DOUBLE_EQ(c.dx, motion->dx);
            EXPECT_DOUBLE_EQ(c.dy, motion->dy);
        }
    }
    EXPECT_FALSE(XiRawMotion::parse(rawEvent(0x3, {5, -3}).data(), kOpcode + 1));
}

} // namespace
