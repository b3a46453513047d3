#pragma once
// Builds the main window, its control panel, the close question and the
// window-selection widget for the UI director (GUI thread only).
#include <QString>

#include <vector>

class QWidget;

namespace Receiver {

class IControlPanel;
class IMainWindow;
class IWindowSelector;
class UIDirector;

class IDirectorUi
{
public:
    virtual ~IDirectorUi() = default;
    // Owned by the director (no parent).
    virtual IMainWindow* createMainWindow() = 0;
    // A child of the main window's content.
    virtual IControlPanel* createControlPanel(UIDirector* director, IMainWindow* mainWindow) = 0;
    // Asks the question in a modal information box with a Cancel button;
    // true when the user accepted.
    virtual bool askCloseQuestion(const QString& text) = 0;
    // A new selection widget over the views (deleted by the director).
    virtual IWindowSelector* createWindowSelector(UIDirector* director, const std::vector<QWidget*>& views) = 0;
};

} // namespace Receiver
