// The gesture configuration document: what the writer composes byte for
// byte, what the reader makes of each kind of input, and that a written file
// reads back as the same collections.
#include "GestureConfigFixtures.h"

#include "app/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace GestureConfigTest {

namespace {

// Takes the starting collections by value and returns what the reader left in them, so the
// caller's own object is not changed. When the read throws, that copy is lost with whatever was
// already filled in; a test that needs the state after a failure has to call readConfigStream
// itself.
Collections readDocument(GestureToActionStorage& storage, const std::string& bytes, Collections start = {})
{
    std::istringstream in(bytes);
    storage.readConfigStream(in, start.gestures, start.actions, start.mappings);
    return start;
}

// A document from its three lists' inner text.
std::string document(const std::string& gestures, const std::string& actions, const std::string& mappings)
{
    // The three texts go in as given, without escaping, so a row can place broken or foreign
    // markup inside a list. The row without a declaration cuts off the first line by its length,
    // so the declaration here and the one spelled out in that row have to stay the same.
    return "<?xml version=\"1.0\"?>\n<GestureToActionConfig>\n<GestureList>" + gestures +
           "</GestureList>\n<ActionList>" + actions + "</ActionList>\n<GestureToActionMappingList>" +
           mappings + "</GestureToActionMappingList>\n</GestureToActionConfig>\n";
}

// This gesture, kCopy and kMapping together are the document whose collections tapCopy() returns
// with its default arguments. A change to one of these texts needs the same change there, or the
// rows that expect a plain tapCopy() fail.
const std::string kTap = "<Gesture NumberOfFingers=\"3\"><Name>3-Finger Tap</Name><Type>Tap</Type></Gesture>";
const std::string kCopy = "<Action><Name>Copy</Name><IsToggleable>0</IsToggleable><EventSequence>"
                          "<Event Key=\"0x11\" State=\"Down\"></Event></EventSequence></Action>";
const std::string kMapping =
    "<GestureToActionMapping><GestureName>3-Finger Tap</GestureName><ActionName>Copy</ActionName>"
    "</GestureToActionMapping>";

// The expected result for kTap, kCopy and kMapping. Each parameter varies one value, so a row can
// state what differs from the plain case: tapCopy(3, true) is the same set with a toggleable
// action.
Collections tapCopy(int fingers = 3, bool toggle = false, std::vector<ActionEvent> events = {{0x11, "Down"}})
{
    Collections c;
    c.gestures.push_back(Gesture{"3-Finger Tap", "Tap", fingers});
    c.actions.push_back(Action{"Copy", toggle, std::move(events)});
    c.mappings["3-Finger Tap"] = "Copy";
    return c;
}

// The text lands between the attribute quotes unescaped, so blanks, letters or a raw tab reach the
// reader's number conversion exactly as the row spells them.
std::string gestureWithFingers(const std::string& fingers)
{
    return "<Gesture NumberOfFingers=\"" + fingers + "\"><Name>3-Finger Tap</Name><Type>Tap</Type></Gesture>";
}

std::string copyWithToggle(const std::string& toggle)
{
    return "<Action><Name>Copy</Name><IsToggleable>" + toggle +
           "</IsToggleable><EventSequence><Event Key=\"0x11\" "
           "State=\"Down\"></Event></EventSequence></Action>";
}

// The events are given as markup, not as values, because the rows test how short, incomplete and
// oddly spelled Event elements are understood.
std::string copyWithEvents(const std::string& events)
{
    return "<Action><Name>Copy</Name><IsToggleable>0</IsToggleable><EventSequence>" + events +
           "</EventSequence></Action>";
}

// Stops right before the path, so a row adds the path and the closing bracket to get the whole
// message. Paths of the lists start at the root element, while those inside an entry are relative
// to it: a gesture without a name gives just "Name)".
const char* const kBadPath =
    "GestureToActionStorage::populateListsFromPropertyTree - error parsing the XML file. "
    "Bad path exception:No such node (";
// Stops inside the quotes around the type name. A row goes on with int or bool, the closing quote
// and the value as it stood in the file, for example 3x.
const char* const kBadData =
    "GestureToActionStorage::populateListsFromPropertyTree - error parsing the XML file. "
    "Bad data exception: conversion of data to type \"";

// One input and its outcome. An empty message marks a read that must succeed and is compared with
// expected; with a message, the read must throw and expected is not looked at.
struct ReaderRow
{
    const char* name;
    std::string bytes;
    // Either the collections read, or the start of the message thrown.
    Collections expected;
    // Compared as a prefix of what is thrown, so parser details after it may vary. A message
    // containing "Bad path" is compared in full as well.
    std::string message;
    bool logged; // the message is logged at ERROR as well
};

} // namespace

TEST(GestureConfigWriter, ComposesTheStoredDocumentByteForByte)
{
    // Pins the key format: lower-case hexadecimal with 0x and no padding, so 0 becomes 0x0 and
    // 0xab stays two digits. A negative key is written as its 32-bit pattern, so -1 becomes
    // 0xffffffff, which the reader turns back into -1.
    Collections keys;
    keys.actions.push_back(
        Action{"Keys", true, {ActionEvent{0, "Down"}, ActionEvent{-1, "Up"}, {0xab, "Down"}}});
    // Empty lists keep their opening and closing tags. The reader throws when one of the three
    // list elements is missing, so leaving out an empty list would make the file unreadable.
    const std::string emptyDocument = "<?xml version=\"1.0\"?>\n<GestureToActionConfig>\n\t<GestureList>\n"
                                      "\t</GestureList>\n\t<ActionList>\n\t</ActionList>\n"
                                      "\t<GestureToActionMappingList>\n\t</GestureToActionMappingList>\n"
                                      "</GestureToActionConfig>\n";
    const struct
    {
        const char* name;
        Collections collections;
        std::string expected;
    } rows[] = {
        {"example", copyExample(), copyExampleDocument()},
        {"empty collections", Collections{}, emptyDocument},
        {"keys 0 and -1, toggleable", keys,
         "<?xml "
         "version=\"1.0\"?>\n<GestureToActionConfig>\n\t<GestureList>\n\t</GestureList>\n\t<ActionList>\n"
         "\t\t<Action>\n\t\t\t<Name>Keys</Name>\n\t\t\t<IsToggleable>1</"
         "IsToggleable>\n\t\t\t<EventSequence>\n"
         "\t\t\t\t<Event Key=\"0x0\" State=\"Down\"></Event>\n"
         "\t\t\t\t<Event Key=\"0xffffffff\" State=\"Up\"></Event>\n"
         "\t\t\t\t<Event Key=\"0xab\" State=\"Down\"></Event>\n"
         "\t\t\t</EventSequence>\n\t\t</Action>\n\t</ActionList>\n"
         "\t<GestureToActionMappingList>\n\t</GestureToActionMappingList>\n</GestureToActionConfig>\n"},
    };
    ConfigFolders folders;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Checks the text in memory first; the file check below then shows that writing adds or
        // changes nothing, such as line ends.
        EXPECT_EQ(folders.storage->composeDocument(row.collections.gestures, row.collections.actions,
                                                   row.collections.mappings),
                  row.expected);
        // The file holds exactly the document, with no temporary file left.
        folders.writeUserFile("old content");
        // The file already has other content at this point, so this write has to replace it
        // completely; a remainder of the old text would show in the byte comparison.
        folders.storage->writeConfigFile(row.collections.gestures, row.collections.actions,
                                         row.collections.mappings);
        EXPECT_EQ(readBytes(folders.userFile()), row.expected);
        EXPECT_FALSE(std::filesystem::exists(folders.userFile().string() + ".tmp"));
    }
}

// The mappings are filled in another order than the expected one. By byte value B is 0x42, a is
// 0x61 and b is 0x62, so the upper-case name comes first; an order that ignores case would put a
// before B.
TEST(GestureConfigWriter, MappingsAreWrittenInByteOrderOfTheGestureName)
{
    Collections c;
    c.mappings["b"] = "2";
    c.mappings["B"] = "1";
    c.mappings["a"] = "3";
    ConfigFolders folders;
    const std::string text = folders.storage->composeDocument(c.gestures, c.actions, c.mappings);
    const auto upper = text.find("<GestureName>B<");
    const auto lowerA = text.find("<GestureName>a<");
    const auto lowerB = text.find("<GestureName>b<");
    ASSERT_NE(upper, std::string::npos);
    EXPECT_LT(upper, lowerA);
    EXPECT_LT(lowerA, lowerB);
}

TEST(GestureConfigReader, RuleTable)
{
    // The mapping key stays without blanks although the gesture's name now has them. The row still
    // expects a successful read, so the reader does not require that a mapping names a gesture
    // from the list.
    Collections blankName = tapCopy();
    blankName.gestures[0].name = " 3-Finger Tap ";
    // Key 41 without a prefix is read as hexadecimal too, so it means 0x41, which is 65, and not
    // decimal 41.
    Collections shortEvent = tapCopy(3, false, {{0x41, "Down"}});
    // A missing State is no error, unlike a missing Name or Type: it reads as an empty text.
    Collections noState = tapCopy(3, false, {{0x41, ""}});
    // In the order of the events in the row: no Key gives 0, zz has no hexadecimal digit and gives
    // 0, a leading blank and an upper-case 0X4A are accepted as 0x4a, 12g4 stops at the g and
    // gives 0x12, and FFFFFFFF fills 32 bits and gives -1. The state Odd shows that the reader
    // does not limit states to Down and Up.
    Collections keys = tapCopy(3, false, {{0, "Down"}, {0, "Up"}, {0x4a, "Down"}, {0x12, "Up"}, {-1, "Odd"}});
    // The state is written in the row as four named entities and the reference &#65;, which is the
    // letter A. They are decoded in attribute values as well as in element text, which the gesture
    // type covers.
    Collections entities = tapCopy(3, false, {{0x11, "<&\">A"}});
    entities.gestures[0].type = "T&p";
    // Equal to the plain result: a second mapping for the same gesture name is dropped without an
    // error and does not replace the first.
    Collections twoFirst = tapCopy();
    // A comment, an unknown element and loose text at once. The row puts this before and after the
    // entries of the three lists and of the event sequence, so a reader that takes each child for
    // an entry would fail on a missing path.
    const std::string foreign = "<!-- note --><Other>1</Other>text";
    // The reader looks for the lists in the order gestures, actions, mappings, and the first thing
    // missing decides the message. The rows for a missing action or mapping list therefore contain
    // the lists before it, and the rows for broken actions start with a valid gesture. Missing
    // paths are thrown without a log line; failed conversions and syntax errors are logged too.
    const ReaderRow rows[] = {
        // Required paths.
        {"no gesture list",
         "<GestureToActionConfig></GestureToActionConfig>",
         {},
         std::string(kBadPath) + "GestureToActionConfig.GestureList)",
         false},
        {"no action list",
         "<GestureToActionConfig><GestureList/><GestureToActionMappingList/></GestureToActionConfig>",
         {},
         std::string(kBadPath) + "GestureToActionConfig.ActionList)",
         false},
        {"no mapping list",
         "<GestureToActionConfig><GestureList/><ActionList/></GestureToActionConfig>",
         {},
         std::string(kBadPath) + "GestureToActionConfig.GestureToActionMappingList)",
         false},
        {"gesture without Name",
         document("<Gesture NumberOfFingers=\"3\"><Type>Tap</Type></Gesture>", "", ""),
         {},
         std::string(kBadPath) + "Name)",
         false},
        {"gesture without Type",
         document("<Gesture NumberOfFingers=\"3\"><Name>x</Name></Gesture>", "", ""),
         {},
         std::string(kBadPath) + "Type)",
         false},
        {"gesture without NumberOfFingers",
         document("<Gesture><Name>x</Name><Type>Tap</Type></Gesture>", "", ""),
         {},
         std::string(kBadPath) + "<xmlattr>.NumberOfFingers)",
         false},
        {"action without Name",
         document(kTap, "<Action><IsToggleable>0</IsToggleable><EventSequence/></Action>", ""),
         {},
         std::string(kBadPath) + "Name)",
         false},
        {"action without IsToggleable",
         document(kTap, "<Action><Name>x</Name><EventSequence/></Action>", ""),
         {},
         std::string(kBadPath) + "IsToggleable)",
         false},
        {"action without EventSequence",
         document(kTap, "<Action><Name>x</Name><IsToggleable>0</IsToggleable></Action>", ""),
         {},
         std::string(kBadPath) + "EventSequence)",
         false},
        {"mapping without GestureName",
         document(kTap, kCopy,
                  "<GestureToActionMapping><ActionName>Copy</ActionName></GestureToActionMapping>"),
         {},
         std::string(kBadPath) + "GestureName)",
         false},
        {"mapping without ActionName",
         document(kTap, kCopy,
                  "<GestureToActionMapping><GestureName>x</GestureName></GestureToActionMapping>"),
         {},
         std::string(kBadPath) + "ActionName)",
         false},
        {"another root element",
         "<Config><GestureList/><ActionList/><GestureToActionMappingList/></Config>",
         {},
         std::string(kBadPath) + "GestureToActionConfig.GestureList)",
         false},
        // Conversions.
        {"fingers with blanks", document(gestureWithFingers(" 3 "), kCopy, kMapping), tapCopy(3), "", false},
        {"fingers 3x",
         document(gestureWithFingers("3x"), kCopy, kMapping),
         {},
         std::string(kBadData) + "int\" failed. Wrong value: 3x",
         true},
        {"fingers empty",
         document(gestureWithFingers(""), kCopy, kMapping),
         {},
         std::string(kBadData) + "int\" failed. Wrong value: ",
         true},
        {"toggle true", document(kTap, copyWithToggle("true"), kMapping), tapCopy(3, true), "", false},
        {"toggle 1 with blanks", document(kTap, copyWithToggle(" 1 "), kMapping), tapCopy(3, true), "",
         false},
        {"toggle false", document(kTap, copyWithToggle("false"), kMapping), tapCopy(3, false), "", false},
        {"toggle TRUE",
         document(kTap, copyWithToggle("TRUE"), kMapping),
         {},
         std::string(kBadData) + "bool\" failed. Wrong value: TRUE",
         true},
        {"toggle 2",
         document(kTap, copyWithToggle("2"), kMapping),
         {},
         std::string(kBadData) + "bool\" failed. Wrong value: 2",
         true},
        // Entries that are skipped.
        {"comments and foreign elements in every list",
         document(foreign + kTap + foreign,
                  foreign +
                      copyWithEvents(foreign + "<Event Key=\"0x11\" State=\"Down\"></Event>" + foreign) +
                      foreign,
                  foreign + kMapping + foreign),
         tapCopy(), "", false},
        // Events.
        {"short event form", document(kTap, copyWithEvents("<Event Key=\"41\" State=\"Down\"/>"), kMapping),
         shortEvent, "", false},
        {"event without State", document(kTap, copyWithEvents("<Event Key=\"0x41\"/>"), kMapping), noState,
         "", false},
        {"keys missing, not hex, upper case, stopped early, full width",
         document(kTap,
                  copyWithEvents("<Event State=\"Down\"/><Event Key=\"zz\" State=\"Up\"/>"
                                 "<Event Key=\" 0X4A\" State=\"Down\"/><Event Key=\"12g4\" State=\"Up\"/>"
                                 "<Event Key=\"FFFFFFFF\" State=\"Odd\"/>"),
                  kMapping),
         keys, "", false},
        // Texts.
        {"blanks around a name kept",
         document("<Gesture NumberOfFingers=\"3\"><Name> 3-Finger Tap </Name><Type>Tap</Type></Gesture>",
                  kCopy, kMapping),
         blankName, "", false},
        {"first of two mappings wins",
         document(kTap, kCopy,
                  kMapping +
                      "<GestureToActionMapping><GestureName>3-Finger Tap</GestureName><ActionName>Other"
                      "</ActionName></GestureToActionMapping>"),
         twoFirst, "", false},
        {"byte-order mark", "\xEF\xBB\xBF" + document(kTap, kCopy, kMapping), tapCopy(), "", false},
        {"no declaration",
         document(kTap, kCopy, kMapping).substr(std::string("<?xml version=\"1.0\"?>\n").size()), tapCopy(),
         "", false},
        {"entities",
         document("<Gesture NumberOfFingers=\"3\"><Name>3-Finger Tap</Name><Type>T&amp;p</Type></Gesture>",
                  copyWithEvents("<Event Key=\"0x11\" State=\"&lt;&amp;&quot;&gt;&#65;\"/>"), kMapping),
         entities, "", false},
        // Syntax.
        {"unclosed element",
         "<GestureToActionConfig>\n<GestureList>\n",
         {},
         "GestureToActionStorage::readConfigFile - could not parse the config file. ",
         true},
        {"unquoted attribute",
         "<?xml version=\"1.0\"?>\n<a>\n\n<b x=1/></a>\n",
         {},
         "GestureToActionStorage::readConfigFile - could not parse the config file. ",
         true},
    };
    // One storage object serves the whole table, so rows that fail are followed by rows that must
    // succeed: a failed read may not affect the next one.
    ConfigFolders folders;
    for (const ReaderRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Created anew for each row, because the checks below count the messages of this row
        // alone.
        QxAppTest::LogCapture log(TRACE_DEBUG);
        if (row.message.empty()) {
            try {
                // Starts from the sentinel collections and not from empty ones. The expected value
                // holds nothing of them, so the reader has to replace what it is given; appending
                // to it would fail here.
                const Collections got = readDocument(*folders.storage, row.bytes, sentinel());
                EXPECT_EQ(describe(got), describe(row.expected));
            } catch (const std::string& message) {
                ADD_FAILURE() << "thrown: " << message;
            }
            // Tolerated oddities such as a missing State, a key that is not hexadecimal or a
            // duplicate mapping must not be logged as errors either.
            EXPECT_FALSE(log.contains("ERROR"));
            continue;
        }
        std::string thrown;
        try {
            readDocument(*folders.storage, row.bytes);
        } catch (const std::string& message) {
            thrown = message;
        }
        // If nothing was thrown, the text is still empty and differs from the row's message, so a
        // read that wrongly succeeds fails here. substr also copes with a thrown text shorter than
        // the expected start.
        EXPECT_EQ(thrown.substr(0, row.message.size()), row.message) << thrown;
        // These rows give the complete message up to the closing bracket, so text added behind the
        // path is an error here.
        if (row.message.find("Bad path") != std::string::npos) {
            EXPECT_EQ(thrown, row.message);
        }
        // The full thrown text is searched for, so the log line and the exception must carry the
        // same message, and a failure that is logged must be logged exactly once.
        EXPECT_EQ(log.count("ERROR - " + thrown), row.logged ? 1 : 0);
    }
}

TEST(GestureConfigReader, SyntaxErrorsNameTheParserMessageAndLine)
{
    ConfigFolders folders;
    std::string thrown;
    try {
        readDocument(*folders.storage, "<?xml version=\"1.0\"?>\n<a>\n\n<b x=1/></a>\n");
    } catch (const std::string& message) {
        thrown = message;
    }
    EXPECT_EQ(thrown,
              "GestureToActionStorage::readConfigFile - could not parse the config file. Expected ''' or '\"', "
              "but got '[0-9]'. Line: 4");
}

// Reading is not all or nothing. The gestures are replaced before the missing action list is
// noticed, while actions and mappings keep their earlier content. A caller that catches the
// exception may not assume that its collections are unchanged.
TEST(GestureConfigReader, AFailureLeavesTheCollectionsNotYetBuilt)
{
    ConfigFolders folders;
    const std::string gesturesOnly =
        "<GestureToActionConfig><GestureList>" + kTap + "</GestureList></GestureToActionConfig>";
    Collections c = sentinel();
    std::istringstream in(gesturesOnly);
    // Called directly on c, because readDocument works on a copy that would be gone after the
    // exception.
    EXPECT_THROW(folders.storage->readConfigStream(in, c.gestures, c.actions, c.mappings), std::string);
    Collections expected = sentinel();
    expected.gestures = tapCopy().gestures;
    EXPECT_EQ(describe(c), describe(expected));
}

// What was read from 41 and from an event without State comes back as 0x41 and as an explicit
// empty State, with separate closing tags. The mapping is given twice to show that the duplicate
// does not survive the read.
TEST(GestureConfigReader, ShortFormsAreWrittenBackInTheLongForm)
{
    ConfigFolders folders;
    const Collections read =
        readDocument(*folders.storage,
                     document(kTap, copyWithEvents("<Event Key=\"41\" State=\"Down\"/><Event Key=\"42\"/>"),
                              kMapping + kMapping));
    const std::string written = folders.storage->composeDocument(read.gestures, read.actions, read.mappings);
    EXPECT_NE(written.find("\t\t\t\t<Event Key=\"0x41\" State=\"Down\"></Event>\n"
                           "\t\t\t\t<Event Key=\"0x42\" State=\"\"></Event>\n"),
              std::string::npos)
        << written;
    // The first and the last occurrence are at the same position, so the mapping was written once.
    EXPECT_EQ(written.find("<GestureToActionMapping>"), written.rfind("<GestureToActionMapping>"));
}

// Besides markup characters, the values hold what XML rules alter or forbid: ]]> may not stand in
// element text as it is, a carriage return before a line feed is dropped by line-end handling, and
// tabs and line ends in attributes become blanks. The writer has to use references for these, or
// the values come back changed.
TEST(GestureConfigRoundTrip, EveryValueReadsBackAsWritten)
{
    Collections c;
    c.gestures.push_back(Gesture{"3-Finger <Tap> & \"more\"", "Tap\"&<", 3});
    // The finger count is not checked for its range: -4 is written and read as a signed number.
    c.gestures.push_back(Gesture{"'quoted' > gt", "Press", -4});
    c.actions.push_back(Action{"A & B < C \"D\"", true, {ActionEvent{-1, "Do<wn&\""}, ActionEvent{0, "Up"}}});
    // The name really contains the five characters of the entity. If the writer did not escape the
    // ampersand, the name would read back as "& stays text". The action also has no events, so its
    // empty sequence must survive.
    c.actions.push_back(Action{"&amp; stays text", false, {}});
    // Characters a reader turns into others, or may not find as they are.
    c.actions.push_back(Action{"]]> \t\n\r\n end", false, {ActionEvent{7, "\tDown\r\n]]>"}}});
    c.mappings["3-Finger <Tap> & \"more\""] = "A & B < C \"D\"";
    // Names a gesture that is not in the list, and is kept all the same.
    c.mappings["&lt;"] = "&amp; stays text";
    ConfigFolders folders;
    std::filesystem::create_directories(folders.userDirectory());
    folders.storage->writeConfigFile(c.gestures, c.actions, c.mappings);
    Collections read = sentinel();
    folders.storage->readConfigFile(read.gestures, read.actions, read.mappings);
    EXPECT_EQ(describe(read), describe(c));
    // A second pass gives the same bytes.
    const std::string first = readBytes(folders.userFile());
    folders.storage->writeConfigFile(read.gestures, read.actions, read.mappings);
    EXPECT_EQ(readBytes(folders.userFile()), first);
}

// Characters XML 1.0 cannot carry even as references (the C0 controls but
// the tab, line feed and carriage return, U+FFFE, U+FFFF), and the
// private-use character the reader uses in their place, read back as they
// were saved: the next start finds the same mappings.
TEST(GestureConfigRoundTrip, CharactersXmlCannotCarryReadBackAsWritten)
{
    // The NUL is appended as a character, because a literal converted from a pointer would end at
    // it. 0x7f is the exception in this text: XML 1.0 allows it, so it need not be replaced, but
    // it must still come back.
    const std::string controls = std::string("\x01 nul:") + '\0' + " \x0b\x0c\x1b\x1f\x7f";
    const std::string uncarried = "\xef\xbf\xbe\xef\xbf\xbf";
    // U+E000, then U+E101 and U+E000 U+E101, which read like what stands in
    // for U+0001.
    const std::string privateUse = "\xee\x80\x80 \xee\x84\x81 \xee\x80\x80\xee\x84\x81";
    Collections c;
    c.gestures.push_back(Gesture{"Tap " + controls, "T\x02" + uncarried, 3});
    c.actions.push_back(Action{"Act " + controls + privateUse, true,
                               {ActionEvent{1, "Do\x01wn" + uncarried + privateUse}, ActionEvent{2, controls}}});
    // The same texts as in the gesture and the action, so both ends of the mapping still match
    // their names only if they are restored alike in each place.
    c.mappings["Tap " + controls] = "Act " + controls + privateUse;
    ConfigFolders folders;
    std::filesystem::create_directories(folders.userDirectory());
    folders.storage->writeConfigFile(c.gestures, c.actions, c.mappings);
    const std::string first = readBytes(folders.userFile());
    // Tab and line feed are left out because the writer uses them for its layout; a raw carriage
    // return would be reported. The cast matters where char is signed: bytes of UTF-8 sequences
    // from 0x80 up would be negative there and count as control characters.
    const auto rawControl = std::find_if(first.begin(), first.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n';
    });
    EXPECT_TRUE(rawControl == first.end()) << "a raw control character written at " << (rawControl - first.begin());
    EXPECT_EQ(first.find("\xef\xbf\xbe"), std::string::npos);
    Collections read = sentinel();
    try {
        folders.storage->readConfigFile(read.gestures, read.actions, read.mappings);
    } catch (const std::string& message) {
        ADD_FAILURE() << "thrown: " << message;
    }
    EXPECT_EQ(describe(read), describe(c));
    folders.storage->writeConfigFile(read.gestures, read.actions, read.mappings);
    EXPECT_EQ(readBytes(folders.userFile()), first);
}

// A byte of a value that starts no UTF-8 sequence is written as the
// character it is in Latin-1: the file stays UTF-8, so the other values,
// outside ASCII too, read back as they were.
TEST(GestureConfigWriter, AStrayByteIsWrittenAsItsLatin1CharacterAndTheFileStaysUtf8)
{
    Collections c = tapCopy();
    c.gestures[0].name = "K\xc3\xa4se";
    // 0xff does not occur in UTF-8 at all, and 0xc3 opens a two-byte sequence that the end of the
    // text cuts off. The same byte 0xc3 in the gesture name is followed by 0xa4, is a valid
    // character and must stay as it is.
    c.actions[0].name = "stray \xff, cut \xc3";
    // Removes the mapping from tapCopy(), whose key is the former gesture name.
    c.mappings.clear();
    c.mappings["K\xc3\xa4se"] = "stray \xff, cut \xc3";
    ConfigFolders folders;
    std::filesystem::create_directories(folders.userDirectory());
    folders.storage->writeConfigFile(c.gestures, c.actions, c.mappings);
    Collections read = sentinel();
    folders.storage->readConfigFile(read.gestures, read.actions, read.mappings);
    Collections expected = c;
    // Here the value read differs from the value saved: 0xff becomes U+00FF, the bytes C3 BF, and
    // the cut 0xc3 becomes U+00C3, the bytes C3 83.
    expected.actions[0].name = "stray \xc3\xbf, cut \xc3\x83";
    // The mapping's action name is converted in the same way, so it still refers to the renamed
    // action.
    expected.mappings["K\xc3\xa4se"] = expected.actions[0].name;
    EXPECT_EQ(describe(read), describe(expected));
}

// A file of an earlier build, which wrote values as they were and whose
// reader kept the bytes: a Latin-1 byte is that character, a control
// character raw or as a reference is kept, and a raw tab, line feed or
// carriage return in an attribute value keeps its meaning, where XML would
// make it a blank. Written back, the file is in the writer's form and reads
// as the same collections.
TEST(GestureConfigReader, AFileOfAnEarlierBuildIsReadAsItWasAndWrittenBackInTheWritersForm)
{
    // Declares UTF-8 although the row that uses it contains lone Latin-1 bytes. The reader has to
    // accept them in spite of the declaration.
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    const struct
    {
        const char* name;
        std::string bytes;
        Collections expected;
        // Given as a literal because the writer's output is otherwise compared with the writer
        // itself, which would not notice a changed form.
        const char* written; // a part of the document written back
    } rows[] = {
        {"a Latin-1 byte in a name and a state",
         declaration + "<GestureToActionConfig><GestureList>" + gestureWithFingers("3") +
             "</GestureList><ActionList><Action><Name>K\xe4se</Name><IsToggleable>0</IsToggleable><EventSequence>"
             "<Event Key=\"0x11\" State=\"\xb0\"/></EventSequence></Action></ActionList>"
             "<GestureToActionMappingList><GestureToActionMapping><GestureName>3-Finger Tap</GestureName>"
             "<ActionName>K\xe4se</ActionName></GestureToActionMapping></GestureToActionMappingList>"
             "</GestureToActionConfig>\n",
         [] {
             // The state byte 0xb0 becomes U+00B0, stored as C2 B0, and 0xe4 in the names becomes
             // C3 A4. Action and mapping change together, so the pair still matches.
             Collections c = tapCopy(3, false, {{0x11, "\xc2\xb0"}});
             c.actions[0].name = "K\xc3\xa4se";
             c.mappings["3-Finger Tap"] = "K\xc3\xa4se";
             return c;
         }(),
         "<ActionName>K\xc3\xa4se</ActionName>"},
        {"raw tab, line feed and carriage return in attribute values",
         document(gestureWithFingers("\t3\n"),
                  copyWithEvents("<Event Key=\"0x11\" State=\"Do\twn\nX\r\nY\"/><Event Key='\t0x12' State='\tUp'/>"),
                  kMapping),
         tapCopy(3, false, {{0x11, "Do\twn\nX\r\nY"}, {0x12, "\tUp"}}),
         "State=\"Do&#9;wn&#10;X&#13;&#10;Y\"></Event>"},
        {"control characters raw and as references",
         document("<Gesture NumberOfFingers=\"3\"><Name>3-Finger Tap</Name><Type>T\x01p&#2;&#x1F;</Type></Gesture>",
                  copyWithEvents("<Event Key=\"0x11\" State=\"D\x1bown&#27;\"/>") + "<!-- \x01 -->", kMapping),
         [] {
             // A raw 0x1b and the reference &#27; give the same character. In the type, &#2; and
             // &#x1F; give 0x02 and 0x1f; written back, the raw and the hexadecimal form both turn
             // into decimal references.
             Collections c = tapCopy(3, false, {{0x11, "D\x1bown\x1b"}});
             c.gestures[0].type = "T\x01p\x02\x1f";
             return c;
         }(),
         "<Type>T&#1;p&#2;&#31;</Type>"},
    };
    ConfigFolders folders;
    std::filesystem::create_directories(folders.userDirectory());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        folders.writeUserFile(row.bytes);
        Collections read = sentinel();
        try {
            folders.storage->readConfigFile(read.gestures, read.actions, read.mappings);
        } catch (const std::string& message) {
            ADD_FAILURE() << "thrown: " << message;
            // Without a complete read there is nothing meaningful to write back, so the remaining
            // checks of this row are left out.
            continue;
        }
        EXPECT_EQ(describe(read), describe(row.expected));
        folders.storage->writeConfigFile(read.gestures, read.actions, read.mappings);
        const std::string written = readBytes(folders.userFile());
        EXPECT_EQ(written, folders.storage->composeDocument(row.expected.gestures, row.expected.actions,
                                                            row.expected.mappings));
        EXPECT_NE(written.find(row.written), std::string::npos) << written;
        // The file now has the writer's form and no longer the earlier one; reading it again shows
        // that the conversion loses nothing.
        Collections again = sentinel();
        folders.storage->readConfigFile(again.gestures, again.actions, again.mappings);
        EXPECT_EQ(describe(again), describe(row.expected));
    }
}

TEST(GestureConfigDefaultFile, ListsTheEightMappableGesturesAndNothingElse)
{
    ConfigFolders folders;
    // The default file has no actions and no mappings, so its empty lists have to clear what the
    // sentinel collections held.
    const Collections read = readDocument(*folders.storage, shippedDefault(), sentinel());
    const Collections expected{{{"1-Finger Press", "Press", 1},
                                {"1-Finger SwipeLeft", "SwipeLeft", 1},
                                {"1-Finger SwipeRight", "SwipeRight", 1},
                                {"1-Finger SwipeDown", "SwipeDown", 1},
                                {"1-Finger SwipeUp", "SwipeUp", 1},
                                {"3-Finger Tap", "Tap", 3},
                                {"3-Finger Press", "Press", 3},
                                {"4-Finger Press", "Press", 4}},
                               {},
                               {}};
    EXPECT_EQ(describe(read), describe(expected));
    // Written back, the default file is the writer's own document.
    EXPECT_EQ(folders.storage->composeDocument(read.gestures, read.actions, read.mappings), shippedDefault());
}

} // namespace GestureConfigTest
