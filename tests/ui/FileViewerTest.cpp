// The file and help viewers against a stub opener: a script that logs its
// process id and argv to a file and then waits, put first on PATH.
#include "ui/ChmViewer.h"
#include "ui/FileNotFoundException.h"
#include "ui/FileViewerExecutionException.h"
#include "ui/FileViewerNotFoundException.h"
#include "ui/HelpViewer.h"
#include "ui/HelpViewerFactory.h"
#include "ui/Win32HelpViewer.h"

#include "app/ProgramPaths.h"
#include "core/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <memory>
#include <string>

namespace {

using Utilities::ChmViewer;
using Utilities::FileNotFoundException;
using Utilities::FileViewer;
using Utilities::FileViewerExecutionException;
using Utilities::FileViewerNotFoundException;
using Utilities::HelpViewer;
using Utilities::HelpViewerFactory;
using Utilities::Win32HelpViewer;

// What one start of a stub logged: its process id and its arguments.
struct ViewerStubStart
{
    // Stays 0 when the log's line is not a number, since toLongLong then returns 0.
    qint64 pid = 0;
    QStringList arguments;
};

// Signal 0 delivers nothing and only tests whether the process can be signalled. A refusal for
// lack of rights still proves that the process exists, so ESRCH alone counts as gone. An ended
// child that its parent has not yet waited for still counts as existing, so a false result also
// shows that the viewer has collected its child.
bool stubProcessExists(qint64 pid)
{
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

// Gives each test its own temporary folder with a help file and a stub opener. PATH belongs to the
// whole process, so the fixture saves it and puts it back; the tests themselves choose which PATH
// they need.
class FileViewerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("bin")));
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("empty")));
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("folder")));
        m_oldPath = qgetenv("PATH");
        // The space in the name makes a launch that splits its arguments show up in the tests that
        // compare them.
        m_helpFile = writeFile(QStringLiteral("help page.html"), "<html>help</html>");
        // The stub bears the name of the desktop's opener, so a lookup on PATH finds it as the
        // default program. Its full path also serves as an explicitly given program when PATH
        // holds no opener.
        m_stub = writeStub(QStringLiteral("bin/xdg-open"), QStringLiteral("opener.log"));
    }

    void TearDown() override { qputenv("PATH", m_oldPath); }

    QString path(const QString& name) const { return QDir(m_dir.path()).filePath(name); }

    // The folder of the name must exist already, because QFile creates none. The file is closed
    // when the method returns, so a script written here can be run straight after its permissions
    // are set.
    QString writeFile(const QString& name, const QByteArray& content) const
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return file.fileName();
    }

    // A script that appends its process id, argument count and arguments
    // (one a line) to the log, then waits to be ended.
    QString writeStub(const QString& name, const QString& logName) const
    {
        // The shell's printf repeats its format for each argument, so one start with the file /t/x
        // appends three lines: the process id, 1 and /t/x. The exec turns the shell into the sleep
        // under the same process id, so ending the logged id leaves no child behind. An argument
        // with a line break would upset the counting in waitForStarts.
        const QString script = QStringLiteral("#!/bin/sh\n"
                                              "printf '%s\\n' \"$$\" \"$#\" \"$@\" >> '%1'\n"
                                              "exec sleep 300\n")
                                   .arg(path(logName));
        const QString file = writeFile(name, script.toUtf8());
        // A newly written file has no execute permission, and without it the stub could not be
        // started.
        QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return file;
    }

    // The stub's folder first on PATH, or a folder without programs alone.
    void stubOnPath() { qputenv("PATH", (path(QStringLiteral("bin")) + ':' + m_oldPath).toLocal8Bit()); }
    // The old PATH is left out, so an opener installed on the machine is not found either.
    void noOpenerOnPath() { qputenv("PATH", path(QStringLiteral("empty")).toLocal8Bit()); }

    // The starts a stub logged, once the log holds at least `count` of them.
    std::vector<ViewerStubStart> waitForStarts(const QString& logName, std::size_t count) const
    {
        std::vector<ViewerStubStart> starts;
        // Polled by qWaitFor, which also handles events between the polls, so the viewers' process
        // notifications keep arriving while a test waits.
        const auto read = [&] {
            // The whole log is parsed anew at each poll, so the starts of the previous poll must
            // go or they would be counted twice.
            starts.clear();
            QFile file(path(logName));
            if (!file.open(QIODevice::ReadOnly))
                return false;
            QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
            // The text ends in a line break, so split leaves one empty string at the end.
            // "12\n1\n/x\n" gives 12, 1, /x and the empty one; after the first record one entry
            // remains and the loop stops.
            while (lines.size() >= 2) {
                ViewerStubStart start;
                start.pid = lines.takeFirst().toLongLong();
                const int argc = lines.takeFirst().toInt();
                // Fewer lines than the count announces mean a record that is still being written,
                // so the next poll tries again.
                if (lines.size() < argc)
                    return false;
                for (int i = 0; i < argc; ++i)
                    start.arguments << lines.takeFirst();
                starts.push_back(start);
            }
            return starts.size() >= count;
        };
        // A timeout is recorded as a failure, yet the starts read so far are returned. Callers
        // therefore assert the size before indexing, or use at(), which throws when the list is
        // empty.
        EXPECT_TRUE(QTest::qWaitFor(read, 20000)) << "the stub logged " << starts.size() << " starts";
        return starts;
    }

    bool logExists(const QString& logName) const { return QFile::exists(path(logName)); }

    QTemporaryDir m_dir;
    QByteArray m_oldPath;
    QString m_helpFile;
    QString m_stub;
};

// The exception a call raises, by class name; "none" when it returns.
std::string viewerFailure(const std::function<void()>& call)
{
    // The class name comes from what(), which the tests compare as text. An exception of another
    // type is not caught here and leaves the function.
    try {
        call();
    } catch (const FileViewerNotFoundException& e) {
        return e.what();
    } catch (const FileNotFoundException& e) {
        return e.what();
    } catch (const FileViewerExecutionException& e) {
        return e.what();
    }
    return "none";
}

// When both the program and the file are missing, the program's exception wins. A given program
// that is missing does not matter as long as the default opener is on PATH; then the file alone
// decides, and a folder does not pass as a file.
TEST_F(FileViewerTest, CheckLooksForTheProgramBeforeTheFile)
{
    const QString missingProgram = path(QStringLiteral("no-such-program"));
    const QString missingFile = path(QStringLiteral("no-such-file.html"));
    const QString folder = path(QStringLiteral("folder"));
    struct Case
    {
        const char* name;
        bool openerOnPath;
        QString program;
        QString file;
        std::string expected;
    };
    const Case cases[] = {
        {"no program, readable file", false, missingProgram, m_helpFile, "FileViewerNotFoundException"},
        {"no program, missing file", false, missingProgram, missingFile, "FileViewerNotFoundException"},
        {"no program, folder", false, missingProgram, folder, "FileViewerNotFoundException"},
        {"default program, missing file", true, missingProgram, missingFile, "FileNotFoundException"},
        {"default program, folder", true, missingProgram, folder, "FileNotFoundException"},
        {"default program, readable file", true, missingProgram, m_helpFile, "none"},
        {"own program, folder", false, m_stub, folder, "FileNotFoundException"},
        {"own program, readable file", false, m_stub, m_helpFile, "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again for each case, because PATH would otherwise carry over from the case before.
        c.openerOnPath ? stubOnPath() : noOpenerOnPath();
        const ChmViewer viewer(c.program);
        EXPECT_EQ(viewerFailure([&] { EXPECT_TRUE(viewer.check(c.file)); }), c.expected);
    }
    EXPECT_FALSE(logExists(QStringLiteral("opener.log"))) << "check starts nothing";
}

// The order of choice is the given program, then the opener on PATH, then the text "unknown". A
// folder is no program even though its path exists.
TEST_F(FileViewerTest, ResolvedProgramFallsBackOnTheOpenerOnPath)
{
    const QString missingProgram = path(QStringLiteral("no-such-program"));

    noOpenerOnPath();
    EXPECT_EQ(ChmViewer(m_stub).resolvedProgram(), m_stub);
    // Without an opener the default is an empty string; resolvedProgram is what turns that into
    // "unknown".
    EXPECT_EQ(ChmViewer(missingProgram).defaultProgram(), QString());
    EXPECT_EQ(ChmViewer(missingProgram).resolvedProgram(), QStringLiteral("unknown"));
    EXPECT_EQ(ChmViewer(path(QStringLiteral("folder"))).resolvedProgram(), QStringLiteral("unknown"));

    stubOnPath();
    EXPECT_EQ(ChmViewer(missingProgram).defaultProgram(), m_stub);
    EXPECT_EQ(ChmViewer(missingProgram).resolvedProgram(), m_stub);
    // A clone keeps the program.
    const std::unique_ptr<FileViewer> clone(ChmViewer(missingProgram).clone());
    // The clone reports the path as it was given, although resolvedProgram would name the stub
    // here.
    EXPECT_EQ(clone->program(), missingProgram);
}

TEST_F(FileViewerTest, LaunchGivesTheFileAsOneArgumentWithoutAShell)
{
    // A shell would split this name at the space and the semicolon and would run the touch inside
    // it.
    const QString oddFile = writeFile(QStringLiteral("a b;$(touch pwned) 'c'.html"), "text");
    ChmViewer viewer(m_stub);
    viewer.open(oddFile);

    const std::vector<ViewerStubStart> starts = waitForStarts(QStringLiteral("opener.log"), 1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].arguments, QStringList{oddFile});
    // A touch run by a shell leaves its file in the shell's working directory, so both the test's
    // own directory and the temporary folder are looked at.
    EXPECT_FALSE(QFile::exists(QStringLiteral("pwned")));
    EXPECT_FALSE(logExists(QStringLiteral("pwned")));
}

// Both endings are checked without a wait, so open and the destructor must have ended and
// collected the old program by the time they return.
TEST_F(FileViewerTest, ASecondLaunchEndsTheFirstProgramAndTheViewerEndsTheLast)
{
    qint64 secondPid = 0;
    {
        ChmViewer viewer(m_stub);
        viewer.open(m_helpFile);
        // The second open has to wait for this log entry; otherwise the first stub could be ended
        // before it has logged its id.
        const qint64 firstPid = waitForStarts(QStringLiteral("opener.log"), 1).at(0).pid;
        ASSERT_TRUE(stubProcessExists(firstPid));

        viewer.open(m_helpFile);
        EXPECT_FALSE(stubProcessExists(firstPid)) << "the first stub still runs";
        const std::vector<ViewerStubStart> starts = waitForStarts(QStringLiteral("opener.log"), 2);
        ASSERT_EQ(starts.size(), 2u);
        // Starts are appended, and the first was logged before the second launch, so index 1 is
        // the second program.
        secondPid = starts[1].pid;
        EXPECT_NE(secondPid, firstPid);
        EXPECT_TRUE(stubProcessExists(secondPid));
    }
    EXPECT_FALSE(stubProcessExists(secondPid)) << "the viewer's destruction left its stub running";
}

TEST_F(FileViewerTest, AViewerEndsOnlyTheProgramItStarted)
{
    ChmViewer first(m_stub);
    ChmViewer second(m_stub);
    first.open(m_helpFile);
    const qint64 firstPid = waitForStarts(QStringLiteral("opener.log"), 1).at(0).pid;

    // A failed launch of another viewer, then one of its own, leave the first
    // viewer's program running.
    EXPECT_THROW(second.open(path(QStringLiteral("no-such-file.html"))), FileNotFoundException);
    second.open(m_helpFile);
    waitForStarts(QStringLiteral("opener.log"), 2);
    EXPECT_TRUE(stubProcessExists(firstPid));
}

// A program that ends on its own with a failure (the desktop's opener that
// finds no browser) is reported to the help's handler, also through a file
// viewer set later; a program the viewer ends itself is no failure.
TEST_F(FileViewerTest, AProgramThatGivesUpIsReportedOneEndedByTheViewerIsNot)
{
    const QString givesUp = writeFile(QStringLiteral("bin/gives-up"), "#!/bin/sh\nexit 3\n");
    QFile::setPermissions(givesUp, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Declared outside the block because the handler holds a reference to it and the viewer still
    // ends a program while it is destroyed.
    QStringList failures;
    {
        HelpViewer help(m_helpFile, ChmViewer(givesUp));
        help.setFailureHandler([&failures](const QString& failure) { failures << failure; });
        // The program itself starts, so show does not throw; its later exit with status 3 reaches
        // the handler as the text "exit code 3".
        help.show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !failures.isEmpty(); }, 20000));
        EXPECT_EQ(failures, QStringList{QStringLiteral("exit code 3")});

        // Emptied so that the last check sees nothing but what the stub's two endings report.
        failures.clear();
        help.setFileViewer(ChmViewer(m_stub));
        help.show();
        waitForStarts(QStringLiteral("opener.log"), 1);
        help.show(); // ends the first stub
        waitForStarts(QStringLiteral("opener.log"), 2);
    } // ends the second
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QStringLiteral(", ")).toStdString();
}

TEST_F(FileViewerTest, HelpFailuresRaiseTheirExceptionAndLogThem)
{
    // The file exists and can be read but lacks the execute permission, so the start itself fails.
    const QString notExecutable = writeFile(QStringLiteral("not-a-program"), "plain text");
    QFile::setPermissions(notExecutable, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    struct Case
    {
        const char* name;
        QString program;
        QString helpFile;
        std::string expected;
        std::string logged;
    };
    // Unlike check, show reports a missing program as an execution failure, and it does not fall
    // back on the opener on PATH. The last two cases give a runnable program, so their failure
    // comes from the help file.
    const Case cases[] = {
        {"missing program", path(QStringLiteral("no-such-program")), m_helpFile,
         "FileViewerExecutionException", "did not start"},
        {"program that cannot run", notExecutable, m_helpFile, "FileViewerExecutionException",
         "did not start"},
        {"no program", QString(), m_helpFile, "FileViewerExecutionException", "did not start"},
        {"missing help file", m_stub, path(QStringLiteral("no-such-help.html")), "FileNotFoundException",
         "cannot be read"},
        {"help folder", m_stub, path(QStringLiteral("folder")), "FileNotFoundException", "cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so the count of one below covers this launch alone.
        QxTest::LogCapture log;
        Win32HelpViewer help(c.helpFile, ChmViewer(c.program));
        EXPECT_EQ(viewerFailure([&] { help.show(); }), c.expected);
        EXPECT_EQ(log.count("ERROR - FileViewer::launch: "), 1u);
        EXPECT_TRUE(log.contains(c.logged));
    }
    // Two cases name the working stub, so this shows that the help file is examined before the
    // program is started.
    EXPECT_FALSE(logExists(QStringLiteral("opener.log")));
}

TEST_F(FileViewerTest, SetFileViewerChangesNothingOnTheWindowsHelpViewer)
{
    // The second stub has a log of its own, so the log that appears tells which program ran.
    const QString otherStub = writeStub(QStringLiteral("bin/browser"), QStringLiteral("browser.log"));

    Win32HelpViewer help(m_helpFile, ChmViewer(m_stub));
    help.setFileViewer(ChmViewer(otherStub));
    EXPECT_EQ(help.viewerProgram(), m_stub);
    help.show();
    const std::vector<ViewerStubStart> starts = waitForStarts(QStringLiteral("opener.log"), 1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].arguments, QStringList{m_helpFile});
    EXPECT_FALSE(logExists(QStringLiteral("browser.log")));

    // The plain help viewer does take the new one.
    HelpViewer plain(m_helpFile, ChmViewer(m_stub));
    plain.setFileViewer(ChmViewer(otherStub));
    EXPECT_EQ(plain.viewerProgram(), otherStub);
}

TEST_F(FileViewerTest, TheFactoryHelpOpensTheProgramFoldersPageWithTheOpenerOnPath)
{
    HelpViewerFactory* factory = HelpViewerFactory::instance();
    ASSERT_EQ(factory, HelpViewerFactory::instance());
    const QString expectedPage = QDir(QString::fromStdString(Receiver::ProgramPaths::getProgramFolder()))
                                     .filePath(QStringLiteral("doc/html/en_ww/index.html"));
    // Only the path is compared; the page itself need not exist.
    EXPECT_EQ(HelpViewerFactory::helpFilePath(), expectedPage);

    noOpenerOnPath();
    {
        // The factory hands out raw pointers that the caller owns.
        const std::unique_ptr<HelpViewer> help(factory->createHelpViewer());
        ASSERT_NE(dynamic_cast<Win32HelpViewer*>(help.get()), nullptr);
        EXPECT_EQ(help->helpFile(), expectedPage);
        EXPECT_EQ(help->viewerProgram(), QStringLiteral("unknown"));
        EXPECT_THROW(help->check(), FileViewerNotFoundException);
        // With a file that exists, the missing program is the one cause left for show to fail.
        help->setHelpFile(m_helpFile);
        EXPECT_THROW(help->show(), FileViewerExecutionException);
    }

    stubOnPath();
    // Made after PATH has changed, and this viewer's program is then the stub instead of
    // "unknown".
    const std::unique_ptr<HelpViewer> help(factory->createHelpViewer());
    EXPECT_EQ(help->viewerProgram(), m_stub);
    help->setHelpFile(m_helpFile);
    EXPECT_TRUE(help->check());
    help->show();
    const std::vector<ViewerStubStart> starts = waitForStarts(QStringLiteral("opener.log"), 1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].arguments, QStringList{m_helpFile});

    const std::unique_ptr<FileViewer> browser(
        factory->createChmViewer(QStringLiteral("/usr/bin/some-browser")));
    ASSERT_NE(dynamic_cast<ChmViewer*>(browser.get()), nullptr);
    // The given path is kept as it stands, whether or not such a program exists; nothing is
    // launched here.
    EXPECT_EQ(browser->program(), QStringLiteral("/usr/bin/some-browser"));
}

} // namespace
