// The comment-keeping writer: which lines a save changes, and the atomic
// replacement of the file with its failures.
#include "configurator/AtomicFileWriter.h"
#include "configurator/ConfigFileReader.h"
#include "configurator/ConfigFileWriter.h"
#include "configurator/EmptyFileException.h"
#include "configurator/FailedToWriteException.h"
#include "configurator/PropertyFormatException.h"

#include "FileBytes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using QxConfigTest::bytesOf;
using QxConfigTest::writeBytes;
using ConfigApp::ConfigFileWriter;

namespace {

// Tests the writer at two levels. The table tests call applyProperties() with text in and text
// out, touching no file; the WriterFolder tests save real files in a fresh temporary folder and
// then look at bytes, mode, inode and leftover entries. FailingFile stands in for the system's
// write or rename step, so that a save can be made to fail at a known point. Two tests depend on
// who runs them: the read-only one is skipped for root, the one about other users' links for
// everybody else.
typedef std::map<std::string, std::string> Map;

// The whole text after the change is compared, so a case also proves that the lines it doesn't
// mention stayed as they were.
struct WriterCase
{
    const char* name;
    std::string before;
    Map changes;
    std::string after;
};

const std::string kClip = "Qxreceiver.Clipboard.FilterString";

} // namespace

TEST(ConfigFileWriterTest, ChangesOnlyTheLinesOfTheGivenKeys)
{
    // The cases fix where a value goes. Active lines of the key come first, and all of them are
    // changed; without one, the first commented line of the key is made active; without that, a
    // line is appended. So "#  A.X=1\nA.X=1\n" keeps its comment and changes line two, while
    // "#A.X=1\n# A.X=2\n" changes line one. Appended keys follow byte order, in which "B" comes
    // before "a". Their line end is the one most lines use: CRLF in the case with two CRLF lines
    // and one LF line.
    const WriterCase cases[] = {
        {"one changed key changes one line", "# head\nA.X = 1\nA.Y=2\n\n", {{"A.Y", "3"}}, "# head\nA.X = 1\nA.Y=3\n\n"},
        {"a commented line becomes active", "##  about\n#  A.X=1\n", {{"A.X", "0"}}, "##  about\nA.X=0\n"},
        {"a commented line after a tab too", "#\tA.X = 1\n", {{"A.X", "0"}}, "A.X=0\n"},
        {"only the active line changes", "#  A.X=1\nA.X=1\n", {{"A.X", "0"}}, "#  A.X=1\nA.X=0\n"},
        {"only the first commented line", "#A.X=1\n# A.X=2\n", {{"A.X", "0"}}, "A.X=0\n# A.X=2\n"},
        {"every active line of the key", "A.X=1\nB=2\nA.X=3\n", {{"A.X", "0"}}, "A.X=0\nB=2\nA.X=0\n"},
        {"#-only, blank and blank-only lines stay", "#\n\n \n#  \nA.X=1\n", {{"A.X", "2"}},
         "#\n\n \n#  \nA.X=2\n"},
        {"a longer key is another key", "#  A.X.IsMutable=1\nA.X.Y=1\n", {{"A.X", "0"}},
         "#  A.X.IsMutable=1\nA.X.Y=1\nA.X=0\n"},
        {"a key with pattern characters is matched literally", "a+(b=1\naab=1\n", {{"a+(b", "2"}},
         "a+(b=2\naab=1\n"},
        {"a . in a key is no wild card", "A_X=1\n", {{"A.X", "2"}}, "A_X=1\nA.X=2\n"},
        {"missing keys are appended in byte order", "# c\nM=1\n", {{"b", "2"}, {"B", "1"}, {"a", "3"}},
         "# c\nM=1\nB=1\na=3\nb=2\n"},
        {"a CRLF file stays CRLF", "# c\r\nA=1\r\nB=2\r\n", {{"A", "0"}, {"C", "3"}}, "# c\r\nA=0\r\nB=2\r\nC=3\r\n"},
        {"appended lines take the usual line end", "a=1\r\nb=1\nc=1\r\n", {{"d", "1"}}, "a=1\r\nb=1\nc=1\r\nd=1\r\n"},
        {"a replaced line keeps its own line end", "a=1\r\nb=1\n", {{"a", "2"}, {"b", "2"}}, "a=2\r\nb=2\n"},
        {"a file without a final line end gets one", "# c\nA=1", {{"B", "2"}}, "# c\nA=1\nB=2\n"},
        {"a last line changed without a line end", "A=1", {{"A", "2"}}, "A=2"},
        {"unknown keys and blanks of untouched lines stay", "Other.Key  =  v\n A = 1 \n", {{"B", "1"}},
         "Other.Key  =  v\n A = 1 \nB=1\n"},
        {"a line already holding the value stays", " A = 1 \n", {{"A", "1"}}, " A = 1 \n"},
        {"blanks around a value are dropped", "A=1\n", {{"A", " 2\t"}}, "A=2\n"},
        {"a value holding # and =", "#  A=x\n", {{"A", "a#b=c"}}, "A=a#b=c\n"},
        {"a byte-order mark stays in front", "\xEF\xBB\xBF" "A=1\n", {{"A", "2"}}, "\xEF\xBB\xBF" "A=2\n"},
        {"an empty file gets the line", "", {{"A", "1"}}, "A=1\n"},
        {"no change, no byte changes", "# x\r\n\nA = 1\n#", {}, "# x\r\n\nA = 1\n#"},
        {"UTF-8 bytes pass as they are", "# caf\xC3\xA9\n", {{"N", "\xE6\xB5\x8F"}}, "# caf\xC3\xA9\nN=\xE6\xB5\x8F\n"},
    };
    for (const WriterCase& c : cases)
        EXPECT_EQ(ConfigFileWriter::applyProperties(c.before, c.changes), c.after) << c.name;
}

TEST(ConfigFileWriterTest, RefusesPairsThatWouldNotReadBack)
{
    // Each pair would come back as something else: "#A" as a comment, "A=B" with "1" as the key A
    // with the value "B=1", and a value with a line feed as two lines. The strings holding a NUL
    // are built with an explicit length, because a plain literal would end at the NUL.
    const Map refused[] = {{{"", "1"}}, {{"#A", "1"}}, {{"A=B", "1"}}, {{"A", "1\nB=2"}}, {{"A", std::string("1\0", 2)}},
                           {{"A\r", "1"}}, {{std::string("A\0B", 3), "1"}}};
    // The text itself must be readable here: an unreadable line raises the same exception type on
    // a save and would hide a pair that was wrongly accepted.
    for (const Map& changes : refused)
        EXPECT_THROW(ConfigFileWriter::applyProperties("A=0\n", changes), ConfigApp::PropertyFormatException)
            << changes.begin()->first;
}

namespace {



class WriterFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp() writes the name it chose over the X's, so it needs a string of its own that
        // can be changed, and the path is taken from that string afterwards.
        std::string pattern = (fs::temp_directory_path() / "qxconfigwriter-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        file = folder / "qxreceiverconfig";
    }
    void TearDown() override
    {
        // A test may have taken the write right from the folder, and without it the entries inside
        // could not be removed.
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(folder);
    }
    // The folder's entries apart from the file: no temporary file stays.
    std::size_t entryCount() const
    {
        // The saved file is counted as well: a result of 1 means that it is alone in the folder.
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }

    fs::path folder;
    fs::path file;
};

// Fails the chosen system step with the chosen error.
class FailingFile : public ConfigApp::AtomicFileWriter
{
public:
    // The step that fails; the other one goes through to the real system call.
    enum Step { Write, Rename };
    FailingFile(Step step, int error) : m_step(step), m_error(error) {}

protected:
    // Follows the contract of write(): the result may be smaller than the size asked for, and -1
    // means failure with the reason in errno. Of a call for 11 bytes, 5 are written and the next
    // call fails, so the temporary file is left half filled at the moment of the error.
    ssize_t writeSome(int fd, const char* data, std::size_t size) override
    {
        if (m_step != Write)
            return AtomicFileWriter::writeSome(fd, data, size);
        // Half of the bytes reach the temporary file before the failure.
        if (size > 1 && !m_wrotePart) {
            m_wrotePart = true;
            return AtomicFileWriter::writeSome(fd, data, size / 2);
        }
        errno = m_error;
        return -1;
    }
    // By the time of the rename the temporary file has been written, so this failure tests that a
    // finished temporary file is removed too.
    int renameFile(const char* from, const char* to) override
    {
        if (m_step != Rename)
            return AtomicFileWriter::renameFile(from, to);
        errno = m_error;
        return -1;
    }

private:
    Step m_step;
    int m_error;
    // Stays set for the life of the object. A second save through the same object therefore fails
    // on its first write, with no byte written.
    bool m_wrotePart = false;
};

} // namespace

TEST_F(WriterFolder, AFailedWriteLeavesTheOldFileAndSaysWhy)
{
    const struct
    {
        FailingFile::Step step;
        int error;
    } failures[] = {{FailingFile::Write, ENOSPC}, {FailingFile::Rename, EIO}};
    const std::string old = "# keep\nA=1\n";
    for (const auto& failure : failures) {
        // Puts the old file back for each failure, so that the second round doesn't rest on the
        // outcome of the first.
        writeBytes(file, old);
        // One writer, and with it one failing file object, serves both saves below.
        ConfigFileWriter writer(file.string(), std::make_shared<FailingFile>(failure.step, failure.error));
        try {
            writer.writeProperties({{"A", "2"}});
            ADD_FAILURE() << "the failed write was not reported";
        } catch (const ConfigApp::FailedToWriteException& e) {
            // The message must hold the file's path and the system's own text for the error, so
            // that the user learns which file failed and why.
            const std::string text = e.what();
            EXPECT_NE(text.find(file.string()), std::string::npos) << text;
            EXPECT_NE(text.find(std::strerror(failure.error)), std::string::npos) << text;
        }
        EXPECT_EQ(bytesOf(file), old);
        EXPECT_EQ(entryCount(), 1u);
        // Replacing the whole content takes no key and value pairs, but it must fail in the same
        // way and leave the old file alone.
        EXPECT_THROW(writer.writeContent("# template\n"), ConfigApp::FailedToWriteException);
        EXPECT_EQ(bytesOf(file), old);
        EXPECT_EQ(entryCount(), 1u);
    }
}

TEST_F(WriterFolder, AReadOnlyFolderOrFileIsNotWritable)
{
    // Permission bits don't hold root back, so the checks below would find everything writable.
    if (geteuid() == 0)
        GTEST_SKIP() << "runs as root, for whom no folder or file is read-only";
    writeBytes(file, "A=1\n");
    EXPECT_TRUE(ConfigFileWriter(file.string()).isWritable());
    // Renaming over a file needs rights on the folder only, so a replacement could succeed here.
    // The writer must still respect a file marked read-only.
    fs::permissions(file, fs::perms::owner_read, fs::perm_options::replace);
    EXPECT_FALSE(ConfigFileWriter(file.string()).isWritable());
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    // Now the file may be written but no temporary file can be made beside it. The folder keeps
    // its read and search rights, so the save can still read the file and fails at the writing.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
    EXPECT_FALSE(ConfigFileWriter(file.string()).isWritable());
    EXPECT_THROW(ConfigFileWriter(file.string()).writeProperties({{"A", "2"}}), ConfigApp::FailedToWriteException);
    EXPECT_EQ(bytesOf(file), "A=1\n");
}

TEST_F(WriterFolder, TheWritabilityCheckMakesNoFile)
{
    // A file that doesn't exist yet counts as writable when its folder is there and can be written
    // to. A missing folder gives false and is not created by the check.
    EXPECT_TRUE(ConfigFileWriter(file.string()).isWritable());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(ConfigFileWriter((folder / "missing" / "qxreceiverconfig").string()).isWritable());
    EXPECT_FALSE(fs::exists(folder / "missing"));
}

TEST_F(WriterFolder, ALinkKeepsPointingAtTheRewrittenTarget)
{
    fs::create_directory(folder / "real");
    const fs::path target = folder / "real" / "receiver.conf";
    writeBytes(target, "A=1\n");
    // The link text is relative, so it must be resolved from the folder of the link, not from the
    // working directory of the process.
    fs::create_symlink("real/receiver.conf", file);

    EXPECT_TRUE(ConfigFileWriter(file.string()).writeProperties({{"A", "2"}}));
    // Renaming the new file onto the link's own path would put a plain file in its place and leave
    // the target with the old value.
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(fs::read_symlink(file), fs::path("real/receiver.conf"));
    EXPECT_EQ(bytesOf(target), "A=2\n");
    // The target's folder is counted, since a leftover temporary file beside the target would not
    // show in the folder of the link.
    EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator(folder / "real"), fs::directory_iterator())),
              1u);
}

// A link in a sticky folder anyone may write to (such as /tmp) is followed,
// as the system follows it, only when it belongs to the one who saves or to
// the folder's owner: another user's link there must not choose which file a
// save run by root makes or replaces.
TEST_F(WriterFolder, AnotherUsersLinkInASharedStickyFolderIsNotFollowed)
{
    // Only root may give files away with chown(), and the cases need links and folders of two
    // different owners.
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a link and a folder to another user needs the rights of root";
    const uid_t other = 65534;
    // A link is refused only when three things meet: the folder is sticky, others may write to it,
    // and the link belongs neither to the saving user (0 here) nor to the folder's owner. The
    // first row meets all three. Each later row changes one thing and is followed: the link's
    // owner, the folder's owner, the sticky bit (0777), or the write right of others (01775).
    const struct
    {
        const char* name;
        mode_t folderMode;
        uid_t folderOwner;
        uid_t linkOwner;
        bool followed;
    } cases[] = {
        {"another user's link", 01777, 0, other, false},
        {"the user's own link", 01777, 0, 0, true},
        {"the folder owner's link", 01777, other, other, true},
        {"another user's link, folder not sticky", 0777, 0, other, true},
        {"another user's link, folder others may not write", 01775, 0, other, true},
    };
    const fs::path shared = folder / "shared";
    const fs::path privateFolder = folder / "private";
    const fs::path target = privateFolder / "receiver.conf";
    const fs::path link = shared / "qxreceiverconfig";
    fs::create_directory(shared);

    for (const auto& c : cases) {
        // With a target, following the link would replace a file; without one, it would make a new
        // file. Both have to be ruled out.
        for (const bool targetExists : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (targetExists ? ", target exists" : ", no target yet"));
            // Each round starts from an empty private folder and no link, because the round before
            // may have left a target behind. Removing the link does not touch what it points to.
            fs::remove_all(privateFolder);
            fs::create_directory(privateFolder);
            fs::permissions(privateFolder, fs::perms::owner_all, fs::perm_options::replace);
            fs::remove(link);
            if (targetExists)
                writeBytes(target, "A=1\n");
            // The inode number tells whether the target is still the same file; equal bytes alone
            // would not show a replacement.
            struct stat before = {};
            if (targetExists)
                ASSERT_EQ(::stat(target.c_str(), &before), 0);
            ASSERT_EQ(::chown(shared.c_str(), c.folderOwner, c.folderOwner), 0) << std::strerror(errno);
            ASSERT_EQ(::chmod(shared.c_str(), c.folderMode), 0) << std::strerror(errno);
            fs::create_symlink(target, link);
            // lchown() changes the owner of the link itself, where chown() would follow it to the
            // target, which in half of the rounds doesn't exist.
            ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0) << std::strerror(errno);

            ConfigFileWriter writer(link.string());
            // The check made before a save must agree with the save itself: false for the links
            // that the write below refuses.
            EXPECT_EQ(writer.isWritable(), c.followed);
            if (c.followed) {
                EXPECT_NO_THROW(writer.writeContent("# template\n"));
                EXPECT_EQ(bytesOf(target), "# template\n");
            } else {
                try {
                    writer.writeContent("# template\n");
                    ADD_FAILURE() << "the link was followed";
                } catch (const ConfigApp::FailedToWriteException& e) {
                    // The quotes tie the match to the complete path of the link, so a message that
                    // names only some longer path doesn't pass.
                    EXPECT_NE(std::string(e.what()).find("'" + link.string() + "'"), std::string::npos) << e.what();
                }
                // A save reads the file first; whether the system lets that
                // reading through the link or not, nothing is written.
                EXPECT_ANY_THROW(writer.writeProperties({{"A", "2"}}));
                if (targetExists) {
                    struct stat after = {};
                    ASSERT_EQ(::stat(target.c_str(), &after), 0);
                    EXPECT_EQ(after.st_ino, before.st_ino) << "the target was replaced";
                    EXPECT_EQ(bytesOf(target), "A=1\n");
                } else {
                    EXPECT_FALSE(fs::exists(target)) << "a file was made at the link's target";
                }
            }
            EXPECT_TRUE(fs::is_symlink(link));
            // One entry is right when the target was there before or was made through a followed
            // link. A refused link without a target must leave the folder empty.
            EXPECT_EQ(static_cast<std::size_t>(
                          std::distance(fs::directory_iterator(privateFolder), fs::directory_iterator())),
                      c.followed || targetExists ? 1u : 0u)
                << "a temporary file was left beside the target";
        }
    }

    // Another user's link further down a chain that starts at the user's own
    // link is refused all the same, and named.
    fs::remove(link);
    // The last row left the folder closed to others, so the owner and mode of the refused case are
    // set again before the chain is built.
    writeBytes(target, "A=1\n");
    ASSERT_EQ(::chown(shared.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const fs::path hop = shared / "hop";
    fs::create_symlink(target, hop);
    ASSERT_EQ(::lchown(hop.c_str(), other, other), 0);
    // The chain runs from the root-owned link to "hop", which belongs to the other user, and on to
    // the target. Checking only the first link would let it through.
    fs::create_symlink("hop", link);
    try {
        ConfigFileWriter(link.string()).writeContent("# template\n");
        ADD_FAILURE() << "the chain was followed";
    } catch (const ConfigApp::FailedToWriteException& e) {
        // The message names the link that was refused, not the path the writer was given.
        EXPECT_NE(std::string(e.what()).find("'" + hop.string() + "'"), std::string::npos) << e.what();
    }
    EXPECT_EQ(bytesOf(target), "A=1\n");
}

TEST_F(WriterFolder, TheFilesModeIsKeptAndANewFileFollowsTheUmask)
{
    writeBytes(file, "A=1\n");
    fs::permissions(file, fs::perms(0640), fs::perm_options::replace);
    // The save puts a new file in the old one's place, so the mode 0640 survives only if it is
    // carried over to the replacement.
    ConfigFileWriter(file.string()).writeProperties({{"A", "2"}});
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0640));
    EXPECT_EQ(bytesOf(file), "A=2\n");

    // The umask belongs to the whole process, so it is put back right after the save. With 022, a
    // new file asked for with 0666 gets 0644.
    const mode_t mask = ::umask(022);
    ConfigFileWriter((folder / "new").string()).writeContent("#\n");
    ::umask(mask);
    EXPECT_EQ(fs::status(folder / "new").permissions(), fs::perms(0644));
}

TEST_F(WriterFolder, NothingIsWrittenWhenNothingChanges)
{
    writeBytes(file, "A = 1\n");
    // Time and inode are both noted: a rewrite in place would change the time, a replacement by
    // rename the inode.
    const auto before = fs::last_write_time(file);
    struct stat old;
    ASSERT_EQ(::stat(file.c_str(), &old), 0);
    // The value in "A = 1" is already "1" once the blanks around it are left out, so the save
    // reports false and must not tidy up the line.
    EXPECT_FALSE(ConfigFileWriter(file.string()).writeProperties({{"A", "1"}}));
    struct stat now;
    ASSERT_EQ(::stat(file.c_str(), &now), 0);
    // Still the same file, not a replacement.
    EXPECT_EQ(now.st_ino, old.st_ino);
    EXPECT_EQ(fs::last_write_time(file), before);
}

TEST_F(WriterFolder, AnUnreadableLineIsNamedAndSaveRefuses)
{
    std::string bytes;
    for (int line = 1; line <= 11; ++line)
        bytes += line % 2 ? "# comment\n" : "Qxreceiver.Log.Level=INFO\n";
    bytes += "=x\nQxreceiver.Directory=d.txt\n";
    writeBytes(file, bytes);

    ConfigApp::ConfigFileReader reader(file.string());
    reader.read();
    ASSERT_EQ(reader.getParseErrors().size(), 1u);
    EXPECT_EQ(reader.getParseErrors()[0].lineNumber, 12u);
    const std::string text = reader.describeParseErrors();
    EXPECT_NE(text.find("qxreceiverconfig"), std::string::npos) << text;
    EXPECT_NE(text.find("line 12 (empty key)"), std::string::npos) << text;
    // The other lines are read all the same.
    EXPECT_EQ(reader.getProperties(), (Map{{"Qxreceiver.Directory", "d.txt"}, {"Qxreceiver.Log.Level", "INFO"}}));

    try {
        // The key to change stands on readable lines, yet the save is refused as a whole; the
        // bytes are compared below to show that no part of it was done.
        ConfigFileWriter(file.string()).writeProperties({{"Qxreceiver.Log.Level", "DEBUG"}});
        ADD_FAILURE() << "save wrote over a file with an unreadable line";
    } catch (const ConfigApp::PropertyFormatException& e) {
        EXPECT_NE(std::string(e.what()).find("line 12"), std::string::npos) << e.what();
    }
    EXPECT_EQ(bytesOf(file), bytes);
}

TEST_F(WriterFolder, AMissingOrEmptyFileIsNotWritten)
{
    // Any exception will do for a missing file; what matters is that the save doesn't create one.
    EXPECT_ANY_THROW(ConfigFileWriter(file.string()).writeProperties({{"A", "1"}}));
    EXPECT_FALSE(fs::exists(file));
    writeBytes(file, "");
    // applyProperties() accepts an empty text and adds the line, but a save to an empty file is
    // refused with an exception type of its own.
    EXPECT_THROW(ConfigFileWriter(file.string()).writeProperties({{"A", "1"}}), ConfigApp::EmptyFileException);
    EXPECT_EQ(bytesOf(file), "");
}
