#include "core/WinSystemRegistry.h"
#include "core/WinRegistryException.h"
#include "platform/RegistryModel.h"
#include "platform/UserProfiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

namespace fs = std::filesystem;
using Platform::kHkeyCurrentUser;
using Platform::kHkeyLocalMachine;
using Platform::RegistryModel;
using Utilities::WinRegistryException;
using Utilities::WinSystemRegistry;

namespace {

const char* const kOpenFailed = "WinSystemRegistry::openRegistryKey - RegOpenKeyEx Failed. ";
const char* const kGetFailed = "WinSystemRegistry::getRegistryValue - RegQueryValueEx Failed. ";
const char* const kDeleteValueFailed = "WinSystemRegistry::deleteRegistryValueName - RegDeleteValue Failed. ";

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
        RegistryModel::instance().setHiveFiles(
            RegistryModel::defaultMachineHiveFile(),
            RegistryModel::userHiveFileIn(RegistryModel::currentUserConfigFolder()));
        Platform::setUserProfilesOverride(std::nullopt);
        fs::remove_all(dir);
    }

    // Writes keys into a hive file of its own through the model.
    void writeHive(const fs::path& file, const std::function<void()>& write)
    {
        RegistryModel::instance().setHiveFiles(machineHive.string(), file.string());
        write();
        RegistryModel::instance().setHiveFiles(machineHive.string(), userHive.string());
    }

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
        registry.setRegistryValue(kHkeyCurrentUser, u"Software\\Vexholm\\Touch", u"Name",
                                  u"Zo\u00eb \U0001F600");
    }
    EXPECT_EQ(fs::status(userHive).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // A new model state reads the file again.
    RegistryModel::instance().setHiveFiles(machineHive.string(), userHive.string());
    WinSystemRegistry registry;
    uint32_t mode = 0;
    registry.getRegistryValue(kHkeyCurrentUser, u"SOFTWARE\\VEXHOLM\\touch", u"mode", mode);
    EXPECT_EQ(mode, 42u);
    std::u16string name;
    registry.getRegistryValue(kHkeyCurrentUser, u"Software\\Vexholm\\Touch", u"Name", name);
    EXPECT_EQ(name, u"Zo\u00eb \U0001F600");

    uint32_t type = 0;
    uint32_t size = 0;
    ASSERT_EQ(RegistryModel::instance().queryValue(registry.getKey(), u"Empty", &type, nullptr, &size), 0);
    EXPECT_EQ(type, Platform::kRegSz);
    EXPECT_EQ(size, 2u); // the terminator alone
}

TEST_F(RegistryTest, FailuresCarryTheStepAndTheWindowsCode)
{
    WinSystemRegistry registry;
    const std::u16string key = u"Software\\Vexholm";
    registry.setRegistryValue(kHkeyCurrentUser, key, u"Text", u"12345");
    registry.setRegistryValue(kHkeyCurrentUser, key, u"Long", std::u16string(130, u'x'));
    registry.setRegistryValue(kHkeyCurrentUser, key, u"Fits", std::u16string(129, u'y'));

    uint32_t number = 0;
    std::u16string text;
    expectRegistryError([&] { registry.getRegistryValue(kHkeyCurrentUser, key, u"Text", number); },
                        kGetFailed, 234);
    expectRegistryError([&] { registry.getRegistryValue(kHkeyCurrentUser, key, u"Long", text); }, kGetFailed,
                        234);
    expectRegistryError([&] { registry.getRegistryValue(kHkeyCurrentUser, key, u"Missing", number); },
                        kGetFailed, 2);
    expectRegistryError([&] { registry.getRegistryValue(kHkeyCurrentUser, u"No\\Such", u"Text", number); },
                        kOpenFailed, 2);
    expectRegistryError([&] { registry.deleteRegistryValueName(kHkeyCurrentUser, u"No\\Such", u"Text"); },
                        kOpenFailed, 2);
    expectRegistryError([&] { registry.deleteRegistryValueName(kHkeyCurrentUser, key, u"Missing"); },
                        kDeleteValueFailed, 2);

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
    const uint8_t unterminated[] = {'a', 0, 'b', 0, 'c', 0};
    ASSERT_EQ(model.setValue(key, u"Text", Platform::kRegSz, unterminated, sizeof unterminated), 0);
    std::vector<uint8_t> full(260, 'z');
    ASSERT_EQ(model.setValue(key, u"Full", Platform::kRegSz, full.data(), 260), 0);
    model.closeKey(key);

    WinSystemRegistry registry;
    std::u16string text = u"previous";
    registry.getRegistryValue(kHkeyCurrentUser, u"Raw", u"Text", text);
    EXPECT_EQ(text, u"abc");
    expectRegistryError([&] { registry.getRegistryValue(kHkeyCurrentUser, u"Raw", u"Full", text); },
                        kGetFailed, 234);

    // Another process changes the file: the change is seen. A damaged file is refused.
    std::string content;
    {
        std::ifstream in(userHive);
        content.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::ofstream(userHive) << content << "key \"Other\"\nvalue \"V\" 4 07000000\n";
    uint32_t value = 0;
    registry.getRegistryValue(kHkeyCurrentUser, u"Other", u"V", value);
    EXPECT_EQ(value, 7u);
    std::ofstream(userHive) << "not a hive\n";
    expectRegistryError([&] { registry.getRegistryValue(kHkeyCurrentUser, u"Other", u"V", value); },
                        kOpenFailed, 1009);
}

TEST_F(RegistryTest, KeyDeletionAndEnumeration)
{
    WinSystemRegistry registry;
    registry.setRegistryValue(kHkeyCurrentUser, u"Software\\Vexholm\\B\\Inner", u"V", 1u);
    registry.setRegistryValue(kHkeyCurrentUser, u"Software\\Vexholm\\a", u"V", 1u);
    registry.setRegistryValue(kHkeyCurrentUser, u"Software\\Vexholm\\C", u"V", 1u);

    registry.openRegistryKey(kHkeyCurrentUser, u"Software\\Vexholm", Platform::kKeyRead);
    EXPECT_EQ(registry.enumerateSubKeys(registry.getKey()), (std::vector<std::u16string>{u"a", u"B", u"C"}));

    EXPECT_EQ(WinSystemRegistry::deleteRegistryKey(kHkeyCurrentUser, u"B", u"Software\\Vexholm"), 5);
    EXPECT_TRUE(keyExists(kHkeyCurrentUser, u"Software\\Vexholm\\B\\Inner"));
    EXPECT_EQ(WinSystemRegistry::deleteRegistryKey(kHkeyCurrentUser, u"C", u"Software\\Vexholm"), 0);
    EXPECT_FALSE(keyExists(kHkeyCurrentUser, u"Software\\Vexholm\\C"));
    EXPECT_EQ(WinSystemRegistry::deleteRegistryKey(kHkeyCurrentUser, u"C", u"Software\\Vexholm"), 2);
    EXPECT_EQ(WinSystemRegistry::deleteRegistryKey(kHkeyCurrentUser, u"C", u"No\\Parent"), 2);

    // The held key went with its deletion.
    registry.openRegistryKey(kHkeyCurrentUser, u"Software\\Vexholm\\a", Platform::kKeyAllAccess);
    EXPECT_EQ(WinSystemRegistry::deleteRegistryKey(kHkeyCurrentUser, u"a", u"Software\\Vexholm"), 0);
    EXPECT_EQ(RegistryModel::instance().setValue(registry.getKey(), u"V", Platform::kRegDword, nullptr, 0),
              1018);
}

TEST_F(RegistryTest, ProfileListExpandsEnvironmentReferences)
{
    setenv("QX_TEST_PROFILES", "/srv/profiles", 1);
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
    if (home && fs::is_directory(home) && fs::path(home) != "/") {
        ASSERT_TRUE(profiles.count(RegistryModel::userId(geteuid())));
    }
}

TEST_F(RegistryTest, DeleteForAllUsersRemovesWholeKeysAndSettingsArchives)
{
    if (geteuid() != 0) {
        Platform::setUserProfilesOverride(
            std::vector<Platform::UserProfile>{{u"S-1-22-1-1", dir.string(), 1}});
        expectRegistryError(
            [&] {
                WinSystemRegistry().deleteRegistryKeyForAllUsers(u"Qxview Receiver", u"SOFTWARE\\Vexholm\\");
            },
            "WinSystemRegistry::setRegistryPriviliege - could not assign privileges.", 1314);
        return;
    }
    const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
    const std::string savedConfig = oldConfig ? oldConfig : "";
    setenv("XDG_CONFIG_HOME", userConfig.c_str(), 1);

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
    ASSERT_EQ(chown(RegistryModel::userHiveFileIn((mallory / ".config").string()).c_str(), 65534, 65534), 0);
    for (const auto& config : {userConfig, alice / ".config", mallory / ".config"})
        std::ofstream(config / "Vexholm" / "Qxview Receiver.conf") << "[General]\n";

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

    if (oldConfig)
        setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}
