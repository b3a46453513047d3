/*
 * Checks how the settings store takes values from a configuration file, the command line, direct
 * calls and other threads, and what it refuses. Most tests share a fixture that makes a temporary
 * home and then a store of its own in it; they feed the store, then compare stored values, key
 * presence, types and archive flags, and count log entries caught by a LogCapture made just before
 * the step under test. Refusals take three forms, which the tests keep apart: a false result for a
 * key that isn't accepted, an exception for a bad value set directly, and a log entry for a bad
 * value in a setting line. The last test works on the process-wide store instead, through the
 * short-name accessors.
 */
#include "SettingsTestSupport.h"

#include "app/PropertyAccessors.h"
#include "app/SettingDefinition.h"
#include "app/UserProperties.h"
#include "core/InvalidDataException.h"
#include "core/LogCapture.h"
#include "core/PropertyException.h"
#include "support/EventLoop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

using Receiver::UserProperties;
using Utilities::Property;
using Utilities::QProperty;

namespace {

// A missing key gives "<absent>" rather than a null dereference, so a comparison fails with a
// readable text and an absent key differs from one with an empty value.
std::string storedValueOf(UserProperties& store, const std::string& key)
{
    QProperty* property = store.getProperty(key);
    return property ? property->getValue() : std::string("<absent>");
}

bool endsWith(const std::string& text, const std::string& tail)
{
    // The size check must come first: with a tail longer than the text the unsigned difference
    // would wrap round and compare() would throw std::out_of_range.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// How many log entries end with exactly this line.
size_t countLines(const std::string& line)
{
    size_t count = 0;
    // Entries carry text in front of the message and a line end behind it, so the comparison is
    // made at the tail, with the line end added.
    for (const std::string& entry : QxTest::LogCapture::lines())
        count += endsWith(entry, line + "\n") ? 1 : 0;
    return count;
}

// The order of the members matters: home is built first, so the store takes its defaults, such as
// the log file name, from the temporary folder. Destruction runs the other way, so the folder
// outlives the store.
class UserPropertiesTest : public ::testing::Test
{
protected:
    QxAppTest::TempHome home;
    UserProperties store;

    std::string writeFile(const std::string& content)
    {
        const std::string name = home.path().toStdString() + "/qxreceiverconfig";
        // Binary mode keeps "\r\n" and the UTF-8 bytes as given. The stream closes when the
        // function returns, so the content is on disk before the caller passes the name to load().
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out << content;
        return name;
    }
};

TEST_F(UserPropertiesTest, ConfigurationFileLinesAreAppliedAsTheTableSays)
{
    // The long value reaches past byte 1023 with something that looks like a
    // bare Bool key: read whole, it stays part of the value.
    const std::string routerPrefix = "Qxreceiver.Network.Router.Name=";
    // The prefix has 31 characters, so 992 times 'r' puts the key-like text at offset 1023 of the
    // line. A reader that cut lines there would take the rest for a bare Bool key and set
    // IsMenubarEnabled to 0; the table below expects it to stay 1.
    const std::string longValue =
        std::string(1023 - routerPrefix.size(), 'r') + "Qxreceiver.IsMenubarEnabled";
    // The filter text is split into two literals after \x9f because the 'e' that follows is a hex
    // digit and would otherwise become part of the escape.
    const std::string content = "# a comment\n"
                                "\n"
                                "    \t  \n"
                                "   Qxreceiver.Network.Port   =   4711   \n"
                                "#Qxreceiver.Audio.Quality=2\n"
                                "   # Qxreceiver.Usb.IsEnabled=0\n"
                                "Qxreceiver.IsSnapEnabled\n"
                                "Qxreceiver.IsMouseSyncEnabled=\n"
                                "Qxreceiver.AuthenticatorId=\n"
                                "Qxreceiver.Experience.Mode=AdjustImageQuality=FixedImageQuality\n"
                                "Qxreceiver.NoSuchKey=5\n"
                                "qxreceiver.Audio.Quality=2\n"
                                "Qxreceiver.audio.quality=2\n"
                                "Qxreceiver.Plugins.StartupTimeout=abc\n"
                                "Qxreceiver.ImageCodec.Quality=70abc\n"
                                "Qxreceiver.Audio.IsEnabled=2\n"
                                "Qxreceiver.Usb.ActiveSession=1\n"
                                "Qxreceiver.Usb.ActiveSession=3\n"
                                "Qxreceiver.Plugins.Directory=plug ins\r\n"
                                "Qxreceiver.Clipboard.FilterString=|1|Gr\xc3\xbc\xc3\x9f"
                                "e|\r\n"
                                "Qxreceiver.Session.3.Hostname=sender3\n" +
                                routerPrefix + longValue + "\n" +
                                "Qxreceiver.ImageCodec.DecodePipeline.Threads=4"; // no line end at the end
    QxTest::LogCapture capture;
    store.load(writeFile(content));

    struct Expectation
    {
        const char* key;
        std::string value;
    } const expectations[] = {
        {"Qxreceiver.Network.Port", "4711"},                  // blanks around key and value
        {"Qxreceiver.Audio.Quality", "1"},                    // comment and wrong-case lines ignored
        {"Qxreceiver.Usb.IsEnabled", "1"},                    // indented comment
        {"Qxreceiver.IsSnapEnabled", "0"},                    // bare Bool key
        {"Qxreceiver.IsMouseSyncEnabled", "0"},               // Bool key with "=" and nothing after
        {"Qxreceiver.AuthenticatorId", ""},                   // String key with "=" and nothing after
        {"Qxreceiver.Experience.Mode", "AdjustImageQuality=FixedImageQuality"}, // a second "=" stays in the value
        {"Qxreceiver.Plugins.StartupTimeout", "10000"},       // letters refused, value kept
        {"Qxreceiver.ImageCodec.Quality", "70abc"},           // digits then letters: stored as written
        {"Qxreceiver.Audio.IsEnabled", "1"},                  // Bool given 2 refused
        {"Qxreceiver.Usb.ActiveSession", "3"},                // duplicate: the later line wins
        {"Qxreceiver.Plugins.Directory", "plug ins"},         // CRLF line end
        {"Qxreceiver.Clipboard.FilterString", "|1|Gr\xc3\xbc\xc3\x9f"
                                              "e|"},           // UTF-8, CRLF
        {"Qxreceiver.Session.3.Hostname", "sender3"},          // per-session key created
        {"Qxreceiver.Network.Router.Name", longValue},         // long line read whole
        {"Qxreceiver.IsMenubarEnabled", "1"},                  // ... and not split into a second line
        {"Qxreceiver.ImageCodec.DecodePipeline.Threads", "4"}, // last line without a line end
    };
    for (const Expectation& expected : expectations)
        EXPECT_EQ(storedValueOf(store, expected.key), expected.value) << expected.key;

    // The Int setting accepted "70abc" as text; reading it as a number uses the leading digits,
    // 70.
    EXPECT_EQ(store.getProperty("Qxreceiver.ImageCodec.Quality")->slotGetValueAsInt(), 70);
    EXPECT_FALSE(store.hasProperty("Qxreceiver.NoSuchKey"));
    EXPECT_FALSE(store.hasProperty("qxreceiver.Audio.Quality"));
    // A key first made by a file line takes its first value as its default too, and isn't
    // archived.
    QProperty* host = store.getProperty("Qxreceiver.Session.3.Hostname");
    EXPECT_EQ(host->getType(), Property::TYPE_STRING);
    EXPECT_FALSE(host->isArchived());
    EXPECT_EQ(host->getDefaultValue(), "sender3");

    // Exactly the two refused values are logged, and nothing else at ERROR.
    EXPECT_EQ(countLines("ERROR - UserProperties::parseProperty: Invalid property value!"), 2u);
    // The two are StartupTimeout=abc and Audio.IsEnabled=2. The unknown and wrong-case keys are
    // passed over without an ERROR entry.
    EXPECT_EQ(QxTest::LogCapture::count("ERROR - "), 2u);
}

// A missing file is no exception for the caller: load() logs one error and the port keeps its
// default.
TEST_F(UserPropertiesTest, MissingFileIsLoggedAndChangesNothing)
{
    QxTest::LogCapture capture;
    const std::string name = home.path().toStdString() + "/absent";
    store.load(name);
    EXPECT_EQ(countLines("ERROR - Properties::load - config file " + name + " doesn't exist"), 1u);
    EXPECT_EQ(storedValueOf(store, "Qxreceiver.Network.Port"), "42966");
}

// Setting lines that are applied leave the visible part of argv, and argc shrinks to the rest,
// which keeps its order. Of the eight entries here four are applied (both session keys, the router
// name and the log level), so argc becomes 4.
TEST_F(UserPropertiesTest, CommandLineAppliesSettingLinesAndMovesThemBehindTheCount)
{
    std::string longOverride = "-Qxreceiver.Network.Router.Name=" + std::string(600, 'g');
    std::vector<std::string> texts = {"/opt/qx/qxreceiver",
                                      "-nosplash",
                                      "-Qxreceiver.Session.3.Hostname=senderhost",
                                      "-Qxreceiver.Audio.IsEnabled=2",
                                      "-Qxreceiver.Session.2.Lens.IsOn=1",
                                      "--Ice.Trace.Network=1",
                                      longOverride,
                                      "-Qxreceiver.Log.Level=WARN"};
    // The pointers lead into the strings of texts, so texts must not grow or change while argv is
    // in use.
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(&text[0]);
    int argc = static_cast<int>(argv.size());

    QxTest::LogCapture capture;
    store.parseCommandLine(argc, argv.data());

    // Fatal on purpose: the checks below index argv up to 3 and would make no sense with another
    // count.
    ASSERT_EQ(argc, 4);
    EXPECT_STREQ(argv[0], "/opt/qx/qxreceiver");
    EXPECT_STREQ(argv[1], "-nosplash");
    EXPECT_STREQ(argv[2], "-Qxreceiver.Audio.IsEnabled=2"); // refused, so left for the others
    EXPECT_STREQ(argv[3], "--Ice.Trace.Network=1");
    EXPECT_EQ(storedValueOf(store, "Qxreceiver.Session.3.Hostname"), "senderhost");
    EXPECT_FALSE(store.getProperty("Qxreceiver.Session.3.Hostname")->isArchived());
    QProperty* lens = store.getProperty("Qxreceiver.Session.2.Lens.IsOn");
    ASSERT_NE(lens, nullptr);
    // Neither session key existed before. Lens.IsOn comes out as a Bool that is archived, while
    // the Hostname above isn't archived, so the archive flag depends on the key.
    EXPECT_EQ(lens->getType(), Property::TYPE_BOOL);
    EXPECT_TRUE(lens->isArchived());
    EXPECT_EQ(storedValueOf(store, "Qxreceiver.Network.Router.Name"), std::string(600, 'g'));
    EXPECT_EQ(storedValueOf(store, "Qxreceiver.Log.Level"), "WARN");
    EXPECT_EQ(countLines("ERROR - UserProperties::parseProperty: Invalid property value!"), 1u);
}

// Each row checks that three answers agree: the key test, the result of setProperty() and whether
// the key exists afterwards. A key that isn't accepted gives false, not an exception.
TEST_F(UserPropertiesTest, OnlyWholePerSessionKeysAreAccepted)
{
    const struct
    {
        const char* key;
        bool accepted;
    } rows[] = {
        {"Qxreceiver.Session.3.Hostname", true},
        {"Qxreceiver.Session.12.RemoteDisplayWindow.Lens.IsEnabled", true},
        {"Qxreceiver.Session.0.Password.IsMutable", true},
        {"Qxreceiver.Sessions1.Password", false},      // "." matched any character
        {"Qxreceiver.SessionX9Y", false},              // likewise
        {"Evil.SessionX9Y", false},                    // the pattern was found anywhere
        {"Evil.Qxreceiver.Session.1.Password", false}, // a prefix in front
        {"Qxreceiver.Session.1.", false},              // no name
        {"Qxreceiver.Session.1.Host name", false},
        {"Qxreceiver.Session.1.Hostname.", false},
        {"Qxreceiver.Session..Hostname", false},
        {"Qxreceiver.session.1.Hostname", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(store.isAcceptedKey(row.key), row.accepted) << row.key;
        // "1" is valid for Bool and String keys alike, so a refusal here can come only from the
        // key, not from its value.
        EXPECT_EQ(store.setProperty(row.key, "1"), row.accepted) << row.key;
        EXPECT_EQ(store.hasProperty(row.key), row.accepted) << row.key;
    }
}

// The type of a new per-session key follows from its name: the last part IsOn or IsVisible makes a
// Bool, Caption a String. So "banana" is refused for the first and stored for the last. Each row
// has its own key, since the check concerns the value that creates it.
TEST_F(UserPropertiesTest, NewKeysCheckTheirFirstValueAgainstTheirType)
{
    const struct
    {
        const char* key;
        const char* value;
        bool accepted;
        int type;
    } rows[] = {
        {"Qxreceiver.Session.1.Lens.IsOn", "banana", false, Property::TYPE_BOOL},
        {"Qxreceiver.Session.1.IsVisible", "", false, Property::TYPE_BOOL},
        {"Qxreceiver.Session.1.IsZoomed", "2", false, Property::TYPE_BOOL},
        {"Qxreceiver.Session.1.IsShown", "1", true, Property::TYPE_BOOL},
        {"Qxreceiver.Session.1.IsHidden", "0", true, Property::TYPE_BOOL},
        {"Qxreceiver.Session.1.Caption", "banana", true, Property::TYPE_STRING},
    };
    for (const auto& row : rows) {
        if (row.accepted) {
            EXPECT_TRUE(store.setProperty(row.key, row.value)) << row.key;
            ASSERT_TRUE(store.hasProperty(row.key)) << row.key;
            EXPECT_EQ(storedValueOf(store, row.key), row.value) << row.key;
            EXPECT_EQ(store.getProperty(row.key)->getType(), row.type) << row.key;
        } else {
            // An empty text is refused here, although a file line "IsMouseSyncEnabled=" sets that
            // Bool to 0. The exception must also leave no half-made key behind.
            EXPECT_THROW(store.setProperty(row.key, row.value), Utilities::InvalidDataException) << row.key;
            EXPECT_FALSE(store.hasProperty(row.key)) << row.key;
        }
    }
    // The same through a setting line: refused and logged, no key made.
    QxTest::LogCapture capture;
    // parseProperty() turns the same refusal into a false result and one log entry, so one bad
    // line doesn't end the caller's work.
    EXPECT_FALSE(store.parseProperty(QStringLiteral("-Qxreceiver.Session.4.IsConnectOnStartup=banana")));
    EXPECT_FALSE(store.hasProperty("Qxreceiver.Session.4.IsConnectOnStartup"));
    EXPECT_EQ(countLines("ERROR - UserProperties::parseProperty: Invalid property value!"), 1u);
}

TEST_F(UserPropertiesTest, FreshStoreHoldsEveryKeyWithItsLockCompanion)
{
    const std::vector<Receiver::SettingDefinition> definitions = Receiver::getSettingDefinitions();
    // Adding or removing a setting changes this count and the total below; the count of locks
    // changes too if the setting has one.
    ASSERT_EQ(definitions.size(), 91u);
    size_t locked = 0;
    for (const auto& definition : definitions) {
        const std::string key = UserProperties::makeKey(definition.shortName);
        QProperty* property = store.getProperty(key);
        ASSERT_NE(property, nullptr) << key;
        EXPECT_EQ(property->getType(), definition.type) << key;
        EXPECT_EQ(property->getValue(), definition.defaultValue) << key;
        // This holds even for the colorizer, whose companion is "0": the lock lives in the
        // companion key, not in the property's own flag. isPropertyMutable() of the store is what
        // takes the companion into account.
        EXPECT_TRUE(property->isMutable()) << key;
        EXPECT_EQ(store.hasProperty(key + ".IsMutable"), definition.hasLock) << key;
        locked += definition.hasLock ? 1 : 0;
    }
    EXPECT_EQ(locked, 64u);
    // The loop found 91 settings and 64 companions, so a total of 155 proves that the store holds
    // nothing else.
    EXPECT_EQ(store.size(), 91u + 64u);

    for (const auto& entry : store.getProperties()) {
        // rfind() with position 0 can match only at the start, so this is a prefix test; a
        // companion of ParentProcessId would fall under it as well.
        const bool parentProcess = entry.first.rfind("Qxreceiver.ParentProcessId", 0) == 0;
        EXPECT_EQ(entry.second->isArchived(), !parentProcess) << entry.first;
        // A fresh store has no numbered session keys. Keys beginning with Session.NumSessions
        // share the prefix but are ordinary settings, hence the exception.
        EXPECT_FALSE(entry.first.rfind("Qxreceiver.Session.", 0) == 0 &&
                     entry.first.rfind("Qxreceiver.Session.NumSessions", 0) != 0)
            << entry.first;
        // ".IsMutable" has 10 characters. The ending alone isn't enough: a key counts as a
        // companion only if the key without the ending exists too. The test of the ending comes
        // first, so the subtraction can't wrap round.
        const bool isCompanion = endsWith(entry.first, ".IsMutable") &&
                                 store.hasProperty(entry.first.substr(0, entry.first.size() - 10));
        if (isCompanion) {
            // The colorizer is the one setting that starts out locked.
            const bool colorizer = entry.first == "Qxreceiver.Stats.IsColorizerEnabled.IsMutable";
            EXPECT_EQ(entry.second->getValue(), colorizer ? "0" : "1") << entry.first;
        }
    }
    EXPECT_EQ(storedValueOf(store, "Qxreceiver.Log.Filename"), home.defaultLogFile());
    EXPECT_EQ(storedValueOf(store, "Qxreceiver.Clipboard.FilterString"),
              "|1|7|8|13|16|17|Ole Private Data|Object Descriptor|Link Source Descriptor|HTML Format|"
              "Rich Text Format|XML Spreadsheet|");
}

TEST_F(UserPropertiesTest, LockCompanionsTellWhichSettingsAreLocked)
{
    QProperty* colorizer = store.getProperty("Qxreceiver.Stats.IsColorizerEnabled");
    QProperty* audio = store.getProperty("Qxreceiver.Audio.IsEnabled");
    QProperty* menubar = store.getProperty("Qxreceiver.IsMenubarEnabled"); // no companion
    // The three cases are a companion of "0", a companion of "1" and no companion, which counts as
    // unlocked.
    EXPECT_FALSE(store.isPropertyMutable(colorizer));
    EXPECT_TRUE(store.isPropertyMutable(audio));
    EXPECT_TRUE(store.isPropertyMutable(menubar));

    EXPECT_TRUE(store.setProperty("Qxreceiver.Audio.IsEnabled.IsMutable", "0"));
    // The same property pointer now gives the other answer, so the lock is looked up at the time
    // of the call.
    EXPECT_FALSE(store.isPropertyMutable(audio));
    // Locking is for the user interface to honour; the store still takes a value.
    EXPECT_TRUE(store.setProperty("Qxreceiver.Audio.IsEnabled", "0"));
    EXPECT_EQ(audio->getValue(), "0");
    // A lock companion is a Bool like any other.
    EXPECT_THROW(store.setProperty("Qxreceiver.Audio.IsEnabled.IsMutable", "2"),
                 Utilities::InvalidDataException);
}

// Two separate keys hold the same lock, and a change of either must reach the other. The second
// half starts with both at "0", so setting "1" is a real change and tests the way back.
TEST_F(UserPropertiesTest, TheTwoImageUpdateLocksFollowEachOther)
{
    QProperty* older = store.getProperty("Qxreceiver.IsGlobalImageUpdateMutable");
    QProperty* lock = store.getProperty("Qxreceiver.IsGlobalImageUpdateEnabled.IsMutable");
    store.setProperty(older->getName(), "0");
    // The copy may arrive through the event loop, so the test runs events until the value is there
    // instead of comparing at once.
    EXPECT_TRUE(QxTest::processEventsUntil([&] { return lock->getValue() == "0"; }));
    store.setProperty(lock->getName(), "1");
    EXPECT_TRUE(QxTest::processEventsUntil([&] { return older->getValue() == "1"; }));
}

TEST_F(UserPropertiesTest, SessionKeysAreMadeFromTemplates)
{
    // Only the first '#' is replaced by the number, as the second line shows with 12. A name that
    // is no session template comes back unchanged, without even the "Qxreceiver." prefix.
    EXPECT_EQ(store.makeSessionKey("Session.#.Hostname", 2), "Qxreceiver.Session.2.Hostname");
    EXPECT_EQ(store.makeSessionKey("Session.#.A.#.B", 12), "Qxreceiver.Session.12.A.#.B");
    EXPECT_EQ(store.makeSessionKey("Audio.Quality", 2), "Audio.Quality");

    EXPECT_TRUE(store.addSessionPropertyIfAbsent("Session.#.Password", "", 0, Property::TYPE_STRING));
    EXPECT_TRUE(store.addSessionPropertyIfAbsent("Session.#.RemoteDisplayWindow.Caption", "", 0,
                                                 Property::TYPE_STRING));
    // The "if absent" calls don't open the store to other names: an unknown key gives false and
    // isn't made.
    EXPECT_FALSE(store.addPropertyIfAbsent("Qxreceiver.Unknown.Key", "1", Property::TYPE_INT));
    EXPECT_FALSE(store.hasProperty("Qxreceiver.Unknown.Key"));

    const struct
    {
        const char* key;
        bool archived;
    } rows[] = {
        {"Qxreceiver.Session.0.Password", false},
        {"Qxreceiver.Session.0.Password.IsMutable", false},
        {"Qxreceiver.Session.0.RemoteDisplayWindow.Caption", true},
        {"Qxreceiver.Session.0.RemoteDisplayWindow.Caption.IsMutable", true},
    };
    // Both calls made a lock companion too, and each companion has the archive flag of its key:
    // false for the password, true for the caption.
    for (const auto& row : rows) {
        ASSERT_TRUE(store.hasProperty(row.key)) << row.key;
        EXPECT_EQ(store.getProperty(row.key)->isArchived(), row.archived) << row.key;
    }
    // Present already: the value stays.
    store.setProperty("Qxreceiver.Session.0.Password", "secret");
    // True means that the key is there now, not that this call added it. The empty default doesn't
    // replace "secret".
    EXPECT_TRUE(store.addSessionPropertyIfAbsent("Session.#.Password", "", 0, Property::TYPE_STRING));
    EXPECT_EQ(storedValueOf(store, "Qxreceiver.Session.0.Password"), "secret");
}

// Eight threads race to create and set the same 40 session numbers, so creation, lookup and
// reading overlap. Whichever thread makes a property, it must belong to the store's thread and
// signal there.
TEST_F(UserPropertiesTest, SettingsMadeOnOtherThreadsSignalOnTheStoresThread)
{
    const int kThreads = 8;
    const int kKeysPerThread = 40;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            try {
                for (int k = 0; k < kKeysPerThread; ++k) {
                    const std::string key = "Qxreceiver.Session." + std::to_string(k) + ".Hostname";
                    store.setProperty(key, "host" + std::to_string(t));
                    store.addSessionPropertyIfAbsent("Session.#.Caption", "c", k, Property::TYPE_STRING);
                    if (store.getProperty("Qxreceiver.Network.Port")->slotGetValueAsInt() != 42966)
                        ++failures;
                }
            } catch (...) {
                // An exception that left the thread function would end the process through
                // std::terminate, so it is counted and checked after the joins.
                ++failures;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    // Three keys come from each session number: Hostname, Caption and the companion of Caption.
    // setProperty() made Hostname without a companion. The threads use the same numbers, so the
    // total is 155 + 120 = 275, however many threads there are.
    EXPECT_EQ(store.size(), 91u + 64u + kKeysPerThread * 3u);

    QProperty* host = store.getProperty("Qxreceiver.Session.7.Hostname");
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->thread(), QThread::currentThread());
    // Changes by the workers may still wait as posted events. Delivered after the connect below,
    // they would add entries to signalledOn and end the wait too early.
    QCoreApplication::sendPostedEvents(); // the changes made above
    std::vector<QThread*> signalledOn;
    // Without a context object the lambda runs directly on the thread that emits, so it records
    // the emitting thread itself.
    QObject::connect(host, &QProperty::signalModified,
                     [&signalledOn](const QProperty&) { signalledOn.push_back(QThread::currentThread()); });
    // The join comes first, so the change is complete before this thread runs events. "another"
    // differs from the "host" texts stored above, which makes it a real change.
    std::thread([&] { store.setProperty(host->getName(), "another"); }).join();
    EXPECT_TRUE(QxTest::processEventsUntil([&] { return !signalledOn.empty(); }));
    // Comparing the whole vector checks two things: one signal for one change, and this thread as
    // its sender.
    EXPECT_EQ(signalledOn, std::vector<QThread*>{QThread::currentThread()});
}

// The accessors take names without "Qxreceiver." and work on the process-wide store, so the
// fixture's own store is no use here. The home must come before the store, whose defaults depend
// on it.
TEST(PropertyAccessorsTest, ShortNamesReachTheProcessStore)
{
    QxAppTest::TempHome home;
    QxAppTest::FreshSingletonStore store;

    Receiver::setStringProperty("Log.Level", "DEBUG");
    Receiver::setIntProperty("Network.Port", 4711);
    Receiver::setBoolProperty("Audio.IsEnabled", false);
    Receiver::setQStringProperty("Browser.Name", QStringLiteral("br\u00f6wser"));
    EXPECT_EQ(Receiver::getStringProperty("Log.Level"), "DEBUG");
    EXPECT_EQ(Receiver::getIntProperty("Network.Port"), 4711);
    EXPECT_FALSE(Receiver::getBoolProperty("Audio.IsEnabled"));
    // Setting a value leaves the default alone: the value is now false, the default still true.
    EXPECT_TRUE(Receiver::getDefaultBoolProperty("Audio.IsEnabled"));
    EXPECT_EQ(Receiver::getDefaultIntProperty("Network.Port"), 42966);
    EXPECT_EQ(Receiver::getQStringProperty("Browser.Name"), QStringLiteral("br\u00f6wser"));
    EXPECT_EQ(Receiver::getDefaultQStringProperty("Log.Level"), QStringLiteral("INFO"));
    // Nothing has set this key here, so the pair is its default, split into numbers.
    EXPECT_EQ(Receiver::getIntVectorProperty("RecentWindowSize"), (std::vector<int>{800, 500}));
    EXPECT_EQ(Receiver::getQProperty("Log.Level"), store->getProperty("Qxreceiver.Log.Level"));
    EXPECT_THROW(Receiver::setIntProperty("Audio.IsEnabled", 2), Utilities::InvalidDataException);

    // A name that is not registered: nothing is added.
    const size_t size = store->size();
    // Reading an unregistered name gives an empty text or false, while setting it or asking for
    // the property object throws. The size is taken before, to show that neither way adds a key.
    EXPECT_EQ(Receiver::getStringProperty("No.Such"), "");
    EXPECT_FALSE(Receiver::getBoolProperty("No.Such"));
    EXPECT_THROW(Receiver::setStringProperty("No.Such", "x"), Utilities::PropertyException);
    EXPECT_THROW(Receiver::getQProperty("No.Such"), Utilities::PropertyException);
    EXPECT_EQ(store->size(), size);
}

} // namespace
