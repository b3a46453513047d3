/*
 * Runs an external program on one file and owns the process that results. open() hands the stored
 * program to launch(), which ends the previous process, checks the file and waits for the new
 * program to start. check() and resolvedProgram() look at the file system alone and start nothing.
 * endProgram() is shared by launch() and the destructor, so a viewer has at most one program of
 * its own running.
 */
#include "ui/FileViewer.h"

#include "core/Log.h"
#include "ui/FileNotFoundException.h"
#include "ui/FileViewerExecutionException.h"
#include "ui/FileViewerNotFoundException.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <utility>

namespace Utilities {

namespace {

// Passed to waitForStarted, which blocks the calling thread for up to these 30 seconds.
const int kViewerStartTimeoutMs = 30000;
// How long a program gets to end on its own when asked before it is killed.
const int kViewerEndTimeoutMs = 3000;

} // namespace

FileViewer::FileViewer(const QString& program) : m_program(program) {}

FileViewer::~FileViewer()
{
    endProgram();
}

void FileViewer::open(const QString& file)
{
    launch(file, m_program);
}

QString FileViewer::resolvedProgram() const
{
    if (isExistingFile(m_program))
        return m_program;
    const QString fallback = defaultProgram();
    if (isExistingFile(fallback))
        return fallback;
    return QStringLiteral("unknown");
}

bool FileViewer::check(const QString& file) const
{
    // The program is tested before the file, so when both are missing the caller hears about the
    // program.
    if (!isExistingFile(m_program) && !isExistingFile(defaultProgram()))
        throw FileViewerNotFoundException();
    if (!isReadableFile(file))
        throw FileNotFoundException();
    return true;
}

void FileViewer::launch(const QString& file, const QString& program)
{
    // The old program ends even when the new file then proves unreadable.
    endProgram();
    m_process = std::make_unique<QProcess>();

    if (!isReadableFile(file)) {
        QX_LOG_ERROR("FileViewer::launch: the file " << file.toStdString() << " cannot be read");
        throw FileNotFoundException();
    }

    m_process->setProgram(QDir::toNativeSeparators(program));
    // The path is one list entry, so a path with spaces still arrives as one argument.
    m_process->setArguments(QStringList{QDir::toNativeSeparators(file)});
    // Nothing reads the program's output: it goes nowhere, so a talkative
    // program never blocks on a full pipe.
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setStandardErrorFile(QProcess::nullDevice());
    m_process->start(QIODevice::ReadWrite);
    if (!m_process->waitForStarted(kViewerStartTimeoutMs)) {
        QX_LOG_ERROR("FileViewer::launch: the program " << program.toStdString() << " did not start: "
                                                        << m_process->errorString().toStdString());
        throw FileViewerExecutionException();
    }
    if (m_onFailure) {
        // The lambda keeps its own copy, so a handler set later applies from the next launch on.
        const FailureHandler onFailure = m_onFailure;
        QObject::connect(m_process.get(), &QProcess::finished, m_process.get(),
                         [onFailure](int exitCode, QProcess::ExitStatus status) {
                             // The status is tested first, as the exit code means nothing after a
                             // crash.
                             if (status == QProcess::CrashExit)
                                 onFailure(QStringLiteral("a crash"));
                             else if (exitCode != 0)
                                 onFailure(QStringLiteral("exit code %1").arg(exitCode));
                         });
    }
}

void FileViewer::setFailureHandler(FailureHandler handler)
{
    m_onFailure = std::move(handler);
}

void FileViewer::endProgram()
{
    // Only the process this viewer started is ended, and waited for.
    if (m_process && m_process->state() != QProcess::NotRunning) {
        // Ended here, not on its own: no failure to report.
        QObject::disconnect(m_process.get(), &QProcess::finished, nullptr, nullptr);
        // Blocks for up to 3 seconds after the request and up to 3 more after the kill.
        m_process->terminate();
        if (!m_process->waitForFinished(kViewerEndTimeoutMs)) {
            m_process->kill();
            m_process->waitForFinished(kViewerEndTimeoutMs);
        }
    }
    m_process.reset();
}

QString FileViewer::program() const
{
    return m_program;
}

bool FileViewer::isReadableFile(const QString& path) const
{
    if (!isExistingFile(path))
        return false;
    // Opening the file tests the read permission, which existence alone doesn't show.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    file.close();
    return true;
}

bool FileViewer::isExistingFile(const QString& path) const
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

} // namespace Utilities
