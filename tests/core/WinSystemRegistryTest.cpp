/*
 * Runs the registry wrapper and the hive model beneath it against real hive files in a temporary
 * folder, checking values, error codes, deletion and the clean-up for all users. The fixture
 * points the process-wide model at its own machine and user hives before each test and back at the
 * defaults afterwards. Tests write through the wrapper or directly through the model, then check
 * what can be read back, what the files hold, or which step and code a failure reports. Cases that
 * load other users' hives or clean up their profiles need root and skip themselves otherwise; one
 * case runs only without root.
 */
#include "core/WinSystemRegistry.h"
#include "core/WinRegistryException.h"
#include "platform/RegistryModel.h"
#include "platform/UserProfiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Platform::kHkeyCurrentUser;
using Platform::kHkeyLocalMachine;
using Platform::kHkeyUsers;
using Platform::RegistryModel;
using Utilities::WinRegistryException;
using Utilities::WinSystemRegistry;

namespace {

// Error texts are compared whole, so the trailing space in these three belongs to the expected
// message.
const char* const kOpenFailed = "WinSystemRegistry::openRegistryKey - RegOpenKeyEx Failed. ";
const char* const kGetFailed = "WinSystemRegistry::getRegistryValue - RegQueryValueEx Failed. ";
const char* const kDeleteValueFailed = "WinSystemRegistry::deleteRegistryValueName - RegDeleteValue Failed. ";

// Passes only if the call throws this exception type with exactly this message and code. A missing
// exception is recorded as a failure without ending the test, so later checks still run; an
// exception of another type goes through to the test framework.
void expectRegistryError(const std::function<void()>& call, const std::string& message, int32_t code)
{
    try {
        call();
        ADD_FAILURE() << "no exception, expected " << message;
    } catch (const WinRegistryException& e) {
        EXPECT_EQ(e.what(), message);
        EXPECT_EQ(e.getErrorCode(), code) << message;
    }
}

// Hives in a temp folder; the machine's own hives are never touched.
class RegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X characters in this buffer, so the string must be writable and
        // the folder name may be read from it only after the call.
        std::string pattern = (fs::temp_directory_path() / "qxregistry-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        machineHive = dir / "machine" / "registry";
        userConfig = dir / "config";
        userHive = RegistryModel::userHiveFileIn(userConfig.string());
        RegistryModel::instance().setHiveFiles(machineHive.string(), userHive.string());
    }
    void TearDown() override
    {
        // The model is a singleton that outlives the fixture. It is pointed away from the
        // temporary hives before their folder is deleted, and the profile override is cleared so
        // that no later test inherits it.
        RegistryModel::instance().setHiveFiles(
            RegistryModel::defaultMachineHiveFile(),
            RegistryModel::userHiveFileIn(RegistryModel::currentUserConfigFolder()));
        Platform::setUserProfilesOverride(std::nullopt);
        fs::remove_all(dir);
    }

    // Writes keys into a hive file of its own through the model.
    void writeHive(const fs::path& file, const std::function<void()>& write)
    {
        // Makes the given file the current user's hive for the length of the callback, so ordinary
        // writes under the current-user root land in it. The fixture's own user hive is selected
        // again afterwards.
        RegistryModel::instance().setHiveFiles(machineHive.string(), file.string());
        write();
        RegistryModel::instance().setHiveFiles(machineHive.string(), userHive.string());
    }

    // True only when the key opens for reading with code 0; every other result counts as absent.
    // The handle starts at 0 and is passed to closeKey even when opening failed.
    bool keyExists(Platform::RegKey root, const std::u16string& path)
    {
        Platform::RegKey key = 0;
        const bool exists = RegistryModel::instance().openKey(root, path, Platform::kKeyRead, key) == 0;
        RegistryModel::instance().closeKey(key);
        return exists;
    }

    fs::path dir;
    fs::path machineHive;
    fs::path userConfig;
    fs::path userHive;
};

} // namespace

TEST_F(RegistryTest, ValuesKeepTypesAndSizesAcrossReloads)
{
    {
        WinSystemRegistry registry;
        registry.setRegistryValue(kHkeyCurrentUser, u"Software\\Vexholm\\Touch", u"Mode", 42u);
        registry.setRegistryValue(kHkeyCurrentUser, u"Software\\Vexholm\\Touch", u"Empty", std::u16string());
        // The last character lies outside the basic plane and takes two UTF-16 units, so this text
        // also shows that surrogate pairs survive being stored and read again.
        registry.setRegistryValue(kHkeyCurrentUser, u"Software\\Vexholm\\Touch", u"Name",
                                  u"Zo\u00eb \U0001F600");
    }
    // The file must end up with mode 0600 exactly: readable and writable by its owner, with no bit
    // set for group or others.
    EXPECT_EQ(fs::status(userHive).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // A new model state reads the file again.
    RegistryModel::instance().setHiveFiles(machineHive.string(), userHive.string());
    WinSystemRegistry registry;
    uint32_t mode = 0;
    // Key and value names are looked up in a different case from the one they were written in;
    // both must still match.
    registry.getRegistryValue(kHkeyCurrentUser, u"SOFTWARE\\VEXHOLM\\touch", u"mode", mode);
    EXPECT_EQ(mode, 42u);
    std::u16string name;
    registry.getRegistryValue(kHkeyCurrentUser, u"Software\\Vexholm\\Touch", u"Name", name);
    EXPECT_EQ(name, u"Zo\u00eb \U0001F600");

    uint32_t type = 0;
    uint32_t size = 0;
    // Passing no data buffer asks for type and size alone. The query relies on the key that the
    // preceding getRegistryValue call left open in the wrapper, so another wrapper call in between
    // could change what is queried.
    ASSERT_EQ(RegistryModel::instance().queryValue(registry.getKey(), u"Empty", &type, nullptr, &size), 0);
    EXPECT_EQ(type, Platform::kRegSz);
    EXPECT_EQ(size, 2u); // the terminator alone
}

TEST_F(RegistryTest, FailuresCarryTheStepAndTheWindowsCode)
{
    WinSystemRegistry registry;
    const std::u16string key = u"Software\\Vexholm";
    registry.setRegistryValue(kHkeyCurrentUser, key, u"Text", u"12345");
    // These two lengths straddle the limit for text. 130 characters need 130 * 2 + 2 = 262 bytes
    // with the terminator and are refused on reading, while 129 need 260 and fit. Writing succeeds
    // for both.
    registry.setRegistryValue(kHkeyCurrentUser, key, u"Long", std::u16string(130, u'x'));
    registry.setRegistryValue(kHkeyCurrentUser, key, u"Fits", std::u16string(129, u'y'));

    uint32_t number = 0;
    std::u16string text;
    // Reading text into a number fails on size: "12345" takes 12 bytes with its terminator and the
    // number has room for 4. Code 234 is Windows' "more data is available".
    expectRegistryError([&] { registry.getRegistryValue(kHkeyCurrentUser, key, u"Text", number); },
                        kGetFailed, 234);
    expectRegistryError([&] { registry.getRegistryValue(kHkeyCurrentUser, key, u"Long", text); }, kGetFailed,
                        234);
    // A missing value and a missing key both give code 2, "file not found". Only the message tells
    // them apart, by naming the step that failed: the query here, the open in the next check.
    expectRegistryError([&] { registry.getRegistryValue(kHkeyCurrentUser, key, u"Missing", number); },
                        kGetFailed, 2);
    expectRegistryError([&] { registry.getRegistryValue(kHkeyCurrentUser, u"No\\Such", u"Text", number); },
                        kOpenFailed, 2);
    expectRegistryError([&] { registry.deleteRegistryValueName(kHkeyCurrentUser, u"No\\Such", u"Text"); },
                        kOpenFailed, 2);
    expectRegistryError([&] { registry.deleteRegistryValueName(kHkeyCurrentUser, key, u"Missing"); },
                        kDeleteValueFailed, 2);

    // The same wrapper object is used after six failures in a row, so an error must not leave it
    // unusable.
    registry.getRegistryValue(kHkeyCurrentUser, key, u"Fits", text);
    EXPECT_EQ(text, std::u16string(129, u'y'));
    registry.deleteRegistryValueName(kHkeyCurrentUser, key, u"Fits");
    expectRegistryError([&] { registry.getRegistryValue(kHkeyCurrentUser, key, u"Fits", text); }, kGetFailed,
                        2);
}

TEST_F(RegistryTest, TextsAreTerminatedAndFilesAreChecked)
{
    auto& model = RegistryModel::instance();
    Platform::RegKey key = 0;
    ASSERT_EQ(model.createKey(kHkeyCurrentUser, u"Raw", Platform::kKeyAllAccess, key), 0);
    // Three UTF-16 little-endian units, 6 bytes in all, with no terminator after them. The model
    // stores them as given, and the wrapper's read has to supply the end of the text.
    const uint8_t unterminated[] = {'a', 0, 'b', 0, 'c', 0};
    ASSERT_EQ(model.setValue(key, u"Text", Platform::kRegSz, unterminated, sizeof unterminated), 0);
    // Exactly 260 bytes with no terminator. The limit is already used up by the characters, so
    // there is no room left to terminate them and the read must fail with 234 instead of returning
    // unterminated text.
    std::vector<uint8_t> full(260, 'z');
    ASSERT_EQ(model.setValue(key, u"Full", Platform::kRegSz, full.data(), 260), 0);
    model.closeKey(key);

    WinSystemRegistry registry;
    // The old content is longer than the result "abc", so any remains of it after the read would
    // show up in the comparison.
    std::u16string text = u"previous";
    registry.getRegistryValue(kHkeyCurrentUser, u"Raw", u"Text", text);
    EXPECT_EQ(text, u"abc");
    expectRegistryError([&] { registry.getRegistryValue(kHkeyCurrentUser, u"Raw", u"Full", text); },
                        kGetFailed, 234);

    // Another process changes the file: the change is seen. A damaged file is refused.
    std::string content;
    {
        // The content has to be read completely before the next statement, because opening the
        // same file for output truncates it.
        std::ifstream in(userHive);
        content.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Rewrites the hive with one more key. The value line carries type 4, a DWORD, and its bytes
    // in little-endian order, so 07000000 reads as 7. The temporary stream is closed at the end of
    // the statement, which puts the text in the file before the lookup below.
    std::ofstream(userHive) << content << "key \"Other\"\nvalue \"V\" 4 07000000\n";
    uint32_t value = 0;
    registry.getRegistryValue(kHkeyCurrentUser, u"Other", u"V", value);
    EXPECT_EQ(value, 7u);
    std::ofstream(userHive) << "not a hive\n";
    // Damage to the file surfaces when the key is opened, not when the value is queried. Code 1009
    // is Windows' error for a corrupt registry database.
    expectRegistryError([&] { registry.getRegistryValue(kHkeyCurrentUser, u"Other", u"V", value); },
                        kOpenFailed, 1009);
}

TEST_F(RegistryTest, KeyDeletionAndEnumeration)
{
    WinSystemRegistry registry;
    // Writing a value creates the missing keys on its path, so B comes into being here merely as
    // the parent of Inner.
    registry.setRegistryValue(kHkeyCurrentUser, u"Software\\Vexholm\\B\\Inner", u"V", 1u);
    registry.setRegistryValue(kHkeyCurrentUser, u"Software\\Vexholm\\a", u"V", 1u);
    registry.setRegistryValue(kHkeyCurrentUser, u"Software\\Vexholm\\C", u"V", 1u);

    registry.openRegistryKey(kHkeyCurrentUser, u"Software\\Vexholm", Platform::kKeyRead);
    // Subkeys are expected in order regardless of case. By plain character codes "B" and "C" would
    // come before "a".
    EXPECT_EQ(registry.enumerateSubKeys(registry.getKey()), (std::vector<std::u16string>{u"a", u"B", u"C"}));

    // deleteRegistryKey returns its code instead of throwing. A key that still has subkeys is
    // refused with 5, "access denied", and nothing beneath it is removed; a missing key and a
    // missing parent both return 2.
    EXPECT_EQ(WinSystemRegistry::deleteRegistryKey(kHkeyCurrentUser, u"B", u"Software\\Vexholm"), 5);
    EXPECT_TRUE(keyExists(kHkeyCurrentUser, u"Software\\Vexholm\\B\\Inner"));
    EXPECT_EQ(WinSystemRegistry::deleteRegistryKey(kHkeyCurrentUser, u"C", u"Software\\Vexholm"), 0);
    EXPECT_FALSE(keyExists(kHkeyCurrentUser, u"Software\\Vexholm\\C"));
    EXPECT_EQ(WinSystemRegistry::deleteRegistryKey(kHkeyCurrentUser, u"C", u"Software\\Vexholm"), 2);
    EXPECT_EQ(WinSystemRegistry::deleteRegistryKey(kHkeyCurrentUser, u"C", u"No\\Parent"), 2);

    // The held key went with its deletion.
    registry.openRegistryKey(kHkeyCurrentUser, u"Software\\Vexholm\\a", Platform::kKeyAllAccess);
    // The key is deleted while the wrapper still holds it open. The stale handle must not bring
    // the key back: writing through it yields 1018, Windows' code for a key marked for deletion.
    EXPECT_EQ(WinSystemRegistry::deleteRegistryKey(kHkeyCurrentUser, u"a", u"Software\\Vexholm"), 0);
    EXPECT_EQ(RegistryModel::instance().setValue(registry.getKey(), u"V", Platform::kRegDword, nullptr, 0),
              1018);
}

TEST_F(RegistryTest, ProfileListExpandsEnvironmentReferences)
{
    setenv("QX_TEST_PROFILES", "/srv/profiles", 1);
    // Covers the three spellings %NAME%, ${NAME} and $NAME. A reference to a variable that is not
    // set stays in the path as written. The expected map is ordered by its keys, so the order of
    // this list does not matter.
    Platform::setUserProfilesOverride(std::vector<Platform::UserProfile>{
        {u"S-1-22-1-1001", "%QX_TEST_PROFILES%/alice", 1001},
        {u"S-1-22-1-1000", "${QX_TEST_PROFILES}/bob", 1000},
        {u"S-1-22-1-1002", "$QX_TEST_PROFILES/carol and %UNSET_QX_VARIABLE%", 1002},
    });
    WinSystemRegistry registry;
    const std::map<std::u16string, std::u16string> expected = {
        {u"S-1-22-1-1000", u"/srv/profiles/bob"},
        {u"S-1-22-1-1001", u"/srv/profiles/alice"},
        {u"S-1-22-1-1002", u"/srv/profiles/carol and %UNSET_QX_VARIABLE%"},
    };
    EXPECT_EQ(registry.getProfileList(), expected);
    unsetenv("QX_TEST_PROFILES");

    // An empty list means that there are no profiles, unlike nullopt, which removes the override.
    // The resulting error carries code 0.
    Platform::setUserProfilesOverride(std::vector<Platform::UserProfile>{});
    expectRegistryError(
        [&] { registry.deleteRegistryKeyForAllUsers(u"Qxview Receiver", u"SOFTWARE\\Vexholm\\"); },
        "deleteRegistryKeyForAllUsers: Profile list is empty.", 0);
}

TEST_F(RegistryTest, RealProfilesIncludeTheCurrentUser)
{
    Platform::setUserProfilesOverride(std::nullopt);
    const auto profiles = WinSystemRegistry().getProfileList();
    const char* home = std::getenv("HOME");
    // The profile is demanded only if HOME names an existing folder other than the file system
    // root. In other environments the test passes without checking anything beyond the call
    // itself.
    if (home && fs::is_directory(home) && fs::path(home) != "/") {
        ASSERT_TRUE(profiles.count(RegistryModel::userId(geteuid())));
    }
}

TEST_F(RegistryTest, DeleteForAllUsersNeedsTheRightsOfRoot)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "runs as root, which holds the rights this case shows refused";
    // One profile is supplied so that the "Profile list is empty" error cannot be the one thrown.
    // Code 1314 is Windows' "required privilege is not held".
    Platform::setUserProfilesOverride(std::vector<Platform::UserProfile>{{u"S-1-22-1-1", dir.string(), 1}});
    expectRegistryError(
        [&] { WinSystemRegistry().deleteRegistryKeyForAllUsers(u"Qxview Receiver", u"SOFTWARE\\Vexholm\\"); },
        "WinSystemRegistry::setRegistryPriviliege - could not assign privileges.", 1314);
}

TEST_F(RegistryTest, DeleteForAllUsersRemovesWholeKeysAndSettingsArchives)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "deleting for all users needs the rights of root";
    const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
    // The value is copied because the setenv below may invalidate the string getenv returned. From
    // then on the old pointer serves only to tell whether the variable was set at all.
    const std::string savedConfig = oldConfig ? oldConfig : "";
    setenv("XDG_CONFIG_HOME", userConfig.c_str(), 1);

    // Each hive gets a key to be deleted, with subkeys beneath it so that removal must reach the
    // whole tree, and a sibling that has to survive.
    auto fill = [&] {
        WinSystemRegistry registry;
        registry.setRegistryValue(kHkeyCurrentUser, u"SOFTWARE\\Vexholm\\Qxview Receiver\\Sessions\\1", u"V",
                                  1u);
        registry.setRegistryValue(kHkeyCurrentUser, u"SOFTWARE\\Vexholm\\Other", u"V", 1u);
    };
    // The current user (logged on) and two other users, one of whose hive
    // belongs to somebody else than the owner of the profile.
    const fs::path alice = dir / "alice";
    const fs::path mallory = dir / "mallory";
    const fs::path nobody = dir / "nobody";
    for (const auto& profile : {alice, mallory, nobody})
        fs::create_directories(profile / ".config" / "Vexholm");
    writeHive(userHive, fill);
    writeHive(RegistryModel::userHiveFileIn((alice / ".config").string()), fill);
    writeHive(RegistryModel::userHiveFileIn((mallory / ".config").string()), fill);
    // The hive now belongs to an id that is neither root nor 5002, the owner named in the profile,
    // and is expected to stay untouched. Alice's hive remains owned by root, since the test
    // created it, and is expected to be cleaned.
    ASSERT_EQ(chown(RegistryModel::userHiveFileIn((mallory / ".config").string()).c_str(), 65534, 65534), 0);
    for (const auto& config : {userConfig, alice / ".config", mallory / ".config"})
        std::ofstream(config / "Vexholm" / "Qxview Receiver.conf") << "[General]\n";

    // The first entry carries the id of the running user and so stands for the one logged on. The
    // last user has a settings folder but neither hive nor archive; the clean-up must pass over
    // that profile without throwing.
    Platform::setUserProfilesOverride(std::vector<Platform::UserProfile>{
        {RegistryModel::userId(geteuid()), dir.string(), geteuid()},
        {u"S-1-22-1-5001", alice.string(), 5001},
        {u"S-1-22-1-5002", mallory.string(), 5002},
        {u"S-1-22-1-5003", nobody.string(), 5003},
    });
    WinSystemRegistry().deleteRegistryKeyForAllUsers(u"Qxview Receiver", u"SOFTWARE\\Vexholm\\");

    EXPECT_FALSE(keyExists(kHkeyCurrentUser, u"SOFTWARE\\Vexholm\\Qxview Receiver"));
    EXPECT_TRUE(keyExists(kHkeyCurrentUser, u"SOFTWARE\\Vexholm\\Other"));
    EXPECT_FALSE(fs::exists(userConfig / "Vexholm" / "Qxview Receiver.conf"));
    EXPECT_FALSE(keyExists(kHkeyLocalMachine, u"TempHive")); // unloaded again

    // Makes alice's hive the current user's, so the ordinary lookup can inspect what the clean-up
    // left in it.
    RegistryModel::instance().setHiveFiles(machineHive.string(),
                                           RegistryModel::userHiveFileIn((alice / ".config").string()));
    EXPECT_FALSE(keyExists(kHkeyCurrentUser, u"SOFTWARE\\Vexholm\\Qxview Receiver"));
    EXPECT_TRUE(keyExists(kHkeyCurrentUser, u"SOFTWARE\\Vexholm\\Other"));
    EXPECT_FALSE(fs::exists(alice / ".config" / "Vexholm" / "Qxview Receiver.conf"));

    RegistryModel::instance().setHiveFiles(machineHive.string(),
                                           RegistryModel::userHiveFileIn((mallory / ".config").string()));
    EXPECT_TRUE(keyExists(kHkeyCurrentUser, u"SOFTWARE\\Vexholm\\Qxview Receiver\\Sessions\\1"));
    EXPECT_EQ(fs::status(RegistryModel::userHiveFileIn((mallory / ".config").string())).type(),
              fs::file_type::regular);

    // Restores the variable for the rest of the process, keeping "not set" distinct from "set but
    // empty".
    if (oldConfig)
        setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

namespace {

// Returns an empty string if the file cannot be opened, so a caller that looks for the absence of
// a text should also check for something that must be there.
std::string fileText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every entry of a folder with its content (for files), to see that nothing
// in it changed, appeared or went.
std::map<std::string, std::string> folderState(const fs::path& folder)
{
    // Keyed by file name, which makes two snapshots comparable whatever order the folder is listed
    // in. Subfolders are not entered; they are recorded just by name.
    std::map<std::string, std::string> state;
    for (const auto& entry : fs::directory_iterator(folder))
        state[entry.path().filename().string()] =
            entry.is_regular_file() ? fileText(entry.path()) : "(other)";
    return state;
}

const uid_t kProfileOwner = 65534;

} // namespace

// A user's profile whose hive folder is a link to a folder the user cannot
// write (here root's, holding a hive file and an archive of the user's): the
// clean-up, run by root, must not write or delete anything there.
TEST_F(RegistryTest, DeleteForAllUsersNeverFollowsALinkInAProfile)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "deleting for all users needs the rights of root";
    const fs::path profile = dir / "eve";
    const fs::path trap = dir / "rootonly";
    fs::create_directories(profile / ".config");
    fs::create_directories(trap);
    // Sets mode 0755 whatever the umask: root may write, everyone else may only list and enter.
    fs::permissions(trap, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    writeHive(trap / "registry", [] {
        WinSystemRegistry().setRegistryValue(kHkeyCurrentUser, u"SOFTWARE\\Vexholm\\Qxview Receiver", u"V",
                                             1u);
    });
    std::ofstream(trap / "Qxview Receiver.conf") << "[General]\n";
    // The two files in the linked folder are given to the profile's owner, so a check of file
    // ownership alone would accept them. The folder itself stays root's, and the link is what has
    // to stop the clean-up.
    for (const auto& path : {profile, profile / ".config", trap / "registry", trap / "Qxview Receiver.conf"})
        ASSERT_EQ(chown(path.c_str(), kProfileOwner, kProfileOwner), 0);
    fs::create_directory_symlink(trap, profile / ".config" / "Vexholm");
    // Taken after all preparation, so any difference later comes from the clean-up alone.
    const auto before = folderState(trap);

    Platform::setUserProfilesOverride(
        std::vector<Platform::UserProfile>{{u"S-1-22-1-65534", profile.string(), kProfileOwner}});
    WinSystemRegistry().deleteRegistryKeyForAllUsers(u"Qxview Receiver", u"SOFTWARE\\Vexholm\\");

    EXPECT_EQ(folderState(trap), before);
    EXPECT_FALSE(keyExists(kHkeyLocalMachine, u"TempHive"));
}

// The folder of a loaded hive is swapped for a link after loading: the hive is
// still written where it was loaded from, never through the link.
TEST_F(RegistryTest, ALoadedHiveIsNeverWrittenThroughALinkSwappedInLater)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "loading a hive needs the rights of root";
    const fs::path config = dir / "eve" / ".config";
    const fs::path trap = dir / "rootonly";
    fs::create_directories(config / "Vexholm");
    fs::create_directories(trap);
    const auto fill = [] {
        WinSystemRegistry registry;
        registry.setRegistryValue(kHkeyCurrentUser, u"SOFTWARE\\Vexholm\\Qxview Receiver", u"V", 1u);
        registry.setRegistryValue(kHkeyCurrentUser, u"SOFTWARE\\Vexholm\\Other", u"V", 1u);
    };
    writeHive(config / "Vexholm" / "registry", fill);
    // The folder behind the link receives the same keys as the loaded hive, so a deletion that
    // went through the link would show as a changed file.
    writeHive(trap / "registry", fill);
    for (const auto& path :
         {dir / "eve", config, config / "Vexholm", config / "Vexholm" / "registry", trap / "registry"})
        ASSERT_EQ(chown(path.c_str(), kProfileOwner, kProfileOwner), 0);

    auto& model = RegistryModel::instance();
    ASSERT_EQ(model.loadKey(kHkeyLocalMachine, u"TempHive", (config / "Vexholm" / "registry").string()), 0);
    // The rename moves the folder that was loaded from, files included, and the link then takes
    // over its old path. From here on that path leads to the other folder, while the loaded hive
    // lives under "Moved".
    fs::rename(config / "Vexholm", config / "Moved");
    fs::create_directory_symlink(trap, config / "Vexholm");
    const auto before = folderState(trap);

    Platform::RegKey parent = 0;
    ASSERT_EQ(
        model.openKey(kHkeyLocalMachine, u"TempHive\\SOFTWARE\\Vexholm", Platform::kKeyAllAccess, parent), 0);
    EXPECT_EQ(model.deleteTree(parent, u"Qxview Receiver"), 0);
    model.closeKey(parent);
    EXPECT_EQ(model.unloadKey(kHkeyLocalMachine, u"TempHive"), 0);

    EXPECT_EQ(folderState(trap), before);
    const std::string moved = fileText(config / "Moved" / "registry");
    EXPECT_EQ(moved.find("Qxview Receiver"), std::string::npos) << moved;
    // Guards the check above against passing on an empty or unreadable file: the surviving key
    // proves that the hive was still written with its remaining content.
    EXPECT_NE(moved.find("Other"), std::string::npos) << moved;
    // This defines a zero-initialised variable, not a new type. The word struct is needed because
    // stat is also the name of a function.
    struct stat info
    {
    };
    ASSERT_EQ(lstat((config / "Moved" / "registry").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kProfileOwner); // written back with its owner kept
}

// The owner of a loaded hive's folder can hold its write lock for ever: a
// change then fails at once with "in use" instead of waiting.
TEST_F(RegistryTest, ABusyLoadedHiveIsReportedInUse)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "loading a hive needs the rights of root";
    const fs::path folder = dir / "other";
    fs::create_directories(folder);
    writeHive(folder / "registry",
              [] { WinSystemRegistry().setRegistryValue(kHkeyCurrentUser, u"Key", u"V", 1u); });
    auto& model = RegistryModel::instance();
    ASSERT_EQ(model.loadKey(kHkeyUsers, u"Other", (folder / "registry").string()), 0);

    std::ofstream(folder / "registry.lock").flush();
    // An flock lock belongs to the open file description, not to the process. Holding it through
    // this separate descriptor therefore blocks the model as another process would, though both
    // run in the same one.
    const int held = open((folder / "registry.lock").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    Platform::RegKey key = 0;
    // Opening the key must succeed while the lock is held; only the change that follows is turned
    // away, with 32, Windows' sharing violation.
    ASSERT_EQ(model.openKey(kHkeyUsers, u"Other\\Key", Platform::kKeyAllAccess, key), 0);
    const uint8_t data[4] = {2, 0, 0, 0};
    EXPECT_EQ(model.setValue(key, u"V", Platform::kRegDword, data, 4), 32);
    // Closing the only descriptor releases the lock. The same write through the same key handle
    // then succeeds, so the earlier refusal did no lasting harm.
    close(held);
    EXPECT_EQ(model.setValue(key, u"V", Platform::kRegDword, data, 4), 0);
    model.closeKey(key);
    model.unloadKey(kHkeyUsers, u"Other");
}

// Two processes add keys to one hive at the same time: every key of both is kept.
TEST_F(RegistryTest, ConcurrentWritersLoseNoKey)
{
    // Each child returns its number of failures as its exit status, which keeps only 8 bits. Up to
    // 255 keys fit; 256 failures would come back as 0 and look like success.
    const int kKeys = 100;
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> writers;
    for (int writer = 0; writer < 2; ++writer) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The read below returns only at end of file, which needs every copy of the write end
            // closed. A child that kept its own copy would wait for ever.
            close(gate[1]);
            char go = 0;
            if (read(gate[0], &go, 1) < 0) // both start together once the gate closes
                _exit(100);
            int failures = 0;
            for (int i = 0; i < kKeys; ++i) {
                Platform::RegKey key = 0;
                // The writer's number keeps the names apart, "0-5" from one and "1-5" from the
                // other, so no key is created twice and any lost one lowers the count. They are
                // plain ASCII, so each char can be widened by itself.
                const std::string name = "Writers\\" + std::to_string(writer) + "-" + std::to_string(i);
                if (RegistryModel::instance().createKey(kHkeyCurrentUser,
                                                        std::u16string(name.begin(), name.end()),
                                                        Platform::kKeyAllAccess, key) != 0)
                    ++failures;
                RegistryModel::instance().closeKey(key);
            }
            // _exit ends the child here, without returning into the loop to fork again or running
            // the test framework and fixture clean-up that belong to the parent.
            _exit(failures);
        }
        writers.push_back(pid);
    }
    close(gate[0]);
    // Nothing is ever written to the pipe: closing the parent's write end is the starting signal,
    // given once both children exist.
    close(gate[1]);
    for (const pid_t pid : writers) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }

    WinSystemRegistry registry;
    registry.openRegistryKey(kHkeyCurrentUser, u"Writers", Platform::kKeyRead);
    // Two writers with 100 keys each must leave 200 subkeys. Fewer would mean that one process
    // wrote the hive back without the other's additions.
    EXPECT_EQ(registry.enumerateSubKeys(registry.getKey()).size(), 2u * kKeys);
}
