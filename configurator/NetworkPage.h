#pragma once
// The "Network" settings page: the network timeouts (up to an hour, in
// milliseconds) and the sender's port, which takes only the numbers 0 to
// 65535: other input cannot be typed.
#include "configurator/ISettingsPage.h"

namespace ConfigApp {

class NetworkPage : public ISettingsPage
{
    Q_OBJECT

public:
    // Lays out the page's editors in the empty container.
    NetworkPage(QWidget* container, const QString& keyFilter);

    static constexpr int kMaximumTimeout = 3600000;
};

} // namespace ConfigApp
