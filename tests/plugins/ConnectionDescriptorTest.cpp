// The connection descriptor as the receiver writes it and a plug-in reads it
// through a mapping of its own.
#include "plugins/ConnectionDescriptor.h"
#include "app/LogCapture.h"
#include "core/PluginException.h"
#include "plugins/ConnectionDescriptorReader.h"
#include "plugins/Win32PluginProcessManager.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <regex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using KvrPlugin::ConnectionDescriptor;
using KvrPlugin::ConnectionDescriptorReader;
using KvrPlugin::PluginException;
using KvrPlugin::Win32PluginProcessManager;

// Checks the half-open range from `from` up to but not including `to`. An empty range counts as
// zero; both ends must lie within the vector.
bool allZero(const std::vector<uint8_t>& bytes, size_t from, size_t to)
{
    return std::all_of(bytes.begin() + from, bytes.begin() + to, [](uint8_t b) { return b == 0; });
}

// Opens the object read-only and without O_CREAT, so the check can never create what it looks for.
// Any failure to open counts as absent, not only a missing name.
bool descriptorExists()
{
    const int fd = shm_open(ConnectionDescriptor::objectName().c_str(), O_RDONLY, 0);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

// Gives each test a newly created descriptor. The manager member is destroyed after TearDown has
// run, so the name is already gone by then.
class ConnectionDescriptorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        shm_unlink(ConnectionDescriptor::objectName().c_str()); // left by a crashed run
        // Creates the object that the readers in the tests map by name, so it has to run before a
        // reader is constructed.
        manager.initPluginSecurityResources();
    }
    void TearDown() override { shm_unlink(ConnectionDescriptor::objectName().c_str()); }

    // These tests start no plug-in, so the plug-in folder may be a path that does not exist.
    Win32PluginProcessManager manager{"/nonexistent"};
};

TEST_F(ConnectionDescriptorTest, EndpointsShorterThanTheFieldRoundTripAndLongerOnesAreRefused)
{
    // Mapped once, before the first update, and kept for the whole test. Later reads therefore
    // show that the manager writes into the same shared object instead of replacing it.
    ConnectionDescriptorReader reader(ConnectionDescriptor::objectName());
    EXPECT_EQ(reader.rawBytes(), std::vector<uint8_t>(ConnectionDescriptor::kSize, 0))
        << "a new descriptor is zero";

    const std::string published = "0C3B2A50-44D2-4B6B-9F8D-3F0A5D2A1B7C:ssl -h 127.0.0.1 -p 40123";
    // An endpoint of realistic length: 36 characters of UUID and 26 of transport, host and port
    // make 62, below the longest accepted length of 79.
    ASSERT_EQ(published.size(), 62u);
    struct Case
    {
        std::string endpoint;
        bool accepted;
    };
    // The lengths 79 and 80 sit on either side of the limit. The last case passes its length of 7
    // explicitly to keep the embedded null; built from the bare literal, the string would end at
    // "abc" and be accepted.
    const Case cases[] = {
        {"", true},
        {published, true},
        {std::string(79, 'e'), true},
        {std::string(80, 'e'), false},
        {std::string(81, 'e'), false},
        {std::string("abc\0def", 7), false},
    };
    // Holds the endpoint the field should still contain after a refusal. The accepted cases come
    // first, so every refusal is checked against the 79-character endpoint.
    std::string last;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.endpoint.size());
        if (!c.accepted) {
            EXPECT_THROW(manager.updateConnectionInfo(c.endpoint), PluginException);
            EXPECT_EQ(reader.getEndpoint(), last) << "a refused endpoint leaves the field as it was";
            continue;
        }
        manager.updateConnectionInfo(c.endpoint);
        last = c.endpoint;
        EXPECT_EQ(reader.getEndpoint(), c.endpoint);
        const std::vector<uint8_t> plain = reader.decryptedBytes();
        // For the 62-character endpoint this covers byte 62 up to the end of the field, so the
        // padding has to decrypt to zeros.
        EXPECT_TRUE(allZero(plain, c.endpoint.size(), ConnectionDescriptor::kEndpointSize));
        const std::vector<uint8_t> raw = reader.rawBytes();
        // The empty endpoint is the telling case: its plain field is all zeros, yet the shared
        // bytes must differ, so an empty endpoint does not look like a field never written.
        EXPECT_FALSE(
            std::equal(raw.begin(), raw.begin() + ConnectionDescriptor::kEndpointSize, plain.begin()))
            << "the shared field is protected";
    }
}

TEST_F(ConnectionDescriptorTest, PasswordsAreFreshTwelveCharactersAndClearingTouchesOnlyTheirField)
{
    ConnectionDescriptorReader reader(ConnectionDescriptor::objectName());
    manager.updateConnectionInfo("endpoint");
    // Twelve characters ending in one "=" are the Base64 form of 8 bytes: two groups of 3 bytes
    // give 8 characters, and the last 2 bytes give 3 characters and the padding sign.
    const std::regex shape("^[A-Za-z0-9+/]{11}=$");

    std::string first;
    manager.updatePassword(first);
    EXPECT_TRUE(std::regex_match(first, shape)) << first;
    EXPECT_EQ(reader.getPassword(), first);
    const std::vector<uint8_t> plain = reader.decryptedBytes();
    EXPECT_TRUE(allZero(plain, ConnectionDescriptor::kPasswordOffset + 12, ConnectionDescriptor::kSize));

    std::string second;
    manager.updatePassword(second);
    EXPECT_TRUE(std::regex_match(second, shape)) << second;
    // A second call must replace the password both in the caller's string and in the shared field,
    // which the next line reads back.
    EXPECT_NE(second, first);
    EXPECT_EQ(reader.getPassword(), second);

    // Raw bytes are compared here, not decrypted ones, because clearing has to leave real zeros in
    // shared memory, not the encrypted form of zeros.
    const std::vector<uint8_t> before = reader.rawBytes();
    manager.clearPassword();
    const std::vector<uint8_t> after = reader.rawBytes();
    EXPECT_TRUE(
        std::equal(before.begin(), before.begin() + ConnectionDescriptor::kPasswordOffset, after.begin()));
    EXPECT_TRUE(allZero(after, ConnectionDescriptor::kPasswordOffset, ConnectionDescriptor::kSize));
    // The endpoint still decrypts while the password field is zeroed, so reading one field does
    // not depend on the contents of the other.
    EXPECT_EQ(reader.getEndpoint(), "endpoint");
}

TEST_F(ConnectionDescriptorTest, TheEndZeroesWhatPluginsStillMapAndRemovesTheName)
{
    auto owned = std::make_unique<Win32PluginProcessManager>("/nonexistent");
    // SetUp has already created an object under this name. Removing the name lets this second
    // manager create an object of its own, which the reader below then maps.
    shm_unlink(ConnectionDescriptor::objectName().c_str());
    owned->initPluginSecurityResources();
    owned->updateConnectionInfo("endpoint");
    std::string password;
    owned->updatePassword(password);
    ConnectionDescriptorReader reader(ConnectionDescriptor::objectName());
    ASSERT_EQ(reader.getPassword(), password);

    // Destroying the manager is the step under test. The reader's mapping outlives the name, since
    // unlinking does not unmap, so it can still see the zeroed bytes.
    owned.reset();
    EXPECT_EQ(reader.rawBytes(), std::vector<uint8_t>(ConnectionDescriptor::kSize, 0));
    EXPECT_FALSE(descriptorExists());
}

// An object already under the name is used only when it is ours, 0600 and of
// the descriptor's size; a refused one is left alone.
TEST(ConnectionDescriptorObjectTest, AnExistingObjectIsUsedOnlyWhenItIsOursAlone)
{
    struct Case
    {
        const char* what;
        mode_t mode;
        off_t size;
        uid_t owner;
        bool used;
    };
    // Each refused case differs from the first in a single property, so a refusal can be traced to
    // the mode, the size or the owner. The accepted size is 112 bytes.
    const Case cases[] = {
        {"ours", 0600, 112, geteuid(), true},
        {"readable by others", 0644, 112, geteuid(), false},
        {"writable by group", 0620, 112, geteuid(), false},
        {"too small", 0600, 100, geteuid(), false},
        {"too large", 0600, 4096, geteuid(), false},
        {"another user's", 0600, 112, 65534, false},
    };
    const std::string name = ConnectionDescriptor::objectName();
    bool skipped = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only root may give a file to another user. Other users pass over this case and the test
        // reports it at the end.
        if (c.owner != geteuid() && geteuid() != 0) {
            skipped = true;
            continue;
        }
        shm_unlink(name.c_str());
        const int fd = shm_open(name.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
        ASSERT_GE(fd, 0);
        // Sets the exact mode after creation, because the umask could remove bits from a mode
        // passed to shm_open.
        ASSERT_EQ(fchmod(fd, c.mode), 0);
        ASSERT_EQ(ftruncate(fd, c.size), 0);
        // A group of -1 leaves the group unchanged, so only the owner varies.
        ASSERT_EQ(fchown(fd, c.owner, static_cast<gid_t>(-1)), 0);
        // This view stays mapped while the manager comes and goes, so the bytes can be examined
        // even once the name is removed. The non-zero fill makes zeroing visible.
        void* view = mmap(nullptr, 16, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ASSERT_NE(view, MAP_FAILED);
        std::memset(view, 0x5A, 16);
        close(fd);
        {
            Win32PluginProcessManager manager("/nonexistent");
            if (c.used) {
                EXPECT_NO_THROW(manager.initPluginSecurityResources());
                EXPECT_EQ(static_cast<uint8_t*>(view)[0], 0) << "the reused object starts zeroed";
            } else {
                EXPECT_THROW(manager.initPluginSecurityResources(), PluginException);
                EXPECT_EQ(static_cast<uint8_t*>(view)[0], 0x5A) << "a refused object is not touched";
            }
        }
        // The manager has been destroyed at the end of the block above. A used object must have
        // lost its name by now, while a refused one must still have it.
        EXPECT_EQ(descriptorExists(), !c.used) << "only an object the manager used goes with it";
        munmap(view, 16);
        shm_unlink(name.c_str());
    }
    // GTEST_SKIP returns from the test, so it waits until the other cases have been checked.
    if (skipped)
        GTEST_SKIP() << "the other user's object needs root to make";
}

TEST(ConnectionDescriptorObjectTest, WithoutAUsableKeyNothingIsPublished)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const std::string keys = runtime.path().toStdString() + "/qxreceiver";
    ASSERT_EQ(mkdir(keys.c_str(), 0700), 0);
    // The folder belongs to the right user and only its mode is too open, so the refusal below
    // comes from the mode alone.
    ASSERT_EQ(chmod(keys.c_str(), 0755), 0); // others may look in
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    // The value is copied because setenv may invalidate the pointer from getenv. Afterwards
    // `saved` only tells whether the variable was set, so that it can be restored or removed.
    const std::string old = saved ? saved : "";
    setenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit().constData(), 1);
    shm_unlink(ConnectionDescriptor::objectName().c_str());
    {
        QxAppTest::LogCapture log(TRACE_ERROR);
        Win32PluginProcessManager manager("/nonexistent");
        EXPECT_THROW(manager.initPluginSecurityResources(), PluginException);
        EXPECT_TRUE(
            log.contains("Win32PluginProcessManager::cryptSetup(): unable to load cryptographic libraries"));
        EXPECT_TRUE(log.contains("\n Error: Permission denied")) << "the system's reason follows";
        // After the failed setup the manager stays unusable: both updates throw, and the caller's
        // password string is left empty.
        EXPECT_THROW(manager.updateConnectionInfo("endpoint"), PluginException);
        std::string password;
        EXPECT_THROW(manager.updatePassword(password), PluginException);
        EXPECT_TRUE(password.empty());
    }
    if (saved)
        setenv("XDG_RUNTIME_DIR", old.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
    EXPECT_FALSE(descriptorExists());
}

} // namespace
