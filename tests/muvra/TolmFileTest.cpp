// File, folder and process helpers of the framework's OS layer.
#include "muvra/FileHelpers.h"
#include "muvra/ProcessHelpers.h"
#include "muvra/TimeHelpers.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>

namespace {

// Runs the action and returns the text of a thrown std::string, so that a test can compare a
// message with one EXPECT_EQ. Any other exception type passes through and fails the test; without
// an exception the fixed text "(nothing thrown)" shows up in the failed comparison.
std::string tolmFileThrownText(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::string& text) {
        return text;
    }
    return "(nothing thrown)";
}

class TolmFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // array.
        char pattern[] = "/tmp/tolm_files_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + m_folder + "'").c_str()); }

    // The temporary stream is closed at the end of the statement, so the one-byte file is complete
    // when touch returns.
    void touch(const std::string& name) { std::ofstream(m_folder + "/" + name) << "x"; }

    std::string m_folder;
};

} // namespace

TEST_F(TolmFiles, CreateDirectoryMakesMissingParents)
{
    const std::string nested = m_folder + "/a/b/c";
    Tolm::createDirectory(nested);
    EXPECT_TRUE(Tolm::isDirectory(m_folder + "/a/b"));
    EXPECT_TRUE(Tolm::isDirectory(nested));
    EXPECT_NO_THROW(Tolm::createDirectory(nested)) << "an existing directory is fine";
    // A trailing slash must neither fail nor add a level: the directory checked next is plain
    // "/d/e".
    EXPECT_NO_THROW(Tolm::createDirectory(m_folder + "/d/e/"));
    EXPECT_TRUE(Tolm::isDirectory(m_folder + "/d/e"));

    touch("file");
    EXPECT_TRUE(Tolm::fileExists(m_folder + "/file"));
    EXPECT_FALSE(Tolm::isDirectory(m_folder + "/file"));
    EXPECT_EQ(tolmFileThrownText([&] { Tolm::createDirectory(m_folder + "/file"); }),
              "Tolm::createDirectory: Tried to make the directory " + m_folder +
                  "/file, but there is a file of the same name.");
    EXPECT_EQ(tolmFileThrownText([&] { Tolm::createDirectory(m_folder + "/file/sub"); }),
              "Tolm::createDirectory: Tried to make the directory " + m_folder +
                  "/file, but there is a file of the same name.")
        << "the parent is made first";
    // 300 characters exceed the 255-byte limit that common Linux file systems set for one name.
    // The parent exists and no file is in the way, so this reaches the general error text instead
    // of the one about a file of the same name.
    const std::string tooLong(300, 'n');
    EXPECT_EQ(tolmFileThrownText([&] { Tolm::createDirectory(m_folder + "/" + tooLong); }),
              "Tolm::createDirectory: Could not make the directory \"" + m_folder + "/" + tooLong +
                  "\". Parent is \"" + m_folder + "\".");

    // The result tells whether a file was removed, so a second call for the same path returns
    // false instead of throwing.
    EXPECT_TRUE(Tolm::deleteFile(m_folder + "/file"));
    EXPECT_FALSE(Tolm::fileExists(m_folder + "/file"));
    EXPECT_FALSE(Tolm::deleteFile(m_folder + "/file"));
}

TEST_F(TolmFiles, SortFilesByMode)
{
    // The files are made out of alphabetical order, so that creation order cannot pass for a
    // sorted result.
    touch("b.txt");
    touch("a.txt");
    touch("c.log");
    // This directory also matches "*.txt", which leaves the mode as the only thing that separates
    // it from the two files.
    Tolm::createDirectory(m_folder + "/dir.txt");
    const std::string p = m_folder + "/";

    struct Case
    {
        std::string pattern;
        // 0 lists files only, 1 directories only and 2 both.
        int mode;
        std::vector<std::string> expected;
    };
    // Results keep the folder part of the pattern. "*" in mode 1 also yields "." and "..", which
    // callers have to filter out. An empty pattern, or one without a match, gives an empty list
    // and no error.
    const Case cases[] = {
        {p + "*.txt", 0, {p + "a.txt", p + "b.txt"}},
        {p + "*.txt", 1, {p + "dir.txt"}},
        {p + "*.txt", 2, {p + "a.txt", p + "b.txt", p + "dir.txt"}},
        {p + "*", 1, {p + ".", p + "..", p + "dir.txt"}},
        {p + "?.*", 0, {p + "a.txt", p + "b.txt", p + "c.log"}},
        {p + "none*", 2, {}},
        {"", 2, {}},
    };
    for (const Case& c : cases) {
        // The old entry shows that the list is replaced, not appended to.
        std::vector<std::string> list{"stale"};
        sortFiles(list, c.pattern, c.mode);
        EXPECT_EQ(list, c.expected) << c.pattern << " mode " << c.mode;
    }

    // The current directory belongs to the whole process, so it is put back before the result is
    // judged and before TearDown deletes the folder.
    std::string previous = Tolm::getCurrentDirectory();
    ASSERT_EQ(chdir(m_folder.c_str()), 0);
    EXPECT_EQ(Tolm::getCurrentDirectory(), m_folder);
    std::vector<std::string> relative;
    sortFiles(relative, "*.log", 0);
    ASSERT_EQ(chdir(previous.c_str()), 0);
    EXPECT_EQ(relative, (std::vector<std::string>{"c.log"}));

    std::vector<std::string> missing;
    // A missing folder throws, unlike a pattern without matches in an existing folder.
    std::string text = tolmFileThrownText([&] { sortFiles(missing, p + "nofolder/*", 2); });
    EXPECT_EQ(text, "sortFiles: \"" + p + "nofolder/*\": No such file or directory");
}

TEST_F(TolmFiles, ModificationTimeIsAWindowsFileTime)
{
    touch("stamped");
    const std::string path = m_folder + "/stamped";
    // The first entry is the access time, the second the modification time.
    timespec times[2] = {{1700000000, 123456789}, {1700000000, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    // A Windows file time counts 100 ns steps from 1601; the first number is that count at the
    // Unix epoch. 1700000000 s give 17000000000000000 steps and 123456789 ns give 1234567, the
    // last 89 ns being dropped.
    EXPECT_EQ(Tolm::getModificationTime(path), 116444736000000000ULL + 17000000001234567ULL);
    EXPECT_EQ(tolmFileThrownText([&] { Tolm::getModificationTime(m_folder + "/missing"); }),
              "Tolm::getModificationTime(" + m_folder + "/missing): Error finding the file.");
}

TEST(TolmPaths, SplitPath)
{
    struct Case
    {
        const char* path;
        const char* directory;
        const char* name;
        const char* extension;
    };
    // Both kinds of slash separate, the directory keeps its last separator, and only the last dot
    // starts the extension: "Muvra.trace.txt" splits into "Muvra.trace" and ".txt".
    const Case cases[] = {
        {"/var/log/Muvra.trace.txt", "/var/log/", "Muvra.trace", ".txt"},
        {"relative/name", "relative/", "name", ""},
        {"file.txt", "", "file", ".txt"},
        {"dir\\sub\\x.y", "dir\\sub\\", "x", ".y"},
        {"/folder/", "/folder/", "", ""},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        // The "?" proves that splitPath clears the drive.
        std::string drive = "?", directory, name, extension;
        Tolm::splitPath(c.path, drive, directory, name, extension);
        EXPECT_EQ(drive, "") << c.path;
        EXPECT_EQ(directory, c.directory) << c.path;
        EXPECT_EQ(name, c.name) << c.path;
        EXPECT_EQ(extension, c.extension) << c.path;
    }
    std::string drive, directory, name, extension;
    // An overlong name is cut to 1023 characters without an error.
    Tolm::splitPath(std::string(2000, 'n') + ".e", drive, directory, name, extension);
    EXPECT_EQ(name.size(), 1023u);
}

TEST(TolmProcess, TimeAndAffinityHelpers)
{
    EXPECT_EQ(Tolm::beginTimerPeriod(0), 1u);
    EXPECT_EQ(Tolm::beginTimerPeriod(5), 5u);
    Tolm::endTimerPeriod(5);

    testing::internal::CaptureStdout();
    // An empty mask selects no processor. The refusal is reported on standard output and not
    // thrown.
    Tolm::setProcessAffinityMask(0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Tolm::setProcessAffinityMask: Error in setting affinity mask.\n");

    std::string text = Tolm::currentTimeString();
    // This is the length of the ctime layout: 24 characters and a newline.
    ASSERT_EQ(text.size(), 25u);
    EXPECT_EQ(text.back(), '\n');

    timeval before;
    // The struct keyword is needed because the C library also declares a variable called timezone,
    // which is read below.
    struct timezone zone;
    EXPECT_EQ(Tolm::getTimeOfDay(&before, &zone), 0);
    EXPECT_EQ(Tolm::getTimeOfDay(nullptr, nullptr), 0);
    EXPECT_GE(before.tv_usec, 0);
    EXPECT_LT(before.tv_usec, 1000000);
    // tzset fills the global timezone, in seconds west of UTC; 18000 there would mean 300 minutes
    // in tz_minuteswest.
    tzset();
    EXPECT_EQ(zone.tz_minuteswest, static_cast<int>(timezone / 60));
    EXPECT_NEAR(static_cast<double>(before.tv_sec), static_cast<double>(std::time(nullptr)), 60.0);
}
