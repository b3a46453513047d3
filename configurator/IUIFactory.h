#pragma once
// The base of the editor's page factory: creates the settings pages (in the
// concrete factory), wires each page and the property adapter both ways,
// hands the main window's save() and restoreDefaultConfigFile() signals to
// the adapter, and adds the editor's embedded fonts. All connections are
// direct, so a page's request is answered before the request returns.
// GUI thread only.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QWidget;

namespace ConfigApp {

class IPropertyAdapter;
class ISettingsPage;

class IUIFactory : public QObject
{
    Q_OBJECT

public:
    // The factory is a child of the main window, which must declare the
    // signals save() and restoreDefaultConfigFile().
    IUIFactory(QWidget* mainWindow, IPropertyAdapter* adapter);

    // The adapter loads its defaults and the file, the pages are made, then
    // each page is connected and binds its widgets. Called once.
    void initialize();

    const QList<ISettingsPage*>& pages() const { return m_pages; }

    // The embedded fonts the main window's style sheet names.
    static QStringList fontResources();

    // The file's whole content, its bytes unchanged; empty when it cannot be
    // opened.
    static QByteArray readTextFile(const QString& path);

protected:
    // Makes each page on its container widget and appends it to pages.
    virtual void createPages() = 0;

    void connectPage(ISettingsPage* page);
    void loadFonts();

    QWidget* mainWindow() const { return m_mainWindow; }
    IPropertyAdapter* adapter() const { return m_adapter; }

    QList<ISettingsPage*> m_pages;

private:
    QWidget* m_mainWindow;
    IPropertyAdapter* m_adapter;
};

} // namespace ConfigApp
