// Peer text made fit for one log line: escapes, UTF-8 and the cut.
#include "core/PeerText.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

TEST(PeerTextTest, ControlCharactersAreEscapedAndTextIsCut)
{
    struct Case
    {
        const char* name;
        // A std::string rather than a C string, so that a row can hold a NUL byte.
        std::string text;
        // Counted in bytes of the text before escaping: four newlines with limit 2 give two
        // escapes, and the mark names all 4 bytes. A sequence is kept whole or dropped: in the
        // 5-byte row the euro sign ends past limit 4, so only ab stays.
        std::size_t limit;
        std::string expected;
    };
    const std::string big(2 * 1024 * 1024, 'a');
    const Case cases[] = {
        {"plain", "transporttype:tcp", 512, "transporttype:tcp"},
        {"empty", "", 512, ""},
        {"forged line", "tcp\nERROR - forged", 512, "tcp\\nERROR - forged"},
        {"carriage return and tab", "a\rb\tc", 512, "a\\rb\\tc"},
        {"other C0, DEL and NUL", std::string("a\x01\x1b[2J\x7f", 7) + std::string(1, '\0') + "z", 512,
         "a\\x01\\x1b[2J\\x7f\\x00z"},
        {"backslash is doubled", "a\\nb", 512, "a\\\\nb"},
        {"UTF-8 is kept", "gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80", 512,
         "gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"C1 control and next line", "a\xc2\x85z\xc2\x9b", 512, "a\\x85z\\x9b"},
        {"line and paragraph separators", "a\xe2\x80\xa8z\xe2\x80\xa9", 512, "a\\u2028z\\u2029"},
        {"bytes that are not UTF-8", "a\xff\xc0\x80\xed\xa0\x80z\xe2\x82", 512,
         "a\\xff\\xc0\\x80\\xed\\xa0\\x80z\\xe2\\x82"},
        {"cut after the limit", "abcdefgh", 5, "abcde...[8 bytes]"},
        {"cut with escapes", "\n\n\n\n", 2, "\\n\\n...[4 bytes]"},
        {"cut before a sequence the limit splits", "ab\xe2\x82\xac", 4, "ab...[5 bytes]"},
        {"exactly the limit", "abcde", 5, "abcde"},
        {"two megabytes", big, 512, std::string(512, 'a') + "...[2097152 bytes]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream line;
        line << Utilities::PeerText(c.text, c.limit);
        EXPECT_EQ(c.expected, line.str());
        // Must hold for each row whatever its expected text, since a raw newline would let the
        // peer begin a log line of its own.
        EXPECT_EQ(std::string::npos, line.str().find('\n'));
    }
    // An exception's what() is a C string.
    EXPECT_EQ("a\\nb...[6 bytes]", Utilities::PeerText("a\nb\r\nc", 3).str());
    // The cast selects the C string form; null gives a fixed text instead of being read.
    EXPECT_EQ("(null)", Utilities::PeerText(static_cast<const char*>(nullptr)).str());
}

} // namespace
