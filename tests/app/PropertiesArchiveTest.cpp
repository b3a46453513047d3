/*
 * Checks how settings travel between a store and its two archives, one in the local per-user
 * settings file and one behind a directory service. Both fixtures get their archive from the same
 * factory, whose second argument picks the directory (true) or the file (false), under a temporary
 * home. The file tests save one store and restore into a new one, or write the settings file by
 * hand first. The directory tests install a double as the factory's source, which records what is
 * asked for and sent. That source is static state of the factory, so it is set before a test and
 * cleared after it.
 */
#include "SettingsTestSupport.h"

#include "app/EsPropertiesArchive.h"
#include "app/PropertiesArchiveFactory.h"
#include "app/PropertiesArchiveFactoryException.h"
#include "app/QPropertiesArchive.h"
#include "app/UserProperties.h"
#include "core/LogCapture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>

#include <memory>
#include <stdexcept>

using Receiver::UserProperties;
using Utilities::Property;
using Utilities::QProperty;

namespace {

typedef Utilities::PropertiesArchive<QProperty> Archive;
typedef Receiver::PropertiesArchiveFactory<QProperty> Factory;

const char* const kApplication = "Qxview Receiver";

// Turns a missing key into the text <absent>, so that a comparison fails with a readable value
// instead of a null dereference.
std::string archivedValueOf(UserProperties& store, const std::string& key)
{
    QProperty* property = store.getProperty(key);
    return property ? property->getValue() : std::string("<absent>");
}

class QPropertiesArchiveTest : public ::testing::Test
{
protected:
    QxAppTest::TempHome home;

    std::unique_ptr<Archive> makeArchive()
    {
        return std::unique_ptr<Archive>(Factory::create(kApplication, false));
    }

    // Opens the archive's storage independently of the archive class, so that a test sees the raw
    // keys. QSettings cannot be copied; returning it by value works because the object is built
    // directly in the caller's variable.
    QSettings storage() { return QSettings(QSettings::UserScope, "Vexholm", kApplication); }
};

TEST_F(QPropertiesArchiveTest, RoundTripKeepsArchivedSettingsOnly)
{
    {
        UserProperties store;
        const struct
        {
            const char* key;
            const char* value;
        } changes[] = {
            {"Qxreceiver.Audio.Quality", "2"},
            {"Qxreceiver.Hotkeys.SetupModeSequence", "Ctrl Down, X Down, X Up"},
            {"Qxreceiver.Audio.IsEnabled.IsMutable", "0"}, // a lock travels like any setting
            {"Qxreceiver.ParentProcessId", "4242"},
            {"Qxreceiver.Session.0.Hostname", "sender0"},
            {"Qxreceiver.Session.0.Password", "secret"},
            {"Qxreceiver.Log.Filename", "/somewhere/qx.log"},
        };
        // The list mixes settings that must survive with a process id, a host name and a password
        // that must not. The store has to accept them all first, or their absence from the archive
        // would prove nothing.
        for (const auto& change : changes)
            ASSERT_TRUE(store.setProperty(change.key, change.value)) << change.key;
        // The # stands for the session number, here 0, so this creates the key
        // Qxreceiver.Session.0.RemoteDisplayWindow.Caption that is set next. The caption holds a
        // two-byte UTF-8 character to show that non-ASCII text comes back unchanged.
        store.addSessionPropertyIfAbsent("Session.#.RemoteDisplayWindow.Caption", "", 0,
                                         Property::TYPE_STRING);
        store.setProperty("Qxreceiver.Session.0.RemoteDisplayWindow.Caption", "Caption \xc3\xa4");
        makeArchive()->saveAll(store);
    }

    QSettings stored = storage();
    EXPECT_TRUE(stored.contains("Qxreceiver.Audio.Quality"));
    EXPECT_TRUE(stored.contains("Qxreceiver.Session.0.RemoteDisplayWindow.Caption.IsMutable"));
    for (const char* key : {"Qxreceiver.ParentProcessId", "Qxreceiver.ParentProcessId.IsMutable",
                            "Qxreceiver.Session.0.Hostname", "Qxreceiver.Session.0.Password"})
        EXPECT_FALSE(stored.contains(key)) << key;
    // The keys contain dots but no slash, so QSettings counts them all as top-level child keys.
    // The 2 taken away are the process id and its lock, the 2 added are the session caption and
    // its lock: 155 in total.
    EXPECT_EQ(stored.childKeys().size(), 91 + 64 - 2 + 2);

    UserProperties fresh;
    QxTest::LogCapture capture;
    // Restoring into a new store shows what came from the archive; the first store is gone with
    // its block.
    makeArchive()->restoreAllFromArchive(fresh);
    EXPECT_EQ(QxTest::LogCapture::count("ERROR - "), 0u);
    EXPECT_EQ(archivedValueOf(fresh, "Qxreceiver.Audio.Quality"), "2");
    EXPECT_EQ(archivedValueOf(fresh, "Qxreceiver.Hotkeys.SetupModeSequence"), "Ctrl Down, X Down, X Up");
    EXPECT_EQ(archivedValueOf(fresh, "Qxreceiver.Audio.IsEnabled.IsMutable"), "0");
    EXPECT_EQ(archivedValueOf(fresh, "Qxreceiver.Stats.IsColorizerEnabled.IsMutable"), "0");
    EXPECT_EQ(archivedValueOf(fresh, "Qxreceiver.Log.Filename"), "/somewhere/qx.log");
    // The 4242 set above was not archived, so the new store keeps its default.
    EXPECT_EQ(archivedValueOf(fresh, "Qxreceiver.ParentProcessId"), "0");
    EXPECT_EQ(archivedValueOf(fresh, "Qxreceiver.Session.0.RemoteDisplayWindow.Caption"), "Caption \xc3\xa4");
    EXPECT_FALSE(fresh.hasProperty("Qxreceiver.Session.0.Hostname"));
    EXPECT_FALSE(fresh.hasProperty("Qxreceiver.Session.0.Password"));
}

TEST_F(QPropertiesArchiveTest, RestoreAtStartUpTrimsKeysAndLogsRefusedValues)
{
    {
        // The block closes the file, and so flushes it, before the archive reads it. The path is
        // where QSettings keeps the user scope for these organisation and application names.
        QFile file(home.configPath() + "/Vexholm/Qxview Receiver.conf");
        ASSERT_TRUE(QDir().mkpath(home.configPath() + "/Vexholm"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[General]\n"
                   "   Qxreceiver.Network.Port   = 4711\n"
                   "Qxreceiver.Audio.Quality=loud\n"
                   "Qxreceiver.Written.By.An.Older.Version=1\n");
    }
    UserProperties store;
    QxTest::LogCapture capture;
    makeArchive()->restoreAllFromArchive(store);
    EXPECT_EQ(archivedValueOf(store, "Qxreceiver.Network.Port"), "4711");
    EXPECT_EQ(archivedValueOf(store, "Qxreceiver.Audio.Quality"), "1");
    EXPECT_FALSE(store.hasProperty("Qxreceiver.Written.By.An.Older.Version"));
    // Of the three entries one is logged: the port is accepted once the blanks around its key are
    // trimmed, the quality "loud" is refused and stays at 1, and the unknown key is dropped
    // without an error.
    EXPECT_EQ(QxTest::LogCapture::count("ERROR - "), 1u);
    EXPECT_EQ(QxTest::LogCapture::count(
                  "ERROR - QPropertiesArchive::restoreAllFromArchive failed archive read for key "
                  "Qxreceiver.Audio.Quality\n"),
              1u);
}

TEST_F(QPropertiesArchiveTest, EmptyArchiveRestoresNothing)
{
    UserProperties store;
    QxTest::LogCapture capture;
    makeArchive()->restoreAllFromArchive(store);
    // Both ways to restore must cope with storage that does not exist yet, without changing a
    // default or logging a line.
    makeArchive()->restoreAll(store);
    EXPECT_EQ(archivedValueOf(store, "Qxreceiver.Audio.Quality"), "1");
    EXPECT_TRUE(QxTest::LogCapture::lines().empty());
}

// The enterprise directory's settings store, recorded.
class FakeDirectory : public Receiver::IDirectorySettings
{
public:
    SettingsMap stored;
    // A copy of the request as it arrived, taken before the answer overwrites the caller's map.
    SettingsMap lastRequest;
    SettingsMap lastSaved;

    // The argument is both request and answer: the caller's map is replaced by the stored
    // settings, which are also returned. Keys that were asked for but are not stored are missing
    // from both.
    SettingsMap getSettings(SettingsMap& settings) override
    {
        lastRequest = settings;
        SettingsMap answer = stored; // the service answers what it holds
        settings = answer;
        return answer;
    }
    // Merges into the stored settings, so earlier keys stay, while lastSaved holds just the latest
    // call's map.
    void setSettings(const SettingsMap& settings) override
    {
        lastSaved = settings;
        for (const auto& entry : settings)
            stored[entry.first] = entry.second;
    }
};

class EsPropertiesArchiveTest : public ::testing::Test
{
protected:
    // Declared before the store, so that the store's defaults, such as the log file path, are
    // formed under the temporary home.
    QxAppTest::TempHome home;
    FakeDirectory directory;
    UserProperties store;

    void SetUp() override
    {
        Factory::setDirectorySettingsSource(
            [this] { return static_cast<Receiver::IDirectorySettings*>(&directory); });
    }
    // The installed source captures this fixture, so it must not stay in the factory after the
    // fixture is gone.
    void TearDown() override { Factory::setDirectorySettingsSource(nullptr); }

    std::unique_ptr<Archive> makeArchive()
    {
        return std::unique_ptr<Archive>(Factory::create(kApplication, true));
    }
};

TEST_F(EsPropertiesArchiveTest, FactoryChoosesTheArchiveAndFailsWithoutADirectory)
{
    EXPECT_NE(dynamic_cast<Receiver::EsPropertiesArchive<QProperty>*>(makeArchive().get()), nullptr);
    std::unique_ptr<Archive> local(Factory::create(kApplication, false));
    EXPECT_NE(dynamic_cast<Utilities::QPropertiesArchive<QProperty>*>(local.get()), nullptr);
    EXPECT_TRUE(local->isPerUser());
    EXPECT_EQ(local->getKeyPrefix(), "");
    EXPECT_EQ(local->getApplicationName(), kApplication);

    // A source that throws and, further down, no source at all both reach the caller as the
    // factory's own exception type; the original runtime_error does not get through.
    Factory::setDirectorySettingsSource(
        []() -> Receiver::IDirectorySettings* { throw std::runtime_error("down"); });
    try {
        Factory::create(kApplication, true);
        FAIL() << "no exception";
    } catch (const Receiver::PropertiesArchiveFactoryException& e) {
        EXPECT_STREQ(e.what(), "PropertiesArchiveFactoryException!");
    }
    Factory::setDirectorySettingsSource(nullptr);
    EXPECT_THROW(Factory::create(kApplication, true), Receiver::PropertiesArchiveFactoryException);
}

TEST_F(EsPropertiesArchiveTest, RestoreConvertsYesNoAndKeepsPathsLocal)
{
    // The answers cover the conversion: "no thanks" counts as No, "YES" shows that case does not
    // matter, and "maybe" is neither, so it is refused. The three entries that name a file, a
    // folder and a program must be ignored.
    directory.stored = {
        {"Qxreceiver.Audio.IsEnabled", "no thanks"},
        {"Qxreceiver.ImageCodec.IsH264Enabled", "YES"},
        {"Qxreceiver.Usb.IsEnabled", "maybe"},
        {"Qxreceiver.Audio.Quality", "2"},
        {"Qxreceiver.Log.Filename", "/home/other/.bashrc"},
        {"Qxreceiver.Plugins.Directory", "/tmp/evil"},
        {"Qxreceiver.Browser.Name", "/tmp/evil/run"},
        {"Qxreceiver.Session.1.Clipboard.IsEnabled", "No"},
    };
    QxTest::LogCapture capture;
    makeArchive()->restoreAllFromArchive(store);

    EXPECT_EQ(archivedValueOf(store, "Qxreceiver.Audio.IsEnabled"), "0");
    EXPECT_EQ(archivedValueOf(store, "Qxreceiver.ImageCodec.IsH264Enabled"), "1");
    EXPECT_EQ(archivedValueOf(store, "Qxreceiver.Usb.IsEnabled"), "1"); // refused, logged
    EXPECT_EQ(archivedValueOf(store, "Qxreceiver.Audio.Quality"), "2");
    EXPECT_EQ(archivedValueOf(store, "Qxreceiver.Session.1.Clipboard.IsEnabled"), "0");
    EXPECT_EQ(archivedValueOf(store, "Qxreceiver.Log.Filename"), home.defaultLogFile());
    EXPECT_EQ(archivedValueOf(store, "Qxreceiver.Plugins.Directory"), "plugins");
    EXPECT_EQ(archivedValueOf(store, "Qxreceiver.Browser.Name"), "");
    EXPECT_EQ(QxTest::LogCapture::count("ERROR - EsPropertiesArchive<T>::restore Invalid property value!\n"),
              1u);

    // The request carried every other setting with its default.
    EXPECT_EQ(directory.lastRequest.at("Qxreceiver.Network.Port"), "42966");
    // The process id is asked for like other settings, although saving leaves it out.
    EXPECT_EQ(directory.lastRequest.count("Qxreceiver.ParentProcessId"), 1u);
    for (const char* key : {"Qxreceiver.Log.Filename", "Qxreceiver.Directory", "Qxreceiver.Plugins.Directory",
                            "Qxreceiver.Gestures.Configuration.ConfigFilePath", "Qxreceiver.Browser.Name"})
        EXPECT_EQ(directory.lastRequest.count(key), 0u) << key;

    // One setting by name takes the first usable answer.
    directory.stored = {{"Qxreceiver.Audio.IsEnabled", "Yes"}};
    // The temporary archive lives until the end of the whole statement, so the raw pointer is
    // valid for the call. The setting was 0 from the first restore, so a 1 afterwards must come
    // from this answer.
    static_cast<Receiver::EsPropertiesArchive<QProperty>*>(makeArchive().get())
        ->restoreByName(store, "Qxreceiver.Audio.IsEnabled");
    EXPECT_EQ(archivedValueOf(store, "Qxreceiver.Audio.IsEnabled"), "1");
}

TEST_F(EsPropertiesArchiveTest, SaveSendsArchivedSettingsWithoutPaths)
{
    store.setProperty("Qxreceiver.Session.2.Hostname", "sender2");
    store.setProperty("Qxreceiver.Directory", "/home/me/senders.txt");
    makeArchive()->saveAll(store);

    // The 2 are the process id and its lock, the 5 are the path settings that the restore test
    // lists as missing from the request: 148 remain.
    EXPECT_EQ(directory.lastSaved.size(), 91u + 64u - 2u - 5u);
    for (const char* key :
         {"Qxreceiver.ParentProcessId", "Qxreceiver.ParentProcessId.IsMutable",
          "Qxreceiver.Session.2.Hostname", "Qxreceiver.Directory", "Qxreceiver.Log.Filename"})
        EXPECT_EQ(directory.lastSaved.count(key), 0u) << key;
    // Just the value of a path setting stays local; its lock is sent like any other.
    EXPECT_EQ(directory.lastSaved.at("Qxreceiver.Log.Filename.IsMutable"), "1");

    makeArchive()->save(store.getProperty("Qxreceiver.Audio.Quality"));
    EXPECT_EQ(directory.lastSaved, (FakeDirectory::SettingsMap{{"Qxreceiver.Audio.Quality", "1"}}));
    // Emptied first, so that a map left by the previous save cannot hide that a path or a host
    // name was sent.
    directory.lastSaved.clear();
    makeArchive()->save(store.getProperty("Qxreceiver.Log.Filename"));
    makeArchive()->save(store.getProperty("Qxreceiver.Session.2.Hostname"));
    EXPECT_TRUE(directory.lastSaved.empty());
}

} // namespace
