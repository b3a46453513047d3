// The directory file when it is no plain file of a sensible size (refused at
// once, without blocking on a FIFO or reading a device without end), and a
// line naming more Senders than one receiver opens sessions for.
#include "app/FindDirectoryException.h"
#include "app/LogCapture.h"
#include "app/PropertyAccessors.h"
#include "display/WindowsFileDirectory.h"
#include "support/FileDialogWaiter.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Receiver::FileDirectory;

// The account is fixed, so the line that matches does not depend on who runs the tests.
std::unique_ptr<Receiver::WindowsFileDirectory> aliceDirectory()
{
    return std::make_unique<Receiver::WindowsFileDirectory>([](std::string& name) {
        name = "CORP\\alice";
        return true;
    });
}

class FileDirectoryLimitsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        // The tests overwrite the Directory property, so its value is kept here and put back in
        // TearDown.
        m_savedSetting = Receiver::getQStringProperty("Directory");
    }
    void TearDown() override { Receiver::setQStringProperty("Directory", m_savedSetting); }

    std::string path() const { return m_folder.filePath(QStringLiteral("directory.txt")).toStdString(); }

    QTemporaryDir m_folder;
    QString m_savedSetting;
};

// Alice's line, then comment lines that fill the file to `size` bytes.
bool writeDirectoryOfSize(const std::string& name, qint64 size)
{
    QFile file(QString::fromStdString(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    std::string bytes = "CORP alice ws1\n";
    // One comment line is exactly 100 bytes: the sign, 98 letters and the line end.
    const std::string comment = "#" + std::string(98, 'c') + "\n";
    // Stops as soon as another whole comment line would pass the size, which leaves fewer than 100
    // bytes to fill.
    while (static_cast<qint64>(bytes.size() + comment.size()) <= size)
        bytes += comment;
    // The last comment has no line end and fills the rest exactly. For 16777216 bytes (16 MiB), 15
    // bytes of Alice's line and 167772 comments make 16777215, so a lone "#" is added. At least
    // one byte must be left over, because the unsigned subtraction would wrap at a remainder of 0,
    // as with a size of 115.
    bytes += "#" + std::string(static_cast<std::size_t>(size) - bytes.size() - 1, 'c');
    return file.write(bytes.data(), static_cast<qint64>(bytes.size())) == size;
}

// "CORP alice" and `count` two-letter host names: aa, ab, ... (at most 676).
std::vector<std::string> twoLetterHosts(int count)
{
    std::vector<std::string> hosts;
    // The first letter advances once every 26 names: index 25 gives "az", 26 gives "ba" and 327
    // gives "mp". Names within the allowed count are therefore distinct.
    for (int i = 0; i < count; ++i)
        hosts.push_back(std::string{char('a' + i / 26), char('a' + i % 26)});
    return hosts;
}

} // namespace

// Each row puts a different kind of object at the same path and then looks Alice up. The three
// refused rows must throw and log their own reason, while a file of exactly the limit must still
// be read.
TEST_F(FileDirectoryLimitsTest, AFileThatIsNoRegularFileOrTooLargeIsNotFound)
{
    const struct
    {
        const char* name;
        std::function<bool(const std::string&)> make;
        std::string reason; // empty: the file is read
    } rows[] = {
        {"a FIFO without a writer", [](const std::string& n) { return ::mkfifo(n.c_str(), 0600) == 0; },
         "not a regular file"},
        {"a link to /dev/zero", [](const std::string& n) { return ::symlink("/dev/zero", n.c_str()) == 0; },
         "not a regular file"},
        {"one byte over the limit",
         [](const std::string& n) { return writeDirectoryOfSize(n, FileDirectory::kMaxFileSize + 1); },
         "larger than 16 MiB"},
        {"at the limit",
         [](const std::string& n) { return writeDirectoryOfSize(n, FileDirectory::kMaxFileSize); }, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The path has to be free, since mkfifo and symlink fail on an existing name. For the link
        // row this removes the link and not the device it points to.
        QFile::remove(QString::fromStdString(path()));
        ASSERT_TRUE(row.make(path()));
        Receiver::setQStringProperty("Directory", QString::fromStdString(path()));
        QxAppTest::LogCapture log;
        QxTest::FileDialogWaiter dialog([](QFileDialog& shown) { shown.reject(); });
        // The row at the limit ends here, since the checks below are for refused files.
        if (row.reason.empty()) {
            EXPECT_EQ(std::vector<std::string>{"ws1"}, aliceDirectory()->getHostNames());
            continue;
        }
        EXPECT_THROW(aliceDirectory()->getHostNames(), KvrEs::FindDirectoryException);
        // Two warnings are expected: this one tells which rule refused the file, the next is the
        // general one that an unreadable folder also gives.
        EXPECT_TRUE(log.contains("WARN  - FileDirectory::getHostNames - " + path() + ": " + row.reason));
        EXPECT_TRUE(log.contains("WARN  - Could not open the Directory File!"));
        EXPECT_FALSE(dialog.seen()) << "the file exists: no dialog";
    }
}

TEST_F(FileDirectoryLimitsTest, ALineNamingTooManySendersGivesTheFirstOnes)
{
    const int limit = FileDirectory::kMaxHostsPerLine;
    // 328 two-letter names still fit the 999 bytes of one line.
    for (const int named : {limit, limit + 1, 328}) {
        SCOPED_TRACE(named);
        const std::vector<std::string> hosts = twoLetterHosts(named);
        std::string line = "CORP alice";
        for (const std::string& host : hosts)
            line += " " + host;
        // A line is read in parts of at most 999 bytes, so a longer one would be split and the
        // count in the warning would be wrong. With 328 names it has 10 + 328 * 3 = 994 bytes.
        ASSERT_LT(line.size(), 999u);
        QFile file(QString::fromStdString(path()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write((line + "\n").c_str());
        file.close();
        Receiver::setQStringProperty("Directory", QString::fromStdString(path()));

        QxAppTest::LogCapture log;
        // Names keep their order in the line and the surplus is cut from the end, so at limit + 1
        // just the last name is missing.
        const std::vector<std::string> expected(hosts.begin(), hosts.begin() + std::min(named, limit));
        EXPECT_EQ(expected, aliceDirectory()->getHostNames());
        const std::string warning = "WARN  - FileDirectory::getHostNames - the line of CORP\\ALICE names " +
                                    std::to_string(named) + " senders; only the first " +
                                    std::to_string(limit) + " are used";
        // The comparison works both ways: the warning must appear above the limit and must be
        // absent at exactly the limit.
        EXPECT_EQ(log.contains(warning), named > limit);
    }
}
