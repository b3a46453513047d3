/*
 * Makes the widgets the UI director asks for and hands them back as interfaces. createMainWindow
 * has to run before askCloseQuestion for the question to have an owner, since it records the
 * window used as the box's parent. The window selector works instead on the display window
 * director given at construction, which is not owned and must outlive its use here.
 */
#include "program/ProgramDirectorUi.h"

#include "program/ProgramControlPanel.h"
#include "program/ProgramMainWindow.h"
#include "program/ProgramWindowSelector.h"
#include "ui/KvMainWindow.h"
#include "ui/KvMessageBox.h"

namespace Receiver {

ProgramDirectorUi::ProgramDirectorUi(IDisplayWindowDirector* windows) : m_windows(windows) {}

IMainWindow* ProgramDirectorUi::createMainWindow()
{
    auto* mainWindow = new ProgramMainWindow;
    m_mainWindow = mainWindow->window();
    return mainWindow;
}

IControlPanel* ProgramDirectorUi::createControlPanel(UIDirector* director, IMainWindow* mainWindow)
{
    // A main window of another class, or null, gives null here, and the control panel is then made
    // with no window.
    auto* programWindow = qobject_cast<ProgramMainWindow*>(mainWindow);
    return new ProgramControlPanel(director, programWindow ? programWindow->window() : nullptr);
}

bool ProgramDirectorUi::askCloseQuestion(const QString& text)
{
    auto* box = new KvMessageBox(m_mainWindow.data(), QString(), text, KvMessageBox::Information);
    box->setCancelButtonVisible(true);
    // The title bar's close button counts as Cancel: it emits nothing.
    bool accepted = false;
    QObject::connect(box, &KvMessageBox::signalAccept, box, [&accepted] { accepted = true; });
    // The answer is read as soon as exec returns, so this relies on exec blocking until the box
    // closes.
    box->exec();
    return accepted;
}

IWindowSelector* ProgramDirectorUi::createWindowSelector(UIDirector*, const std::vector<QWidget*>& views)
{
    return new ProgramWindowSelector(m_windows, views);
}

} // namespace Receiver
