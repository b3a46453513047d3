#include "program/ProgramDirectorUi.h"

#include "program/ProgramWindowSelector.h"
#include "program/StandInControlPanel.h"
#include "program/StandInMainWindow.h"

#include <QMessageBox>

namespace Receiver {

ProgramDirectorUi::ProgramDirectorUi(IDisplayWindowDirector* windows) : m_windows(windows)
{
}

IMainWindow* ProgramDirectorUi::createMainWindow()
{
    return new StandInMainWindow;
}

IControlPanel* ProgramDirectorUi::createControlPanel(UIDirector*, IMainWindow*)
{
    return new StandInControlPanel;
}

bool ProgramDirectorUi::askCloseQuestion(const QString& text)
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("Close"), text, QMessageBox::Ok | QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}

IWindowSelector* ProgramDirectorUi::createWindowSelector(UIDirector*, const std::vector<QWidget*>& views)
{
    return new ProgramWindowSelector(m_windows, views);
}

} // namespace Receiver
