#pragma once
// The main window, control panel, close question and window selection the UI
// director builds, for the program (plain stand-ins for the main window and
// control panel).
#include "director/IDirectorUi.h"

namespace Receiver {

class IDisplayWindowDirector;

class ProgramDirectorUi : public IDirectorUi
{
public:
    explicit ProgramDirectorUi(IDisplayWindowDirector* windows);

    IMainWindow* createMainWindow() override;
    IControlPanel* createControlPanel(UIDirector* director, IMainWindow* mainWindow) override;
    bool askCloseQuestion(const QString& text) override;
    IWindowSelector* createWindowSelector(UIDirector* director, const std::vector<QWidget*>& views) override;

private:
    IDisplayWindowDirector* m_windows;
};

} // namespace Receiver
