// The receiver's configuration file when it is no plain file of a sensible
// size: refused at once with the reason and nothing of it applied, without
// blocking on a FIFO or reading a device without end.
#include "SettingsTestSupport.h"

#include "app/UserProperties.h"
#include "core/LogCapture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

namespace {

using Receiver::UserProperties;

const std::size_t kLimit = UserProperties::kMaxFileSize;
// The port differs from the default 42966, so the stored port alone tells whether a file was
// applied.
const std::string kPortLine = "Qxreceiver.Network.Port=4711\n";

std::string portOf(UserProperties& store)
{
    return store.getProperty("Qxreceiver.Network.Port")->getValue();
}

// Setting lines, then a comment line that fills the file to `size` bytes.
bool writeFileOfSize(const std::string& name, std::size_t size)
{
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    // The port line takes 29 bytes, and '#' and the last line end one each: 29 + 1 + (size - 31) +
    // 1 = size. The size must be at least 31, or the unsigned subtraction wraps round.
    out << kPortLine << '#' << std::string(size - kPortLine.size() - 2, 'c') << '\n';
    return static_cast<bool>(out);
}

} // namespace

TEST(SettingsFileLimits, AFileThatIsNoRegularFileOrTooLargeIsRefusedWhole)
{
    const struct
    {
        const char* name;
        std::function<bool(const std::string&)> make;
        const char* reason; // empty: the file is read
    } rows[] = {
        {"a FIFO without a writer", [](const std::string& n) { return ::mkfifo(n.c_str(), 0600) == 0; },
         "not a regular file"},
        {"a link to /dev/zero", [](const std::string& n) { return ::symlink("/dev/zero", n.c_str()) == 0; },
         "not a regular file"},
        {"a folder", [](const std::string& n) { return ::mkdir(n.c_str(), 0700) == 0; },
         "not a regular file"},
        {"one byte over the limit", [](const std::string& n) { return writeFileOfSize(n, kLimit + 1); },
         "larger than 16 MiB"},
        {"at the limit", [](const std::string& n) { return writeFileOfSize(n, kLimit); }, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh folder leaves the name free, since mkfifo, symlink and mkdir fail on one that
        // exists, and a fresh store starts at the default port.
        QxAppTest::TempHome home;
        UserProperties store;
        const std::string name = home.path().toStdString() + "/qxreceiverconfig";
        ASSERT_TRUE(row.make(name));
        QxTest::LogCapture capture;
        store.load(name);
        // The limit itself is still allowed: exactly kLimit bytes are read, one more is refused.
        if (*row.reason == '\0') {
            EXPECT_EQ(portOf(store), "4711");
            EXPECT_EQ(QxTest::LogCapture::count("ERROR - "), 0u);
            continue;
        }
        EXPECT_EQ(QxTest::LogCapture::count("ERROR - Properties::load - config file " + name + ": " +
                                            row.reason + ", nothing of it is applied"),
                  1u);
        // In the oversized file the port line comes first, so a load that applied lines before
        // noticing the size would leave 4711 here.
        EXPECT_EQ(portOf(store), "42966");
    }
}

TEST(SettingsFileLimits, ManySkippedLinesAreCountedRatherThanEachLogged)
{
    QxAppTest::TempHome home;
    UserProperties store;
    const std::string name = home.path().toStdString() + "/qxreceiverconfig";
    {
        // The enclosing block closes the stream, and so flushes it, before load() opens the file.
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        for (int i = 0; i < 1000; ++i)
            out << "=no key\n";
        out << kPortLine;
    }
    QxTest::LogCapture capture;
    store.load(name);
    // The port line stands behind the 1000 bad ones, so its value shows that reading goes on after
    // the logging stops.
    EXPECT_EQ(portOf(store), "4711");
    EXPECT_EQ(QxTest::LogCapture::count(", line skipped"), UserProperties::kMaxLoggedSkippedLines);
    // One summary gives the remainder. It says "lines skipped", so the count of ", line skipped"
    // above doesn't include it.
    EXPECT_EQ(QxTest::LogCapture::count("WARN  - Properties::load - " + name + ": " +
                                        std::to_string(1000 - UserProperties::kMaxLoggedSkippedLines) +
                                        " more lines skipped"),
              1u);
}
