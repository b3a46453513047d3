#pragma once
// The "Kv Tarvo" settings page: the loss-protecting transport switched on or
// off, and, only while it is on, its mode, target loss rate and congestion
// control.
#include "configurator/ISettingsPage.h"

namespace ConfigApp {

class KvTarvoPage : public ISettingsPage
{
    Q_OBJECT

public:
    // Lays out the page's editors in the empty container.
    KvTarvoPage(QWidget* container, const QString& keyFilter);

public Q_SLOTS:
    void kvTarvoIsEnabledToggled(bool on);
};

} // namespace ConfigApp
