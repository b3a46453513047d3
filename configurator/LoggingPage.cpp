/*
 * Builds the editors for the file log and ties three of them to the check box that switches it on.
 * The editors are named by key and found again by that name, so the key constants serve both the
 * layout and the later lookups. A stored level outside the known list is handled by the
 * setComboBoxValue override.
 */
#include "configurator/LoggingPage.h"

#include "configurator/FilePicker.h"
#include "configurator/PageForm.h"
#include "ui/CustomSpinBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSignalBlocker>

namespace ConfigApp {

namespace {

const QString kLogLevel = QStringLiteral("Qxreceiver_Log_Level");
const QString kLogFilename = QStringLiteral("Qxreceiver_Log_Filename");
const QString kLogMaxFileSize = QStringLiteral("Qxreceiver_Log_MaxFileSize");

} // namespace

LoggingPage::LoggingPage(QWidget* container, const QString& keyFilter) : ISettingsPage(container, keyFilter)
{
    PageForm form(container);
    form.heading(QStringLiteral("Logging"));
    form.checkBox(QStringLiteral("Qxreceiver_Log_IsMutable"),
                  QStringLiteral("Allow user to modify logging settings"));
    // Starts checked to agree with the three dependent editors, which start enabled; toggled fires
    // only when the state changes.
    QCheckBox* fileLogger = form.checkBox(QStringLiteral("Qxreceiver_Log_IsFileLoggerEnabled"),
                                          QStringLiteral("Enable QXS Receiver logging by default"), true);
    form.filePicker(kLogFilename, QStringLiteral("Log file path:"));
    QComboBox* level = form.comboBox(kLogLevel, QStringLiteral("Log Level:"));
    CustomSpinBox* size = form.spinBox(kLogMaxFileSize, QStringLiteral("Max logfile size (KB):"),
                                       kMinimumFileSize, kMaximumFileSize);
    size->setSuffix(QStringLiteral("KB"));
    form.finish();

    const QStringList names = levels();
    // The names must also be the items' data, because setComboBoxValue looks up INFO with
    // findData.
    fillComboBox(level, names, names);
    connect(fileLogger, &QCheckBox::toggled, this, &LoggingPage::fileLoogerToggled);
}

QStringList LoggingPage::levels()
{
    return {QStringLiteral("DEBUG"), QStringLiteral("INFO"), QStringLiteral("WARN"), QStringLiteral("ERROR"),
            QStringLiteral("FATAL")};
}

void LoggingPage::setComboBoxValue(const QString& objectName, const QString& value)
{
    // The comparison is exact and case-sensitive: "WARN" passes to the base class, while "warn"
    // ends up shown as INFO.
    if (objectName != kLogLevel || levels().contains(value)) {
        ISettingsPage::setComboBoxValue(objectName, value);
        return;
    }
    // Shown as the level the receiver uses for it; no change of the user's.
    QComboBox* level = findComboBox(objectName);
    // Keeps the index change from being signalled as an edit; signals resume when the function
    // returns.
    const QSignalBlocker blocker(level);
    level->setCurrentIndex(level->findData(QStringLiteral("INFO")));
}

void LoggingPage::fileLoogerToggled(bool on)
{
    // Disabling only stops editing; the values shown stay in place.
    findComboBox(kLogLevel)->setEnabled(on);
    findFilePicker(kLogFilename)->setEnabled(on);
    findSpinBox(kLogMaxFileSize)->setEnabled(on);
}

} // namespace ConfigApp

#include "moc_LoggingPage.cpp"
