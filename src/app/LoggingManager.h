#pragma once
// Connects the log settings (Log.IsFileLoggerEnabled, Log.Filename,
// Log.MaxFileSize, Log.Level) to the trace log: checks them, falls back to
// their defaults where they are unusable, opens or closes the log file and
// follows later changes. Lives on the GUI thread.
//
// Level names: "DEBUG" 5, "INFO" 4, "WARN" 3, "ERROR" 2, "FATAL" 1.
// Size limit: 1 to 2097151 KB; anything else falls back to the default.
// Log file: only a file below the user's log folder (the folder of the
// default log file, ~/kvremote/qxreceiver), created with mode 0600; a path
// whose last part is a symbolic link, or that is not a regular file, is
// refused. A refused file falls back to the default file.
#include "core/QProperty.h"

#include <QObject>
#include <QString>

#include <map>
#include <string>
#include <vector>

namespace Receiver {

class LoggingManager : public QObject
{
    Q_OBJECT
public:
    // The one manager of the program, made on the first call (GUI thread).
    static LoggingManager* instance();

    // Reads the settings and connects to their change signals. The settings
    // store must exist.
    LoggingManager();
    ~LoggingManager() override;

    // Moves the log to the current file with its size limit when file
    // logging is on (and applies the level), or else closes the file, in one
    // step: a line another thread writes meanwhile is never lost. Then signals
    // signalLogSettingsChanged, then writes the ERROR lines about settings
    // refused since the last reopen.
    void reopenLogFile();
    // readSettings, then reopenLogFile.
    void applySettings();
    void setFileLoggerEnabled(bool enabled);
    // Reads every log setting; refused ones fall back to their defaults and
    // leave ERROR lines for the next reopen. The log itself is not touched.
    void readSettings();
    // An unknown name is replaced by the default level in the setting, with
    // two ERROR lines at the next reopen.
    void validateLogLevel(const std::string& text);
    // A file that is refused is replaced by the default file in the setting;
    // the log is reopened on it and two ERROR lines are written there.
    void validateLogfile(const std::string& path);

    // The file a log path names, with its folder resolved, when that folder
    // is the user's log folder or below it; empty otherwise (nothing is
    // created or opened). The last part of the path is kept as given.
    QString pathInLogFolder(const QString& path) const;

    // The values in use (tests and the log page).
    int getMaxFileSize() const { return m_maxFileSize; }
    bool isFileLoggerEnabled() const { return m_fileLoggerEnabled; }
    int getLevel() const { return m_level; }
    const std::string& getLogfilePath() const { return m_logfilePath; }

    // Size limits from 1 up to this (exclusive) are accepted, in KB.
    static const int kMaxFileSizeLimitKB = 2097152;

signals:
    void signalLogSettingsChanged();

public slots:
    void slotEnableFileLogger(const Utilities::QProperty& property);
    void slotSetMaxLogfileSize(const Utilities::QProperty& property);
    void slotSetNumBackupLogfiles(const Utilities::QProperty& property);
    void slotSetLogLevel(const Utilities::QProperty& property);
    void slotSetLogFormat(std::string& format);
    void slotSetLogfilePath(const Utilities::QProperty& property);
    void slotFinalizeLogfilePath();
    void slotReinitializeLogging();

private:
    // A usable size, or the default (setting reset, ERROR lines).
    int validateMaxFileSize(int sizeKB);
    // Below the log folder, and opens (creating it 0600) as a regular file
    // without following a link.
    bool isAcceptedLogfile(const std::string& path) const;
    // Sets the default file in the field and the setting; returns the
    // rejected path.
    std::string useDefaultLogfile();
    // Keeps the two ERROR lines of a refused file for the next reopen.
    void noteRejectedLogfile(const std::string& rejected);
    // Writes the ERROR lines kept since the last reopen.
    void writePendingErrors();
    int levelOf(const std::string& name) const;

    int m_maxFileSize;
    int m_numBackupLogfiles;
    bool m_fileLoggerEnabled;
    int m_level;
    std::string m_logfilePath;
    std::map<std::string, int> m_levels;
    // ERROR lines about refused settings, written once the log is reopened
    // (at start-up there is no log to write them to before that).
    std::vector<std::string> m_pendingErrors;
};

} // namespace Receiver
