#pragma once
// The "Logging" settings page. The receiver's file log switched off disables
// its level, path and size. The level list stores the names the receiver
// reads: "DEBUG", "INFO", "WARN", "ERROR", "FATAL".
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
};

} // namespace ConfigApp
