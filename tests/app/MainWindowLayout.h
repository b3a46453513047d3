#pragma once
// Click positions in the receiver program's windows for the end-to-end
// tests: the same frameless windows and forms the program shows, laid out
// in the test process without being shown on the screen (their geometry is
// fixed), and xdotool to act on the program's windows.
#include "ui/KvMainWindow.h"
#include "ui/mainwindow/ControlForm.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QProcess>
#include <QPushButton>
#include <QRect>
#include <QScrollArea>
#include <QStringList>

namespace QxAppTest {

inline int runXdotool(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments);
}

// The control form as the program's main window shows it in normal mode on
// a desktop: the directory buttons hidden, the busy indicator off, no
// gestures entry in the settings menu.
class LaidOutControlForm : public ControlForm
{
public:
    explicit LaidOutControlForm(QWidget* host) : ControlForm(host)
    {
        connectAllPB->hide();
        disconnectPB->hide();
        changePB->hide();
        preloader->hide();
        inputComboBox->setEditable(true);
        if (auto* gestures = optionsWindow()->findChild<QPushButton*>(QStringLiteral("settingsButton7")))
            gestures->hide();
    }
    void setHeaderButtonsEnabled(bool) override {}
};

// Where a window of the program is laid out, for positions in it.
enum class MainWindowPage {
    Connection,
    // The settings window open on its Hotkeys page.
    HotkeySettings,
};

// The program's main window on that page, laid out here.
class LaidOutMainWindow
{
public:
    explicit LaidOutMainWindow(MainWindowPage page = MainWindowPage::Connection)
    {
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        window.setAttribute(Qt::WA_DontShowOnScreen);
        form = new LaidOutControlForm(&window);
        window.setMaximumContentSize(form->minimumSize());
        window.scrollArea->setWidget(form);
        window.resizeContent(form->minimumWidth(), form->minimumHeight());
        window.setWindowFlags(Qt::WindowMinimizeButtonHint);
        window.show();
        QCoreApplication::processEvents();
        if (page == MainWindowPage::HotkeySettings) {
            QMetaObject::invokeMethod(form, "optionsClicked");
            form->showHotkeySettings();
            settle();
        }
    }

    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // The form's visible widget of that name and class; null when none.
    template <class Widget>
    Widget* find(const char* name) const
    {
        auto* widget = form->findChild<Widget*>(QString::fromLatin1(name));
        return widget && widget->isVisibleTo(&window) ? widget : nullptr;
    }

    // The widget's place in the main window.
    QRect placeOf(const QWidget* widget) const
    {
        return QRect(widget->mapTo(&window, QPoint(0, 0)), widget->size());
    }

    KvMainWindow window;
    LaidOutControlForm* form = nullptr;
};

// The centre of the form's button of that name in the program's main window
// on that page. (-1, -1) when the page has no such visible button.
inline QPoint buttonCentreInMainWindow(const char* name, MainWindowPage page = MainWindowPage::Connection)
{
    LaidOutMainWindow laidOut(page);
    const QPushButton* button = laidOut.find<QPushButton>(name);
    if (!button)
        return QPoint(-1, -1);
    return laidOut.placeOf(button).center();
}

} // namespace QxAppTest
