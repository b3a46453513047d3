// Where the plug-in folder is and which programs in it are plug-ins.
#include "plugins/PluginFolder.h"
#include "app/LogCapture.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using KvrPlugin::PluginFolder;

TEST(PluginFolderTest, ARelativeFolderIsTakenFromTheProgramsFolder)
{
    struct Case
    {
        const char* directory;
        const char* programFolder;
        const char* expected;
    };
    // The two paths are joined as text: ".." is kept, not resolved, and a program folder of "/"
    // gives no double slash. An absolute folder replaces the program's folder, and an empty one
    // yields it without a trailing slash.
    const Case cases[] = {
        {"plugins", "/opt/qx/bin", "/opt/qx/bin/plugins"},
        {"../lib/plugins", "/opt/qx/bin", "/opt/qx/bin/../lib/plugins"},
        {"/srv/plugins", "/opt/qx/bin", "/srv/plugins"},
        {"plugins", "/", "/plugins"},
        {"", "/opt/qx/bin", "/opt/qx/bin"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PluginFolder::resolve(c.directory, c.programFolder), c.expected) << c.directory;

    // readlink adds no terminating null, so the buffer starts zeroed and one byte of it is held
    // back.
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::string program(self);
    // The call with one argument takes the folder of the running executable, which is everything
    // before the last slash of its path.
    EXPECT_EQ(PluginFolder::resolve("plugins"), program.substr(0, program.rfind('/')) + "/plugins")
        << "not the current folder";
}

// Builds a small plug-in tree in a temporary folder that is removed with the fixture. Parents must
// be created before their contents, and a failed assertion in a helper ends only that helper, not
// the calling test.
class PluginFolderListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        ice = root.path().toStdString() + "/ice";
        ASSERT_EQ(mkdir(ice.c_str(), 0700), 0);
    }

    void folder(const std::string& relative, mode_t mode = 0700)
    {
        const std::string path = ice + "/" + relative;
        ASSERT_EQ(mkdir(path.c_str(), mode), 0) << path;
        ASSERT_EQ(chmod(path.c_str(), mode), 0); // past the umask
    }

    void file(const std::string& relative, mode_t mode)
    {
        const std::string path = ice + "/" + relative;
        const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_EXCL, mode);
        ASSERT_GE(fd, 0) << path;
        // The umask may have cleared bits on creation. With a umask of 022, a requested 0770 would
        // become 0750, and a test that needs a group-writable file would not have one.
        ASSERT_EQ(fchmod(fd, mode), 0);
        close(fd);
    }

    QTemporaryDir root;
    std::string ice;
};

TEST_F(PluginFolderListTest, OnlyTrustedExecutablesOneFolderDeepAreFoundInNameOrder)
{
    // Folders and files are created out of order, b before a and zeta before alpha, so the sorted
    // result cannot come from the order of creation.
    folder("b");
    file("b/zeta", 0700);
    file("b/alpha", 0755);
    file("b/notes.txt", 0644);
    folder("a");
    file("a/two", 0500);
    file("a/one", 0700);
    file("a/readme.txt", 0600);
    file("rootprogram", 0700); // directly in the core's folder
    folder("a/deeper");
    file("a/deeper/nested", 0700); // two folders deep
    file("a/groupwritable", 0770); // group may replace it
    file("b/otherswritable", 0702);
    file("b/plain", 0600); // no execute bit
    folder("open", 0777);
    file("open/program", 0700); // in a folder others may write

    QxAppTest::LogCapture log(TRACE_WARN);
    const std::vector<std::string> expected = {"a/one", "a/two", "b/alpha", "b/zeta"};
    EXPECT_EQ(PluginFolder::listPrograms(ice), expected);
    EXPECT_TRUE(log.contains("a/groupwritable"));
    EXPECT_TRUE(log.contains("b/otherswritable"));
    EXPECT_TRUE(log.contains("/open"));
    // One warning for each of the two writable files and one for the open folder, whose program
    // gets none of its own. Entries that are just not plug-ins, such as notes.txt or the file
    // without an execute bit, are passed over silently.
    EXPECT_EQ(log.count("WARN  - "), 3);
}

TEST_F(PluginFolderListTest, OnlyTrustedLibrariesOneFolderDeepAreFoundInNameOrder)
{
    folder("b");
    file("b/zeta.so", 0600);
    file("b/alpha.so", 0755);
    file("b/.so", 0600);        // no name
    file("b/alpha.so.1", 0600); // not a library name
    file("b/notes.txt", 0644);
    folder("a");
    // Libraries need no execute bit: 0400 and 0600 are both accepted, and the name has to end in
    // ".so" with something before it.
    file("a/one.so", 0400);
    file("root.so", 0600); // directly in the core's folder
    folder("a/deeper");
    file("a/deeper/nested.so", 0600); // two folders deep
    folder("a/folder.so");            // not a regular file
    file("a/groupwritable.so", 0660);
    file("b/otherswritable.so", 0602);
    folder("open", 0777);
    file("open/library.so", 0600);

    QxAppTest::LogCapture log(TRACE_WARN);
    const std::vector<std::string> expected = {"a/one.so", "b/alpha.so", "b/zeta.so"};
    EXPECT_EQ(PluginFolder::listLibraries(ice), expected);
    EXPECT_TRUE(log.contains("a/groupwritable.so"));
    EXPECT_TRUE(log.contains("b/otherswritable.so"));
    EXPECT_TRUE(log.contains("/open"));
    // Again only the two writable files and the open folder are reported. The wrong names, the
    // nested library and the folder called folder.so are skipped without a warning.
    EXPECT_EQ(log.count("WARN  - "), 3);
}

TEST_F(PluginFolderListTest, NothingIsFoundInAMissingOrUntrustedFolder)
{
    folder("a");
    file("a/one", 0700);
    // Shows that the tree does hold one program, so the empty result after the chmod below is due
    // to the folder's mode alone.
    EXPECT_EQ(PluginFolder::listPrograms(ice).size(), 1u);
    EXPECT_TRUE(PluginFolder::listPrograms(ice + "/missing").empty());
    EXPECT_TRUE(PluginFolder::listPrograms(ice + "/a/one").empty()) << "a file is no folder";

    ASSERT_EQ(chmod(ice.c_str(), 0777), 0);
    QxAppTest::LogCapture log(TRACE_WARN);
    EXPECT_TRUE(PluginFolder::listPrograms(ice).empty());
    EXPECT_TRUE(log.contains("group or others may write"));
}

TEST_F(PluginFolderListTest, ProgramsOfAnotherUserAreSkipped)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    folder("a");
    file("a/mine", 0700);
    file("a/theirs", 0700);
    ASSERT_EQ(chown((ice + "/a/theirs").c_str(), 65534, 65534), 0);
    folder("b");
    file("b/program", 0700);
    // The program inside still belongs to root, so it is the folder's owner that rules it out. The
    // file a/theirs covers the opposite case, a foreign file in an own folder.
    ASSERT_EQ(chown((ice + "/b").c_str(), 65534, 65534), 0);

    QxAppTest::LogCapture log(TRACE_WARN);
    EXPECT_EQ(PluginFolder::listPrograms(ice), std::vector<std::string>{"a/mine"});
    EXPECT_TRUE(log.contains("a/theirs: it belongs to another user"));
    EXPECT_TRUE(log.contains("/b: it belongs to another user"));
}

} // namespace
