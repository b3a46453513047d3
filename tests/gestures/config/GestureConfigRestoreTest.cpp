// The user's gesture configuration file on disk: where it lives, how the
// default file replaces a file that cannot be used (keeping the user's bytes
// as a backup), and that a failed write leaves the old file as it was.
#include "GestureConfigFixtures.h"

#include "app/LogCapture.h"
#include "app/PropertyAccessors.h"
#include "gestures/config/GestureToActionConfigRestorer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace GestureConfigTest {

namespace {

// The path looked for follows directly, so tests append it or check this text as a prefix.
const char* const kNotFound = "GestureToActionStorage::readConfigFile - XML config file not found at ";

// The facade's start: read, and restore the default when the read fails.
// Answers the message of the failed read, empty when it succeeded.
std::string readOrRestore(GestureToActionStorage& storage, Collections& c)
{
    // Only a thrown std::string counts as a failed read; an exception of another type would leave
    // this function and fail the test. After a failure, c holds whatever the reset left in it.
    try {
        storage.readConfigFile(c.gestures, c.actions, c.mappings);
    } catch (const std::string& message) {
        storage.resetMappingsToDefaults(c.gestures, c.actions, c.mappings);
        return message;
    }
    return std::string();
}

// Parses the shipped text from a stream, so the expected value does not depend on the restore
// being tested. Its own ConfigFolders puts XDG_CONFIG_HOME back on return, which lets a test call
// this while its own folders are in use.
Collections defaultCollections()
{
    ConfigFolders folders;
    Collections c;
    std::istringstream in(shippedDefault());
    folders.storage->readConfigStream(in, c.gestures, c.actions, c.mappings);
    return c;
}

// The index of the first line holding the text, from a start index; -1 when none.
int findLine(const std::vector<std::string>& lines, const std::string& text, int from = 0)
{
    // Callers chain searches by passing the last index plus one. After a miss that is -1 + 1 = 0,
    // a search from the top, so the indexes must still be checked for order.
    for (int i = from; i < static_cast<int>(lines.size()); ++i) {
        if (lines[static_cast<std::size_t>(i)].find(text) != std::string::npos)
            return i;
    }
    return -1;
}

// Holds the setting of the configuration folder and puts the default back.
class ScopedFolderSetting
{
public:
    explicit ScopedFolderSetting(const std::string& value)
    {
        // The property outlives the storage objects, so a value left behind would reach later
        // tests.
        Receiver::setStringProperty("Gestures.Configuration.ConfigFilePath", value);
    }
    ~ScopedFolderSetting()
    {
        // Writes this fixed text, not the value found at construction, so it has to match the
        // default the other tests and ConfigFolders::userDirectory expect.
        Receiver::setStringProperty("Gestures.Configuration.ConfigFilePath", "Vexholm/Qxview Software");
    }
};

} // namespace

// Each row sets both variables and the setting, then asks a new storage for its folder. An empty
// XDG_CONFIG_HOME counts as unset, so HOME "/h" with setting "A" gives "/h/.config/A". A setting
// that starts with separators loses them: "//etc/qx" under "/x" gives "/x/etc/qx" and a warning.
TEST(GestureConfigFolder, FollowsTheUserConfigurationBaseAndTheRelativeSetting)
{
    const struct
    {
        const char* name;
        std::optional<std::string> xdg;
        std::optional<std::string> home;
        std::string setting;
        std::string expected;
        // Covers the warning about the setting only; the row without a base expects one too,
        // through its empty path.
        bool warned;
    } rows[] = {
        {"XDG_CONFIG_HOME", std::string("/x/conf"), std::string("/h"), "Vexholm/Qxview Software",
         "/x/conf/Vexholm/Qxview Software", false},
        {"XDG_CONFIG_HOME with a final separator", std::string("/x/conf/"), std::nullopt, "A/B",
         "/x/conf/A/B", false},
        {"empty XDG_CONFIG_HOME, HOME", std::string(""), std::string("/h"), "A", "/h/.config/A", false},
        {"HOME only", std::nullopt, std::string("/h"), "A", "/h/.config/A", false},
        {"absolute setting stays below the base", std::string("/x"), std::nullopt, "//etc/qx", "/x/etc/qx",
         true},
        {"empty setting", std::string("/x"), std::nullopt, "", "/x/", false},
        {"neither variable", std::nullopt, std::nullopt, "A", "", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Both variables are set in each row, so the environment of the person running the tests
        // has no influence.
        ScopedEnv xdg("XDG_CONFIG_HOME", row.xdg);
        ScopedEnv home("HOME", row.home);
        ScopedFolderSetting setting(row.setting);
        // Opened before the storage is made, so warnings from its constructor would be caught as
        // well.
        QxAppTest::LogCapture log(TRACE_DEBUG);
        GestureToActionStorage storage;
        EXPECT_EQ(storage.configDirectory().string(), row.expected);
        // An empty expected path means no base was found, which must also warn. The other rows
        // must stay free of warnings.
        EXPECT_EQ(log.contains("WARN"), row.warned || row.expected.empty());
    }
}

// With no base the folder path is empty, and a file name joined to it would be relative to the
// working folder. The test therefore moves into a temporary folder and plants a valid file there
// as bait: neither a read, a write nor a reset may touch it.
TEST(GestureConfigFolder, WithoutABaseNothingIsReadOrWritten)
{
    QTemporaryDir cwd;
    const std::filesystem::path previous = std::filesystem::current_path();
    // The working folder is shared by the whole process, so it is put back at the end, before the
    // temporary folder is deleted.
    std::filesystem::current_path(cwd.path().toStdString());
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
        ScopedEnv home("HOME", std::nullopt);
        // A file of that name in the working folder is not taken for the user's.
        writeBytes("GestureToActionConfig.xml", copyExampleDocument());
        GestureToActionStorage storage;
        QxAppTest::LogCapture log(TRACE_DEBUG);
        Collections c = sentinel();
        std::string thrown;
        try {
            storage.readConfigFile(c.gestures, c.actions, c.mappings);
        } catch (const std::string& message) {
            thrown = message;
        }
        // rfind with start 0 matches only at the very beginning, so this is a prefix test.
        EXPECT_EQ(thrown.rfind(kNotFound, 0), 0u) << thrown;
        // The message must not name an absolute path either, as it would if the missing base
        // became the root folder.
        EXPECT_EQ(thrown.find(" /"), std::string::npos) << thrown;
        // The write gets the sentinel, so had it reached the bait file, the byte comparison below
        // would differ.
        storage.writeConfigFile(c.gestures, c.actions, c.mappings);
        storage.resetMappingsToDefaults(c.gestures, c.actions, c.mappings);
        EXPECT_TRUE(
            log.contains("ERROR - GestureToActionStorage::writeConfigFile - could not write XML config"));
        // The reset has neither a user file nor a place to restore one, so it must leave the
        // collections as they were.
        EXPECT_EQ(describe(c), describe(sentinel()));
        EXPECT_EQ(readBytes("GestureToActionConfig.xml"), copyExampleDocument());
        EXPECT_FALSE(std::filesystem::exists("GestureToActionConfig.xml.tmp"));
    }
    std::filesystem::current_path(previous);
}

// Starts without the user's folder, so the restore has to create it as well as the file. There are
// no earlier bytes to keep, hence no backup and no warning.
TEST(GestureConfigRestore, AMissingUserFileGetsTheDefaultInANewFolder)
{
    ConfigFolders folders;
    Collections c = sentinel();
    QxAppTest::LogCapture log(TRACE_DEBUG);
    // The message belongs to the first read; the collections come from the second one, inside the
    // reset.
    const std::string failure = readOrRestore(*folders.storage, c);
    EXPECT_EQ(failure, kNotFound + folders.userFile().string());
    EXPECT_EQ(readBytes(folders.userFile()), shippedDefault());
    EXPECT_FALSE(std::filesystem::exists(folders.backupFile()));
    EXPECT_EQ(describe(c), describe(defaultCollections()));
    EXPECT_FALSE(log.contains("WARN"));
}

// Without a default to copy, the start fails in a fixed order: the first read, the search for the
// default, the read repeated by the reset, and its closing debug line. Each search begins after
// the previous hit, which proves that order.
TEST(GestureConfigRestore, NeitherFileLeavesTheCollectionsAndWritesNothing)
{
    ConfigFolders folders(false);
    Collections c = sentinel();
    QxAppTest::LogCapture log(TRACE_DEBUG);
    const std::string failure = readOrRestore(*folders.storage, c);
    const std::vector<std::string> lines = log.lines();
    // The parentheses are needed: two character pointers cannot be added, so the inner sum must
    // produce a std::string first.
    const std::string notFound = "ERROR - " + (kNotFound + folders.userFile().string());
    const int first = findLine(lines, notFound);
    const int noDefault =
        findLine(lines,
                 "ERROR - GestureToActionConfigRestorer::restoreDefaultConfigFile - Default config "
                 "file not found at " +
                     (folders.programDirectory() / "DefaultGestureToActionConfig.xml").string(),
                 first + 1);
    // The same text as the first error, so it is found only by searching past the line about the
    // default.
    const int again = findLine(lines, notFound, noDefault + 1);
    const int gaveUp =
        findLine(lines,
                 "DEBUG - GestureToActionStorage::resetMappingsToDefaults - Could not reset mappings "
                 "to defaults. No mapping will be available. " +
                     failure,
                 again + 1);
    // The first index must be a real hit; each later one must exceed the one before, which also
    // rules out -1.
    EXPECT_GE(first, 0);
    EXPECT_GT(noDefault, first);
    EXPECT_GT(again, noDefault);
    EXPECT_GT(gaveUp, again);
    // Two failed reads and one missing default; the closing line is logged as DEBUG and does not
    // count.
    EXPECT_EQ(log.count("ERROR"), 3);
    EXPECT_EQ(describe(c), describe(sentinel()));
    // Not even the folder above the user's may appear when there is nothing to put in it.
    EXPECT_FALSE(std::filesystem::exists(folders.root() / "config"));
}

// All cuts share one ConfigFolders, so each restore after the first finds a backup from the
// previous cut and has to replace it.
TEST(GestureConfigRestore, AFileCutAtAnyOffsetIsKeptAsBackupAndReplacedByTheDefault)
{
    const std::string whole = copyExampleDocument();
    const Collections defaults = defaultCollections();
    ConfigFolders folders;
    // Every proper prefix; the one without the final line feed is complete.
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        // Names the offset in the failure message, without which a failure in this loop could not
        // be located.
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const std::string bytes = whole.substr(0, cut);
        // Overwrites the default that the previous round restored. Cut 0 writes an empty file,
        // which must be backed up like any other.
        folders.writeUserFile(bytes);
        Collections c = sentinel();
        QxAppTest::LogCapture log(TRACE_DEBUG);
        const std::string failure = readOrRestore(*folders.storage, c);
        // Only the final line feed is missing here, so the root element is closed and the file is
        // read normally. This is the last round, and the backup of the round before stays in
        // place.
        if (cut + 1 == whole.size()) {
            EXPECT_EQ(failure, "");
            EXPECT_EQ(describe(c), describe(copyExample()));
            continue;
        }
        ASSERT_NE(failure, "");
        // A syntax error is logged with the parser's line; an empty document
        // misses its first list.
        if (failure.find("Bad path exception:No such node (GestureToActionConfig.GestureList)") ==
            std::string::npos) {
            EXPECT_TRUE(
                log.contains("ERROR - GestureToActionStorage::readConfigFile - could not parse the config "
                             "file. "))
                << failure;
        }
        EXPECT_TRUE(
            log.contains("WARN  - GestureToActionConfigRestorer::createConfigFile - the previous config "
                         "file is kept as " +
                         folders.backupFile().string()));
        // ASSERT instead of EXPECT: the loop stops at the first bad offset rather than repeating
        // the failure for the rest.
        ASSERT_EQ(readBytes(folders.backupFile()), bytes);
        ASSERT_EQ(readBytes(folders.userFile()), shippedDefault());
        ASSERT_EQ(describe(c), describe(defaults));
    }
    // One backup, no temporary file.
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folders.userDirectory())) {
        (void)entry;
        ++entries;
    }
    // The user file and the backup. A leftover temporary file or a numbered second backup would
    // raise the count.
    EXPECT_EQ(entries, 2);
}

// The reader fills the collections list by list, so a failure at a later list leaves the earlier
// ones replaced. Callers cannot count on the old content after a throw, unless they reset as
// readOrRestore does.
TEST(GestureConfigRestore, AGestureListWithoutActionsReplacesOnlyTheGestures)
{
    ConfigFolders folders;
    folders.writeUserFile("<GestureToActionConfig><GestureList><Gesture NumberOfFingers=\"2\"><Name>N</Name>"
                          "<Type>Pan</Type></Gesture></GestureList></GestureToActionConfig>");
    Collections c = sentinel();
    std::string thrown;
    try {
        // Called directly, not through readOrRestore, whose reset would hide the half-read state.
        folders.storage->readConfigFile(c.gestures, c.actions, c.mappings);
    } catch (const std::string& message) {
        thrown = message;
    }
    EXPECT_EQ(thrown,
              "GestureToActionStorage::populateListsFromPropertyTree - error parsing the XML file. Bad path "
              "exception:No such node (GestureToActionConfig.ActionList)");
    // The new gesture stands beside the old action and the old mapping, which still names "Old
    // gesture".
    Collections expected = sentinel();
    expected.gestures = {Gesture{"N", "Pan", 2}};
    EXPECT_EQ(describe(c), describe(expected));
}

TEST(GestureConfigRestore, AnUncreatableFolderIsReportedAndNothingIsWritten)
{
    ConfigFolders folders;
    // The base is a file: no folder can be made below it.
    writeBytes(folders.root() / "config", "not a folder");
    Collections c = sentinel();
    QxAppTest::LogCapture log(TRACE_DEBUG);
    // The returned message is not needed: this test looks at the log, the blocking file and the
    // collections.
    readOrRestore(*folders.storage, c);
    EXPECT_TRUE(
        log.contains("ERROR - GestureToActionConfigRestorer::createDirectoryStructure - could not create "
                     "directory structure: "));
    EXPECT_TRUE(
        log.contains("ERROR - GestureToActionConfigRestorer::restoreDefaultConfigFile - Could not create "
                     "directory structure " +
                     folders.userDirectory().string()));
    // The file in the way must not be removed or replaced to make room for the folder.
    EXPECT_EQ(readBytes(folders.root() / "config"), "not a folder");
    EXPECT_EQ(describe(c), describe(sentinel()));
}

// The user's file has to leave its name before the default can take it. When the copy then fails,
// the file must be back under its own name with no backup left over, and the collections
// untouched.
TEST(GestureConfigRestore, ACopyThatFailsPutsTheUserFileBack)
{
    ConfigFolders folders;
    // The first 100 bytes end inside the first gesture's name tag, at "<Nam", so the read is
    // certain to fail and start a restore.
    const std::string cut = std::string(copyExampleDocument()).substr(0, 100);
    folders.writeUserFile(cut);
    // The restore's temporary file cannot be made: its name is a folder.
    std::filesystem::create_directories(folders.userFile().string() + ".tmp/taken");
    Collections c = sentinel();
    QxAppTest::LogCapture log(TRACE_DEBUG);
    readOrRestore(*folders.storage, c);
    EXPECT_TRUE(
        log.contains("ERROR - GestureToActionConfigRestorer::createConfigFile - could not write XML config "
                     "file at " +
                     folders.userFile().string() + ": opening "));
    EXPECT_EQ(readBytes(folders.userFile()), cut);
    EXPECT_FALSE(std::filesystem::exists(folders.backupFile()));
    EXPECT_EQ(describe(c), describe(sentinel()));
}

// A restorer made without a folder uses that of the executable, read here from /proc/self/exe,
// which exists on Linux. A folder passed to the constructor is answered unchanged, even when
// nothing exists there.
TEST(GestureConfigRestore, TheDefaultFileIsLookedForBesideTheRunningProgram)
{
    Receiver::GestureToActionConfigRestorer restorer;
    EXPECT_EQ(restorer.getDefaultConfigFilePath(),
              std::filesystem::read_symlink("/proc/self/exe").parent_path().string());
    Receiver::GestureToActionConfigRestorer elsewhere("/opt/somewhere");
    EXPECT_EQ(elsewhere.getDefaultConfigFilePath(), "/opt/somewhere");
}

// The document goes to a temporary file first, so a write that stops half way must cost only that
// file, which has to be gone afterwards.
TEST(GestureConfigSave, AWriteThatFailsPartWayLeavesTheOldFile)
{
    ConfigFolders folders;
    folders.writeUserFile(copyExampleDocument());
    // The 50 extra actions take the document far beyond 100 bytes, so it cannot fit under the
    // limit set below. The old file is written before the limit applies, as it is longer than 100
    // bytes too.
    Collections big = copyExample();
    for (int i = 0; i < 50; ++i)
        big.actions.push_back(Action{"Action" + std::to_string(i), false, {ActionEvent{0x41 + i, "Down"}}});
    // Files may grow to 100 bytes only: the document's write stops part way.
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Exceeding the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write fail with an error the storage can report, so this must come before setrlimit.
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = old;
    // Only the soft limit is lowered; with the hard limit unchanged, an ordinary user may raise it
    // again.
    limited.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    {
        QxAppTest::LogCapture log(TRACE_DEBUG);
        folders.storage->writeConfigFile(big.gestures, big.actions, big.mappings);
        // The limit binds the whole process, so it is lifted before the checks, whose output may
        // itself go to a file.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_TRUE(log.contains(
            "ERROR - GestureToActionStorage::writeConfigFile - could not write XML config file at " +
            folders.userFile().string() + ": writing "));
    }
    EXPECT_EQ(readBytes(folders.userFile()), copyExampleDocument());
    EXPECT_FALSE(std::filesystem::exists(folders.userFile().string() + ".tmp"));
}

// Covers the last step of a write: a file cannot be renamed over a folder. The folder must keep
// its content and the finished temporary file must be removed.
TEST(GestureConfigSave, AFailedRenameLeavesWhatWasThere)
{
    ConfigFolders folders;
    // The user's file name is taken by a folder with content: the temporary
    // file is written, and its rename fails.
    std::filesystem::create_directories(folders.userFile());
    writeBytes(folders.userFile() / "kept", "kept bytes");
    // A complete, valid example, so that the rename is the only step that can fail.
    const Collections c = copyExample();
    QxAppTest::LogCapture log(TRACE_DEBUG);
    folders.storage->writeConfigFile(c.gestures, c.actions, c.mappings);
    EXPECT_TRUE(
        log.contains("ERROR - GestureToActionStorage::writeConfigFile - could not write XML config file at " +
                     folders.userFile().string() + ": rename of "));
    EXPECT_EQ(readBytes(folders.userFile() / "kept"), "kept bytes");
    EXPECT_FALSE(std::filesystem::exists(folders.userFile().string() + ".tmp"));
}

TEST(GestureConfigSave, AReadOnlyFolderIsReportedAndTheFileKept)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "running as root: the folder's permissions do not stop writing";
    ConfigFolders folders;
    folders.writeUserFile(copyExampleDocument());
    // Without write permission on the folder no temporary file can be created in it, so the write
    // fails on opening. Reading the existing file remains possible.
    std::filesystem::permissions(folders.userDirectory(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    // Empty collections differ from the file's content, so a write that went through would show in
    // the bytes.
    const Collections c;
    QxAppTest::LogCapture log(TRACE_DEBUG);
    folders.storage->writeConfigFile(c.gestures, c.actions, c.mappings);
    // Given back before the checks, so that the temporary folder can be deleted at the end.
    std::filesystem::permissions(folders.userDirectory(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    EXPECT_TRUE(
        log.contains("ERROR - GestureToActionStorage::writeConfigFile - could not write XML config file at " +
                     folders.userFile().string() + ": opening "));
    EXPECT_EQ(readBytes(folders.userFile()), copyExampleDocument());
}

// Making the user's folder is left to the restore, as the missing-file test shows. A write into an
// absent folder must report an error and leave the folder absent.
TEST(GestureConfigSave, TheFolderIsNotCreatedByAWrite)
{
    ConfigFolders folders;
    const Collections c = copyExample();
    QxAppTest::LogCapture log(TRACE_DEBUG);
    folders.storage->writeConfigFile(c.gestures, c.actions, c.mappings);
    EXPECT_TRUE(log.contains(
        "ERROR - GestureToActionStorage::writeConfigFile - could not write XML config file at "));
    EXPECT_FALSE(std::filesystem::exists(folders.userDirectory()));
}

} // namespace GestureConfigTest
