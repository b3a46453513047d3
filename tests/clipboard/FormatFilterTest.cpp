// The local end's format filter: the names between bars form a group that
// must match a whole name; an unbalanced filter accepts nothing, a filter
// without bars is the expression itself.
#include "clipboard/FormatFilter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ClipboardTesting {
namespace {

using FilterNames = std::vector<std::string>;

struct FilterCase
{
    const char* name;
    std::string filter;
    FilterNames offered;
    FilterNames accepted;
};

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

} // namespace
} // namespace ClipboardTesting
