// Registered clipboard formats: numbers from 0xC000, one per name whatever
// its ASCII case, bounded names and a bounded table, the same numbers for
// threads that register at once.
#include "platform/ClipboardFormats.h"
#include "platform/WinError.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Platform;

namespace {

TEST(ClipboardFormatsTest, NamesGetNumbersFromTheRegisteredRange)
{
    ClipboardFormats formats;
    const uint32_t html = formats.registerFormat(u"HTML Format");
    ASSERT_EQ(html, ClipboardFormats::kFirstRegistered);

    struct Case
    {
        const char* what;
        std::u16string name;
        uint32_t expected; // 0: refused; 1: a new number
        uint32_t error;
    };
    const Case cases[] = {
        {"the same name again", u"HTML Format", html, 0},
        {"another ASCII case", u"html FORMAT", html, 0},
        {"a longer name", u"HTML Format2", 1, 0},
        {"a name of digits", u"13", 1, 0},
        {"a name that starts with a digit", u"2D Shape", 1, 0},
        {"non-ASCII letters keep their case", u"\u00e9t\u00e9", 1, 0},
        {"the longest name", std::u16string(255, u'x'), 1, 0},
        {"empty", u"", 0, kErrorInvalidParameter},
        {"one code unit too long", std::u16string(256, u'y'), 0, kErrorInvalidParameter},
        {"64 KiB", std::u16string(32768, u'z'), 0, kErrorInvalidParameter},
    };
    // The highest number given out so far. Only a new name moves it on, so a repeated or refused
    // name that used up a number would make the next new one fail.
    uint32_t last = html;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The error value stays until it is set again, so it is cleared to keep one case's error
        // out of the next. A successful call must leave it at 0.
        setLastError(0);
        const uint32_t format = formats.registerFormat(c.name);
        if (c.expected == 1) {
            EXPECT_EQ(format, last + 1);
            last = format;
            EXPECT_EQ(formats.name(format), c.name);
        } else {
            EXPECT_EQ(format, c.expected);
        }
        EXPECT_EQ(getLastError(), c.error);
    }
    EXPECT_EQ(formats.name(html), std::u16string(u"HTML Format"));
    // Only the ASCII letter T is folded. The capital accented letters differ from the small ones
    // registered above, so this counts as a new name.
    EXPECT_EQ(formats.registerFormat(u"\u00c9T\u00c9"), last + 1);

    // Standard formats and numbers never handed out have no name.
    for (uint32_t format : {0u, 1u, 13u, 17u, 0xBFFFu, last + 2, 0xFFFFu, 0x10000u}) {
        SCOPED_TRACE(format);
        EXPECT_FALSE(formats.name(format).has_value());
    }
}

TEST(ClipboardFormatsTest, TheTableEndsAtTheLastNumber)
{
    ClipboardFormats formats;
    // Both ends of the range are usable, hence the + 1.
    const uint32_t count = ClipboardFormats::kLastRegistered - ClipboardFormats::kFirstRegistered + 1;
    for (uint32_t i = 0; i < count; ++i)
        ASSERT_EQ(formats.registerFormat(u"f" + std::u16string(1, static_cast<char16_t>(0x4E00 + i))),
                  ClipboardFormats::kFirstRegistered + i);
    EXPECT_EQ(formats.registerFormat(u"one more"), 0u);
    EXPECT_EQ(getLastError(), kErrorNotEnoughMemory);
    // A full table refuses only new names; one that is already registered still gets its number.
    EXPECT_EQ(formats.registerFormat(u"f\u4E00"), ClipboardFormats::kFirstRegistered);
}

TEST(ClipboardFormatsTest, ThreadsRegisteringTheSameNamesAtOnceGetTheSameNumbers)
{
    ClipboardFormats formats;
    // Each thread fills a vector of its own, so the table is the only object both of them change.
    std::vector<uint32_t> seen[2];
    auto registerAll = [&formats](std::vector<uint32_t>& out) {
        // Letter and digit together make 200 different names: i = 27 gives "name B1", and the
        // last, i = 199, gives "name R7".
        for (int i = 0; i < 200; ++i)
            out.push_back(formats.registerFormat(u"name " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                                                 std::u16string(1, static_cast<char16_t>(u'0' + i / 26))));
    };
    std::thread first([&] { registerAll(seen[0]); });
    std::thread second([&] { registerAll(seen[1]); });
    first.join();
    second.join();
    EXPECT_EQ(seen[0], seen[1]);
    // The 400 calls may use up only 200 numbers. A name entered twice by racing threads would push
    // this one further on.
    EXPECT_EQ(formats.registerFormat(u"next"), ClipboardFormats::kFirstRegistered + 200);
}

} // namespace
