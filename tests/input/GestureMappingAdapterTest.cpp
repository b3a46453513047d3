// The gesture mapping adapter over a scripted gesture mapping in the object
// registry and a response factory that describes what it builds: which
// gesture ids the user's mappings get and which key responses.
#include "core/LogCapture.h"
#include "input/GestureMappingAdapter.h"
#include "input/IKeyResponseFactory.h"
#include "support/ScriptedGestureMapping.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Receiver;
using QxTest::action;

// A response that only says what it stands for.
class DescribedResponse : public IGestureResponse
{
public:
    explicit DescribedResponse(std::string text) : text(std::move(text)) {}
    bool execute(QGesture*, GestureResponseContext*) override { return true; }
    const std::string text;
};

// Gives "null" both for an empty pointer and for a response of another class, since the cast
// yields an empty pointer in either case.
std::string describe(const std::shared_ptr<IGestureResponse>& response)
{
    const auto described = std::dynamic_pointer_cast<DescribedResponse>(response);
    return described ? described->text : "null";
}

// Key sequences read "keys[press 17, release 17]", sticky keys
// "sticky[17, 17]".
class DescribingKeyResponses : public IKeyResponseFactory
{
public:
    // Clearing here rather than at the end lets one factory build a sequence for each gesture in
    // turn: keys left from the previous sequence, or added outside one, never reach the next.
    void beginCompositeResponse() override
    {
        m_parts.clear();
        m_open = true;
    }
    // The key is printed in decimal, so 0x41 in a test's action reads "press 65" in its expected
    // text.
    void addKeyPressResponse(unsigned key) override { m_parts.push_back("press " + std::to_string(key)); }
    void addKeyReleaseResponse(unsigned key) override { m_parts.push_back("release " + std::to_string(key)); }
    // Ending a sequence that was not begun, or ending one twice, gives a null response, which
    // shows up as "null" in the compared mappings instead of passing as an empty key list.
    Response endCompositeResponse() override
    {
        if (!m_open)
            return nullptr;
        m_open = false;
        return std::make_shared<DescribedResponse>("keys" + list(m_parts));
    }
    // Builds its own list and leaves m_parts alone, so it does not disturb a key sequence that is
    // open.
    Response createStickyKeyResponses(const std::vector<unsigned>& keys) override
    {
        std::vector<std::string> parts;
        for (unsigned key : keys)
            parts.push_back(std::to_string(key));
        return std::make_shared<DescribedResponse>("sticky" + list(parts));
    }

private:
    // An empty list gives "[]", so a response built without keys still differs from a missing one.
    static std::string list(const std::vector<std::string>& parts)
    {
        std::string text = "[";
        for (size_t i = 0; i < parts.size(); ++i)
            text += (i ? ", " : "") + parts[i];
        return text + "]";
    }
    std::vector<std::string> m_parts;
    bool m_open = false;
};

// Asks the adapter anew on each call and keeps the order it returns, so comparing the result
// checks the order and number of mappings as well as their ids and responses.
std::vector<std::pair<int, std::string>> mappingsOf(GestureMappingAdapter& adapter)
{
    std::vector<std::pair<int, std::string>> result;
    for (const UserMapping& mapping : adapter.getUserMappings())
        result.emplace_back(mapping.gestureId, describe(mapping.response));
    return result;
}

GestureMappingAdapter makeAdapter()
{
    return GestureMappingAdapter(std::make_shared<DescribingKeyResponses>());
}

TEST(GestureMappingAdapter, EachMappedGestureGetsItsIdAndItsKeyResponse)
{
    struct Case
    {
        const char* name;
        std::string type;
        int fingers;
        Action mapped;
        // Holds one entry at most, as each case maps a single gesture; it is empty where the
        // adapter must leave that gesture out.
        std::vector<std::pair<int, std::string>> expected;
    };
    // The ids follow the table in the last test: a three-finger SwipeUp is 18 + 5 * (3 - 1) = 28.
    // In the Pan case for two fingers, 0, 255 and -3 are dropped while 65 and 254 stay. Sticky
    // keys ignore whether an event is Down or Up, so pressing and releasing 0x11 lists 17 twice.
    const Case cases[] = {
        {"three-finger swipe up", "SwipeUp", 3, action("a", false, {{0x41, "Down"}, {0x41, "Up"}}),
         {{28, "keys[press 65, release 65]"}}},
        {"a key sequence keeps its order", "Tap", 2,
         action("copy", false, {{0x11, "Down"}, {0x43, "Down"}, {0x43, "Up"}, {0x11, "Up"}}),
         {{1, "keys[press 17, press 67, release 67, release 17]"}}},
        {"a toggleable action gives one sticky key per event", "Press", 1,
         action("ctrl", true, {{0x11, "Down"}, {0x11, "Up"}}), {{8, "sticky[17, 17]"}}},
        {"the one-finger horizontal swipe", "SwipeAny", 1, action("a", false, {{0x41, "Down"}}),
         {{20, "keys[press 65]"}}},
        {"four-finger swipe left", "SwipeLeft", 4, action("a", false, {{0x41, "Up"}}), {{31, "keys[release 65]"}}},
        {"the Empty action gives nothing", "Tap", 1, IGestureToActionMappingFacade::emptyAction(), {}},
        {"an event state other than Down and Up is skipped", "Drag", 3,
         action("a", false, {{0x41, "down"}, {0x42, "Down"}, {0x42, "Pressed"}}), {{14, "keys[press 66]"}}},
        {"keys outside 1-254 are left out of a key sequence", "Pan", 2,
         action("a", false, {{0, "Down"}, {255, "Down"}, {-3, "Up"}, {0x41, "Down"}, {254, "Up"}}),
         {{5, "keys[press 65, release 254]"}}},
        {"keys outside 1-254 are left out of sticky keys", "Pan", 4,
         action("a", true, {{0x10, "Down"}, {256, "Down"}, {0, "Up"}, {1, "Up"}}), {{7, "sticky[16, 1]"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Installed anew for each case, because all cases map the same name, "gesture".
        QxTest::InstalledGestureMapping installed;
        installed.mapping->map("gesture", c.type, c.fingers, c.mapped);
        GestureMappingAdapter adapter = makeAdapter();
        EXPECT_EQ(c.expected, mappingsOf(adapter));
        // The stored action itself is left as it was.
        EXPECT_EQ(c.mapped, installed.mapping->getMappedAction("gesture"));
    }
}

TEST(GestureMappingAdapter, AGestureWhoseKindAndFingersNameNoIdIsSkippedWithALogLine)
{
    struct Case
    {
        std::string type;
        int fingers;
    };
    // Each pair misses in its own way: an unknown kind, a finger count outside 1 to 4, or a kind
    // in the wrong letter case.
    const Case cases[] = {{"Twirl", 2}, {"Tap", 5}, {"Tap", 0}, {"Pinch", 2}, {"tap", 1}, {"", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type + std::to_string(c.fingers));
        QxTest::LogCapture log;
        QxTest::InstalledGestureMapping installed;
        installed.mapping->map("odd", c.type, c.fingers, action("a", false, {{0x41, "Down"}}));
        // Mapped after the odd gesture, so it also shows that the adapter goes on with the list
        // after skipping an entry.
        installed.mapping->map("1-Finger Tap", "Tap", 1, action("b", false, {{0x42, "Down"}}));
        GestureMappingAdapter adapter = makeAdapter();
        // The one-finger tap keeps its own mapping: the odd gesture does not
        // take id 0.
        const std::vector<std::pair<int, std::string>> expected = {{0, "keys[press 66]"}};
        EXPECT_EQ(expected, mappingsOf(adapter));
        // Exactly one line: the odd gesture is reported once and the valid tap not at all.
        EXPECT_EQ(1u, log.count("GestureMappingAdapter::getUserMappings: no gesture of type"));
    }
}

TEST(GestureMappingAdapter, ListsTheMappingsInTheMappingsOrderAndReadsItAfreshEachTime)
{
    QxTest::InstalledGestureMapping installed;
    installed.mapping->map("3-Finger SwipeDown", "SwipeDown", 3, action("a", false, {{0x41, "Down"}}));
    installed.mapping->map("1-Finger Tap", "Tap", 1, action("b", false, {{0x42, "Down"}}));
    GestureMappingAdapter adapter = makeAdapter();
    // Id 29 comes before 0, and "3-Finger" before "1-Finger", so the list is sorted neither by id
    // nor by name.
    const std::vector<std::pair<int, std::string>> first = {{29, "keys[press 65]"}, {0, "keys[press 66]"}};
    EXPECT_EQ(first, mappingsOf(adapter));
    // Changed behind the same adapter, so a list kept from the first call would still contain the
    // tap and fail the second comparison.
    installed.mapping->mappings["1-Finger Tap"] = IGestureToActionMappingFacade::emptyAction();
    const std::vector<std::pair<int, std::string>> second = {{29, "keys[press 65]"}};
    EXPECT_EQ(second, mappingsOf(adapter));
}

TEST(GestureMappingAdapter, WithoutAMappingInTheRegistryThereAreNoUserMappings)
{
    // A mapping left in the registry by another test would make the result below meaningless, so
    // the test stops here in that case.
    ASSERT_FALSE(Zindra::ZindraRegistry::instance()->contains(IGestureToActionMappingFacade::registryName));
    GestureMappingAdapter adapter = makeAdapter();
    EXPECT_TRUE(adapter.getUserMappings().empty());
}

TEST(GestureMappingAdapter, KnowsTheIdOfEveryKindAndFingerCount)
{
    const struct
    {
        const char* kind;
        // Indexed by finger count minus one. Tap, Pan, Press and Drag take four consecutive ids
        // each, so Drag with three fingers is 12 + 2 = 14. The swipes start at 16 and advance by
        // five per finger, so SwipeDown with four is 19 + 3 * 5 = 34.
        int ids[4];
    } table[] = {
        {"Tap", {0, 1, 2, 3}},         {"Pan", {4, 5, 6, 7}},          {"Press", {8, 9, 10, 11}},
        {"Drag", {12, 13, 14, 15}},    {"SwipeLeft", {16, 21, 26, 31}}, {"SwipeRight", {17, 22, 27, 32}},
        {"SwipeUp", {18, 23, 28, 33}}, {"SwipeDown", {19, 24, 29, 34}}, {"SwipeAny", {20, 25, 30, 35}},
    };
    GestureMappingAdapter adapter = makeAdapter();
    for (const auto& row : table)
        for (int fingers = 1; fingers <= 4; ++fingers)
            EXPECT_EQ(row.ids[fingers - 1], adapter.gestureId(row.kind, fingers)) << row.kind << fingers;
    // An unknown kind gives -1 and not 0, which is the valid id of the one-finger tap.
    EXPECT_EQ(-1, adapter.gestureId("Pinch", 2));
    EXPECT_EQ(-1, adapter.gestureId("CoarseTap", 1));
}

} // namespace
