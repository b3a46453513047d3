// The receiver's property adapter: defaults from the receiver's settings
// table, the template, load with its fall-backs, what save collects and
// writes, and restore with the removal of the per-user settings.
#include "SettingsTestSupport.h"

#include "app/ConfigLine.h"
#include "app/ConfigText.h"
#include "app/SettingDefinition.h"
#include "configurator/AtomicFileWriter.h"
#include "configurator/ReceiverPropertyAdapter.h"

#include "FileBytes.h"
#include "UserSettingsProfile.h"

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using QxConfigTest::bytesOf;
using QxConfigTest::writeBytes;
using ConfigApp::ReceiverPropertyAdapter;

namespace {

// Drives a ReceiverPropertyAdapter against real files in a temporary home and compares the bytes
// on disk, the property maps and the reported errors. The fixture gives its adapter the template
// and collects its signals in errors, restores and answers; a test then writes the file, calls
// initialize(), changes values and saves or restores. Template and connections must be in place
// before initialize(), because loading may itself write the template and emit an error. Tests that
// need another path or a fresh load build an adapter of their own in the fixture's folder.
typedef std::map<std::string, std::string> Map;



// Yields empty text when the resource cannot be opened; SetUp turns that into a failure.
std::string templateText()
{
    QFile resource(QStringLiteral(":/config/receiverConfig"));
    if (!resource.open(QIODevice::ReadOnly))
        return std::string();
    return resource.readAll().toStdString();
}

// Lets a write fail at its rename step with a chosen system error, so that saving and restoring
// can be tested against a failure without a read-only file system.
class RenameFails : public ConfigApp::AtomicFileWriter
{
protected:
    int renameFile(const char*, const char*) override
    {
        // Set before returning, since the failed-save test looks for the text of EROFS in the
        // adapter's message.
        errno = EROFS;
        return -1;
    }
};

// A configuration file in a folder of its own, and one user profile (the
// current user's, under the test's home) that holds per-user receiver
// settings.
class PropertyAdapterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // With an empty template, a check that the file equals the template would also pass for an
        // empty file. A fatal failure here keeps the test body from running.
        ASSERT_FALSE(templateText().empty());

        adapter.setTemplate(templateText());
        QObject::connect(&adapter, &ConfigApp::PropertyAdapter::error,
                         [this](const QString& message) { errors.push_back(message.toStdString()); });
        // Counts finished restores, failed ones included: the restore that cannot write also
        // expects a count of 1.
        QObject::connect(&adapter, &ConfigApp::PropertyAdapter::restoreCompleted, [this] { ++restores; });
        QObject::connect(&adapter, &ConfigApp::PropertyAdapter::updateProperty,
                         [this](const QString& key, const QString& value) { answers.push_back({key, value}); });
    }
    // The marker "<absent>" keeps an unknown key apart from one whose value is empty, as the
    // browser name is by default.
    std::string current(const std::string& key) const
    {
        const auto found = adapter.getCurrentProperties().find(key);
        return found == adapter.getCurrentProperties().end() ? "<absent>" : found->second;
    }
    // Changes a value through the adapter's own slot. The value is decoded as UTF-8, so a path
    // with the bytes C3 A9 arrives as one accented letter.
    void set(const std::string& key, const std::string& value)
    {
        adapter.onPropertyUpdated(QString::fromStdString(key), QString::fromUtf8(value.c_str()));
    }

    // The order of these members matters: profile and file are built from home's path,
    // userSettings refers into profile, and adapter takes its path from file. Destruction runs the
    // other way, so the adapter is gone before the profile override is lifted and home is
    // destroyed.
    QxAppTest::TempHome home;
    QxConfigTest::UserSettingsProfile profile{home.path().toStdString()};
    fs::path file = fs::path(home.path().toStdString()) / "qxreceiverconfig";
    const fs::path& userSettings = profile.settingsFile();
    ReceiverPropertyAdapter adapter{file.string()};
    std::vector<std::string> errors;
    int restores = 0;
    std::vector<std::pair<QString, QString>> answers;
};

} // namespace

// A file holding just a comment is neither missing nor empty, so the load takes no fall-back, and
// the current values must equal the defaults.
TEST_F(PropertyAdapterTest, DefaultsAreTheReceiversOwn)
{
    writeBytes(file, "# only comments\n");
    ReceiverPropertyAdapter receiverAdapter(file.string());
    receiverAdapter.setTemplate(templateText());
    receiverAdapter.initialize();
    const Map& defaults = receiverAdapter.getDefaultProperties();
    // A selection of the defaults; further keys may exist. The log file name is computed at run
    // time because it depends on the home folder.
    const Map expected = {{"Qxreceiver.Log.MaxFileSize", "1024"},
                          {"Qxreceiver.ConnectionWarningColor", "0x0"},
                          {"Qxreceiver.Browser.Name", ""},
                          {"Qxreceiver.ForceDesktopUI", "0"},
                          {"Qxreceiver.Log.Level", "INFO"},
                          {"Qxreceiver.Log.Filename", Receiver::makeDefaultLogFileName()},
                          {"Qxreceiver.Clipboard.FilterString",
                           "|1|7|8|13|16|17|Ole Private Data|Object Descriptor|Link Source Descriptor|HTML Format|"
                           "Rich Text Format|XML Spreadsheet|"},
                          {"Qxreceiver.IsGlobalImageUpdateEnabled.IsMutable", "1"},
                          {"Qxreceiver.Hotkeys.SetupModeSequence", "Shift Down, Space Down, Space Up"}};
    for (const auto& pair : expected) {
        // Checked first because at() throws for a missing key, which would end the test without
        // naming that key.
        ASSERT_EQ(defaults.count(pair.first), 1u) << pair.first;
        EXPECT_EQ(defaults.at(pair.first), pair.second) << pair.first;
    }
    EXPECT_EQ(receiverAdapter.getCurrentProperties(), defaults);
    EXPECT_EQ(receiverAdapter.getFileName(), file.string());
    EXPECT_STREQ(ReceiverPropertyAdapter::kFileName, "qxreceiverconfig");
}

// Compares two independent sources, the commented settings in the template and the adapter's
// defaults, so a value changed in one place alone is noticed.
TEST_F(PropertyAdapterTest, TheTemplatesCommentedValuesAreTheDefaults)
{
    adapter.initialize();
    const Map& defaults = adapter.getDefaultProperties();
    const Receiver::ConfigText text(templateText());
    // back() on the next line needs at least one line.
    ASSERT_FALSE(text.lines().empty());
    EXPECT_EQ(text.lines().back().text, "#");
    EXPECT_EQ(text.usualEnding(), "\n");
    std::size_t commented = 0;
    for (const Receiver::ConfigText::Line& line : text.lines()) {
        EXPECT_EQ(line.ending, "\n");
        // The template sets nothing: every setting in it is commented.
        EXPECT_FALSE(Receiver::ConfigLine::parse(line.text).isSetting()) << line.text;
        // Reads a commented line as if its comment mark were gone. Lines of plain prose give no
        // setting and are skipped.
        const Receiver::ConfigLine setting = Receiver::ConfigLine::parseCommented(line.text);
        if (!setting.isSetting())
            continue;
        ++commented;
        ASSERT_EQ(defaults.count(setting.key()), 1u) << setting.key();
        // A copy, because the log file's entry is edited below: with a home of /tmp/h,
        // /tmp/h/a.log becomes ~/a.log.
        std::string expected = defaults.at(setting.key());
        // The log file's default lies in the home folder of whoever runs the
        // receiver; the template writes that folder as "~".
        if (setting.key() == "Qxreceiver.Log.Filename")
            expected.replace(0, home.path().toStdString().size(), "~");
        EXPECT_EQ(setting.value(), expected) << setting.key();
    }
    // Without this floor the test would pass without comparing a value if parseCommented()
    // recognised no line.
    EXPECT_GE(commented, 60u);
}

// For a missing and for an empty file, loading gives one error, fills the file with the template
// and leaves the values at their defaults.
TEST_F(PropertyAdapterTest, AMissingOrEmptyFileGetsTheTemplateAndKeepsUserSettings)
{
    // The texts are compared in full. The braces stand for the path, which occurs twice in each
    // message.
    const struct
    {
        bool exists;
        const char* message;
    } cases[] = {{false, "Config file '{}'not found. Using default config file. Exception caught: "
                         "ConfigFileReader::openConfigFile - config file could not be opened: {}"},
                 {true, "Config file '{}'is empty. Using default config file. Exception caught: "
                        "ConfigFileReader::openConfigFile - config file is empty: {}"}};
    for (const auto& c : cases) {
        // The previous case left the file filled with the template. Removing a file that does not
        // exist is no error, so the first case passes here too.
        fs::remove(file);
        if (c.exists)
            writeBytes(file, "");
        // The list belongs to the fixture and would otherwise still hold the previous case's
        // message.
        errors.clear();
        ReceiverPropertyAdapter fresh(file.string());
        fresh.setTemplate(templateText());
        QObject::connect(&fresh, &ConfigApp::PropertyAdapter::error,
                         [this](const QString& message) { errors.push_back(message.toStdString()); });
        fresh.initialize();

        std::string message = c.message;
        // Replaces one pair of braces per round. The loop ends because the inserted path contains
        // no such pair itself.
        for (std::size_t at; (at = message.find("{}")) != std::string::npos;)
            message.replace(at, 2, file.string());
        EXPECT_EQ(errors, std::vector<std::string>{message});
        EXPECT_EQ(bytesOf(file), templateText());
        EXPECT_TRUE(fs::exists(userSettings)) << "per-user settings removed without a confirmed restore";
        EXPECT_EQ(fresh.getCurrentProperties(), fresh.getDefaultProperties());
        // The file now holds the template, but its settings are commented out, so no key counts as
        // set by the file.
        EXPECT_TRUE(fresh.getFileProperties().empty());
    }
}

// A file that is there but cannot be read is no missing file: it is named
// with the system's reason, nothing is written at load, and a later save
// cannot replace it either.
struct UnreadableCase
{
    // Becomes the end of the test's name, so it must be unique and made of characters googletest
    // accepts there.
    const char* name;
    // Used twice: it selects the obstacle the test sets up, and its strerror() text is what the
    // messages must contain.
    int error;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// UnreadableCase. Without it, failures would print the struct's raw bytes.
void PrintTo(const UnreadableCase& c, std::ostream* out)
{
    *out << c.name;
}

class UnreadableFileTest : public PropertyAdapterTest, public ::testing::WithParamInterface<UnreadableCase>
{
protected:
    // Values that differ from the defaults, so the comparison with the defaults would fail if the
    // load had read them after all.
    const std::string settings = "Qxreceiver.Log.Level=ERROR\n"
                                 "Qxreceiver.Audio.IsEnabled=0\n"
                                 "Qxreceiver.Browser.Name=lynx\n";

    // Sorted because a directory iterator gives entries in no fixed order; otherwise the listings
    // before and after could differ without any change on disk.
    static std::vector<fs::path> entriesOf(const fs::path& folder)
    {
        std::vector<fs::path> entries(fs::directory_iterator(folder), fs::directory_iterator{});
        std::sort(entries.begin(), entries.end());
        return entries;
    }
};

// Runs a load and then a save against the same obstacle and expects one error from each, naming
// the path and the system's reason.
TEST_P(UnreadableFileTest, IsReportedWithTheReasonAndNeitherLoadNorSaveWritesIt)
{
    // The path given to the adapter. In the ENOTDIR case it lies below the regular file, while
    // file still names the one whose bytes are compared at the end.
    fs::path path = file;
    switch (GetParam().error) {
    case EISDIR: // a folder where the file should be
        fs::create_directory(file);
        break;
    case ENOTDIR: // a file where the file's folder should be
        writeBytes(file, settings);
        path = file / "qxreceiverconfig";
        break;
    case EACCES: // a file its user may write but not read
        if (geteuid() == 0)
            GTEST_SKIP() << "runs as root, who may read a file of mode 0200; the folder and the file in the "
                            "folder's place cover the same reading failure";
        writeBytes(file, settings);
        // The file stays writable, so a save that did not read it first could replace it. The
        // refusal has to come from the failed read.
        fs::permissions(file, fs::perms::owner_write, fs::perm_options::replace);
        break;
    }
    // Taken after the obstacle is set up, so that the folder or file made above belongs to the
    // expected listing.
    const std::vector<fs::path> entriesBefore = entriesOf(file.parent_path());
    ReceiverPropertyAdapter unreadable(path.string());
    unreadable.setTemplate(templateText());
    QObject::connect(&unreadable, &ConfigApp::PropertyAdapter::error,
                     [this](const QString& message) { errors.push_back(message.toStdString()); });
    unreadable.initialize();

    const std::string reason = std::strerror(GetParam().error);
    // Fatal, because the next lines index the list.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(path.string()), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find(reason), std::string::npos) << errors[0];
    // The wording for a missing file would mean the load had taken the fall-back that writes the
    // template.
    EXPECT_EQ(errors[0].find("not found"), std::string::npos) << errors[0];
    EXPECT_EQ(unreadable.getCurrentProperties(), unreadable.getDefaultProperties());
    EXPECT_TRUE(unreadable.getFileProperties().empty());

    // Gives the save something to write: DEBUG differs from the default INFO.
    unreadable.onPropertyUpdated(QStringLiteral("Qxreceiver.Log.Level"), QStringLiteral("DEBUG"));
    EXPECT_FALSE(unreadable.save());
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[1].find(path.string()), std::string::npos) << errors[1];
    EXPECT_NE(errors[1].find(reason), std::string::npos) << errors[1];

    // In this case file is the folder itself and has no bytes to compare, so it must still be an
    // empty folder.
    if (GetParam().error == EISDIR) {
        ASSERT_TRUE(fs::is_directory(file));
        EXPECT_TRUE(fs::is_empty(file)) << "a file was made inside the folder";
    } else {
        // Lifts the write-only mode so that the test itself can read the file. In the ENOTDIR case
        // this changes nothing that is checked.
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
        EXPECT_EQ(bytesOf(file), settings);
    }
    // Also catches a temporary file left over from a write that was begun.
    EXPECT_EQ(entriesOf(file.parent_path()), entriesBefore) << "a file was made beside it";
    EXPECT_TRUE(fs::exists(userSettings));
}

INSTANTIATE_TEST_SUITE_P(PropertyAdapterTest, UnreadableFileTest,
                         ::testing::Values(UnreadableCase{"AFolder", EISDIR}, UnreadableCase{"UnderAFile", ENOTDIR},
                                           UnreadableCase{"WriteOnly", EACCES}),
                         [](const ::testing::TestParamInfo<UnreadableCase>& info) { return info.param.name; });

// Starts with one value from the file and one unsaved change. Equality with the defaults at the
// end shows that the restore drops both.
TEST_F(PropertyAdapterTest, AConfirmedRestoreWritesTheTemplateAndRemovesUserSettings)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "removing the per-user settings of every profile needs the rights of root";
    writeBytes(file, "Qxreceiver.Log.Level=DEBUG\n");
    adapter.initialize();
    set("Qxreceiver.Audio.IsEnabled", "0");
    // If the settings were absent already, finding them gone after the restore would prove
    // nothing.
    ASSERT_TRUE(fs::exists(userSettings));

    adapter.restoreDefaultConfigFile();
    EXPECT_EQ(restores, 1);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(bytesOf(file), templateText());
    EXPECT_FALSE(fs::exists(userSettings));
    EXPECT_EQ(adapter.getCurrentProperties(), adapter.getDefaultProperties());
}

// The completion signal tells that the restore has ended, not that it succeeded: it arrives
// together with one error, while the file, the per-user settings and the loaded value stay as they
// were.
TEST_F(PropertyAdapterTest, ARestoreThatCannotWriteKeepsEverything)
{
    writeBytes(file, "Qxreceiver.Log.Level=DEBUG\n");
    adapter.initialize();
    // Swapped in after the load, so the failure meets the restore.
    adapter.setFileWriter(std::make_shared<RenameFails>());
    adapter.restoreDefaultConfigFile();
    EXPECT_EQ(restores, 1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(file.string()), std::string::npos) << errors[0];
    EXPECT_EQ(bytesOf(file), "Qxreceiver.Log.Level=DEBUG\n");
    EXPECT_TRUE(fs::exists(userSettings));
    EXPECT_EQ(current("Qxreceiver.Log.Level"), "DEBUG");
}

// The editor started by root in a shared sticky folder where another user
// left a link "qxreceiverconfig": neither the template written for a file
// that seems missing, nor a save, nor a restore makes or replaces a file at
// the link's target. The user's own link there is written through.
TEST_F(PropertyAdapterTest, AnotherUsersLinkInASharedStickyFolderLeadsNoWriteToItsTarget)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a link to another user needs the rights of root";
    const fs::path shared = file.parent_path() / "shared";
    const fs::path privateFolder = file.parent_path() / "private";
    const fs::path target = privateFolder / "receiver.conf";
    const fs::path link = shared / "qxreceiverconfig";
    fs::create_directory(shared);
    // Sticky bit plus full access for everyone, as /tmp usually has. chmod() sets the mode
    // regardless of the umask, which would narrow the mode of a newly created folder.
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    // Both owners are tried with and without a target. 65534 stands for a user other than the one
    // running the test, and 0 is root, who runs it.
    const struct
    {
        uid_t linkOwner;
        bool targetExists;
    } cases[] = {{65534, false}, {65534, true}, {0, false}, {0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.linkOwner == 0 ? "own link" : "another user's link") +
                     (c.targetExists ? ", target exists" : ", no target yet"));
        // Rebuilt for each case, so that a target written in an earlier one is not taken for a
        // result of this one.
        fs::remove_all(privateFolder);
        fs::create_directory(privateFolder);
        fs::permissions(privateFolder, fs::perms::owner_all, fs::perm_options::replace);
        if (c.targetExists)
            writeBytes(target, "Qxreceiver.Log.Level=DEBUG\n");
        fs::remove(link);
        fs::create_symlink(target, link);
        // lchown() changes the link itself. chown() would follow it to the target, which does not
        // exist in two of the cases.
        ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0) << std::strerror(errno);

        errors.clear();
        ReceiverPropertyAdapter linked(link.string());
        linked.setTemplate(templateText());
        QObject::connect(&linked, &ConfigApp::PropertyAdapter::error,
                         [this](const QString& message) { errors.push_back(message.toStdString()); });
        // Load, save and restore run in turn on one adapter, so the three occasions for writing
        // are covered by each case.
        linked.initialize();
        linked.onPropertyUpdated(QStringLiteral("Qxreceiver.Log.Level"), QStringLiteral("ERROR"));
        const bool saved = linked.save();
        linked.restoreDefaultConfigFile();

        if (c.linkOwner == 0) {
            EXPECT_TRUE(saved);
            // The template and not the saved ERROR, because the restore came after the save.
            EXPECT_EQ(bytesOf(target), templateText());
        } else {
            EXPECT_FALSE(saved);
            ASSERT_FALSE(errors.empty());
            // The message names the path the adapter was given, in quotes, and not the link's
            // target.
            EXPECT_NE(errors.back().find("'" + link.string() + "'"), std::string::npos) << errors.back();
            if (c.targetExists)
                EXPECT_EQ(bytesOf(target), "Qxreceiver.Log.Level=DEBUG\n");
            else
                EXPECT_FALSE(fs::exists(target)) << "a file was made at the link's target";
            // Counts the folder's entries to catch a temporary file beside the target as well: one
            // if the target was there before, otherwise none.
            EXPECT_EQ(static_cast<std::size_t>(
                          std::distance(fs::directory_iterator(privateFolder), fs::directory_iterator())),
                      c.targetExists ? 1u : 0u);
        }
        // A rename onto the link's own path would have left a regular file here.
        EXPECT_TRUE(fs::is_symlink(link));
    }
}

TEST_F(PropertyAdapterTest, SaveWritesExactlyTheChangedFileKeysAndTheNewNonDefaultKeys)
{
    // Mixes what a rewrite could spoil: CRLF endings, blanks around the equals sign, an unknown
    // key and a commented setting.
    const std::string before = "# head\r\n"
                               "Qxreceiver.Log.Level = INFO\r\n"
                               "Qxreceiver.Log.MaxFileSize=1024\r\n"
                               "Unknown.Key=x\r\n"
                               "#  Qxreceiver.Audio.IsEnabled=1\r\n";
    writeBytes(file, before);
    adapter.initialize();
    EXPECT_EQ(current("Unknown.Key"), "x");
    set("Qxreceiver.Log.Level", "DEBUG");
    set("Qxreceiver.Audio.IsEnabled", "0");
    set("Qxreceiver.Log.Filename", "/tmp/caf\xC3\xA9.log");
    set("Qxreceiver.Directory", "directory.txt"); // its default
    set("Qxreceiver.Log.MaxFileSize", "1024");    // as the file holds it
    // Three of the five changes remain. The directory equals its default and is not in the file,
    // and the size equals what the file holds, so neither needs writing.
    EXPECT_EQ(adapter.collectSaveProperties(), (Map{{"Qxreceiver.Audio.IsEnabled", "0"},
                                                    {"Qxreceiver.Log.Filename", "/tmp/caf\xC3\xA9.log"},
                                                    {"Qxreceiver.Log.Level", "DEBUG"}}));

    // Another program's change to another line, made while the editor runs.
    writeBytes(file, before + "Qxreceiver.Browser.Name=lynx\r\n");
    // The save has to work from the file as it is now, not as it was loaded, or the line added
    // above would be lost.
    EXPECT_TRUE(adapter.save());
    EXPECT_TRUE(errors.empty());
    // The level's line is rewritten in place, without its blanks. The commented audio line becomes
    // the setting, also in place. The log file name has no line yet and is appended after the
    // other program's line, with the file's CRLF ending.
    EXPECT_EQ(bytesOf(file), "# head\r\n"
                             "Qxreceiver.Log.Level=DEBUG\r\n"
                             "Qxreceiver.Log.MaxFileSize=1024\r\n"
                             "Unknown.Key=x\r\n"
                             "Qxreceiver.Audio.IsEnabled=0\r\n"
                             "Qxreceiver.Browser.Name=lynx\r\n"
                             "Qxreceiver.Log.Filename=/tmp/caf\xC3\xA9.log\r\n");
    // Saved values now count as the file's.
    EXPECT_TRUE(adapter.collectSaveProperties().empty());
}

// The rename is what would put the new content in place, so when it fails the old bytes remain.
// The changed value stays in the adapter and is not rolled back.
TEST_F(PropertyAdapterTest, AFailedSaveIsReportedAndLeavesTheFile)
{
    writeBytes(file, "Qxreceiver.Log.Level=INFO\n");
    adapter.initialize();
    set("Qxreceiver.Log.Level", "DEBUG");
    adapter.setFileWriter(std::make_shared<RenameFails>());
    EXPECT_FALSE(adapter.save());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(file.string()), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find(std::strerror(EROFS)), std::string::npos) << errors[0];
    EXPECT_EQ(bytesOf(file), "Qxreceiver.Log.Level=INFO\n");
    EXPECT_EQ(current("Qxreceiver.Log.Level"), "DEBUG");
}

TEST_F(PropertyAdapterTest, AnUnreadableLineIsReportedAtLoadAndSaveRefuses)
{
    std::string bytes;
    for (int line = 1; line <= 11; ++line)
        bytes += "#\n";
    bytes += "=x\nQxreceiver.Log.Level=ERROR\n";
    writeBytes(file, bytes);
    adapter.initialize();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(file.string()), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("line 12 (empty key)"), std::string::npos) << errors[0];
    EXPECT_EQ(current("Qxreceiver.Log.Level"), "ERROR");

    set("Qxreceiver.Log.Level", "DEBUG");
    // The level's own line is readable, yet the save refuses the whole file and leaves its bytes
    // alone.
    EXPECT_FALSE(adapter.save());
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[1].find("line 12"), std::string::npos) << errors[1];
    EXPECT_EQ(bytesOf(file), bytes);
}

TEST_F(PropertyAdapterTest, RequestsAreAnsweredFromTheRightMap)
{
    // Differs from the default sequence, so the answer to the hot key request shows which map it
    // came from.
    writeBytes(file, "Qxreceiver.Hotkeys.SetupModeSequence=Alt Down, Alt Up\n");
    adapter.initialize();
    set("Qxreceiver.Log.Level", "WARN");
    set("Qxreceiver.Browser.Name", "\xC3\xA9");
    adapter.onUpdatePropertyRequested(QStringLiteral("Qxreceiver.Log.Level"));
    adapter.onUpdatePropertyRequested(QStringLiteral("Qxreceiver.Browser.Name"));
    adapter.onUpdatePropertyRequested(QStringLiteral("No.Such.Key"));
    adapter.onUpdateHotKeyPropertyRequested(QStringLiteral("Qxreceiver.Hotkeys.SetupModeSequence"));
    adapter.onUpdateHotKeyPropertyRequested(QStringLiteral("No.Such.Key"));
    // Five requests give five answers: an unknown key is answered too, with a null value.
    ASSERT_EQ(answers.size(), 5u);
    EXPECT_EQ(answers[0], std::make_pair(QStringLiteral("Qxreceiver.Log.Level"), QStringLiteral("WARN")));
    // The two bytes C3 A9 come back as the single character U+00E9, so the value is treated as
    // UTF-8 on the way in and out.
    EXPECT_EQ(answers[1].second, QString(QChar(0xE9)));
    EXPECT_EQ(answers[2].first, QStringLiteral("No.Such.Key"));
    EXPECT_TRUE(answers[2].second.isNull());
    // The default and not the file's "Alt Down, Alt Up": hot key requests are answered from the
    // defaults, ordinary ones from the current values.
    EXPECT_EQ(answers[3].second, QStringLiteral("Shift Down, Space Down, Space Up"));
    EXPECT_TRUE(answers[4].second.isNull());
}
