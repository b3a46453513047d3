/*
 * Runs LoggingManager against the process-wide trace log and files in temporary folders. A test
 * stores Log.* properties and starts a manager, which reads them and replaces refused values by
 * defaults. reopenLogFile() then applies the level, opens the file and writes the ERROR lines
 * about refused values, held back until then. Property changes made while a manager runs reach it
 * through the event loop, so those tests process events until the change shows.
 */
#include "SettingsTestSupport.h"

#include "app/LoggingManager.h"
#include "app/PropertyAccessors.h"
#include "core/Log.h"
#include "core/LogCapture.h"
#include "support/EventLoop.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A missing file gives an empty string, so a check that some text is absent also holds when there
// is no file.
std::string readFile(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

bool exists(const std::string& name)
{
    // lstat looks at the name itself and does not follow a link, so a link whose target is missing
    // still counts as existing.
    struct stat status;
    return ::lstat(name.c_str(), &status) == 0;
}

class LoggingManagerTest : public ::testing::Test
{
protected:
    QxAppTest::TempHome home;
    QxAppTest::FreshSingletonStore store;
    QTemporaryDir outside;
    int oldLevel = traceLog.getLevel();

    ~LoggingManagerTest() override
    {
        // The manager goes first, so that it is no longer there when the trace log is reset. The
        // log outlives the test, which is why its old level is put back.
        manager.reset();
        traceLog.open(nullptr, TraceLog::ModeAppend, 0);
        traceLog.setIdMode(3);
        traceLog.setLevel(oldLevel);
    }

    // The new manager is built before reset() destroys the old one, so for a moment both would
    // exist. Tests that start again therefore call manager.reset() before start(), to have one
    // manager at a time.
    void start() { manager.reset(new Receiver::LoggingManager()); }

    std::string logFile(const char* name) const { return home.logFolder() + "/" + name; }
    std::string outsideFile(const char* name) const { return outside.path().toStdString() + "/" + name; }

    std::unique_ptr<Receiver::LoggingManager> manager;
};

TEST_F(LoggingManagerTest, LevelNamesAreTakenExactly)
{
    const struct
    {
        const char* name;
        int level;
        // What the property holds once the manager has read it: a refused name is overwritten, so
        // "debug" turns into "INFO" at level 4.
        const char* stored;
    } rows[] = {
        {"DEBUG", 5, "DEBUG"}, {"INFO", 4, "INFO"},  {"WARN", 3, "WARN"},    {"ERROR", 2, "ERROR"},
        {"FATAL", 1, "FATAL"}, {"debug", 4, "INFO"}, {"WARNING", 4, "INFO"}, {"", 4, "INFO"},
    };
    for (const auto& row : rows) {
        Receiver::setStringProperty("Log.Level", row.name);
        QxTest::LogCapture capture; // lets ERROR lines through whatever the level
        manager.reset();
        start();
        EXPECT_EQ(manager->getLevel(), row.level) << row.name;
        EXPECT_EQ(traceLog.getLevel(), TRACE_DEBUG) << row.name; // the capture's level; not reopened yet
        EXPECT_EQ(Receiver::getStringProperty("Log.Level"), row.stored) << row.name;
        EXPECT_TRUE(QxTest::LogCapture::lines().empty()) << row.name; // written at the reopen
        manager->reopenLogFile();
        const bool rejected = std::string(row.name) != row.stored;
        EXPECT_EQ(
            QxTest::LogCapture::count(std::string("ERROR - LoggingManager::validateLogLevel: invalid log "
                                                  "level specified: ") +
                                      row.name + "\n"),
            rejected ? 1u : 0u)
            << row.name;
        EXPECT_EQ(QxTest::LogCapture::count("ERROR -     using default log level: INFO\n"),
                  rejected ? 1u : 0u);
    }
    // Applied to the trace log when the file is reopened.
    Receiver::setStringProperty("Log.Level", "WARN");
    // The loop's capture is gone here, so the level checked below is the one the manager sets.
    manager.reset();
    start();
    manager->reopenLogFile();
    EXPECT_EQ(traceLog.getLevel(), TRACE_WARN);
}

TEST_F(LoggingManagerTest, UnusableSizesFallBackToTheDefault)
{
    // The limit lies between 2097151, which is used, and 2097152, which is refused; zero and
    // negative sizes are refused too. "64kb" is read as its leading number 64, and the property
    // keeps its text.
    const struct
    {
        const char* text;
        int used;
    } rows[] = {
        {"0", 1024},          {"-5", 1024}, {"2097152", 1024}, {"2147483647", 1024},
        {"2097151", 2097151}, {"1", 1},     {"64kb", 64},
    };
    for (const auto& row : rows) {
        Receiver::setStringProperty("Log.MaxFileSize", row.text);
        QxTest::LogCapture capture;
        manager.reset();
        start();
        manager->reopenLogFile();
        EXPECT_EQ(manager->getMaxFileSize(), row.used) << row.text;
        // This works because no accepted row uses 1024; a row with the valid size 1024 would be
        // taken for a refused one.
        const bool rejected = row.used == 1024;
        EXPECT_EQ(Receiver::getStringProperty("Log.MaxFileSize"), rejected ? "1024" : row.text) << row.text;
        EXPECT_EQ(
            QxTest::LogCapture::count("ERROR - LoggingManager::validateMaxFileSize: invalid log file size "
                                      "specified: " +
                                      std::string(row.text) + "\n"),
            rejected ? 1u : 0u)
            << row.text;
    }
    // The same check for a change while running.
    Receiver::setStringProperty("Log.MaxFileSize", "512");
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return manager->getMaxFileSize() == 512; }));
    Receiver::setStringProperty("Log.MaxFileSize", "0");
    // The property holds the refused "0" until the manager has handled the change, so both the
    // size in use and the corrected property are waited for.
    EXPECT_TRUE(QxTest::processEventsUntil([&] {
        return manager->getMaxFileSize() == 1024 && Receiver::getStringProperty("Log.MaxFileSize") == "1024";
    }));
}

TEST_F(LoggingManagerTest, FilesOutsideTheLogFolderOrThroughLinksAreRefused)
{
    ASSERT_TRUE(outside.isValid());
    // The link's target does not exist, so opening the log through the link would create
    // target.log outside the folder, and that is what the row looks for.
    ASSERT_EQ(::symlink(outsideFile("target.log").c_str(), logFile("link.log").c_str()), 0);
    ASSERT_EQ(::mkdir((home.logFolder() + "/sub").c_str(), 0700), 0);
    // Here a folder is the link: the path reads as if it lay in the log folder, yet inner.log
    // would land outside.
    ASSERT_EQ(::symlink(outside.path().toUtf8().constData(), logFile("linkeddir").c_str()), 0);

    const struct
    {
        std::string path;
        bool accepted;
        // What would appear on disk if the refused path were opened, or for missing/qx.log if its
        // folder were created; empty means no such check. The log folder lies two levels below the
        // home, so "/../../escape.log" leads to escape.log in the home itself.
        std::string mustNotExist;
    } rows[] = {
        {outsideFile("other.log"), false, outsideFile("other.log")},
        {home.logFolder() + "/../../escape.log", false, home.path().toStdString() + "/escape.log"},
        {logFile("link.log"), false, outsideFile("target.log")},
        {logFile("linkeddir/inner.log"), false, outsideFile("inner.log")},
        {logFile("missing/qx.log"), false, logFile("missing")},
        {home.logFolder(), false, ""},
        {logFile("sub/inner.log"), true, ""},
        {logFile("mine.log"), true, ""},
    };
    for (const auto& row : rows) {
        Receiver::setStringProperty("Log.Filename", row.path);
        QxTest::LogCapture capture;
        manager.reset();
        start();
        manager->reopenLogFile();
        const std::string expected = row.accepted ? row.path : home.defaultLogFile();
        EXPECT_EQ(manager->getLogfilePath(), expected) << row.path;
        EXPECT_EQ(Receiver::getStringProperty("Log.Filename"), expected) << row.path;
        if (!row.mustNotExist.empty()) {
            EXPECT_FALSE(exists(row.mustNotExist)) << row.mustNotExist;
        }
        EXPECT_EQ(
            QxTest::LogCapture::count("ERROR - LoggingManager::validateLogfile: unable to write to logfile " +
                                      row.path + "\n"),
            row.accepted ? 0u : 1u)
            << row.path;
        if (!row.accepted) {
            EXPECT_EQ(QxTest::LogCapture::count(
                          "ERROR -     using default logfile : " + home.defaultLogFile() + "\n"),
                      1u);
        } else {
            struct stat status;
            ASSERT_EQ(::stat(row.path.c_str(), &status), 0);
            // The mask drops the file type bits; what remains must allow reading and writing to
            // the owner alone.
            EXPECT_EQ(status.st_mode & 0777, 0600u) << row.path;
        }
    }
}

// As the program starts: no call-back, the settings read, then the first
// reopen; the ERROR lines about refused settings are in the log file.
TEST_F(LoggingManagerTest, StartUpSettingErrorsReachTheLogFile)
{
    ASSERT_TRUE(outside.isValid());
    const struct
    {
        const char* key;
        std::string value;
        std::vector<std::string> lines;
    } rows[] = {
        {"Log.Filename",
         outsideFile("other.log"),
         {"ERROR - LoggingManager::validateLogfile: unable to write to logfile " + outsideFile("other.log"),
          "ERROR -     using default logfile : " + home.defaultLogFile()}},
        {"Log.Level",
         "LOUD",
         {"ERROR - LoggingManager::validateLogLevel: invalid log level specified: LOUD",
          "ERROR -     using default log level: INFO"}},
        {"Log.MaxFileSize",
         "0",
         {"ERROR - LoggingManager::validateMaxFileSize: invalid log file size specified: 0",
          "ERROR -     using default log file size: 1024"}},
    };
    for (const auto& row : rows) {
        // Manager and trace log let go of the file before it is deleted, so that the content read
        // below belongs to this row alone.
        manager.reset();
        traceLog.open(nullptr, TraceLog::ModeAppend, 0);
        ::unlink(home.defaultLogFile().c_str());
        // All three settings start out valid and then the one named by the row is overwritten, so
        // each row has a single refused value.
        Receiver::setStringProperty("Log.Filename", home.defaultLogFile());
        Receiver::setStringProperty("Log.Level", "INFO");
        Receiver::setStringProperty("Log.MaxFileSize", "1024");
        Receiver::setStringProperty(row.key, row.value);
        start();
        manager->reopenLogFile();
        QX_LOG_INFO("after the first reopen");
        const std::string content = readFile(home.defaultLogFile());
        for (const std::string& line : row.lines)
            EXPECT_NE(content.find(line + "\n"), std::string::npos) << row.key << ": " << line;
        EXPECT_LT(content.find(row.lines.back()), content.find("after the first reopen")) << row.key;
        // Written once, not again at the next reopen.
        manager->reopenLogFile();
        const std::string again = readFile(home.defaultLogFile());
        EXPECT_EQ(again.find(row.lines.front()), again.rfind(row.lines.front())) << row.key;
    }
}

TEST_F(LoggingManagerTest, ReopenFollowsChangedSettings)
{
    Receiver::setStringProperty("Log.Filename", logFile("first.log"));
    Receiver::setStringProperty("Log.Level", "INFO");
    start();
    QSignalSpy changed(manager.get(), &Receiver::LoggingManager::signalLogSettingsChanged);
    manager->reopenLogFile();
    EXPECT_EQ(changed.count(), 1);
    QX_LOG_INFO("entry one");
    EXPECT_NE(readFile(logFile("first.log")).find("INFO  - entry one"), std::string::npos);

    // A new file name is taken at the next reopen, not before.
    Receiver::setStringProperty("Log.Filename", logFile("second.log"));
    // The manager already reports the new path while the trace log still writes to the old file,
    // which is why entry two is expected in first.log.
    ASSERT_TRUE(
        QxTest::processEventsUntil([&] { return manager->getLogfilePath() == logFile("second.log"); }));
    QX_LOG_INFO("entry two");
    EXPECT_NE(readFile(logFile("first.log")).find("entry two"), std::string::npos);
    manager->slotReinitializeLogging();
    QX_LOG_INFO("entry three");
    EXPECT_EQ(readFile(logFile("first.log")).find("entry three"), std::string::npos);
    EXPECT_NE(readFile(logFile("second.log")).find("entry three"), std::string::npos);

    // A new level applies at once while the file is on.
    Receiver::setStringProperty("Log.Level", "WARN");
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return traceLog.getLevel() == TRACE_WARN; }));
    QX_LOG_INFO("entry four");
    QX_LOG_WARN("entry five");
    EXPECT_EQ(readFile(logFile("second.log")).find("entry four"), std::string::npos);
    EXPECT_NE(readFile(logFile("second.log")).find("WARN  - entry five"), std::string::npos);

    // File logging off closes the file; back on appends to it.
    Receiver::setBoolProperty("Log.IsFileLoggerEnabled", false);
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return !manager->isFileLoggerEnabled(); }));
    QX_LOG_ERROR("entry six");
    Receiver::setBoolProperty("Log.IsFileLoggerEnabled", true);
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return manager->isFileLoggerEnabled(); }));
    QX_LOG_ERROR("entry seven");
    // Entry five was written before the file was closed; finding it beside entry seven shows that
    // switching back on did not truncate the file.
    const std::string second = readFile(logFile("second.log"));
    EXPECT_EQ(second.find("entry six"), std::string::npos);
    EXPECT_NE(second.find("entry five"), std::string::npos);
    EXPECT_NE(second.find("entry seven"), std::string::npos);

    // A path changed to one outside the folder is refused when it is reopened.
    Receiver::setStringProperty("Log.Filename", outsideFile("late.log"));
    // Until the reopen the manager reports the new path unchecked; the check and the fall back to
    // the default file happen in the slot called next.
    ASSERT_TRUE(
        QxTest::processEventsUntil([&] { return manager->getLogfilePath() == outsideFile("late.log"); }));
    manager->slotReinitializeLogging();
    EXPECT_EQ(manager->getLogfilePath(), home.defaultLogFile());
    EXPECT_FALSE(exists(outsideFile("late.log")));
    EXPECT_NE(readFile(home.defaultLogFile()).find("unable to write to logfile " + outsideFile("late.log")),
              std::string::npos);
}

TEST_F(LoggingManagerTest, ReopenLosesNoLineOfAnotherThread)
{
    Receiver::setStringProperty("Log.Filename", logFile("busy.log"));
    Receiver::setStringProperty("Log.Level", "INFO");
    // 1048576 is below the refused 2097152, so the value is taken as it is. A rotation could move
    // lines out of the one file that is searched below.
    Receiver::setIntProperty("Log.MaxFileSize", 1024 * 1024); // no rotation meanwhile
    start();
    manager->reopenLogFile();

    // A second thread logs numbered lines without pause while the file is
    // reopened again and again; every line must reach the file.
    std::mutex mutex;
    // Holds back the reopening until the writer has logged its first line, so that the two
    // overlap.
    std::condition_variable started;
    bool writing = false;
    std::atomic<bool> done{false};
    // A plain int is enough: only the writer touches it while that thread runs, and the main
    // thread reads it after join().
    int written = 0;
    std::thread writer([&] {
        for (;;) {
            QX_LOG_INFO("busy line " << written << ';');
            ++written;
            if (written == 1) {
                std::lock_guard<std::mutex> lock(mutex);
                writing = true;
                started.notify_all();
            }
            if (done.load())
                break;
        }
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        started.wait(lock, [&] { return writing; });
    }
    for (int round = 0; round < 50; ++round)
        manager->reopenLogFile();
    done.store(true);
    writer.join();

    const std::string log = readFile(logFile("busy.log"));
    int missing = 0;
    for (int line = 0; line < written; ++line) {
        if (log.find("busy line " + std::to_string(line) + ';') == std::string::npos)
            ++missing;
    }
    EXPECT_EQ(missing, 0) << "of " << written << " lines";
}

} // namespace
