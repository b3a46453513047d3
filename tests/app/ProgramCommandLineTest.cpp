// The receiver program's command line, run as a separate process.
#include "app/ProgramInfo.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The version as the build defines it, with the day of the build.
const std::string kVersionLine = "Kv Qxview Receiver - " QX_VERSION_TEXT "    Build Date: " +
                                 Utilities::ProgramInfo().getBuildDate().toStdString() + "\n";

// Builds the expected help text around QX_RECEIVER_PROGRAM, the same path ProgramRun launches, so
// the first line matches only if the program prints its name exactly as it was started.
std::string usageText()
{
    return std::string("Usage: ") + QX_RECEIVER_PROGRAM + "\n" + " [-config file]\n" +
           " [-directory file | -esdir service1 service2 ... [-esdirsettings]]\n" + " [-nosplash]\n" +
           " [-v | -ver | -version]\n" + " [-h | -help | -?]\n";
}

// Gives an empty string when the file can't be opened, so the polling loops may call it before the
// program has created its log. A missing file and an empty one look the same to the caller.
std::string readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::string();
    return file.readAll().toStdString();
}

// A home, configuration and working folder for one run of the program.
class ProgramRun
{
public:
    // The folders must exist before the program starts, because tests put files into
    // config/Vexholm and work first.
    ProgramRun()
    {
        QDir(m_home.path()).mkpath(QStringLiteral("config/Vexholm"));
        QDir(m_home.path()).mkpath(QStringLiteral("runtime"));
        QDir(m_home.path()).mkpath(QStringLiteral("work"));
        // The XDG rules want the runtime folder open to its owner alone. Qt warns on standard
        // error about other permissions, which would upset the tests that compare that output
        // exactly.
        QFile::setPermissions(path("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        // Starts from the caller's environment, so that whatever else the program needs to run
        // stays set, and replaces only what would tie the run to the real home or desktop.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), m_home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path("config"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path("runtime"));
        // Lets Qt start without a screen. WithoutADisplayEndsWithAReason takes this entry out
        // again and relies on the two display variables removed below.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        m_process.setProcessEnvironment(environment);
        m_process.setWorkingDirectory(path("work"));
        m_process.setProgram(QStringLiteral(QX_RECEIVER_PROGRAM));
    }

    QString path(const char* relative) const
    {
        return QDir(m_home.path()).filePath(QString::fromUtf8(relative));
    }
    QProcess& process() { return m_process; }

    // The assertion needs a void function, and its failure leaves only this one: the caller
    // carries on, and waitForFinished then returns false because no process is running.
    void start(const QStringList& arguments)
    {
        m_process.setArguments(arguments);
        m_process.start();
        ASSERT_TRUE(m_process.waitForStarted(60000));
    }

    // Runs to the end; false when it did not end in time.
    bool runToEnd(const QStringList& arguments)
    {
        start(arguments);
        return m_process.waitForFinished(120000);
    }

    // Reading drains the buffer, so a second call returns only what arrived since. A test that
    // polls must collect the pieces itself.
    std::string standardOutput() { return m_process.readAllStandardOutput().toStdString(); }
    std::string standardError() { return m_process.readAllStandardError().toStdString(); }

private:
    // Declared before the process so that it is destroyed after it: QProcess first kills a program
    // that is still running, then the folder is removed.
    QTemporaryDir m_home;
    QProcess m_process;
};

// One run and its full expected result. Both outputs are compared whole, so an additional warning
// on either stream fails the case.
struct ExitCase
{
    std::vector<std::string> arguments;
    int status;
    std::string standardOutput;
    std::string standardError;
};

TEST(ProgramCommandLineTest, OptionsThatEndTheProgram)
{
    const std::string usage = usageText();
    const std::string noFile = "Filename not specified with -enableIceAutomation command line option!\n";
    // The first deciding option wins: "-help -version" prints the usage, while "-version -help"
    // prints the version after passing over "-unknown". In the second automation case "-nosplash"
    // follows where the file name belongs and is not accepted as one.
    const ExitCase cases[] = {
        {{"-v"}, 0, "", kVersionLine},
        {{"-ver"}, 0, "", kVersionLine},
        {{"-version"}, 0, "", kVersionLine},
        {{"-h"}, 0, "", usage},
        {{"-help"}, 0, "", usage},
        {{"-?"}, 0, "", usage},
        {{"-help", "-version"}, 0, "", usage},
        {{"-nosplash", "-unknown", "-version", "-help"}, 0, "", kVersionLine},
        // Setting lines and Ice's own options are no options of the program.
        {{"-Qxreceiver.Log.Level=DEBUG", "--Ice.Trace.Network=1", "-h"}, 0, "", usage},
        // Ice automation needs the endpoints file's name.
        {{"-enableIceAutomation"}, 1, "", noFile},
        {{"-enableIceAutomation", "-nosplash"}, 1, "", noFile},
        // No registered COM server: ends quietly.
        {{"-Embedding", "-v"}, 0, "", ""},
        {{"/RegServer"}, 0, "", ""},
        {{"-UnRegServer"}, 0, "", ""},
        // Only a whole switch counts: this one is an unknown argument, the
        // version option is then read.
        {{"x/RegServery", "-v"}, 0, "", kVersionLine},
    };
    for (const ExitCase& c : cases) {
        QStringList arguments;
        // Joins the arguments for the failure messages, for example "-help -version ", since the
        // cases share the same checks.
        std::string shown;
        for (const std::string& argument : c.arguments) {
            arguments << QString::fromStdString(argument);
            shown += argument + " ";
        }
        // A new home for each case, so no settings or log carry over from the one before.
        ProgramRun run;
        ASSERT_TRUE(run.runToEnd(arguments)) << shown;
        // The exit code means something only after a normal exit, so a crash is told apart first.
        EXPECT_EQ(run.process().exitStatus(), QProcess::NormalExit) << shown;
        EXPECT_EQ(run.process().exitCode(), c.status) << shown;
        EXPECT_EQ(run.standardOutput(), c.standardOutput) << shown;
        EXPECT_EQ(run.standardError(), c.standardError) << shown;
    }
}

TEST(ProgramCommandLineTest, AnEndpointsFolderThatOthersMayWriteEndsTheStart)
{
    ProgramRun run;
    ASSERT_TRUE(QDir(run.path("work")).mkdir(QStringLiteral("shared")));
    // Qt's permission flags use one hex digit each for owner, user, group and others; 7 is read,
    // write and execute, so everybody may write here.
    ASSERT_TRUE(QFile::setPermissions(run.path("work/shared"), QFile::Permissions(0x7777)));
    const QString endpoints = run.path("work/shared/endpoints");
    ASSERT_TRUE(run.runToEnd({QStringLiteral("-nosplash"), QStringLiteral("-enableIceAutomation"), endpoints}));
    EXPECT_EQ(run.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process().exitCode(), 1);
    EXPECT_FALSE(QFile::exists(endpoints));
    EXPECT_NE(readFile(run.path("kvremote/qxreceiver/qx.log")).find("ReceiverApplication::writeEndpoint Unable to open file!"),
              std::string::npos);
}

TEST(ProgramCommandLineTest, WithoutADisplayEndsWithAReason)
{
    ProgramRun run;
    // Copies the environment from the constructor and drops only the platform choice. It has to be
    // set before the start, as a running process keeps the one it was given.
    QProcessEnvironment environment = run.process().processEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    run.process().setProcessEnvironment(environment);
    ASSERT_TRUE(run.runToEnd(QStringList()));
    EXPECT_EQ(run.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process().exitCode(), 1);
    EXPECT_NE(run.standardError().find("no display to show the receiver on (DISPLAY is not set)"), std::string::npos);
}

TEST(ProgramCommandLineTest, AtMost256ArgumentsIncludingTheProgram)
{
    // 254 times "-x" plus "-v" makes 255 arguments, 256 with the program's name. The version line
    // shows that even the last argument is still read.
    QStringList accepted;
    for (int i = 0; i < 254; ++i)
        accepted << QStringLiteral("-x");
    accepted << QStringLiteral("-v");
    ProgramRun run;
    ASSERT_TRUE(run.runToEnd(accepted));
    EXPECT_EQ(run.process().exitCode(), 0);
    EXPECT_EQ(run.standardError(), kVersionLine);

    // One more in front gives 257 with the program's name and keeps "-v" last. The refusal goes to
    // standard output, unlike the version and usage texts.
    QStringList tooMany = accepted;
    tooMany.prepend(QStringLiteral("-x"));
    ProgramRun refused;
    ASSERT_TRUE(refused.runToEnd(tooMany));
    EXPECT_EQ(refused.process().exitCode(), 1);
    EXPECT_EQ(refused.standardOutput(), "Error: number of command line arguments greater than 256\n");
    EXPECT_EQ(refused.standardError(), "");
}

// Starts the program without a Sender, waits until it is about to enter its
// event loop, and ends it with SIGTERM.
TEST(ProgramCommandLineTest, RunsUntilTerminatedAndKeepsWholeOverrides)
{
    ProgramRun run;
    const QString logFile = run.path("kvremote/qxreceiver/qx.log");
    const QString archive = run.path("config/Vexholm/Qxview Receiver.conf");
    // A stored value that the command line must win over.
    {
        // The inner scope matters: the destructor writes the value to disk before the program
        // starts.
        QSettings stored(archive, QSettings::IniFormat);
        stored.setValue(QStringLiteral("Qxreceiver.Browser.Name"), QStringLiteral("fromArchive"));
    }
    // Neither a "config" in the working folder nor a plug-in line in the
    // user's may load a library: either would make Ice fail to start.
    const QByteArray evilPlugin = "Ice.Plugin.Evil=EvilPlugin:createEvil\n";
    for (const char* name : {"work/config", "config/Vexholm/config"}) {
        QFile file(run.path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name;
        file.write(evilPlugin + "Ice.Warn.Connections=0\n");
    }

    // Long enough to show a value cut short by a fixed buffer; the comparison with the saved
    // setting at the end needs all 3000 characters.
    const std::string longValue(3000, 'b');
    run.start({QStringLiteral("-nosplash"), QStringLiteral("-config"), run.path("missing.cfg"),
               QStringLiteral("-Qxreceiver.Log.Level=DEBUG"),
               QString::fromStdString("-Qxreceiver.Browser.Name=" + longValue)});
    bool reachedLoop = false;
    // At most 1200 waits of 100 ms, about two minutes. A true result means the program ended too
    // early, so reachedLoop stays false and the assertion below prints the log.
    for (int round = 0; round < 1200 && !reachedLoop; ++round) {
        if (run.process().waitForFinished(100))
            break;
        reachedLoop =
            readFile(logFile).find("ReceiverApplication::run() Touch enabled: ") != std::string::npos;
    }
    ASSERT_TRUE(reachedLoop) << readFile(logFile) << run.standardError();
    run.process().terminate();
    ASSERT_TRUE(run.process().waitForFinished(120000));
    EXPECT_EQ(run.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process().exitCode(), 0) << run.standardError();

    // Read again after the exit, because the shutdown line is written only once the signal has
    // arrived. The missing configuration file is logged as an error but did not stop the start.
    const std::string log = readFile(logFile);
    EXPECT_NE(log.find("ERROR - Properties::load - config file " + run.path("missing.cfg").toStdString() +
                       " doesn't exist"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("DEBUG - ReceiverApplication::shutdownOnInterruptCallback, signal: 15"), std::string::npos)
        << log;

    // Opened only now, so it reads what the program left behind. The long value has replaced
    // "fromArchive", and the log level, which was never stored before, shows that overrides are
    // saved too.
    QSettings saved(archive, QSettings::IniFormat);
    EXPECT_EQ(saved.value(QStringLiteral("Qxreceiver.Browser.Name")).toString().toStdString(), longValue);
    EXPECT_EQ(saved.value(QStringLiteral("Qxreceiver.Log.Level")).toString(), QStringLiteral("DEBUG"));
}

// The sound library's own messages (here: the home's ALSA configuration
// names a default device that does not exist, as a computer without a sound
// card gives one) reach the program's log at DEBUG and not its standard error.
TEST(ProgramCommandLineTest, TheSoundLibrarysOwnMessagesGoToTheLogNotToTheTerminal)
{
    ProgramRun run;
    const QString logFile = run.path("kvremote/qxreceiver/qx.log");
    {
        // ALSA looks for this file in HOME, which points to the run's own folder. The scope closes
        // it, and so flushes it, before the start.
        QFile asoundrc(run.path(".asoundrc"));
        ASSERT_TRUE(asoundrc.open(QIODevice::WriteOnly));
        asoundrc.write("pcm.!default { type plug slave.pcm \"qxNoSuchDevice\" }\n");
    }
    run.start({QStringLiteral("-nosplash"), QStringLiteral("-Qxreceiver.Log.Level=DEBUG")});
    // The program has started and the library has complained, wherever to.
    const std::string message = "Unknown PCM qxNoSuchDevice";
    std::string standardError;
    bool complained = false;
    for (int round = 0; round < 1200 && !complained; ++round) {
        if (run.process().waitForFinished(100))
            break;
        standardError += run.standardError();
        const std::string log = readFile(logFile);
        // Accepts the message in either place, so one that went to the terminal fails the checks
        // below with a clear reason instead of using up the wait.
        complained = log.find("ReceiverApplication::run() Touch enabled: ") != std::string::npos &&
                     (log.find(message) != std::string::npos || standardError.find(message) != std::string::npos);
    }
    ASSERT_TRUE(complained) << readFile(logFile) << standardError;
    run.process().terminate();
    ASSERT_TRUE(run.process().waitForFinished(120000));
    EXPECT_EQ(run.process().exitCode(), 0);
    // Adds what was printed after the last poll, up to the exit.
    standardError += run.standardError();
    EXPECT_EQ(standardError.find("ALSA lib"), std::string::npos) << standardError;
    const std::string log = readFile(logFile);
    const std::size_t at = log.find(message);
    ASSERT_NE(at, std::string::npos) << log;
    // Cuts out the part of the line before the message: with the newline at 99 and the message at
    // 140, it takes 40 characters from 100. On the log's first line rfind gives npos, and npos + 1
    // wraps to 0, so the cut still starts correctly.
    const std::size_t lineStart = log.rfind('\n', at);
    EXPECT_NE(log.substr(lineStart + 1, at - lineStart - 1).find("DEBUG - ALSA lib "), std::string::npos) << log;
}

} // namespace
