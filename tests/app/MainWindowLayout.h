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

// The centre of the form's button of that name in the program's main window
// on that page. (-1, -1) when the page has no such visible button.
inline QPoint buttonCentreInMainWindow(const char* name, MainWindowPage page = MainWindowPage::Connection)
{
    KvMainWindow window;
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.setAttribute(Qt::WA_DontShowOnScreen);
    auto* form = new LaidOutControlForm(&window);
    window.setMaximumContentSize(form->minimumSize());
    window.scrollArea->setWidget(form);
    window.resizeContent(form->minimumWidth(), form->minimumHeight());
    window.setWindowFlags(Qt::WindowMinimizeButtonHint);
    window.show();
    QCoreApplication::processEvents();
    if (page == MainWindowPage::HotkeySettings) {
        QMetaObject::invokeMethod(form, "optionsClicked");
        form->showHotkeySettings();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    const QPushButton* button = form->findChild<QPushButton*>(QString::fromLatin1(name));
    if (!button || !button->isVisibleTo(&window))
        return QPoint(-1, -1);
    return button->mapTo(&window, button->rect().center());
}

} // namespace QxAppTest
