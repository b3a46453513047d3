#pragma once
// The "Audio" settings page. Remote audio switched off disables the editors
// that only matter with it: stereo, quality and following the focus.
#include "configurator/ISettingsPage.h"

namespace ConfigApp {

class AudioPage : public ISettingsPage
{
    Q_OBJECT

public:
    // Lays out the page's editors in the empty container.
    AudioPage(QWidget* container, const QString& keyFilter);

public Q_SLOTS:
    void audioIsEnabledToggled(bool on);
};

} // namespace ConfigApp
