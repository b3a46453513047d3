// The gesture-to-action mapping: what it loads (and not with the touch user
// interface off), how each change keeps the mapping's rules, and that what
// it saves loads again as the same collections.
#include "GestureMappingFixtures.h"

#include "app/LogCapture.h"
#include "core/RegistryNotFoundException.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace GestureConfigTest {

namespace {

using Receiver::IGestureToActionMappingFacade;

// The modifier goes down first and up last. getPressedKeys keeps event order, so this sequence
// yields 0x11 and then 0x43, as the pressed-keys test expects.
const std::vector<ActionEvent> kCtrlC = {{0x11, "Down"}, {0x43, "Down"}, {0x43, "Up"}, {0x11, "Up"}};
const std::vector<ActionEvent> kCtrlV = {{0x11, "Down"}, {0x56, "Down"}, {0x56, "Up"}, {0x11, "Up"}};

// Three gestures, the actions Copy and Paste, "3-Finger Tap" mapped to Copy.
Collections threeGestures()
{
    // Every expectation in this document except the shipped one starts from this value, so a
    // change here shifts the rows below. Two gestures are left unmapped on purpose, so that tests
    // can map them without replacing anything.
    Collections c;
    // Two gestures share the type Press and differ in their finger count, so a lookup by type has
    // to compare both: Press with 1 finger finds the last entry, and Press with 2 finds none.
    c.gestures = {Gesture{"3-Finger Tap", "Tap", 3}, Gesture{"4-Finger Press", "Press", 4},
                  Gesture{"1-Finger Press", "Press", 1}};
    // Order matters: some rows below edit actions[0] and mean Copy. The two actions also differ in
    // the toggle flag and the keys, so a mix-up shows in either.
    c.actions = {Action{"Copy", false, kCtrlC}, Action{"Paste", true, kCtrlV}};
    c.mappings["3-Finger Tap"] = "Copy";
    return c;
}

Collections shippedCollections()
{
    // The expected collections are parsed from the shipped text itself instead of being listed by
    // hand, so editing the default file needs no change here. The stream is read directly, without
    // the folders or the program directory.
    GestureToActionStorage storage;
    Collections c;
    std::istringstream in(shippedDefault());
    storage.readConfigStream(in, c.gestures, c.actions, c.mappings);
    return c;
}

} // namespace

// Each row combines the touch answer with the presence of the two files, then makes the mapping,
// checks what it holds, saves, and looks at the user's file. The save is part of the check: a
// mapping that loaded nothing because touch is off must not overwrite a good file with empty
// collections.
TEST(GestureMappingFacade, LoadsOnlyWithTheTouchInterfaceAndSavesOnlyWhatItLoaded)
{
    // The writer composes these bytes, so the comparison after save also requires that reading a
    // document and writing it again gives the same bytes.
    const std::string userBytes = documentOf(threeGestures());
    const struct
    {
        const char* name;
        bool touch;
        bool userFile;
        bool defaultFile;
        // What the mapping holds, and the user's file afterwards (empty:
        // no file) once the mapping has saved.
        Collections expected;
        // An empty string means that the file must not exist, which is not the same as a file with
        // no content.
        std::string fileAfterSave;
    } rows[] = {
        {"touch off: nothing read, nothing written", false, true, true, Collections{}, userBytes},
        {"touch off without a file: none made", false, false, true, Collections{}, ""},
        {"touch on: the user's file", true, true, true, threeGestures(), userBytes},
        {"touch on without a file: the default restored", true, false, true, shippedCollections(),
         shippedDefault()},
        {"touch on with neither file: empty, nothing written", true, false, false, Collections{}, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The preference is registered with the row's answer here, before makeMapping, because the
        // mapping needs it while it is being made.
        MappingStage stage(row.touch, row.defaultFile);
        if (row.userFile)
            stage.folders.writeUserFile(userBytes);
        // The capture has to start before the mapping is made, since the read that is checked
        // below happens during construction.
        QxAppTest::LogCapture log(TRACE_DEBUG);
        const std::shared_ptr<GestureToActionMappingFacade> mapping = stage.makeMapping();
        EXPECT_EQ(describe(MappingStage::collectionsOf(*mapping)), describe(row.expected));
        // The line follows the touch answer alone. In the last row neither file exists, yet the
        // read is still attempted and logged.
        EXPECT_EQ(log.contains("GestureToActionStorage::readConfigFile"), row.touch);
        // One expected action serves both the user's file and the shipped default, so the default
        // must go on mapping "3-Finger Tap" to a Copy that is not toggleable and sends Ctrl+C. The
        // rows with empty collections expect the empty action.
        const Action mapped = row.expected.mappings.empty() ? IGestureToActionMappingFacade::emptyAction()
                                                            : Action{"Copy", false, kCtrlC};
        EXPECT_EQ(mapping->getMappedAction("3-Finger Tap"), mapped);
        mapping->save();
        // Existence is checked first, and the bytes are read only when a file is expected, so the
        // rows without a file never try to read one.
        EXPECT_EQ(std::filesystem::exists(stage.folders.userFile()), !row.fileAfterSave.empty());
        if (!row.fileAfterSave.empty()) {
            EXPECT_EQ(readBytes(stage.folders.userFile()), row.fileAfterSave);
        }
    }
}

TEST(GestureMappingFacade, NeedsTheTouchPreference)
{
    MappingStage stage;
    // The stage has registered a preference, so it is taken out again to leave the mapping without
    // one.
    Zindra::ZindraRegistry::instance()->remove(Receiver::TouchPreference::zindraName());
    EXPECT_THROW(stage.makeMapping(), Zindra::RegistryNotFoundException);
    // The failed attempt must leave nothing registered, or later callers would find a mapping that
    // was never completely made. It also means createIfAbsent below has to make a new one, and so
    // fails in the same way.
    EXPECT_FALSE(Zindra::ZindraRegistry::instance()->contains(GestureToActionMappingFacade::zindraName()));
    EXPECT_THROW(GestureToActionMappingFacade::createIfAbsent(), Zindra::RegistryNotFoundException);
}

// The two kinds of dangling mapping are treated differently on load: one whose action is absent is
// removed, while one whose gesture is absent stays.
TEST(GestureMappingFacade, LoadDropsMappingsOfMissingActionsAndKeepsThoseOfMissingGestures)
{
    MappingStage stage;
    Collections file = threeGestures();
    // No action is called Gone, so this mapping is dropped. The next one names a gesture that is
    // not listed but an action that is, so it is kept.
    file.mappings["4-Finger Press"] = "Gone";
    file.mappings["9-Finger Tap"] = "Paste";
    stage.folders.writeUserFile(documentOf(file));

    QxAppTest::LogCapture log(TRACE_DEBUG);
    const std::shared_ptr<GestureToActionMappingFacade> mapping = stage.makeMapping();
    // The file holds three mappings, to Copy, Gone and Paste. Without Gone two remain, which is
    // the number the log line below must give.
    Collections expected = threeGestures();
    expected.mappings["9-Finger Tap"] = "Paste";
    EXPECT_EQ(describe(MappingStage::collectionsOf(*mapping)), describe(expected));
    // The count is exact: one missing action is reported once for the load.
    EXPECT_EQ(log.count("GestureToActionMappingFacade::cleanUpOrphanedMappings - action Gone does not exist. "
                        "Removing mappings that reference it"),
              1);
    EXPECT_TRUE(
        log.contains("DEBUG - GestureToActionMappingFacade::logMappings - found 3 gestures, 2 actions "
                     "and 2 mappings."));
    EXPECT_TRUE(
        log.contains("DEBUG - GestureToActionMappingFacade::logMappings - 3-Finger Tap gesture mapped "
                     "to Copy"));
    // The kept mapping is part of the total of 2 but gets no line of its own, because its gesture
    // is not in the list.
    EXPECT_FALSE(log.contains("9-Finger Tap gesture mapped"));
}

TEST(GestureMappingFacade, LookupsTakeTheFirstOfANameAndAnswerEmptyRecords)
{
    MappingStage stage;
    Collections file = threeGestures();
    // The duplicates differ from the first entries in a visible field, 9 fingers against 3 here
    // and no toggle or events for Paste below, so an answer taken from the wrong one cannot pass.
    file.gestures.push_back(Gesture{"3-Finger Tap", "Tap", 9});
    file.actions.push_back(Action{"Paste", false, {}});
    file.mappings["4-Finger Press"] = "Paste";
    stage.folders.writeUserFile(documentOf(file));
    const std::shared_ptr<GestureToActionMappingFacade> mapping = stage.makeMapping();

    EXPECT_EQ(mapping->getGesture("3-Finger Tap").numberOfFingers, 3);
    // An unknown name gives a record with an empty name and 0 fingers, neither an exception nor
    // the nearest match.
    EXPECT_EQ(mapping->getGesture("Nope").name, "");
    EXPECT_EQ(mapping->getGesture("Nope").numberOfFingers, 0);
    EXPECT_EQ(mapping->getGestureByType("Press", 1).name, "1-Finger Press");
    EXPECT_EQ(mapping->getGestureByType("Press", 2).name, "");
    EXPECT_EQ(mapping->getAction("Paste"), (Action{"Paste", true, kCtrlV}));
    EXPECT_EQ(mapping->getAction("Nope"), Action());
    // A mapping stores only the action's name, so the lookup goes through the same first-match
    // rule and returns the first Paste with its Ctrl+V events.
    EXPECT_EQ(mapping->getMappedAction("4-Finger Press"), (Action{"Paste", true, kCtrlV}));
    // The gesture exists but has no mapping. The answer is the same empty action as when nothing
    // is loaded.
    EXPECT_EQ(mapping->getMappedAction("1-Finger Press"), IGestureToActionMappingFacade::emptyAction());
    EXPECT_TRUE(mapping->isActionToggleable("Paste"));
    EXPECT_FALSE(mapping->isActionToggleable("Copy"));
    // An unknown action counts as not toggleable, so callers need not check for its existence
    // first.
    EXPECT_FALSE(mapping->isActionToggleable("Nope"));
}

// The state is compared with its case: of {0x10, "down"}, {0, "Down"}, {0x41, "Down"} only 0x41 is
// left. There is no range check, so 300 and -1 come through in their order, while an "Up" event
// adds nothing.
TEST(GestureMappingFacade, PressedKeysAreTheNonZeroDownEventsInOrder)
{
    const struct
    {
        const char* name;
        std::vector<ActionEvent> events;
        std::vector<int> expected;
    } rows[] = {
        {"Ctrl+C", kCtrlC, {0x11, 0x43}},
        {"lower-case state and key 0 left out", {{0x10, "down"}, {0, "Down"}, {0x41, "Down"}}, {0x41}},
        {"keys outside a key message's range kept", {{300, "Down"}, {-1, "Down"}, {0x41, "Up"}}, {300, -1}},
        {"no events", {}, {}},
    };
    // The function is static and works on the action alone, so no stage or registry entry is
    // needed.
    for (const auto& row : rows)
        EXPECT_EQ(GestureToActionMappingFacade::getPressedKeys(Action{"A", false, row.events}), row.expected)
            << row.name;
}

// Each row applies a change to a freshly loaded mapping and the equivalent edit to a plain copy of
// the starting collections, and the two must then agree. A row therefore states only the
// difference, and an empty edit means that nothing may change.
TEST(GestureMappingFacade, ChangesKeepTheMappingRules)
{
    typedef std::function<void(GestureToActionMappingFacade&)> Change;
    typedef std::function<void(Collections&)> Expect;
    // It has the name of the first action but another toggle flag and other keys, which shows
    // whether the first or the added Copy answered.
    const Action duplicateCopy{"Copy", true, {{0x20, "Down"}}};
    const struct
    {
        const char* name;
        Change change;
        Expect expect;
        std::vector<std::string> linesPresent;
        std::vector<std::string> linesAbsent;
        // The reset copies the default file over the user's.
        bool restoresDefault = false;
    } rows[] = {
        {"a mapping of a missing action and gesture is refused for the action",
         [](GestureToActionMappingFacade& m) { m.addMapping("9-Finger Tap", "Nope"); },
         [](Collections&) {},
         {"DEBUG - GestureToActionMappingFacade::addMapping - action does not exist: Nope"},
         {"gesture does not exist"}},
        {"a mapping of a missing gesture is refused",
         [](GestureToActionMappingFacade& m) { m.addMapping("9-Finger Tap", "Paste"); },
         [](Collections&) {},
         {"DEBUG - GestureToActionMappingFacade::addMapping - gesture does not exist: 9-Finger Tap"},
         {"action does not exist"}},
        {"a gesture's mapping is replaced",
         [](GestureToActionMappingFacade& m) { m.addMapping("3-Finger Tap", "Paste"); },
         [](Collections& c) { c.mappings["3-Finger Tap"] = "Paste"; },
         {"DEBUG - GestureToActionMappingFacade::addMapping"},
         {}},
        {"a second action of a name is added; the first is updated, renamed and deleted",
         [&duplicateCopy](GestureToActionMappingFacade& m) {
             // The list is now Copy, Paste, Copy. Adding does not check for the name, and the
             // lookup below still gives the first entry.
             m.addAction(duplicateCopy);
             EXPECT_EQ(m.getAction("Copy"), (Action{"Copy", false, kCtrlC}));
             // Only the first Copy takes the new toggle flag and key. The appended one keeps its
             // 0x20 event.
             EXPECT_TRUE(m.updateAction(Action{"Copy", true, {{0x41, "Down"}}}));
             EXPECT_EQ(m.getAction("Copy"), (Action{"Copy", true, {{0x41, "Down"}}}));
             // This renames the first entry, so the appended one is the only Copy left for the
             // delete that follows.
             m.renameAction("Copy", "Cut");
             // Deleting by name also removes the mapping of "3-Finger Tap", which still refers to
             // Copy after the rename. Cut and Paste remain, with no mappings.
             m.deleteAction("Copy");
         },
         [](Collections& c) {
             c.actions = {Action{"Cut", true, {{0x41, "Down"}}}, Action{"Paste", true, kCtrlV}};
             c.mappings.clear();
         },
         {"DEBUG - GestureToActionMappingFacade::addAction",
          "DEBUG - GestureToActionMappingFacade::deleteAction"},
         {}},
        {"an update of a missing action changes nothing",
         [](GestureToActionMappingFacade& m) {
             EXPECT_FALSE(m.updateAction(Action{"Nope", true, kCtrlV}));
         },
         [](Collections&) {},
         {},
         {}},
        {"addActionAndMapping keeps an existing action",
         [](GestureToActionMappingFacade& m) {
             // The passed action differs from the stored Copy, with the toggle set and no events.
             // The expected edit touches only the mappings, so the stored definition must win.
             m.addActionAndMapping("4-Finger Press", Action{"Copy", true, {}});
         },
         [](Collections& c) { c.mappings["4-Finger Press"] = "Copy"; },
         {"DEBUG - GestureToActionMappingFacade::addActionAndMapping",
          "DEBUG - GestureToActionMappingFacade::addMapping"},
         {}},
        {"addActionAndMapping appends a new action at the end",
         [](GestureToActionMappingFacade& m) {
             m.addActionAndMapping("1-Finger Press", Action{"Cut", false, {{0x58, "Down"}}});
         },
         [](Collections& c) {
             c.actions.push_back(Action{"Cut", false, {{0x58, "Down"}}});
             c.mappings["1-Finger Press"] = "Cut";
         },
         {},
         {}},
        {"addActionAndMapping for a missing gesture adds only the action",
         [](GestureToActionMappingFacade& m) {
             // The action is added before the mapping is refused, and the refusal does not take it
             // back.
             m.addActionAndMapping("9-Finger Tap", Action{"Cut", false, {}});
         },
         [](Collections& c) {
             c.actions.push_back(Action{"Cut", false, {}});
         },
         {"gesture does not exist: 9-Finger Tap"},
         {}},
        {"deleting a shared action removes every mapping of it",
         [](GestureToActionMappingFacade& m) {
             // With the starting one there are now two mappings to Copy and one to Paste. The
             // delete must remove both of the first kind and leave the third alone.
             m.addMapping("4-Finger Press", "Copy");
             m.addMapping("1-Finger Press", "Paste");
             m.deleteAction("Copy");
         },
         [](Collections& c) {
             c.actions = {Action{"Paste", true, kCtrlV}};
             c.mappings = {{"1-Finger Press", "Paste"}};
         },
         {"DEBUG - GestureToActionMappingFacade::deleteMapping"},
         {}},
        {"a rename changes no mapping: the gesture then answers Empty",
         [](GestureToActionMappingFacade& m) {
             // The mapping still holds the text "Copy", and no action has that name any more, so
             // the lookup finds nothing. The expected edit changes just the action's name.
             m.renameAction("Copy", "Cut");
             EXPECT_EQ(m.getMappedAction("3-Finger Tap"), IGestureToActionMappingFacade::emptyAction());
         },
         [](Collections& c) { c.actions[0].name = "Cut"; },
         {"DEBUG - GestureToActionMappingFacade::renameAction"},
         {"could not find action"}},
        {"a rename of a missing action",
         [](GestureToActionMappingFacade& m) { m.renameAction("Nope", "Cut"); },
         [](Collections&) {},
         {"DEBUG - GestureToActionMappingFacade::renameAction - could not find action: Nope"},
         {}},
        {"the orphan clean-up removes the mappings of a renamed action",
         [](GestureToActionMappingFacade& m) {
             m.addMapping("4-Finger Press", "Copy");
             m.renameAction("Copy", "Cut");
             // The rename leaves two mappings that refer to Copy, and one clean-up removes both.
             // It has to be called explicitly, as the rename does not do it.
             m.cleanUpOrphanedMappings();
         },
         [](Collections& c) {
             c.actions[0].name = "Cut";
             c.mappings.clear();
         },
         {"DEBUG - GestureToActionMappingFacade::cleanUpOrphanedMappings - action Copy does not exist. "
          "Removing "
          "mappings that reference it"},
         {}},
        {"a gesture's mapping is deleted; an unmapped gesture's delete changes nothing",
         [](GestureToActionMappingFacade& m) {
             // This gesture never had a mapping, so the call must neither fail nor disturb the
             // other mapping, which the next call deletes.
             m.deleteMapping("1-Finger Press");
             m.deleteMapping("3-Finger Tap");
         },
         [](Collections& c) { c.mappings.clear(); },
         {},
         {}},
        {"the defaults replace everything",
         [](GestureToActionMappingFacade& m) { m.resetMappingsToDefaults(); },
         [](Collections& c) { c = shippedCollections(); },
         {"INFO  - GestureToActionMappingFacade::resetMappingsToDefaults"},
         {},
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new stage and a newly written file for each row keep the changes of one row out of the
        // next.
        MappingStage stage;
        stage.folders.writeUserFile(documentOf(threeGestures()));
        const std::shared_ptr<GestureToActionMappingFacade> mapping = stage.makeMapping();
        // The capture starts after the load, so lines written while loading can neither satisfy
        // linesPresent nor break linesAbsent.
        QxAppTest::LogCapture log(TRACE_DEBUG);
        row.change(*mapping);
        Collections expected = threeGestures();
        row.expect(expected);
        EXPECT_EQ(describe(MappingStage::collectionsOf(*mapping)), describe(expected));
        for (const std::string& line : row.linesPresent)
            EXPECT_TRUE(log.contains(line)) << line;
        for (const std::string& line : row.linesAbsent)
            EXPECT_FALSE(log.contains(line)) << line;
        // Nothing reaches the file before save.
        EXPECT_EQ(readBytes(stage.folders.userFile()),
                  row.restoresDefault ? shippedDefault() : documentOf(threeGestures()));
    }
}

TEST(GestureMappingFacade, SavedChangesLoadAgainAsTheSameCollections)
{
    MappingStage stage;
    stage.folders.writeUserFile(documentOf(threeGestures()));
    Collections saved;
    {
        const std::shared_ptr<GestureToActionMappingFacade> mapping = stage.makeMapping();
        // The name and the event state contain &, <, > and quotes, so the round trip also covers
        // characters that the document may have to escape.
        mapping->addActionAndMapping("4-Finger Press", Action{"A&B <\"c\">", true, {{0xa2, "Down & up"}}});
        mapping->deleteMapping("3-Finger Tap");
        mapping->save();
        // The collections are copied out before the pointer goes out of scope, to compare with
        // what the second mapping reads.
        saved = MappingStage::collectionsOf(*mapping);
    }
    // makeMapping removes the registered mapping and makes another over a new storage, so the
    // contents come from the saved file and not from memory.
    const std::shared_ptr<GestureToActionMappingFacade> reloaded = stage.makeMapping();
    EXPECT_EQ(describe(MappingStage::collectionsOf(*reloaded)), describe(saved));
    EXPECT_EQ(reloaded->getMappedAction("4-Finger Press").name, "A&B <\"c\">");
}

namespace {

// The callback receives nothing but the log, so the mapping it has to ask is kept at file level.
std::shared_ptr<GestureToActionMappingFacade> s_reentered;
// If the question itself writes a log line, the callback runs again inside its own call. The flag
// ends that recursion, so the only re-entry tested is that of the lock.
bool s_inReentry = false;

// A log reader that asks the mapping again while a line is written.
void askTheMappingAgain(TraceLog&)
{
    if (s_inReentry || !s_reentered)
        return;
    s_inReentry = true;
    s_reentered->listMappings();
    s_inReentry = false;
}

} // namespace

// A log callback runs on the thread that writes the line. If that thread holds the mapping's lock
// and the callback asks the mapping, the lock is taken twice, and the check must end the process
// with its message. The test first shows that the same callback is harmless for a line written
// without the lock.
TEST(GestureMappingFacadeDeathTest, TakingTheLockTwiceOnOneThreadIsCaught)
{
#ifdef NDEBUG
    GTEST_SKIP() << "the re-entry check is part of debug builds only";
#else
    MappingStage stage;
    stage.folders.writeUserFile(documentOf(threeGestures()));
    // The static keeps the mapping alive beyond any local scope, so it has to be released at the
    // end of the test.
    s_reentered = stage.makeMapping();
    // Outside the lock a second question is fine.
    {
        QxAppTest::LogCapture log(TRACE_DEBUG);
        traceLog.setCallback(askTheMappingAgain);
        // No action has this name, so the call writes its line without changing the mapping, and
        // the callback's question must return normally.
        s_reentered->deleteAction("Nope");
        // The callback is taken off before the capture ends, so later log lines in this process do
        // not reach it. The one set inside the death statement stays in the child process.
        traceLog.setCallback(nullptr);
    }
    // addMapping writes its lines while it holds the lock.
    EXPECT_DEATH(
        {
            traceLog.setLevel(TRACE_DEBUG);
            traceLog.setCallback(askTheMappingAgain);
            s_reentered->addMapping("3-Finger Tap", "Paste");
        },
        "lock re-entered on one thread");
    // The release happens while the stage is still in scope, so the mapping is not carried over
    // into later tests.
    s_reentered.reset();
#endif
}

} // namespace GestureConfigTest
