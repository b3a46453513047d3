#pragma once
// The main window, control panel, close question and window selection the UI
// director builds, for the program: the window kit's frameless window holding
// the main window's connection page, and the question in the kit's message
// box.
#include "director/IDirectorUi.h"

#include <QPointer>
#include <QWidget>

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
    // The owner of the close question.
    QPointer<QWidget> m_mainWindow;
};

} // namespace Receiver
