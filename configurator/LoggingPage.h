#pragma once
// The "Logging" settings page. The receiver's file log switched off disables
// its level, path and size. The level list stores the names the receiver
// reads: "DEBUG", "INFO", "WARN", "ERROR", "FATAL". Any other stored level
// (such as "WARNING") is what the receiver reads as "INFO": the list shows
// INFO and the stored text stays until the user chooses a level.
#include "configurator/ISettingsPage.h"

namespace ConfigApp {

class LoggingPage : public ISettingsPage
{
    Q_OBJECT

public:
    // Lays out the page's editors in the empty container.
    LoggingPage(QWidget* container, const QString& keyFilter);

    static constexpr int kMinimumFileSize = 200;
    static constexpr int kMaximumFileSize = 10240;

    static QStringList levels();

public Q_SLOTS:
    void fileLoogerToggled(bool on);

protected:
    void setComboBoxValue(const QString& objectName, const QString& value) override;
};

} // namespace ConfigApp
