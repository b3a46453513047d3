// Texts, values and arrays of the component layer: their life cycles (run
// under the address sanitizer, which finds a leak or a double free), the
// UTF-8 text rules and the bounds that hostile sizes meet.
#include "platform/ComFaultInjection.h"
#include "platform/ComSafeArray.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

namespace {

using Platform::ComFaultInjection;
using Platform::ComOperation;

// The length of a BSTR is stored, not found by searching for a NUL. SysStringLen counts 16-bit
// units and SysStringByteLen bytes, so "abc" gives 3 and 6.
TEST(ComStringTest, CountedTextsKeepTheirLengthAndNuls)
{
    BSTR text = SysAllocString(u"abc");
    ASSERT_NE(nullptr, text);
    EXPECT_EQ(3u, SysStringLen(text));
    EXPECT_EQ(6u, SysStringByteLen(text));
    // The terminator lies behind the counted length, at index 3 of a text of 3.
    EXPECT_EQ(0, text[3]);
    SysFreeString(text);

    const OLECHAR withNul[] = {u'a', 0, u'b'};
    BSTR counted = SysAllocStringLen(withNul, 3);
    ASSERT_NE(nullptr, counted);
    EXPECT_EQ(3u, SysStringLen(counted));
    EXPECT_EQ(u'b', counted[2]);
    EXPECT_EQ("a", Platform::bstrToUtf8(counted)); // text ends at its first NUL
    SysFreeString(counted);

    // With no source text the call still allocates, here two units, which the caller would fill
    // in.
    BSTR zeros = SysAllocStringLen(nullptr, 2);
    ASSERT_NE(nullptr, zeros);
    EXPECT_EQ(0, zeros[0]);
    SysFreeString(zeros);

    // A null BSTR is a valid empty text: its length is 0, it converts to "" and freeing it does
    // nothing.
    EXPECT_EQ(nullptr, SysAllocString(nullptr));
    EXPECT_EQ(0u, SysStringLen(nullptr));
    EXPECT_EQ("", Platform::bstrToUtf8(nullptr));
    SysFreeString(nullptr);
    // The byte size, twice 0xFFFFFFFF, does not fit 32 bits. The call must return null and not
    // allocate a wrapped, smaller size.
    EXPECT_EQ(nullptr, SysAllocStringLen(nullptr, std::numeric_limits<UINT>::max()));
    // The last argument lets one call through before the failures start. The first text is
    // therefore allocated, and both later ones fail, because the fault stays armed until
    // disarmAll. bstrFromUtf8 fails too, so it draws on the same allocation.
    ComFaultInjection::arm(ComOperation::AllocString, E_OUTOFMEMORY, 1);
    BSTR first = SysAllocString(u"x");
    EXPECT_NE(nullptr, first);
    EXPECT_EQ(nullptr, SysAllocString(u"x"));
    EXPECT_EQ(nullptr, Platform::bstrFromUtf8("x"));
    ComFaultInjection::disarmAll();
    SysFreeString(first);
}

// Bad UTF-8 does not make the conversion fail. Each broken part becomes U+FFFD, so the way back
// gives EF BF BD and not the original bytes, which is why the table has a separate column for it.
TEST(ComStringTest, Utf8CrossesBothWaysUpToTheFirstNul)
{
    struct Case
    {
        std::string utf8;
        std::u16string utf16;
        std::string back;
    };
    // A cut sequence becomes one U+FFFD and the byte that broke it is read afresh, so E2 98
    // followed by x keeps its x. The overlong C0 AF gives two, one for each byte, while the
    // encoded surrogate ED A0 80 gives one for all three. The literals are split after FF and BD
    // because a following b would be read as another hex digit.
    const Case cases[] = {
        {"", u"", ""},
        {"session 1", u"session 1", "session 1"},
        {"Grüße ☃ 𝄞", u"Grüße ☃ 𝄞", "Grüße ☃ 𝄞"},
        {std::string("ab\0cd", 5), u"ab", "ab"},
        {"a\xFF"
         "b",
         u"a\uFFFDb",
         "a\xEF\xBF\xBD"
         "b"},                                                     // not a lead byte
        {"a\xC3", u"a\uFFFD", "a\xEF\xBF\xBD"},                    // cut sequence
        {"\xC0\xAF", u"\uFFFD\uFFFD", "\xEF\xBF\xBD\xEF\xBF\xBD"}, // overlong
        {"\xED\xA0\x80", u"\uFFFD", "\xEF\xBF\xBD"},               // encoded surrogate
        {"\xE2\x98"
         "x",
         u"\uFFFDx", "\xEF\xBF\xBDx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.back);
        BSTR text = Platform::bstrFromUtf8(c.utf8);
        ASSERT_NE(nullptr, text);
        // Built with the stored length, so extra units after the expected text would be noticed.
        EXPECT_EQ(c.utf16, std::u16string(text, SysStringLen(text)));
        EXPECT_EQ(c.back, Platform::bstrToUtf8(text));
        SysFreeString(text);
    }
    // A high surrogate followed by a letter and a low one with nothing before it. Each becomes
    // U+FFFD on its own and the letter between them survives.
    const OLECHAR loneSurrogates[] = {0xD800, u'a', 0xDC00, 0};
    BSTR text = SysAllocString(loneSurrogates);
    EXPECT_EQ("\xEF\xBF\xBD"
              "a\xEF\xBF\xBD",
              Platform::bstrToUtf8(text));
    SysFreeString(text);
}

TEST(ComSafeArrayTest, VectorsAndArraysDescribeThemselves)
{
    struct Case
    {
        VARTYPE vt;
        UINT elementSize;
    };
    for (const Case& c :
         {Case{VT_UI1, 1}, Case{VT_I1, 1}, Case{VT_I4, 4}, Case{VT_VARIANT, sizeof(VARIANT)}}) {
        SCOPED_TRACE(c.vt);
        SAFEARRAY* vector = SafeArrayCreateVector(c.vt, 0, 3);
        ASSERT_NE(nullptr, vector);
        EXPECT_EQ(1u, SafeArrayGetDim(vector));
        EXPECT_EQ(c.elementSize, SafeArrayGetElemsize(vector));
        // Start values that differ from the expected 0 and 2, so a call that reports success
        // without writing is caught.
        LONG lower = -1;
        LONG upper = -1;
        VARTYPE vt = VT_EMPTY;
        EXPECT_EQ(S_OK, SafeArrayGetLBound(vector, 1, &lower));
        EXPECT_EQ(S_OK, SafeArrayGetUBound(vector, 1, &upper));
        EXPECT_EQ(S_OK, SafeArrayGetVartype(vector, &vt));
        EXPECT_EQ(0, lower);
        EXPECT_EQ(2, upper);
        EXPECT_EQ(c.vt, vt);
        // Dimensions count from 1, so for a vector both 2 and 0 are out of range.
        EXPECT_EQ(DISP_E_BADINDEX, SafeArrayGetLBound(vector, 2, &lower));
        EXPECT_EQ(DISP_E_BADINDEX, SafeArrayGetUBound(vector, 0, &upper));
        EXPECT_EQ(S_OK, SafeArrayDestroy(vector));
    }
    // Each bound is an element count followed by the lowest index. The second dimension has no
    // elements and starts at -5, so its upper bound is -5 + 0 - 1 = -6.
    const SAFEARRAYBOUND bounds[] = {{2, 1}, {0, -5}};
    SAFEARRAY* grid = SafeArrayCreate(VT_UI1, 2, bounds);
    ASSERT_NE(nullptr, grid);
    LONG upper = 0;
    EXPECT_EQ(S_OK, SafeArrayGetUBound(grid, 2, &upper));
    EXPECT_EQ(-6, upper); // an empty dimension
    EXPECT_EQ(S_OK, SafeArrayDestroy(grid));

    EXPECT_EQ(0u, SafeArrayGetDim(nullptr));
    EXPECT_EQ(0u, SafeArrayGetElemsize(nullptr));
    EXPECT_EQ(E_INVALIDARG, SafeArrayGetLBound(nullptr, 1, &upper));
    EXPECT_EQ(S_OK, SafeArrayDestroy(nullptr));
}

// Sizes are multiplied across dimensions and with the element size, so the product must be checked
// before it wraps. 0x10000 times 0x10000 is 2 to the 32nd, which would become 0 in 32 bits and
// pass for a tiny array.
TEST(ComSafeArrayTest, HostileShapesAreRefused)
{
    const SAFEARRAYBOUND huge[] = {{0x10000, 0}, {0x10000, 0}};
    EXPECT_EQ(nullptr, SafeArrayCreate(VT_UI1, 2, huge)); // 4 GiB
    const SAFEARRAYBOUND wrapping[] = {{0xFFFFFFFF, 0}, {0xFFFFFFFF, 0}, {0xFFFFFFFF, 0}};
    EXPECT_EQ(nullptr, SafeArrayCreate(VT_I4, 3, wrapping));
    EXPECT_EQ(nullptr, SafeArrayCreate(VT_UI1, 0, huge));
    EXPECT_EQ(nullptr, SafeArrayCreate(VT_UI1, 1, nullptr));
    // Arrays of plain BSTR are not offered. Texts travel in an array of VARIANT instead, as the
    // variant test below does.
    EXPECT_EQ(nullptr, SafeArrayCreateVector(VT_BSTR, 0, 1));
    EXPECT_EQ(nullptr, SafeArrayCreateVector(VT_UI1 | VT_ARRAY, 0, 1));
    ComFaultInjection::arm(ComOperation::CreateArray, E_OUTOFMEMORY);
    EXPECT_EQ(nullptr, SafeArrayCreateVector(VT_UI1, 0, 1));
    ComFaultInjection::disarmAll();

    // Two elements from index 10, so 10 and 11 are valid. 9 and 12 lie just outside, and the
    // smallest LONG would overflow if the lower bound were subtracted from it in 32 bits.
    SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 10, 2);
    ASSERT_NE(nullptr, bytes);
    const BYTE value = 7;
    for (LONG index : {9, 12, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max()}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(DISP_E_BADINDEX, SafeArrayPutElement(bytes, &index, &value));
    }
    const LONG last = 11;
    EXPECT_EQ(S_OK, SafeArrayPutElement(bytes, &last, &value));
    EXPECT_EQ(E_INVALIDARG, SafeArrayPutElement(bytes, nullptr, &value));
    BYTE read = 0;
    EXPECT_EQ(S_OK, SafeArrayGetElement(bytes, &last, &read));
    EXPECT_EQ(7, read);
    EXPECT_EQ(S_OK, SafeArrayDestroy(bytes));
}

// SafeArrayAccessData takes a lock that SafeArrayUnaccessData gives back, and a locked array
// cannot be destroyed, so the data pointer stays valid in between.
TEST(ComSafeArrayTest, AccessLocksTheArrayAgainstDestruction)
{
    SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, 4);
    ASSERT_NE(nullptr, bytes);
    void* data = nullptr;
    ASSERT_EQ(S_OK, SafeArrayAccessData(bytes, &data));
    std::memcpy(data, "abcd", 4);
    EXPECT_EQ(DISP_E_ARRAYISLOCKED, SafeArrayDestroy(bytes));
    EXPECT_EQ(S_OK, SafeArrayUnaccessData(bytes));
    // The lock count is already 0. A further release must be refused, since a count below zero
    // would upset later locking.
    EXPECT_EQ(E_UNEXPECTED, SafeArrayUnaccessData(bytes));
    // Neither the injected failure nor the null out pointer may leave a lock behind. The final
    // SafeArrayDestroy would report DISP_E_ARRAYISLOCKED if one did.
    ComFaultInjection::arm(ComOperation::AccessData, E_UNEXPECTED);
    EXPECT_EQ(E_UNEXPECTED, SafeArrayAccessData(bytes, &data));
    ComFaultInjection::disarmAll();
    EXPECT_EQ(E_INVALIDARG, SafeArrayAccessData(bytes, nullptr));
    EXPECT_EQ(S_OK, SafeArrayDestroy(bytes));
}

// Putting and getting an element both copy it, so the array, the caller's element and each value
// read own separate texts and each must be cleared by its owner.
TEST(ComVariantTest, ArraysOfTextsAreCopiedDeepAndClearedOnce)
{
    SAFEARRAY* list = SafeArrayCreateVector(VT_VARIANT, 0, 2);
    ASSERT_NE(nullptr, list);
    VARIANT element;
    VariantInit(&element);
    element.vt = VT_BSTR;
    element.bstrVal = SysAllocString(u"first");
    LONG index = 0;
    ASSERT_EQ(S_OK, SafeArrayPutElement(list, &index, &element));
    ASSERT_EQ(S_OK, SafeArrayPutElement(list, &index, &element)); // replaces, frees the old copy
    EXPECT_EQ(S_OK, VariantClear(&element));
    EXPECT_EQ(VT_EMPTY, element.vt);

    VARIANT outer;
    VariantInit(&outer);
    outer.vt = VT_ARRAY | VT_VARIANT;
    // From here outer owns the list. VariantClear(&outer) destroys it at the end, so there is no
    // separate SafeArrayDestroy.
    outer.parray = list;
    VARIANT copy;
    VariantInit(&copy);
    ASSERT_EQ(S_OK, VariantCopy(&copy, &outer));
    ASSERT_NE(list, copy.parray);
    VARIANT read;
    ASSERT_EQ(S_OK, SafeArrayGetElement(copy.parray, &index, &read));
    EXPECT_EQ(VT_BSTR, read.vt);
    EXPECT_EQ("first", Platform::bstrToUtf8(read.bstrVal));
    // The value read is the caller's own copy. Clearing it leaves the text inside the array alone.
    VariantClear(&read);
    index = 1;
    ASSERT_EQ(S_OK, SafeArrayGetElement(copy.parray, &index, &read));
    // Index 1 was never set. New elements start as VT_EMPTY, and the deep copy keeps them so.
    EXPECT_EQ(VT_EMPTY, read.vt);

    // A copy that runs out of memory leaves the destination empty.
    ComFaultInjection::arm(ComOperation::AllocString, E_OUTOFMEMORY);
    // The array still holds "first", so copying it needs a text allocation, which now fails part
    // of the way through.
    VARIANT failed;
    VariantInit(&failed);
    EXPECT_EQ(E_OUTOFMEMORY, VariantCopy(&failed, &outer));
    EXPECT_EQ(VT_EMPTY, failed.vt);
    index = 0;
    // The element was cleared above, so setting its type again loses no text. Putting it replaces
    // "first" in the list.
    element.vt = VT_BSTR;
    element.bstrVal = nullptr; // a null text copies without allocating
    EXPECT_EQ(S_OK, SafeArrayPutElement(list, &index, &element));
    ComFaultInjection::disarmAll();

    EXPECT_EQ(S_OK, VariantClear(&copy));
    EXPECT_EQ(S_OK, VariantClear(&outer));
    VARIANT unknownType;
    VariantInit(&unknownType);
    // A type the variant code does not know is reported and not treated as empty.
    unknownType.vt = 0x7F;
    EXPECT_EQ(DISP_E_BADVARTYPE, VariantClear(&unknownType));
    EXPECT_EQ(E_INVALIDARG, VariantClear(nullptr));
}

} // namespace
