/*
 * Connects the settings pages with the property adapter and starts them up. The constructor ties
 * the main window's signals to the adapter and loads the fonts; initialize then readies the
 * adapter, has the subclass create the pages, and connects and binds them one at a time.
 */
#include "configurator/IUIFactory.h"

#include "configurator/IPropertyAdapter.h"
#include "configurator/ISettingsPage.h"

#include <QFile>
#include <QFontDatabase>
#include <QLoggingCategory>
#include <QWidget>

namespace ConfigApp {

namespace {
Q_LOGGING_CATEGORY(uiFactoryLog, "qx.configurator.factory")
}

IUIFactory::IUIFactory(QWidget* mainWindow, IPropertyAdapter* adapter)
    : QObject(mainWindow), m_mainWindow(mainWindow), m_adapter(adapter)
{
    // The window is known here only as a QWidget, so the connections go by signature text. A
    // missing signal or slot shows up as a runtime warning, not as a compile error.
    connect(mainWindow, SIGNAL(save()), adapter, SLOT(save()));
    connect(mainWindow, SIGNAL(restoreDefaultConfigFile()), adapter, SLOT(restoreDefaultConfigFile()));
    loadFonts();
}

QStringList IUIFactory::fontResources()
{
    return {QStringLiteral(":/fonts/DejaVuSans.ttf"), QStringLiteral(":/fonts/DejaVuSans-Bold.ttf")};
}

void IUIFactory::loadFonts()
{
    const QStringList fonts = fontResources();
    for (const QString& font : fonts) {
        if (QFontDatabase::addApplicationFont(font) < 0)
            qCWarning(uiFactoryLog).noquote() << "Settings editor: could not add the font" << font;
    }
    // Style rules naming the fonts take effect once the sheet is set again.
    m_mainWindow->setStyleSheet(m_mainWindow->styleSheet());
}

void IUIFactory::initialize()
{
    m_adapter->initialize();
    createPages();
    for (ISettingsPage* page : std::as_const(m_pages)) {
        // Connect first: registerWidgets requests values at once, and a request emitted without a
        // receiver would leave the widgets unfilled.
        connectPage(page);
        page->registerWidgets();
    }
}

// Direct connections matter to registerWidgets: a queued answer would arrive after the mapper is
// connected and could be reported as a user change.
void IUIFactory::connectPage(ISettingsPage* page)
{
    connect(page, &ISettingsPage::propertyUpdated, m_adapter, &IPropertyAdapter::onPropertyUpdated,
            Qt::DirectConnection);
    connect(page, &ISettingsPage::updateProperty, m_adapter, &IPropertyAdapter::onUpdatePropertyRequested,
            Qt::DirectConnection);
    connect(page, &ISettingsPage::updateHotKeyProperty, m_adapter,
            &IPropertyAdapter::onUpdateHotKeyPropertyRequested, Qt::DirectConnection);
    connect(m_adapter, &IPropertyAdapter::updateProperty, page, &ISettingsPage::onPropertyUpdated,
            Qt::DirectConnection);
    connect(m_adapter, &IPropertyAdapter::restoreCompleted, page, &ISettingsPage::onRestoreCompleted,
            Qt::DirectConnection);
}

// An empty file and one that cannot be opened give the same result, so callers cannot tell them
// apart.
QByteArray IUIFactory::readTextFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

} // namespace ConfigApp

#include "moc_IUIFactory.cpp"
