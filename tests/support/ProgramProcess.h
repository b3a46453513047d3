#pragma once
// The receiver program run as a separate process by a test: a fresh home
// folder of its own (with the configuration, runtime and working folders
// beneath it), the test's environment otherwise, and its log read from the
// home's default log file.
//
//   QxTest::ProgramProcess program(QX_RECEIVER_PROGRAM);
//   ASSERT_TRUE(program.start({"-nosplash", "-Qxreceiver.Log.Level=DEBUG"}));
//   ASSERT_TRUE(program.waitForLog("Status: Connected"));
//   EXPECT_TRUE(program.terminate());
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <string>

namespace QxTest {

class ProgramProcess
{
public:
    // A program named qxreceiver is replaced by the one QX_TIMED_RECEIVER
    // names, when it names one (ProgramBounds.h).
    explicit ProgramProcess(const QString& program);
    // Kills a program still running and waits for its end.
    ~ProgramProcess();

    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    // A path beneath the home folder.
    QString path(const char* relative) const;
    // The default log file of the program in this home.
    QString logFile() const;

    // Changes the environment the next start gives the program.
    void setEnvironmentValue(const QString& name, const QString& value);
    void removeEnvironmentValue(const QString& name);

    // False when the program did not start in time (a hang guard: the wait
    // ends as soon as the program runs).
    bool start(const QStringList& arguments, int timeoutMs = 180000);
    qint64 pid() const;
    bool isRunning() const;
    QProcess& process() { return m_process; }

    // The whole log: the rotated part first, then the current file.
    std::string log() const;
    // Waits until the log holds the text; false when the program ends first
    // or the time passes.
    bool waitForLog(const std::string& text, int timeoutMs = 180000);
    // Waits for the end (true) or until the time passes (false).
    bool waitForEnd(int timeoutMs = 120000);
    // Sends SIGTERM and waits for the end; false when it did not end in time.
    bool terminate(int timeoutMs = 120000);
    // What the program wrote to its standard error so far.
    std::string standardError() const;

private:
    QTemporaryDir m_home;
    QProcessEnvironment m_environment;
    QProcess m_process;
};

} // namespace QxTest
