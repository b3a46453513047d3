// The gesture list's data work over the mapping: the reader's rows, the
// recorder's action names, and what saving, cancelling and clearing a
// recorded action leave in the mapping and the user's file.
#include "GestureMappingFixtures.h"

#include "app/LogCapture.h"
#include "gestures/config/ActionReader.h"
#include "gestures/config/ActionRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace GestureConfigTest {

namespace {

using Receiver::ActionReader;
using Receiver::ActionRecorder;
using Receiver::GestureActionEntry;

// The gestures of the shipped file's kinds, with the stored spelling of the
// one-finger swipe in any direction.
Collections gesturesOnly()
{
    Collections c;
    // The name and the type of the last gesture are spelled differently on purpose: a lookup by a
    // name composed from the type would miss it.
    c.gestures = {Gesture{"3-Finger Tap", "Tap", 3}, Gesture{"4-Finger Press", "Press", 4},
                  Gesture{"1-Finger SwypeAny", "SwipeAny", 1}};
    return c;
}

// Puts an entry on one line so that a failed comparison can be read. Keys are printed in decimal:
// 0x10 shows as 16 and 0x41 as 65.
std::string describe(const GestureActionEntry& e)
{
    std::string text = e.gestureType + "/" + std::to_string(e.numberOfFingers) + " toggle " +
                       std::to_string(e.isToggleable) + " [" + e.actionName + "] keys";
    for (int key : e.pressedKeys)
        text += " " + std::to_string(key);
    return text;
}

// Keeps the order of the entries, which the tests check too.
std::vector<std::string> describe(const std::vector<GestureActionEntry>& entries)
{
    std::vector<std::string> lines;
    for (const GestureActionEntry& e : entries)
        lines.push_back(describe(e));
    return lines;
}

} // namespace

// A gesture without a mapping is still listed, with the action name "Empty" and no keys. Only the
// key presses are listed: the four events Down, Down, Up, Up of Action3 come out as 16 65.
TEST(ActionReader, ListsEveryGestureWithItsMappedActionInListOrder)
{
    MappingStage stage;
    Collections file = gesturesOnly();
    file.actions = {Action{"Action3", true, {{0x10, "Down"}, {0x41, "Down"}, {0x41, "Up"}, {0x10, "Up"}}}};
    file.mappings["4-Finger Press"] = "Action3";
    // The file has to be in place before the mapping is made, since the mapping takes its content
    // from it.
    stage.folders.writeUserFile(documentOf(file));
    stage.makeMapping();

    QxAppTest::LogCapture log(TRACE_DEBUG);
    {
        // The inner scope ends the reader's life before the log is searched for its destructor
        // line.
        const ActionReader reader;
        EXPECT_EQ(
            describe(reader.gestureEntries()),
            (std::vector<std::string>{"Tap/3 toggle 0 [Empty] keys", "Press/4 toggle 1 [Action3] keys 16 65",
                                      "SwipeAny/1 toggle 0 [Empty] keys"}));
    }
    EXPECT_TRUE(log.contains("DEBUG - ActionReader - ctor "));
    EXPECT_TRUE(log.contains("DEBUG - ActionReader - dtor "));
}

TEST(ActionReader, MakesTheMappingWhenTheRegistryHoldsNoneAndReadsTheShippedDefault)
{
    // The program's folder of this test holds no default file: the user's
    // file is the shipped default as restored on a first start.
    MappingStage stage;
    stage.folders.writeUserFile(shippedDefault());
    // Without this check a mapping left in the registry would let the test pass without the reader
    // making one.
    ASSERT_FALSE(Zindra::ZindraRegistry::instance()->contains(GestureToActionMappingFacade::zindraName()));
    const ActionReader reader;
    EXPECT_TRUE(Zindra::ZindraRegistry::instance()->contains(GestureToActionMappingFacade::zindraName()));
    EXPECT_EQ(
        describe(reader.gestureEntries()),
        (std::vector<std::string>{"Press/1 toggle 0 [Empty] keys", "SwipeLeft/1 toggle 0 [Empty] keys",
                                  "SwipeRight/1 toggle 0 [Empty] keys", "SwipeDown/1 toggle 0 [Empty] keys",
                                  "SwipeUp/1 toggle 0 [Empty] keys", "Tap/3 toggle 0 [Empty] keys",
                                  "Press/3 toggle 0 [Empty] keys", "Press/4 toggle 0 [Empty] keys"}));
}

// The number is one more than the highest in use, and a name without a number counts as -1. So
// "Copy" alone gives -1 + 1 = 0, while an empty list starts at 1. A gesture already mapped to a
// numbered action keeps that name, so that editing it does not leave a second action behind.
TEST(ActionRecorder, NamesTheRecordedActionAfterTheMappedOneOrTheNextFreeNumber)
{
    const struct
    {
        const char* name;
        std::vector<std::string> actions;
        // The action "3-Finger Tap" is mapped to; empty for none.
        std::string mapped;
        std::string expected;
    } rows[] = {
        {"no actions", {}, "", "Action1"},
        {"the next after the highest", {"Action1", "Action7"}, "", "Action8"},
        {"a mapped numbered action keeps its name", {"Action1", "Action7"}, "Action7", "Action7"},
        {"names without a number count as -1", {"Copy"}, "", "Action0"},
        {"a mapped action without a number gets the next", {"Copy", "Action3"}, "Copy", "Action4"},
        {"leading blanks and a sign", {"Action -2", "Action 5"}, "", "Action6"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own stage, so the actions of one row cannot raise the number in the
        // next.
        MappingStage stage;
        Collections file = gesturesOnly();
        for (const std::string& action : row.actions)
            file.actions.push_back(Action{action, false, {{0x41, "Down"}}});
        if (!row.mapped.empty())
            file.mappings["3-Finger Tap"] = row.mapped;
        stage.folders.writeUserFile(documentOf(file));
        stage.makeMapping();
        ActionRecorder recorder("Tap", 3);
        // The name is settled when editing begins, before any key is added or anything is saved.
        recorder.beginEdit();
        EXPECT_EQ(recorder.action().name, row.expected);
    }
}

// The text is read from behind the first small n, wherever that is. In "Panel5" this leaves "el5",
// which is no number, so the answer is -1. A sign and leading blanks are accepted, and whatever
// follows the digits is dropped: "+4x" gives 4. A number too large for an int also gives -1
// instead of a wrapped value.
TEST(ActionRecorder, ActionNumberReadsTheNumberAfterTheFirstN)
{
    const struct
    {
        const char* text;
        int expected;
    } rows[] = {
        {"Action12", 12}, {"Empty", -1},
        {"Open", -1},     {"n", -1},
        {"Action", -1},   {"Action+4x", 4},
        {"Action-3", -3}, {"Action 7", 7},
        {"Panel5", -1},   {"Action99999999999999999999", -1},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ActionRecorder::actionNumber(row.text), row.expected) << row.text;
}

// The recorder is given a type and a finger count and looks for the stored gesture that has both.
// With no such gesture, as for the two-finger drag, the name is composed from them.
TEST(ActionRecorder, TakesTheStoredSpellingOfTheGestureName)
{
    const struct
    {
        const char* type;
        int fingers;
        std::string expected;
    } rows[] = {
        {"Tap", 3, "3-Finger Tap"},
        {"SwipeAny", 1, "1-Finger SwypeAny"},
        {"Drag", 2, "2-Finger Drag"},
    };
    MappingStage stage;
    stage.folders.writeUserFile(documentOf(gesturesOnly()));
    stage.makeMapping();
    for (const auto& row : rows) {
        ActionRecorder recorder(row.type, row.fingers);
        EXPECT_EQ(recorder.gesture().name, row.expected) << row.type;
    }

    // Saving maps the stored gesture: the composed spelling names none.
    ActionRecorder swipe("SwipeAny", 1);
    swipe.beginEdit();
    swipe.addKeyEvent(0x41, true);
    swipe.save();
    // Reads the mapping back by the stored name; the file held no actions, so the new one is
    // Action1.
    EXPECT_EQ(Zindra::ZindraRegistry::instance()
                  ->get<GestureToActionMappingFacade>()
                  ->getMappedAction("1-Finger SwypeAny")
                  .name,
              "Action1");
}

// Follows a recorded action to the three places it has to reach: the next reader's list, the
// mapping and the exact bytes of the user's file.
TEST(ActionRecorder, SavedKeysAreListedByTheNextReaderAndWritten)
{
    MappingStage stage;
    stage.folders.writeUserFile(documentOf(gesturesOnly()));
    stage.makeMapping();
    {
        ActionRecorder recorder("Press", 4);
        recorder.beginEdit();
        recorder.addKeyEvent(0x41, true);
        // Drops the 0x41 press recorded above, so only the 0x10 pair may show up in the list and
        // in the file.
        recorder.clearKeyEvents();
        recorder.addKeyEvent(0x10, true);
        recorder.addKeyEvent(0x10, false);
        recorder.setSticky(true);
        recorder.save();
    }
    // Index 1 is the four-finger press, the second gesture of the list. A new reader is made
    // because the saved action has to come from the mapping and not from an earlier list.
    EXPECT_EQ(describe(ActionReader().gestureEntries()[1]), "Press/4 toggle 1 [Action1] keys 16");

    Collections expected = gesturesOnly();
    expected.actions = {Action{"Action1", true, {{0x10, "Down"}, {0x10, "Up"}}}};
    expected.mappings["4-Finger Press"] = "Action1";
    EXPECT_EQ(readBytes(stage.folders.userFile()), documentOf(expected));

    // Editing the gesture again updates its action in place.
    ActionRecorder again("Press", 4);
    // Editing starts from a blank action that keeps the name: the saved result has neither the old
    // 0x10 keys nor the sticky flag, which is not set again here.
    again.beginEdit();
    again.addKeyEvent(0x11, true);
    again.addKeyEvent(0x11, false);
    again.save();
    expected.actions = {Action{"Action1", false, {{0x11, "Down"}, {0x11, "Up"}}}};
    EXPECT_EQ(readBytes(stage.folders.userFile()), documentOf(expected));
}

// Keys and the sticky flag are set first, so that there is something to throw away. Cancelling
// resets the recorder's action to the shared empty one, and the file keeps its bytes.
TEST(ActionRecorder, CancelLeavesTheEmptyActionAndWritesNothing)
{
    MappingStage stage;
    stage.folders.writeUserFile(documentOf(gesturesOnly()));
    stage.makeMapping();
    ActionRecorder recorder("Tap", 3);
    recorder.beginEdit();
    recorder.addKeyEvent(0x41, true);
    recorder.setSticky(true);
    recorder.cancelEdit();
    EXPECT_EQ(recorder.action(), Receiver::IGestureToActionMappingFacade::emptyAction());
    EXPECT_EQ(readBytes(stage.folders.userFile()), documentOf(gesturesOnly()));
}

// All rows start from the same state: the tap and the press share Action1, and the swipe alone has
// Action2. Clearing the tap or the press takes away one mapping and keeps both actions; clearing
// the swipe leaves Action2 without a gesture, so it goes too.
TEST(ActionRecorder, ClearingRemovesTheGesturesMappingAndTheActionOnlyWhenNothingElseMapsIt)
{
    const struct
    {
        const char* name;
        // The gesture (type, fingers) whose action is cleared.
        const char* type;
        int fingers;
        // What is left mapped and which actions stay.
        GestureToActionStorage::Mappings mappings;
        std::vector<std::string> actions;
    } rows[] = {
        {"an action two gestures share stays for the other",
         "Tap",
         3,
         {{"4-Finger Press", "Action1"}, {"1-Finger SwypeAny", "Action2"}},
         {"Action1", "Action2"}},
        {"the other gesture's clear",
         "Press",
         4,
         {{"3-Finger Tap", "Action1"}, {"1-Finger SwypeAny", "Action2"}},
         {"Action1", "Action2"}},
        {"an action of one gesture goes with its mapping",
         "SwipeAny",
         1,
         {{"3-Finger Tap", "Action1"}, {"4-Finger Press", "Action1"}},
         {"Action1"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MappingStage stage;
        Collections file = gesturesOnly();
        file.actions = {Action{"Action1", false, {{0x41, "Down"}}},
                        Action{"Action2", true, {{0x42, "Down"}}}};
        file.mappings = {
            {"3-Finger Tap", "Action1"}, {"4-Finger Press", "Action1"}, {"1-Finger SwypeAny", "Action2"}};
        stage.folders.writeUserFile(documentOf(file));
        const std::shared_ptr<GestureToActionMappingFacade> mapping = stage.makeMapping();
        // Looks up the action by the gesture's stored name, which a short-lived recorder supplies;
        // the swipe would not be found under its composed name.
        const std::string cleared =
            mapping->getMappedAction(ActionRecorder(row.type, row.fingers).gesture().name).name;

        ActionRecorder recorder(row.type, row.fingers);
        recorder.clearAction(cleared);
        // The recorder keeps the name of the cleared action but holds no keys and is no longer
        // sticky.
        EXPECT_EQ(recorder.action(), (Action{cleared, false, {}}));

        Collections expected = gesturesOnly();
        // The actions that stay are copied from the starting file, so they must keep their keys,
        // their flag and their order.
        for (const Action& action : file.actions) {
            if (std::find(row.actions.begin(), row.actions.end(), action.name) != row.actions.end())
                expected.actions.push_back(action);
        }
        expected.mappings = row.mappings;
        // The mapping in memory and the file are checked separately, since a clear could reach one
        // and not the other.
        EXPECT_EQ(describe(MappingStage::collectionsOf(*mapping)), describe(expected));
        EXPECT_EQ(readBytes(stage.folders.userFile()), documentOf(expected));
    }
}

// The recorder can still be used in this state: it picks a name and takes keys as usual. Saving
// and clearing then leave the file as it was, byte for byte, and the reader's list is empty
// although the file holds three gestures.
TEST(ActionRecorder, WithTheTouchInterfaceOffNothingIsListedOrWritten)
{
    // The argument turns the touch interface off for this stage.
    MappingStage stage(false);
    stage.folders.writeUserFile(documentOf(gesturesOnly()));
    stage.makeMapping();
    EXPECT_TRUE(ActionReader().gestureEntries().empty());
    ActionRecorder recorder("Tap", 3);
    recorder.beginEdit();
    EXPECT_EQ(recorder.action().name, "Action1");
    recorder.addKeyEvent(0x41, true);
    recorder.save();
    recorder.clearAction("Action1");
    EXPECT_EQ(readBytes(stage.folders.userFile()), documentOf(gesturesOnly()));
}

} // namespace GestureConfigTest
