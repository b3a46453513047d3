// The component server's registration for the current user and the working
// folder of a server that a client started, against a registry of the
// test's own.
#include "automation/AutomationServerFactory.h"
#include "automation/ComAutomationControls.h"
#include "automation/ComServerRegistration.h"
#include "automation/CoQxreceiverTypeInfo.h"
#include "automation/ServerWorkingDirectory.h"
#include "platform/ComClassesRoot.h"
#include "platform/ComGuid.h"
#include "support/TemporaryUserRegistry.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using QxTest::TemporaryUserRegistry;

// Prefix for the keys read through TemporaryUserRegistry. Paths handed to ComClassesRoot start
// below it, at CLSID.
const std::u16string kClasses = u"Software\\Classes\\";
const std::u16string kClassKey = kClasses + u"CLSID\\{BBABA498-902E-4685-845E-6D669215FDB3}";
const std::u16string kAppIdKey = kClasses + u"AppID\\{4557A5DD-303C-4fac-A794-A6DA36E7BE7C}";
const std::u16string kProgramAppIdKey = kClasses + u"AppID\\Qxreceiver.exe";
const std::u16string kTypeLibraryKey = kClasses + u"TypeLib\\{EA68A36C-66BA-48A0-AA44-D8DC9479F972}";
// The register test and anyEntryLeft both walk this list, so an interface missing here is checked
// by neither.
const std::u16string kInterfaces[] = {
    u"{0796BD9F-8F8E-4F91-A980-58503E2F33DA}", u"{07E3336C-7EC6-4903-B729-8C887966CC50}",
    u"{0B6B68A5-F513-4404-839B-D7B5F385859D}", u"{C485253B-8842-4D2B-A577-271EA026E835}",
    u"{BE56BE31-F5EF-48FB-9F0C-7BBB7054ABFF}", u"{E581A625-48F3-4E72-9B96-DC65728A5DF1}",
};

// Turns each byte into one UTF-16 unit, which is right only below 128: a letter outside ASCII
// takes several bytes in UTF-8 and would become several wrong units.
std::u16string wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end()); // the test's paths are ASCII
}

// The registry is a member, and the test framework builds a new fixture for each test, so entries
// written by one test are not there for the next.
class ComServerRegistrationTest : public ::testing::Test
{
protected:
    // Every change of the user's hive fails from now on: its lock file is
    // taken by a folder.
    void makeHiveUnwritable()
    {
        const fs::path lock = fs::path(Platform::RegistryModel::userHiveFileIn(m_registry.configFolder()) + ".lock");
        // The folder may not exist yet when nothing has been written to the hive before this call.
        fs::create_directories(lock.parent_path());
        // An earlier write may have left a lock file here, and a folder cannot be created over a
        // file. Removing a path that does not exist is no error.
        fs::remove(lock);
        fs::create_directory(lock);
    }

    // Looks at the class, both application keys, the type library and the listed interfaces. One
    // key left over is enough for true.
    static bool anyEntryLeft()
    {
        bool left = TemporaryUserRegistry::keyExists(kClassKey) || TemporaryUserRegistry::keyExists(kAppIdKey) ||
                    TemporaryUserRegistry::keyExists(kProgramAppIdKey) ||
                    TemporaryUserRegistry::keyExists(kTypeLibraryKey);
        for (const std::u16string& iid : kInterfaces)
            left = left || TemporaryUserRegistry::keyExists(kClasses + u"Interface\\" + iid);
        return left;
    }

    TemporaryUserRegistry m_registry;
};

// Goes through the factory from registration to removal and reads the keys in between.
// Registration is asserted, since the checks after it mean nothing without the entries.
TEST_F(ComServerRegistrationTest, RegisterWritesTheServerAndItsLibraryAndUnregisterRemovesThem)
{
    Receiver::AutomationServerFactory switches; // what the command line's switches call
    ASSERT_TRUE(switches.registerComServer());

    EXPECT_EQ(u"Qxreceiver", TemporaryUserRegistry::text(kClassKey));
    EXPECT_EQ(u"{4557A5DD-303C-4fac-A794-A6DA36E7BE7C}", TemporaryUserRegistry::text(kClassKey, u"AppID"));
    // The registered server is the running program, which here is the test binary, so the expected
    // path is read from the process and not written out.
    const std::string program = fs::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(wide(program), TemporaryUserRegistry::text(kClassKey + u"\\LocalServer32"));
    EXPECT_EQ(u"Qxreceiver", TemporaryUserRegistry::text(kAppIdKey));
    EXPECT_EQ(u"{4557A5DD-303C-4fac-A794-A6DA36E7BE7C}", TemporaryUserRegistry::text(kProgramAppIdKey, u"AppID"));
    EXPECT_EQ(u"CoQxreceiverTypeInfo", TemporaryUserRegistry::text(kTypeLibraryKey + u"\\1.0"));
    // The library is expected beside the program. Below its version, the key names the language, 0
    // for neutral, and then the platform.
    EXPECT_EQ(wide(fs::path(program).parent_path().string() + "/CoQxreceiverTypeInfo.tlb"),
              TemporaryUserRegistry::text(kTypeLibraryKey + u"\\1.0\\0\\win32"));
    for (const std::u16string& iid : kInterfaces) {
        SCOPED_TRACE(std::string(iid.begin(), iid.end()));
        EXPECT_EQ(u"{EA68A36C-66BA-48A0-AA44-D8DC9479F972}",
                  TemporaryUserRegistry::text(kClasses + u"Interface\\" + iid + u"\\TypeLib"));
    }

    EXPECT_TRUE(switches.unregisterComServer());
    EXPECT_FALSE(anyEntryLeft());
    // Nothing to remove is no failure.
    EXPECT_TRUE(switches.unregisterComServer());
}

// The first half breaks one step, the library, and checks that the server's entry is written all
// the same. The second half breaks the whole hive.
TEST_F(ComServerRegistrationTest, AFailedStepIsReportedAndTheOthersAreStillDone)
{
    const std::string program = Receiver::ComServerRegistration::programPath();
    // The library path names no file, so that step fails and makes the result false, although the
    // server's own step succeeds.
    EXPECT_FALSE(Receiver::ComServerRegistration::registerServer(program, testing::TempDir() + "/missing.tlb"));
    EXPECT_EQ(wide(program), TemporaryUserRegistry::text(kClassKey + u"\\LocalServer32"));
    EXPECT_FALSE(TemporaryUserRegistry::keyExists(kTypeLibraryKey));
    // Removal succeeds even though the library was never registered: a part that is missing does
    // not count as a failure.
    EXPECT_TRUE(Receiver::ComAutomationControls::unregisterServer());
    EXPECT_FALSE(anyEntryLeft());

    // A hive that cannot change fails both ways, with the entries untouched.
    ASSERT_TRUE(Receiver::ComAutomationControls::registerServer());
    // Must come after the successful registration, or there would be no entries whose survival the
    // next checks could show.
    makeHiveUnwritable();
    EXPECT_FALSE(Receiver::ComAutomationControls::unregisterServer());
    EXPECT_EQ(u"Qxreceiver", TemporaryUserRegistry::text(kClassKey));
    EXPECT_FALSE(Receiver::ComAutomationControls::registerServer());
}

// Unlike the test before, the hive is blocked from the start, so no entry may appear at all.
TEST_F(ComServerRegistrationTest, RegisterIntoAHiveThatCannotBeWrittenFails)
{
    makeHiveUnwritable();
    EXPECT_FALSE(Receiver::ComAutomationControls::registerServer());
    EXPECT_FALSE(anyEntryLeft());
    EXPECT_TRUE(Receiver::ComAutomationControls::unregisterServer()); // nothing there to remove
}

// The working folder belongs to the whole process, so a test that moves it has to put it back for
// those that follow.
class ServerWorkingDirectoryTest : public ComServerRegistrationTest
{
protected:
    // Keeps the folder itself open and not its path, so the way back does not depend on a path
    // that can be resolved again.
    void SetUp() override { m_previous = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC); }
    // Runs before the fixture's members are destroyed, so the process has left the folders below
    // m_registry by the time the registry goes.
    void TearDown() override
    {
        if (m_previous >= 0) {
            EXPECT_EQ(0, fchdir(m_previous));
            close(m_previous);
        }
    }
    // The assertion returns from this helper only. A failure is recorded, but the calling test
    // goes on.
    static void registerPath(const std::string& path)
    {
        ASSERT_EQ(0, Platform::ComClassesRoot::setText(u"CLSID\\{BBABA498-902E-4685-845E-6D669215FDB3}\\LocalServer32",
                                                       u"", wide(path)));
    }
    // Compares inode and device and not the path text, so a symbolic link on the way to the
    // temporary folder makes no difference. The inode alone is unique only within one device.
    static bool isCurrentFolder(const std::string& folder)
    {
        struct stat here
        {
        };
        struct stat there
        {
        };
        return stat(".", &here) == 0 && stat(folder.c_str(), &there) == 0 && here.st_ino == there.st_ino &&
               here.st_dev == there.st_dev;
    }

    int m_previous = -1;
};

// Takes the cases in turn: no entry, a path without a folder, the user's entry, both entries, and
// the machine's entry alone. The order matters, since each step builds on the registry the last
// one left.
TEST_F(ServerWorkingDirectoryTest, TheRegisteredProgramsFolderBecomesTheWorkingFolder)
{
    const fs::path start = fs::current_path();
    EXPECT_FALSE(Receiver::setServerWorkingDirectory()); // not registered
    // A bare program name has no folder part, so there is nothing to change to.
    registerPath("qxreceiver");
    EXPECT_FALSE(Receiver::setServerWorkingDirectory()); // no folder
    // Neither refusal may have moved the process.
    EXPECT_EQ(start, fs::current_path());

    const fs::path folder = m_registry.folder() / "program";
    fs::create_directories(folder);
    registerPath((folder / "qxreceiver").string());
    EXPECT_TRUE(Receiver::setServerWorkingDirectory());
    EXPECT_TRUE(isCurrentFolder(folder.string()));

    // The machine's classes serve when the user has no entry of their own.
    const fs::path machineFolder = m_registry.folder() / "machine-program";
    fs::create_directories(machineFolder);
    Platform::RegistryModel& model = Platform::RegistryModel::instance();
    Platform::RegKey key = 0;
    // Written straight into the model's classes root, because registerPath makes the user's entry,
    // which must stay as it is for the next check.
    ASSERT_EQ(0, model.createKey(Platform::kHkeyClassesRoot,
                                 u"CLSID\\{BBABA498-902E-4685-845E-6D669215FDB3}\\LocalServer32",
                                 Platform::kKeyAllAccess, key));
    const std::u16string text = wide((machineFolder / "qxreceiver").string());
    std::vector<uint8_t> data;
    // Lays out each UTF-16 unit as two bytes, low byte first: 'A' (0x41) becomes 0x41, 0x00.
    for (const char16_t c : text) {
        data.push_back(static_cast<uint8_t>(c));
        data.push_back(static_cast<uint8_t>(c >> 8));
    }
    // The ending NUL is one UTF-16 unit, so two bytes, and the size passed on includes it.
    data.insert(data.end(), {0, 0});
    ASSERT_EQ(0, model.setValue(key, u"", Platform::kRegSz, data.data(), static_cast<uint32_t>(data.size())));
    model.closeKey(key);
    EXPECT_TRUE(Receiver::setServerWorkingDirectory());
    EXPECT_TRUE(isCurrentFolder(folder.string())); // the user's entry first
    // With the user's tree gone, the machine's entry is uncovered and the same call now leads to
    // the other folder.
    ASSERT_EQ(0, Platform::ComClassesRoot::removeUserTree(u"CLSID\\{BBABA498-902E-4685-845E-6D669215FDB3}"));
    EXPECT_TRUE(Receiver::setServerWorkingDirectory());
    EXPECT_TRUE(isCurrentFolder(machineFolder.string()));
}

TEST_F(ServerWorkingDirectoryTest, APathLongerThanTheSystemTakesWholeIsReadWhole)
{
    // 25 folders of 200 characters below the registry's folder: over 5,000 bytes.
    int folder = open(m_registry.folder().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    std::string path = m_registry.folder().string();
    // A single name may have at most 255 bytes on the usual Linux file systems, so the length has
    // to come from many levels.
    const std::string part(200, 'd');
    for (int level = 0; level < 25; ++level) {
        // Each level is made relative to the open folder above it. The whole path is longer than
        // the 4096 bytes Linux takes in one call, so creating it by its full name would fail.
        ASSERT_EQ(0, mkdirat(folder, part.c_str(), 0700));
        const int next = openat(folder, part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        // Closed before the check of next, so the old descriptor does not leak when opening the
        // new one failed.
        close(folder);
        ASSERT_GE(next, 0);
        folder = next;
        path += "/" + part;
    }
    // 25 levels of 201 bytes, separator included, make 5025 bytes even before the registry
    // folder's own path.
    ASSERT_GT(path.size(), 5000u);
    registerPath(path + "/qxreceiver");
    EXPECT_TRUE(Receiver::setServerWorkingDirectory());
    // isCurrentFolder cannot serve here, because it would pass the overlong path to stat. The
    // deepest folder's descriptor is compared instead.
    struct stat here
    {
    };
    struct stat deepest
    {
    };
    ASSERT_EQ(0, stat(".", &here));
    ASSERT_EQ(0, fstat(folder, &deepest));
    close(folder);
    EXPECT_EQ(deepest.st_ino, here.st_ino);
}

} // namespace
