#pragma once
// The "USB" settings page: remote USB and the session that directory mode
// attaches USB devices to.
#include "configurator/ISettingsPage.h"

namespace ConfigApp {

class USBPage : public ISettingsPage
{
    Q_OBJECT

public:
    // Lays out the page's editors in the empty container.
    USBPage(QWidget* container, const QString& keyFilter);
};

} // namespace ConfigApp
