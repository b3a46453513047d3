// Clipboard text between the clipboard's formats and X's text targets:
// non-BMP characters, terminators, and input that is not text.
#include "platform/ClipboardTextCodec.h"

#include <gtest/gtest.h>

using namespace Platform;

namespace {

// Compares ClipboardTextCodec's conversions between UTF-16 clipboard bytes, UTF-8, Latin-1 and
// ANSI bytes with expected bytes written out in tables. The helper here turns UTF-16 units into
// bytes, low byte first, and adds no terminator, so that cases can choose their own ending. Tests
// for each direction cover malformed input and embedded NULs, and a further one moves the first
// special character through a range of offsets. Malformed input is replaced, not refused: U+FFFD
// in Unicode output and a question mark in Latin-1.
std::vector<uint8_t> unicodeBytes(const std::u16string& text)
{
    std::vector<uint8_t> bytes;
    for (char16_t unit : text)
        bytes.insert(bytes.end(), {static_cast<uint8_t>(unit & 0xFF), static_cast<uint8_t>(unit >> 8)});
    return bytes;
}

TEST(ClipboardTextCodecTest, UnicodeTextToX)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> unicode;
        std::string utf8;
        std::string latin1;
    };
    // The tail is given as raw bytes, which allows odd lengths and data behind the terminator.
    auto terminated = [](const std::u16string& text, std::vector<uint8_t> tail) {
        auto bytes = unicodeBytes(text);
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        return bytes;
    };
    // Conversion stops at the first NUL unit, so the third zero byte of the wire case is not taken
    // for half a character. Without a NUL, an odd last byte becomes one replacement. A surrogate
    // pair is one character and gives a single question mark in Latin-1, while a lone high
    // surrogate is replaced and the letter after it is kept.
    const Case cases[] = {
        {"ASCII with its NUL", terminated(u"abc", {0, 0}), "abc", "abc"},
        {"with the terminator byte of the wire", terminated(u"abc", {0, 0, 0}), "abc", "abc"},
        {"ends at the first NUL", terminated(u"ab", {0, 0, 'x', 0}), "ab", "ab"},
        {"without NUL", unicodeBytes(u"ab"), "ab", "ab"},
        {"Latin-1 and beyond", terminated(u"\u00e9\u20ac", {0, 0}), "\xc3\xa9\xe2\x82\xac", "\xe9?"},
        {"a surrogate pair", terminated(u"\U0001F600", {0, 0}), "\xf0\x9f\x98\x80", "?"},
        {"a lone high surrogate", unicodeBytes(std::u16string(1, char16_t(0xD83D)) + u"a"), "\xef\xbf\xbd" "a",
         "?a"},
        {"a lone low surrogate", unicodeBytes(std::u16string(1, char16_t(0xDE00))), "\xef\xbf\xbd", "?"},
        {"an odd last byte", {'a', 0, 'b'}, "a\xef\xbf\xbd", "a?"},
        {"line ends unchanged", terminated(u"a\r\nb\n", {0, 0}), "a\r\nb\n", "a\r\nb\n"},
        {"empty", {}, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ClipboardTextCodec::unicodeToUtf8(c.unicode), c.utf8);
        EXPECT_EQ(ClipboardTextCodec::unicodeToLatin1(c.unicode), c.latin1);
    }
}

TEST(ClipboardTextCodecTest, Utf8ToUnicodeText)
{
    // Output ends in a NUL unit even for empty input, which gives two zero bytes.
    auto withNul = [](const std::u16string& text) { return unicodeBytes(text + std::u16string(1, u'\0')); };
    const std::u16string bad(1, char16_t(0xFFFD));
    struct Case
    {
        const char* what;
        std::string utf8;
        std::vector<uint8_t> unicode;
    };
    // Each byte of a malformed sequence is replaced by itself: the cut E2 82 gives two U+FFFD and
    // the encoded surrogate ED A0 80 gives three. The length 5 keeps the bytes after the embedded
    // NUL in the input. The literal before "b" is split because \x80b would be read as one
    // hexadecimal escape.
    const Case cases[] = {
        {"ASCII", "abc", withNul(u"abc")},
        {"two, three and four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", withNul(u"\u00e9\u20ac\U0001F600")},
        {"ends at a NUL", std::string("ab\0cd", 5), withNul(u"ab")},
        {"a stray continuation byte", "a\x80" "b", withNul(u"a" + bad + u"b")},
        {"a cut sequence at the end", "a\xe2\x82", withNul(u"a" + bad + bad)},
        {"an overlong form", "\xc0\xaf", withNul(bad + bad)},
        {"an encoded surrogate", "\xed\xa0\x80", withNul(bad + bad + bad)},
        {"past U+10FFFF", "\xf4\x90\x80\x80", withNul(bad + bad + bad + bad)},
        {"empty", "", withNul(u"")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ClipboardTextCodec::utf8ToUnicode(c.utf8), c.unicode);
    }
    // Round trip of text outside the basic plane.
    const std::string mixed = "a\xf0\x9f\x98\x80\xc3\xa9\r\n";
    EXPECT_EQ(ClipboardTextCodec::unicodeToUtf8(ClipboardTextCodec::utf8ToUnicode(mixed)), mixed);
}

TEST(ClipboardTextCodecTest, RunsOfAsciiAroundOtherCharactersAndTheNul)
{
    // ASCII runs of every length up to past two blocks of eight, before a
    // character that is not ASCII, a NUL or the end, both ways.
    struct Tail
    {
        const char* what;
        std::string utf8;
        std::u16string units;
        std::string back; // the tail as it comes back to UTF-8
    };
    // The z after a special character shows that decoding goes on behind it; after the NUL it must
    // disappear.
    const Tail tails[] = {
        {"the end", "", u"", ""},
        {"two bytes", "\xc3\xa9z", u"\u00e9z", "\xc3\xa9z"},
        {"four bytes", "\xf0\x9f\x98\x80z", u"\U0001F600z", "\xf0\x9f\x98\x80z"},
        {"a stray byte", "\x80z", u"\uFFFDz", "\xef\xbf\xbdz"},
        {"a NUL", std::string("\0zz", 3), u"", ""},
    };
    for (const Tail& tail : tails) {
        // The range takes in 0, 8 and 16, where the tail starts exactly on a block border, and 7,
        // where the four-byte character begins in one block and ends in the next.
        for (size_t run = 0; run <= 19; ++run) {
            SCOPED_TRACE(std::string(tail.what) + " after " + std::to_string(run) + " ASCII bytes");
            std::string ascii;
            for (size_t i = 0; i < run; ++i)
                ascii.push_back(static_cast<char>('a' + i % 26));
            // Widening char by char is right here because the run holds letters a to z.
            const std::u16string wide = std::u16string(ascii.begin(), ascii.end()) + tail.units;
            const auto unicode = ClipboardTextCodec::utf8ToUnicode(ascii + tail.utf8);
            EXPECT_EQ(unicode, unicodeBytes(wide + std::u16string(1, u'\0')));
            EXPECT_EQ(ClipboardTextCodec::unicodeToUtf8(unicode), ascii + tail.back);
            // No terminator is passed, so the end of the run must be found from the size alone.
            EXPECT_EQ(ClipboardTextCodec::unicodeToLatin1(unicodeBytes(std::u16string(ascii.begin(), ascii.end()))),
                      ascii);
        }
    }
}

TEST(ClipboardTextCodecTest, AnsiTextBothWays)
{
    // The zero in the middle ends the text, so x must not appear in either result. 0xE9 stays one
    // byte in Latin-1 and becomes C3 A9 in UTF-8.
    const std::vector<uint8_t> ansi = {'a', 0xE9, '\r', '\n', 0, 'x'};
    EXPECT_EQ(ClipboardTextCodec::ansiToLatin1(ansi), "a\xe9\r\n");
    EXPECT_EQ(ClipboardTextCodec::ansiToUtf8(ansi), "a\xc3\xa9\r\n");
    // The explicit length 4 brings the NUL and the z into the input; the output stops at the NUL
    // and has one terminator.
    EXPECT_EQ(ClipboardTextCodec::latin1ToAnsi(std::string("a\xe9\0z", 4)), (std::vector<uint8_t>{'a', 0xE9, 0}));
    EXPECT_EQ(ClipboardTextCodec::latin1ToAnsi(""), (std::vector<uint8_t>{0}));
}

} // namespace
