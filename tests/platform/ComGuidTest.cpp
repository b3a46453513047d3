// Identifiers of the component layer: their text both ways.
#include "platform/ComGuid.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Holds one identifier as a structure and checks that parsing and formatting agree with it in both
// directions. The compile-time check and the parser table go from text to structure; the
// formatting test goes back, also through StringFromGUID2 with its wide buffer. Text is accepted
// in either case but written in upper case.
constexpr GUID kManagerClass{0xCAB0071F, 0x015F, 0x41DD, {0x9B, 0x02, 0xEF, 0x36, 0x37, 0x5E, 0x90, 0x9A}};
static_assert(Platform::guidLiteral("{cab0071f-015f-41dd-9b02-ef36375e909a}") == kManagerClass,
              "identifiers written in the source are read at compile time");

TEST(ComGuidTest, ParsesBracedTextOfEitherCaseAndRefusesEverythingElse)
{
    struct Case
    {
        const char* text;
        bool valid;
    };
    // The moved dash keeps the text at its full 38 characters, so length alone cannot reject it.
    // The space and the plus sign stand where a digit belongs, which lenient number parsers might
    // let through.
    const Case cases[] = {
        {"{CAB0071F-015F-41DD-9B02-EF36375E909A}", true},
        {"{cab0071f-015f-41dd-9b02-ef36375e909a}", true},
        {"CAB0071F-015F-41DD-9B02-EF36375E909A", false},    // no braces
        {"{CAB0071F-015F-41DD-9B02-EF36375E909A", false},   // one brace
        {"{CAB0071F-015F-41DD-9B02-EF36375E909AA}", false}, // too long
        {"{CAB0071F015F-41DD-9B02-EF36375E909A-}", false},  // dash moved
        {"{CAB0071G-015F-41DD-9B02-EF36375E909A}", false},  // not hexadecimal
        {"{CAB0071F-015F-41DD-9B02-EF36375E909 }", false},
        {"{+AB0071F-015F-41DD-9B02-EF36375E909A}", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<GUID> parsed = Platform::parseGuid(c.text);
        // Stops the test on a mismatch, so the value below is read only when there is one.
        ASSERT_EQ(c.valid, parsed.has_value());
        if (c.valid)
            EXPECT_EQ(kManagerClass, *parsed);
    }
    // Called at run time, the literal reader reports bad text by throwing.
    EXPECT_THROW(Platform::guidLiteral(std::string("{nonsense}")), std::invalid_argument);
}

TEST(ComGuidTest, FormatsInBracesUpperCaseAndRoundTrips)
{
    EXPECT_EQ("{CAB0071F-015F-41DD-9B02-EF36375E909A}", Platform::formatGuid(kManagerClass));
    // Small values in each field show that leading zeros are kept: 0x000B is written as 000B.
    const GUID zeroLed{0x0000000A, 0x000B, 0x000C, {0, 1, 2, 3, 4, 5, 6, 7}};
    EXPECT_EQ("{0000000A-000B-000C-0001-020304050607}", Platform::formatGuid(zeroLed));
    EXPECT_EQ(zeroLed, Platform::parseGuid(Platform::formatGuid(zeroLed)).value());

    OLECHAR wide[64];
    // The returned count includes the NUL: 38 characters and one more.
    ASSERT_EQ(39, StringFromGUID2(kManagerClass, wide, 64));
    EXPECT_EQ(u"{CAB0071F-015F-41DD-9B02-EF36375E909A}", std::u16string(wide));
    EXPECT_EQ(0, StringFromGUID2(kManagerClass, wide, 38)); // no room for the NUL
    EXPECT_EQ(0, StringFromGUID2(kManagerClass, nullptr, 64));
}

} // namespace
