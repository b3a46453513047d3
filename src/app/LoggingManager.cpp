/*
 * Carries the log settings to the trace log. Values from the settings store, the change slots or
 * direct callers are checked and kept in fields, and reopenLogFile is the step that applies those
 * fields to the log. Where a setting is refused and reset to its default, two error lines are
 * queued in m_pendingErrors, and reopenLogFile writes them after the log has moved. The
 * constructor reads and checks the settings but opens no log, so a reopen must follow before file
 * logging takes effect.
 */
#include "app/LoggingManager.h"

#include "app/PropertyAccessors.h"
#include "core/Log.h"

#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Receiver {
namespace {

const char* const kFilename = "Log.Filename";
const char* const kLevel = "Log.Level";
const char* const kFileLoggerEnabled = "Log.IsFileLoggerEnabled";
const char* const kMaxFileSize = "Log.MaxFileSize";
const int kFallbackMaxFileSize = 1024;

std::string toStd(const QString& text)
{
    return text.toUtf8().toStdString();
}

// The canonical form of an existing folder; empty when it does not exist.
QString canonicalFolder(const QString& path)
{
    // Resolving links and ".." here lets pathInLogFolder compare two folders as plain text.
    const QFileInfo info(path);
    return info.isDir() ? info.canonicalFilePath() : QString();
}

// Opens the file for reading and writing without following a link in its last
// part, creating it with mode 0600 when it is missing, and closes it again.
// True when it is (now) a regular file.
bool openRegularFile(const QString& path)
{
    const QByteArray name = path.toUtf8();
    // O_NOFOLLOW makes the open fail when the last part is a link, and O_NONBLOCK keeps it from
    // waiting on a special file such as a FIFO. Without O_TRUNC an existing log keeps its content.
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    struct stat status;
    // The type is asked of the open descriptor, not of the path, so the answer is about the very
    // file that was opened.
    const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    ::close(fd);
    return regular;
}

} // namespace

LoggingManager* LoggingManager::instance()
{
    // The manager is never deleted, so it stays usable while other static objects are destroyed at
    // exit.
    static LoggingManager* const manager = new LoggingManager();
    return manager;
}

LoggingManager::LoggingManager()
    : m_maxFileSize(kFallbackMaxFileSize), m_numBackupLogfiles(0), m_fileLoggerEnabled(false),
      m_level(traceLog.getLevel()), m_levels{{"DEBUG", TRACE_DEBUG},
                                             {"INFO", TRACE_INFO},
                                             {"WARN", TRACE_WARN},
                                             {"ERROR", TRACE_ERROR},
                                             {"FATAL", TRACE_FATAL}}
{
    // Settings are read before the connections exist, so a default that readSettings writes back
    // does not return through this object's slots.
    readSettings();
    connect(getQProperty(kFileLoggerEnabled), &Utilities::QProperty::signalModified, this,
            &LoggingManager::slotEnableFileLogger);
    connect(getQProperty(kFilename), &Utilities::QProperty::signalModified, this,
            &LoggingManager::slotSetLogfilePath);
    connect(getQProperty(kMaxFileSize), &Utilities::QProperty::signalModified, this,
            &LoggingManager::slotSetMaxLogfileSize);
    connect(getQProperty(kLevel), &Utilities::QProperty::signalModified, this,
            &LoggingManager::slotSetLogLevel);
}

LoggingManager::~LoggingManager() = default;

void LoggingManager::reopenLogFile()
{
    // Other threads go on logging meanwhile: the file is checked while the
    // old one stays open, and the log then moves over in one step (open
    // closes the old file under the log's lock), so no line is dropped.
    bool fileAccepted = false;
    if (m_fileLoggerEnabled) {
        fileAccepted = isAcceptedLogfile(m_logfilePath);
        if (!fileAccepted) {
            // useDefaultLogfile runs first, as the argument, so the note finds the default path
            // already in m_logfilePath. The default is then checked in turn; if it is refused too,
            // the log file is closed instead.
            noteRejectedLogfile(useDefaultLogfile());
            fileAccepted = isAcceptedLogfile(m_logfilePath);
        }
    }
    if (fileAccepted) {
        traceLog.setIdMode(2);
        traceLog.setLevel(m_level);
        traceLog.open(m_logfilePath.c_str(), TraceLog::ModeRotate, m_maxFileSize);
    } else {
        traceLog.open(nullptr, TraceLog::ModeAppend, 1024);
    }
    Q_EMIT signalLogSettingsChanged();
    // This comes after the open so that the lines about refused settings reach the file just
    // opened.
    writePendingErrors();
}

void LoggingManager::applySettings()
{
    readSettings();
    reopenLogFile();
}

void LoggingManager::setFileLoggerEnabled(bool enabled)
{
    // Only the field changes, not the setting, so a later readSettings replaces this choice with
    // the stored value.
    m_fileLoggerEnabled = enabled;
    reopenLogFile();
}

void LoggingManager::readSettings()
{
    // Every value first; the log is not touched here. What is refused is
    // written by the next reopen, into the file that reopen opens.
    m_fileLoggerEnabled = getBoolProperty(kFileLoggerEnabled);
    m_maxFileSize = validateMaxFileSize(getIntProperty(kMaxFileSize));
    validateLogLevel(getStringProperty(kLevel));
    // The setting is read again because validateLogLevel may just have replaced it with the
    // default name.
    m_level = levelOf(getStringProperty(kLevel));
    m_logfilePath = getStringProperty(kFilename);
    // The check runs even when file logging is off, and it creates an accepted file that is
    // missing.
    if (!isAcceptedLogfile(m_logfilePath))
        noteRejectedLogfile(useDefaultLogfile());
}

void LoggingManager::validateLogLevel(const std::string& text)
{
    // Names must match exactly, including case: "debug" is not in the map and is replaced by the
    // default.
    if (m_levels.count(text) != 0)
        return;
    const std::string defaultLevel = toStd(getDefaultQStringProperty(kLevel));
    m_level = levelOf(defaultLevel);
    setStringProperty(kLevel, defaultLevel);
    m_pendingErrors.push_back("LoggingManager::validateLogLevel: invalid log level specified: " + text);
    m_pendingErrors.push_back("    using default log level: " + defaultLevel);
}

void LoggingManager::validateLogfile(const std::string& path)
{
    if (isAcceptedLogfile(path))
        return;
    // The refused path goes into the field first because useDefaultLogfile returns the field's old
    // value as the rejected one.
    m_logfilePath = path;
    noteRejectedLogfile(useDefaultLogfile());
    reopenLogFile();
}

void LoggingManager::slotEnableFileLogger(const Utilities::QProperty& property)
{
    m_fileLoggerEnabled = property.slotGetValueAsBool();
    reopenLogFile();
}

void LoggingManager::slotSetMaxLogfileSize(const Utilities::QProperty& property)
{
    m_maxFileSize = validateMaxFileSize(property.slotGetValueAsInt());
    reopenLogFile();
}

void LoggingManager::slotSetNumBackupLogfiles(const Utilities::QProperty& property)
{
    const int count = property.slotGetValueAsInt();
    m_numBackupLogfiles = count < 0 ? 0 : count;
    reopenLogFile();
}

void LoggingManager::slotSetLogLevel(const Utilities::QProperty& property)
{
    // An unknown name is ignored here: the level in use stays, and the setting is not reset as
    // validateLogLevel would do.
    const auto found = m_levels.find(property.slotGetValue());
    if (found == m_levels.end())
        return;
    m_level = found->second;
    reopenLogFile();
}

void LoggingManager::slotSetLogFormat(std::string& /*format*/) {}

void LoggingManager::slotSetLogfilePath(const Utilities::QProperty& property)
{
    // The path is only stored. It is checked by slotFinalizeLogfilePath, or by the next reopen
    // while file logging is on.
    m_logfilePath = property.slotGetValue();
}

void LoggingManager::slotFinalizeLogfilePath()
{
    validateLogfile(m_logfilePath);
}

void LoggingManager::slotReinitializeLogging()
{
    reopenLogFile();
}

// Returns a size in the range 1 to 2097151 KB. The top value is 2147482624 bytes, just inside a
// signed 32-bit count, while 2097152 KB would be 2147483648 and overflow it.
int LoggingManager::validateMaxFileSize(int sizeKB)
{
    // A limit of nothing rotates after every entry, and one of 2 GB or more
    // overflows the byte count: neither keeps a usable log.
    if (sizeKB > 0 && sizeKB < kMaxFileSizeLimitKB)
        return sizeKB;
    int defaultSize = getDefaultIntProperty(kMaxFileSize);
    // The default goes through the same range check, so a bad default cannot get through either;
    // 1024 KB is the last resort.
    if (defaultSize <= 0 || defaultSize >= kMaxFileSizeLimitKB)
        defaultSize = kFallbackMaxFileSize;
    // The refused text must be fetched before the next line overwrites it, or the error line would
    // show the default.
    const std::string rejected = getStringProperty(kMaxFileSize);
    setIntProperty(kMaxFileSize, defaultSize);
    m_pendingErrors.push_back("LoggingManager::validateMaxFileSize: invalid log file size specified: " +
                              rejected);
    m_pendingErrors.push_back("    using default log file size: " + std::to_string(defaultSize));
    return defaultSize;
}

bool LoggingManager::isAcceptedLogfile(const std::string& path) const
{
    const QString file = pathInLogFolder(QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())));
    // The folder check has to come first because openRegularFile creates a missing file; a path
    // outside the log folder thus leaves nothing behind.
    return !file.isEmpty() && openRegularFile(file);
}

QString LoggingManager::pathInLogFolder(const QString& path) const
{
    if (path.isEmpty())
        return QString();
    // The user's log folder is the folder of the default log file.
    const QString logFolder = canonicalFolder(QFileInfo(getDefaultQStringProperty(kFilename)).absolutePath());
    if (logFolder.isEmpty())
        return QString();
    const QFileInfo file(path);
    const QString fileName = file.fileName();
    // These names stand for a folder or for nothing, so they cannot be a log file.
    if (fileName.isEmpty() || fileName == QLatin1String(".") || fileName == QLatin1String(".."))
        return QString();
    const QString folder = canonicalFolder(file.absolutePath());
    if (folder.isEmpty())
        return QString();
    // The added slash keeps sibling folders out: with the log folder /a/log, the folder /a/log/old
    // passes but /a/log2 does not. A path such as /a/log/../x.txt has already been resolved to the
    // folder /a and is refused.
    if (folder != logFolder && !folder.startsWith(logFolder + QLatin1Char('/')))
        return QString();
    return folder + QLatin1Char('/') + fileName;
}

std::string LoggingManager::useDefaultLogfile()
{
    std::string rejected = m_logfilePath;
    m_logfilePath = toStd(getDefaultQStringProperty(kFilename));
    setStringProperty(kFilename, m_logfilePath);
    return rejected;
}

void LoggingManager::noteRejectedLogfile(const std::string& rejected)
{
    m_pendingErrors.push_back("LoggingManager::validateLogfile: unable to write to logfile " + rejected);
    m_pendingErrors.push_back("    using default logfile : " + m_logfilePath);
}

void LoggingManager::writePendingErrors()
{
    std::vector<std::string> errors;
    // The queue is emptied before anything is written, so each line is written once.
    errors.swap(m_pendingErrors);
    for (const std::string& line : errors)
        QX_LOG_ERROR(line);
}

int LoggingManager::levelOf(const std::string& name) const
{
    const auto found = m_levels.find(name);
    // 0 lies below the five named levels and marks an unknown name.
    return found == m_levels.end() ? 0 : found->second;
}

} // namespace Receiver

#include "moc_LoggingManager.cpp"
