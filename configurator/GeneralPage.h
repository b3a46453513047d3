#pragma once
// The "General" settings page: the remote display window, the network
// disruption colour, mouse cursor snaps, the sender list, directory mode,
// credentials and the remote clipboard with its format filter. The browser
// settings are kept on the page but hidden: their values are still loaded
// and saved unchanged.
#include "configurator/ISettingsPage.h"

#include <QHash>

namespace ConfigApp {

class GeneralPage : public ISettingsPage
{
    Q_OBJECT

public:
    // Lays out the page's editors in the empty container.
    GeneralPage(QWidget* container, const QString& keyFilter);

    // Clipboard format entry as stored in the filter -> name shown.
    static QHash<QString, QString> clipboardFormats();
};

} // namespace ConfigApp
