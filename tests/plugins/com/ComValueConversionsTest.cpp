// Texts, lists of texts and messages between the plug-in host and the
// component layer's values.
#include "plugins/ComValueConversions.h"

#include "platform/ComException.h"
#include "platform/ComFaultInjection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Platform::ComFaultInjection;
using Platform::ComOperation;

// Checks the conversions in both directions, with the expected error results set up through
// injected faults. The tests convert a value, inspect the raw VARIANT, BSTR or SAFEARRAY with the
// platform's own functions, then free it themselves, since the converted value belongs to the
// caller. textsOf does this inspection for lists. Armed faults are shared state outside the
// fixture, so TearDown clears them even when a test stopped early at a failed ASSERT.
class ComValueConversionsTest : public ::testing::Test
{
protected:
    void TearDown() override { ComFaultInjection::disarmAll(); }

    // The texts of a list VARIANT, checking its shape on the way.
    static std::vector<std::string> textsOf(VARIANT& list)
    {
        std::vector<std::string> texts;
        EXPECT_EQ(VT_ARRAY | VT_VARIANT, list.vt);
        EXPECT_NE(nullptr, list.parray);
        // The EXPECTs above only record a failure and go on, so this check is what keeps a wrong
        // type or a null array from being read below.
        if (list.vt != (VT_ARRAY | VT_VARIANT) || !list.parray)
            return texts;
        EXPECT_EQ(1u, SafeArrayGetDim(list.parray));
        // Starting at -1 lets a bound that was never written differ from the expected lower bound
        // 0. An empty list has bounds 0 and -1, so the loop does not run.
        LONG lower = -1;
        LONG upper = -1;
        EXPECT_EQ(S_OK, SafeArrayGetLBound(list.parray, 1, &lower));
        EXPECT_EQ(S_OK, SafeArrayGetUBound(list.parray, 1, &upper));
        EXPECT_EQ(0, lower);
        for (LONG i = lower; i <= upper; ++i) {
            VARIANT element;
            EXPECT_EQ(S_OK, SafeArrayGetElement(list.parray, &i, &element));
            EXPECT_EQ(VT_BSTR, element.vt);
            texts.push_back(KvrPlugin::bstrToString(element.bstrVal));
            // SafeArrayGetElement hands out a copy with its own BSTR, which has to be freed on
            // each turn; the array keeps its own.
            VariantClear(&element);
        }
        return texts;
    }
};

TEST_F(ComValueConversionsTest, ListsBecomeArraysOfTexts)
{
    const std::vector<std::vector<std::string>> lists = {
        {},
        {"0", "1"},
        {"Grüße", "", "☃ 𝄞"},
    };
    for (const std::vector<std::string>& list : lists) {
        SCOPED_TRACE(list.size());
        VARIANT out;
        out.vt = VT_I4; // whatever the caller's slot held
        ASSERT_EQ(S_OK, KvrPlugin::stringsToVariant(list, &out));
        EXPECT_EQ(list, textsOf(out));
        EXPECT_EQ(S_OK, VariantClear(&out));
    }
    VARIANT out;
    VariantInit(&out);
    // The explicit length 5 brings the NUL and "cd" into the string; from the literal alone
    // std::string would stop at "ab" and the cut would not be tested.
    EXPECT_EQ(S_OK, KvrPlugin::stringsToVariant({std::string("ab\0cd", 5)}, &out));
    EXPECT_EQ(std::vector<std::string>{"ab"}, textsOf(out));
    VariantClear(&out);
    EXPECT_EQ(E_INVALIDARG, KvrPlugin::stringsToVariant({"a"}, nullptr));
}

TEST_F(ComValueConversionsTest, ListFailuresLeaveTheOutputEmptyAndNothingAllocated)
{
    VARIANT out;
    ComFaultInjection::arm(ComOperation::CreateArray, E_OUTOFMEMORY);
    EXPECT_EQ(E_OUTOFMEMORY, KvrPlugin::stringsToVariant({"a"}, &out));
    EXPECT_EQ(VT_EMPTY, out.vt);
    ComFaultInjection::disarmAll();

    // The second text cannot be allocated, after the first and its copy in
    // the array (the address sanitizer sees the array and both freed).
    ComFaultInjection::arm(ComOperation::AllocString, E_OUTOFMEMORY, 2);
    // The number given to arm is how many allocations still succeed. With 2, "a" and its copy in
    // the array pass and "b" fails while its text is made, which raises an exception. With 1, as
    // further down, the text passes and its copy fails, which comes back as a result code. The
    // output is VT_EMPTY either way.
    try {
        KvrPlugin::stringsToVariant({"a", "b"}, &out);
        ADD_FAILURE() << "no exception";
    } catch (const Platform::ComException& e) {
        EXPECT_EQ(E_OUTOFMEMORY, e.result());
    }
    EXPECT_EQ(VT_EMPTY, out.vt);
    // The text is made, its copy into the array is not.
    ComFaultInjection::arm(ComOperation::AllocString, E_OUTOFMEMORY, 1);
    EXPECT_EQ(E_OUTOFMEMORY, KvrPlugin::stringsToVariant({"a"}, &out));
    EXPECT_EQ(VT_EMPTY, out.vt);
}

TEST_F(ComValueConversionsTest, SingleTextsCrossUpToTheirFirstNul)
{
    struct Case
    {
        std::string inside;
        std::u16string outside;
    };
    // The last character of the third case lies beyond U+FFFF: four bytes in UTF-8 and a surrogate
    // pair, two units, in UTF-16.
    const Case cases[] = {
        {"", u""},
        {"42", u"42"},
        {"Grüße ☃ 𝄞", u"Grüße ☃ 𝄞"},
        {std::string("ab\0cd", 5), u"ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inside);
        BSTR text = KvrPlugin::stringToBstr(c.inside);
        // Building the string from SysStringLen compares the length too: "ab\0cd" must give a BSTR
        // of 2 units, not one of 5 that merely looks like "ab".
        EXPECT_EQ(c.outside, std::u16string(text, SysStringLen(text)));
        // Without a NUL, find gives npos and substr keeps the whole text.
        EXPECT_EQ(c.inside.substr(0, c.inside.find('\0')), KvrPlugin::bstrToString(text));
        SysFreeString(text);
    }
    const OLECHAR embedded[] = {u'i', u'd', 0, u'x'};
    // This BSTR really is 4 units long, so reading "id" shows that the way back also stops at the
    // first NUL and not at the stored length.
    BSTR text = SysAllocStringLen(embedded, 4);
    EXPECT_EQ("id", KvrPlugin::bstrToString(text));
    SysFreeString(text);
    EXPECT_EQ("", KvrPlugin::bstrToString(nullptr));
    ComFaultInjection::arm(ComOperation::AllocString, E_OUTOFMEMORY);
    EXPECT_THROW(KvrPlugin::stringToBstr("a"), Platform::ComException);
}

TEST_F(ComValueConversionsTest, MessagesBecomeByteArraysAndBack)
{
    const std::vector<std::vector<char>> messages = {
        {},
        {'\0'},
        {'a', '\0', 'b', static_cast<char>(0xFF)},
        std::vector<char>(65536, 'x'),
    };
    for (const std::vector<char>& message : messages) {
        SCOPED_TRACE(message.size());
        SAFEARRAY* array = KvrPlugin::bytesToSafeArray(message);
        // The empty message gives an array too, one of no elements; a null pointer is kept for
        // failure, as the end of this test shows.
        ASSERT_NE(nullptr, array);
        EXPECT_EQ(1u, SafeArrayGetElemsize(array));
        VARTYPE vt = VT_EMPTY;
        EXPECT_EQ(S_OK, SafeArrayGetVartype(array, &vt));
        EXPECT_EQ(VT_UI1, vt);
        LONG lower = -1;
        EXPECT_EQ(S_OK, SafeArrayGetLBound(array, 1, &lower));
        EXPECT_EQ(0, lower);
        // Old content shows that the output is replaced, not appended to, and that an empty
        // message empties it.
        std::vector<char> back = {'s', 't', 'a', 'l', 'e'};
        EXPECT_EQ(S_OK, KvrPlugin::safeArrayToBytes(array, back));
        EXPECT_EQ(message, back);
        SafeArrayDestroy(array);
    }
    std::vector<char> out = {'s'};
    EXPECT_EQ(S_OK, KvrPlugin::safeArrayToBytes(nullptr, out));
    EXPECT_TRUE(out.empty());
    ComFaultInjection::arm(ComOperation::CreateArray, E_OUTOFMEMORY);
    // Unlike stringToBstr, which throws, a failed allocation here is told by a null result that
    // the caller has to check.
    EXPECT_EQ(nullptr, KvrPlugin::bytesToSafeArray({'a'}));
}

TEST_F(ComValueConversionsTest, ArraysAreReadOnlyAsFarAsTheirData)
{
    // A first dimension longer than the data (a second dimension of no
    // element): the bytes beyond the data are zeros, nothing is read past it.
    const SAFEARRAYBOUND bounds[] = {{5, 0}, {0, 0}};
    // Five elements by none make 5 * 0 = 0 bytes of data, while the first dimension still reports
    // a length of 5.
    SAFEARRAY* flat = SafeArrayCreate(VT_UI1, 2, bounds);
    ASSERT_NE(nullptr, flat);
    std::vector<char> out;
    EXPECT_EQ(S_OK, KvrPlugin::safeArrayToBytes(flat, out));
    EXPECT_EQ(std::vector<char>(5, 0), out);
    SafeArrayDestroy(flat);

    SAFEARRAY* bytes = KvrPlugin::bytesToSafeArray({'a', 'b'});
    ComFaultInjection::arm(ComOperation::AccessData, E_UNEXPECTED);
    EXPECT_EQ(E_UNEXPECTED, KvrPlugin::safeArrayToBytes(bytes, out));
    // The output came in with five bytes and now has two: it takes the array's length before the
    // data is reached. After a failure only the result code counts, not the output's content.
    EXPECT_EQ(2u, out.size());
    ComFaultInjection::disarmAll();
    // A locked array refuses to be destroyed with DISP_E_ARRAYISLOCKED, so S_OK proves that no
    // lock remained.
    EXPECT_EQ(S_OK, SafeArrayDestroy(bytes)); // not left locked
}

} // namespace
