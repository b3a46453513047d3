// Targets and formats both ways: what another owner's TARGETS announce, what
// this process lists while it owns CLIPBOARD, which offered format answers a
// request (text falling back to the other text format), and which target is
// read for a format.
#include "platform/ClipboardFormats.h"
#include "platform/ClipboardTargetMap.h"

#include <gtest/gtest.h>

using namespace Platform;

namespace {

// Checks the mapping between X target names and clipboard format numbers with tables of inputs and
// exact expected results, order included. Each test gets a new format registry and a map built on
// it, and the named formats are registered before the test body runs, so the tables can use their
// ids. Two tests turn whole lists into lists, one for each direction; the other two pick a single
// format to serve or a single target to read, where the preference order matters.
class ClipboardTargetMapTest : public ::testing::Test
{
protected:
    ClipboardFormats formats;
    // Built from the registry, so it must stay declared after it: members are initialised in order
    // of declaration.
    ClipboardTargetMap map{formats};
    const uint32_t html = formats.registerFormat(u"HTML Format");
    const uint32_t rtf = formats.registerFormat(u"Rich Text Format");
    const uint32_t thing = formats.registerFormat(u"application/x-thing");
    // A format whose name collides with a protocol target; offering it must not list TARGETS a
    // second time.
    const uint32_t targetsNamed = formats.registerFormat(u"TARGETS");
    // A name outside Latin-1, for which no target is listed.
    const uint32_t notLatin1 = formats.registerFormat(u"\u4E00");
};

TEST_F(ClipboardTargetMapTest, AnotherOwnersTargetsAnnounceFormatsInItsOrder)
{
    struct Case
    {
        std::vector<std::string> targets;
        std::vector<uint32_t> expected;
    };
    // A text target announces both text formats, 13 before 1, at the place of the first one, and
    // several text targets do so once. The two HTML names likewise give one id. Protocol targets,
    // an empty name and a name of 300 characters announce nothing.
    const Case cases[] = {
        {{"TARGETS", "TIMESTAMP", "UTF8_STRING", "STRING", "text/plain;charset=utf-8", "TEXT", "COMPOUND_TEXT",
          "MULTIPLE", "SAVE_TARGETS", "INCR"},
         {13, 1}},
        {{"image/png", "text/html", "UTF8_STRING"}, {17, html, 13, 1}},
        {{"STRING"}, {13, 1}},
        {{"text/rtf", "image/bmp", "application/x-thing"}, {rtf, 8, thing}},
        {{"HTML Format", "text/html"}, {html}},
        {{"", "2D Shape"}, {formats.registerFormat(u"2D Shape")}},
        {{std::string(300, 'x')}, {}},
        {{}, {}},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(index++);
        EXPECT_EQ(map.formatsForTargets(c.targets), c.expected);
    }
    // A name that starts with a digit must get an id of its own and not be read as the number 2.
    EXPECT_NE(formats.registerFormat(u"2D Shape"), 2u);
}

TEST_F(ClipboardTargetMapTest, OfferedFormatsListTheirTargets)
{
    const std::vector<std::string> head = {"TARGETS", "TIMESTAMP"};
    const std::vector<std::string> text = {"UTF8_STRING", "text/plain;charset=utf-8", "STRING"};
    // Takes the first list by value, so the shared head and text lists stay unchanged between
    // cases.
    auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case
    {
        std::vector<uint32_t> offered;
        std::vector<std::string> expected;
    };
    // Offering both text formats lists the text targets once, and they come before image/bmp
    // although 8 is offered ahead of 13. Formats without a target add nothing to the two protocol
    // targets, which are present even for an empty offer.
    const Case cases[] = {
        {{13}, join(head, text)},
        {{1, 8, 13}, join(join(head, text), {"image/bmp"})},
        {{7, 16, 14, 2}, head},
        {{html, rtf, 17, thing}, join(head, {"text/html", "text/rtf", "image/png", "application/x-thing"})},
        {{targetsNamed, notLatin1, 0xC123}, head},
        {{}, head},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(index++);
        EXPECT_EQ(map.targetsForFormats(c.offered), c.expected);
    }
}

TEST_F(ClipboardTargetMapTest, RequestsAreAnsweredFromTheMatchingOfferedFormat)
{
    struct Case
    {
        std::string target;
        std::vector<uint32_t> offered;
        uint32_t expected;
    };
    // An expected 0 means that no offered format can answer. UTF8_STRING prefers 13 and STRING
    // prefers 1, each falling back to the other. A request for "HTML Format" gets 0 even with that
    // format offered, because it is served under text/html.
    const Case cases[] = {
        {"UTF8_STRING", {13, 1}, 13},
        {"UTF8_STRING", {1}, 1},
        {"text/plain;charset=utf-8", {8}, 0},
        {"STRING", {13, 1}, 1},
        {"STRING", {13}, 13},
        {"text/html", {13, html}, html},
        {"text/rtf", {html}, 0},
        {"image/png", {8}, 0},
        {"image/bmp", {8}, 8},
        {"application/x-thing", {thing}, thing},
        {"application/x-thing", {13}, 0},
        {"HTML Format", {html}, 0},
        {"TARGETS", {13}, 0},
        {"MULTIPLE", {13}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(map.formatToServe(c.target, c.offered), c.expected);
    }
}

TEST_F(ClipboardTargetMapTest, AFormatIsReadThroughTheBestTargetTheOwnerOffers)
{
    struct Case
    {
        uint32_t format;
        std::vector<std::string> ownerTargets;
        std::optional<std::string> expected;
    };
    // The format's own preference decides, not the owner's order: 13 takes UTF8_STRING although
    // STRING is listed first. Unlike serving, reading does accept "HTML Format", but text/html
    // wins when both are there. Format 17 is not read from image/bmp.
    const Case cases[] = {
        {13, {"STRING", "UTF8_STRING"}, std::string("UTF8_STRING")},
        {13, {"STRING"}, std::string("STRING")},
        {1, {"UTF8_STRING", "STRING"}, std::string("STRING")},
        {1, {"text/plain;charset=utf-8"}, std::string("text/plain;charset=utf-8")},
        {html, {"text/html", "HTML Format"}, std::string("text/html")},
        {html, {"HTML Format"}, std::string("HTML Format")},
        {17, {"image/bmp"}, std::nullopt},
        {thing, {"application/x-thing"}, std::string("application/x-thing")},
        {7, {"STRING"}, std::nullopt},
        {0xC321, {"anything"}, std::nullopt},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(index++);
        EXPECT_EQ(map.targetToRead(c.format, c.ownerTargets), c.expected);
    }
}

} // namespace
