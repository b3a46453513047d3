/*
 * Runs a program in a temporary home folder and lets a test follow it through the files it writes.
 * The constructor prepares folders, environment and output files; start() then hands over the
 * environment, so later changes reach only the next start. Log and standard error are read whole
 * from disk at each request, while the end of the program is learnt from QProcess.
 */
#include "support/ProgramProcess.h"

#include "support/ProgramBounds.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

namespace QxTest {

namespace {

std::string readFile(const QString& path)
{
    QFile file(path);
    // A file that is not there yet reads as empty, so waitForLog() can poll before the program has
    // made its log.
    if (!file.open(QIODevice::ReadOnly))
        return std::string();
    return file.readAll().toStdString();
}

} // namespace

ProgramProcess::ProgramProcess(const QString& program)
{
    const QDir home(m_home.path());
    home.mkpath(QStringLiteral("config"));
    home.mkpath(QStringLiteral("runtime"));
    home.mkpath(QStringLiteral("work"));
    // A runtime directory is expected to be open to its owner alone (mode 0700).
    QFile::setPermissions(path("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    m_environment = QProcessEnvironment::systemEnvironment();
    m_environment.insert(QStringLiteral("HOME"), m_home.path());
    m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path("config"));
    m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path("runtime"));
    m_process.setWorkingDirectory(path("work"));
    // The receiver program: the unsanitized build QX_TIMED_RECEIVER names,
    // when it names one, in place of the test tree's own (ProgramBounds.h).
    const QString timed = timedReceiverProgram();
    // Only the file name counts, so the folder does not matter; a program of another name runs as
    // given.
    const bool isReceiver = QFileInfo(program).fileName() == QStringLiteral("qxreceiver");
    m_process.setProgram(isReceiver && !timed.isEmpty() ? timed : program);
    // Files, not pipes: a program that writes much while the test does not
    // read could otherwise block on a full pipe.
    m_process.setStandardOutputFile(path("stdout.txt"));
    m_process.setStandardErrorFile(path("stderr.txt"));
}

ProgramProcess::~ProgramProcess()
{
    if (isRunning()) {
        // The wait comes before the members are destroyed, as the temporary home is deleted with
        // them.
        m_process.kill();
        m_process.waitForFinished(30000);
    }
}

QString ProgramProcess::path(const char* relative) const
{
    return QDir(m_home.path()).filePath(QString::fromUtf8(relative));
}

QString ProgramProcess::logFile() const
{
    return path("kvremote/qxreceiver/qx.log");
}

void ProgramProcess::setEnvironmentValue(const QString& name, const QString& value)
{
    m_environment.insert(name, value);
}

void ProgramProcess::removeEnvironmentValue(const QString& name)
{
    m_environment.remove(name);
}

bool ProgramProcess::start(const QStringList& arguments, int timeoutMs)
{
    m_process.setProcessEnvironment(m_environment);
    m_process.setArguments(arguments);
    m_process.start();
    return m_process.waitForStarted(timeoutMs);
}

qint64 ProgramProcess::pid() const
{
    return m_process.processId();
}

bool ProgramProcess::isRunning() const
{
    return m_process.state() != QProcess::NotRunning;
}

std::string ProgramProcess::log() const
{
    return readFile(logFile() + QStringLiteral(".old")) + readFile(logFile());
}

// The text is looked for before the end and the clock are checked, so a text already logged counts
// even with a timeout of 0. When the program ends, one last reading catches what it wrote just
// before.
bool ProgramProcess::waitForLog(const std::string& text, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (log().find(text) == std::string::npos) {
        // The wait for the end is the pause between two readings.
        if (!isRunning() || m_process.waitForFinished(100))
            return log().find(text) != std::string::npos;
        if (clock.hasExpired(timeoutMs))
            return false;
    }
    return true;
}

bool ProgramProcess::waitForEnd(int timeoutMs)
{
    // The state is asked first because waitForFinished() also returns false for a process that has
    // already ended.
    return !isRunning() || m_process.waitForFinished(timeoutMs);
}

bool ProgramProcess::terminate(int timeoutMs)
{
    if (!isRunning())
        return true;
    m_process.terminate();
    return m_process.waitForFinished(timeoutMs);
}

std::string ProgramProcess::standardError() const
{
    return readFile(path("stderr.txt"));
}

} // namespace QxTest
