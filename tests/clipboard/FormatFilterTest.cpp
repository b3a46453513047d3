// The local end's format filter: the names between bars form a group that
// must match a whole name; an unbalanced filter accepts nothing, a filter
// without bars is the expression itself.
#include "clipboard/FormatFilter.h"
#include "core/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ClipboardTesting {
namespace {

using FilterNames = std::vector<std::string>;

// One row of the table. The accepted names are compared as a list, so their order counts and an
// empty list means the filter must refuse everything offered.
struct FilterCase
{
    const char* name;
    std::string filter;
    FilterNames offered;
    FilterNames accepted;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FilterCase; a failing case then prints its name, not its raw bytes.
void PrintTo(const FilterCase& c, std::ostream* os)
{
    *os << c.name;
}

class FormatFilterTest : public ::testing::TestWithParam<FilterCase>
{
};

TEST_P(FormatFilterTest, AcceptsWholeNamesInOfferedOrder)
{
    const FilterCase& c = GetParam();
    EXPECT_EQ(c.accepted, KvrClipboard::FormatFilter(c.filter).accepted(c.offered));
}

// Holds near misses on purpose: "HTML Format2" begins with a listed name and "13" begins with "1",
// so a match on only part of a name would show up as an extra entry.
const FilterNames kFilterOffered = {"1",       "7", "13", "HTML Format", "HTML Format2", "Rich Text Format",
                                    "2D Shape"};

INSTANTIATE_TEST_SUITE_P(
    Filters, FormatFilterTest,
    ::testing::Values(
        FilterCase{"ListedNames", "|1|13|HTML Format|", kFilterOffered, {"1", "13", "HTML Format"}},
        FilterCase{
            "EveryName", "|.+|", {"", "1", "HTML Format", "2D Shape"}, {"1", "HTML Format", "2D Shape"}},
        FilterCase{"UnbalancedBar", "|1", kFilterOffered, {}},
        FilterCase{"WithoutBars", "13", kFilterOffered, {"13"}},
        FilterCase{"SettingDefault",
                   "|1|7|8|13|16|17|Ole Private Data|Object Descriptor|Link Source Descriptor|HTML Format|"
                   "Rich Text Format|XML Spreadsheet|",
                   kFilterOffered,
                   {"1", "7", "13", "HTML Format", "Rich Text Format"}},
        FilterCase{"EmptyFilter", "", kFilterOffered, {}},
        FilterCase{"CaseMatters", "|html format|", kFilterOffered, {}},
        FilterCase{"Latin1Name", "|Caf\xe9|", {"Caf\xe9", "Cafe"}, {"Caf\xe9"}}),
    [](const ::testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

// Names whose match backtracks without end: forty "a" and a "!" against a
// group of one or two "a" repeated to the end.
FilterNames hostileNames(size_t count)
{
    // The "!" rules out a match, but a backtracking matcher first tries each way to split the run
    // into ones and twos: 5 ways for four "a", 165580141 for forty. The number at the end keeps
    // the names distinct.
    FilterNames names;
    for (size_t i = 0; i < count; ++i)
        names.push_back(std::string(40, 'a') + "!" + std::to_string(i));
    return names;
}

TEST(FormatFilterBoundsTest, AFilterOverItsMatchingBudgetAcceptsNothingWithOneWarning)
{
    // Capturing starts before the filter exists, so the counts below also cover its construction.
    QxTest::LogCapture log;
    const KvrClipboard::FormatFilter filter("|(a|aa)+$|");
    ASSERT_TRUE(filter.accepts("aaaa")) << "the filter should accept a name before its budget is spent";

    // "aa" matches and comes first, so the empty result shows that names accepted earlier in the
    // same call are dropped once the budget runs out.
    FilterNames offered = {"aa"};
    const FilterNames hostile = hostileNames(200);
    offered.insert(offered.end(), hostile.begin(), hostile.end());
    EXPECT_EQ(FilterNames{}, filter.accepted(offered));
    EXPECT_EQ(FilterNames{}, filter.accepted(offered));
    EXPECT_FALSE(filter.accepts("aa"));
    // The same name passed above; the refusal now shows that the spent budget stays with the
    // filter object across calls.
    EXPECT_FALSE(filter.accepts("aaaa"));
    EXPECT_EQ(1u, log.count("WARN"));
    EXPECT_EQ(1u, log.count("over its matching budget"));

    // A new filter starts with its own budget.
    EXPECT_EQ(FilterNames{"aa"}, KvrClipboard::FormatFilter("|aa|").accepted(offered));
}

TEST(FormatFilterBoundsTest, LengthAndNamesAreCapped)
{
    using KvrClipboard::FormatFilter;
    QxTest::LogCapture log;
    std::string longest = "|13";
    while (longest.size() < FormatFilter::kMaxFilterLength - 1)
        longest += "|x";
    // The loop adds two characters at a time and may overshoot by one. For a limit of 11 it stops
    // at 11, is cut to 10, and the closing bar brings it to exactly 11.
    longest.resize(FormatFilter::kMaxFilterLength - 1);
    longest += "|";
    ASSERT_EQ(FormatFilter::kMaxFilterLength, longest.size());
    EXPECT_EQ(FilterNames{"13"}, FormatFilter(longest).accepted({"13", "7"}));
    EXPECT_EQ(0u, log.count("WARN"));

    // Swapping the closing bar for "|x|" gives two characters over the limit with the bars still
    // balanced, so only the length can cause the refusal.
    const std::string overLong = longest.substr(0, longest.size() - 1) + "|x|";
    EXPECT_EQ(FilterNames{}, FormatFilter(overLong).accepted({"13", "x"}));
    EXPECT_EQ(1u, log.count("WARN"));

    FilterNames offered;
    for (size_t i = 0; i < FormatFilter::kMaxNames + 10; ++i)
        offered.push_back("n" + std::to_string(i));
    const FormatFilter every("|.+|");
    const FilterNames accepted = every.accepted(offered);
    EXPECT_EQ(FilterNames(offered.begin(), offered.begin() + FormatFilter::kMaxNames), accepted);
    // A second call gives the same names, so the cap applies to each call and is not used up over
    // the filter's life.
    EXPECT_EQ(accepted, every.accepted(offered));
    // The log still holds the warning for the long filter, so both capped calls together added
    // just one.
    EXPECT_EQ(2u, log.count("WARN"));
}

} // namespace
} // namespace ClipboardTesting
