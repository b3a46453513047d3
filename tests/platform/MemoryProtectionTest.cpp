// In-place protection of small buffers for the user's own processes.
#include "platform/MemoryProtection.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Platform::MemoryProtection;

// Names a key folder inside a temporary one but does not create it, so each test decides whether
// it is missing, made by the writer or prepared with particular rights.
class MemoryProtectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temporary.isValid());
        folder = temporary.path().toStdString() + "/keys";
    }

    QTemporaryDir temporary;
    std::string folder;
};

// Only whole 16-byte blocks are accepted, because the result has to fit the same buffer with no
// room for padding. An empty buffer counts as zero blocks and succeeds.
TEST_F(MemoryProtectionTest, BuffersOfWholeBlocksRoundTripInPlaceAcrossInstances)
{
    MemoryProtection writer(folder);
    for (size_t size : {0u, 16u, 32u, 80u, 4096u}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> original(size);
        // Neighbouring bytes differ, and the pattern repeats only after 256 bytes, so blocks that
        // were swapped or left out would show.
        for (size_t i = 0; i < size; ++i)
            original[i] = static_cast<uint8_t>(i * 7 + 1);
        std::vector<uint8_t> data = original;
        ASSERT_TRUE(writer.protect(data.data(), data.size()));
        EXPECT_EQ(data.size(), size);
        // An empty buffer has nothing to change, so it would compare equal.
        if (size)
            EXPECT_NE(data, original);
        MemoryProtection reader(folder); // another process reads the same key
        ASSERT_TRUE(reader.unprotect(data.data(), data.size()));
        EXPECT_EQ(data, original);
    }
    for (size_t size : {1u, 15u, 33u, 81u}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> data(size, 0x42);
        // Cleared first so that the value checked comes from this call and not from an earlier
        // one.
        errno = 0;
        EXPECT_FALSE(writer.protect(data.data(), data.size()));
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(data, std::vector<uint8_t>(size, 0x42)) << "a refused buffer is not touched";
    }
}

// Only protect may create the key. If unprotect made one, it would decrypt with a key that never
// protected the data, so it fails with ENOENT and leaves the disk alone.
TEST_F(MemoryProtectionTest, TheKeyIsMadeOnceInAPrivateFolderAndNeverByAReader)
{
    uint8_t block[16] = {};
    MemoryProtection reader(folder);
    errno = 0;
    EXPECT_FALSE(reader.unprotect(block, sizeof block));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_NE(access(folder.c_str(), F_OK), 0) << "a reader makes nothing";

    MemoryProtection writer(folder);
    ASSERT_TRUE(writer.protect(block, sizeof block));
    struct stat info
    {
    };
    // lstat does not follow links, so this shows that the folder itself is a directory and not a
    // link to one.
    ASSERT_EQ(lstat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(lstat(writer.keyFile().c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_uid, geteuid());
    EXPECT_EQ(info.st_size, 32);
    EXPECT_EQ(writer.keyFile(), folder + "/memory.key");

    // A second writer takes the existing key.
    uint8_t again[16] = {};
    MemoryProtection second(folder);
    ASSERT_TRUE(second.protect(again, sizeof again));
    // Both buffers began as 16 zero bytes. Equal results prove that the second writer used the
    // same key, and also that protection depends on key and content alone, with nothing random for
    // each call.
    EXPECT_EQ(std::vector<uint8_t>(again, again + 16), std::vector<uint8_t>(block, block + 16));
}

// Every case must end in EACCES with the buffer untouched. The rights are checked on what already
// exists, and protect neither repairs them nor replaces the file.
TEST_F(MemoryProtectionTest, FoldersAndKeysOthersCouldReachAreRefused)
{
    const std::string target = temporary.path().toStdString() + "/target";
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    struct Case
    {
        const char* what;
        std::function<void()> prepare;
    };
    const Case cases[] = {
        {"a folder others may enter", [&] { ASSERT_EQ(mkdir(folder.c_str(), 0755), 0); }},
        {"a folder group may write",
         [&] {
             ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
             // mkdir masks its mode with the umask, so 0770 could arrive as 0750. chmod sets the
             // exact bits, and fchmod does the same for the key file below.
             ASSERT_EQ(chmod(folder.c_str(), 0770), 0);
         }},
        {"a link to a folder", [&] { ASSERT_EQ(symlink(target.c_str(), folder.c_str()), 0); }},
        {"a key file others may read",
         [&] {
             ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
             const int fd = open((folder + "/memory.key").c_str(), O_CREAT | O_WRONLY, 0644);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(fchmod(fd, 0644), 0);
             // The content has the full 32 bytes of a key, so the file's rights are the only
             // reason left to refuse it.
             ASSERT_EQ(write(fd, std::string(32, 'k').data(), 32), 32);
             close(fd);
         }},
        {"a key file that is a link",
         [&] {
             ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
             // A link that was followed would supply as many zero bytes as asked for, and so a
             // known key.
             ASSERT_EQ(symlink("/dev/zero", (folder + "/memory.key").c_str()), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        uint8_t block[16] = {};
        MemoryProtection protection(folder);
        errno = 0;
        EXPECT_FALSE(protection.protect(block, sizeof block));
        EXPECT_EQ(errno, EACCES);
        EXPECT_EQ(std::vector<uint8_t>(block, block + 16), std::vector<uint8_t>(16, 0));
        struct stat info
        {
        };
        ASSERT_EQ(lstat(folder.c_str(), &info), 0);
        // The cases share one path, so each must leave it free for the next. A link is removed
        // itself, because its target has to stay for later use.
        if (S_ISLNK(info.st_mode))
            ASSERT_EQ(unlink(folder.c_str()), 0);
        else
            ASSERT_TRUE(QDir(QString::fromStdString(folder)).removeRecursively());
    }
}

TEST_F(MemoryProtectionTest, AFolderOfAnotherUserIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a folder to another user";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // The mode stays 0700, so ownership alone must cause the refusal, even though root could read
    // and write the folder.
    ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    uint8_t block[16] = {};
    MemoryProtection protection(folder);
    errno = 0;
    EXPECT_FALSE(protection.protect(block, sizeof block));
    EXPECT_EQ(errno, EACCES);
    // Root passes the permission checks, so a failing access means that no key file was made.
    EXPECT_NE(access((folder + "/memory.key").c_str(), F_OK), 0);
}

TEST(MemoryProtectionFolderTest, TheKeyFolderIsUnderTheRuntimeFolderElseInTmp)
{
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    // Copied at once, because the pointer from getenv may no longer be valid after setenv or
    // unsetenv changes the variable.
    const std::string old = saved ? saved : "";
    setenv("XDG_RUNTIME_DIR", "/run/user/4242", 1);
    EXPECT_EQ(MemoryProtection::defaultKeyFolder(), "/run/user/4242/qxreceiver");
    // A relative value would make the folder depend on the current directory, so it is treated
    // like an unset one. The name in /tmp carries the user id because that folder is shared by all
    // users.
    setenv("XDG_RUNTIME_DIR", "relative", 1);
    EXPECT_EQ(MemoryProtection::defaultKeyFolder(), "/tmp/qxreceiver-" + std::to_string(geteuid()));
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(MemoryProtection::defaultKeyFolder(), "/tmp/qxreceiver-" + std::to_string(geteuid()));
    if (saved)
        setenv("XDG_RUNTIME_DIR", old.c_str(), 1);
}

} // namespace
