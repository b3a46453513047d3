/*
 * Checks the messages and extra data carried by the exception classes, and the UTF-8 conversions
 * for text beyond ASCII. WinException and ComErrorInfoException pick up their details from state
 * set through Platform, so the tests set that state before they construct the exception.
 */
#include "core/ComErrorInfoException.h"
#include "core/CThreadExitException.h"
#include "core/Exception.h"
#include "core/InvalidDataException.h"
#include "core/NotMutableException.h"
#include "core/Utf8.h"
#include "core/WinException.h"
#include "platform/ComErrorInfo.h"
#include "platform/WinError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>

using namespace Utilities;

TEST(Exception, MessagesAndStreams)
{
    EXPECT_STREQ(Exception().what(), "Utilities::Exception");
    // An empty message given explicitly is kept and not replaced by the default text.
    EXPECT_STREQ(Exception("").what(), "");
    EXPECT_STREQ(InvalidDataException().what(), "Invalid property value!");
    EXPECT_STREQ(NotMutableException().what(), "Property can not be changed!");

    CThreadExitException exit(7);
    // The exit code has to survive copying, since throwing and catching may copy the object.
    CThreadExitException copy = exit;
    EXPECT_STREQ(copy.what(), "CThreadExitException");
    EXPECT_EQ(copy.getExitCode(), 7u);

    std::wostringstream wide;
    wide << Exception("abc");
    EXPECT_EQ(wide.str(), L"abc");

    // Non-ASCII messages keep their characters in both streams.
    const std::string text = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC";
    std::ostringstream narrow;
    narrow << Exception(text);
    EXPECT_EQ(narrow.str(), text);
    std::wostringstream wide2;
    wide2 << Exception(text);
    EXPECT_EQ(wide2.str(), L"Gr\u00FC\u00DFe \u20AC");
}

TEST(Exception, CaughtThroughFamilyBase)
{
    // Catching by reference to the base keeps the derived object whole, so what() still gives its
    // own message.
    try {
        throw InvalidDataException();
    } catch (const PropertyException& e) {
        EXPECT_STREQ(e.what(), "Invalid property value!");
    }
}

TEST(WinException, TakesTheThreadsLastError)
{
    // Clears what earlier code may have left. Zero counts as a code of its own with a text that is
    // not empty.
    Platform::setLastError(0);
    WinException ok;
    EXPECT_EQ(ok.getErrorCode(), 0u);
    EXPECT_EQ(std::string(ok.what()), WinException::getErrorMessage(0));
    EXPECT_FALSE(WinException::getErrorMessage(0).empty());

    // ENOENT is translated to the code 2. The system's text for it follows the given message after
    // a blank.
    Platform::setLastErrorFromErrno(ENOENT);
    WinException missing("WinEncryptDecryptData::encrypt: failed.");
    EXPECT_EQ(missing.getErrorCode(), 2u);
    EXPECT_EQ(std::string(missing.what()),
              "WinEncryptDecryptData::encrypt: failed. " + WinException::getErrorMessage(2));

    // A code without a known text gives an empty string instead of an error.
    EXPECT_EQ(WinException::getErrorMessage(0x7FFFFFF0u), "");
}

TEST(ComErrorInfoException, DescriptionOfTheThreadsErrorObject)
{
    Platform::setComErrorInfo(std::nullopt);
    // The constructor with a message starts the description with a blank even when there is no
    // error object; the default constructor leaves it empty.
    EXPECT_EQ(ComErrorInfoException("failed").getDescription(), " ");
    EXPECT_EQ(ComErrorInfoException().getDescription(), "");
    EXPECT_STREQ(ComErrorInfoException().what(), "Utilities::Exception");

    Platform::setComErrorInfo(utf8ToUtf16("Zugriff verweigert \xE2\x82\xAC"));
    ComErrorInfoException e("CoCreateInstance failed");
    EXPECT_STREQ(e.what(), "CoCreateInstance failed");
    EXPECT_EQ(e.getDescription(), " Zugriff verweigert \xE2\x82\xAC");
}

TEST(Utf8, RoundTripsAndReplacesBadBytes)
{
    const std::string text = "a\xC3\xA9\xF0\x9F\x98\x80z";
    EXPECT_EQ(utf16ToUtf8(utf8ToUtf16(text)), text);
    // The a, the accented letter and the z take one unit each and the emoji two, which makes five.
    EXPECT_EQ(utf8ToUtf16(text).size(), 5u); // the emoji takes a surrogate pair
    EXPECT_EQ(wideToUtf8(utf8ToWide(text)), text);
    // The literal is split because b is a hex digit and would otherwise become part of the escape.
    EXPECT_EQ(utf8ToWide("a\xFF" "b"), L"a\uFFFDb");
    EXPECT_EQ(utf8ToWide("\xC3"), L"\uFFFD");       // cut sequence
    // The two bytes together give one replacement character, not one each.
    EXPECT_EQ(utf8ToWide("\xC0\xAF"), L"\uFFFD");   // overlong form
}
