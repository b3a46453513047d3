#pragma once
// The parts of the control panel a display window works with: the options
// page it borrows for its settings pop-up, the buttons it listens to, and the
// panel object itself, which has the slots slotCommandModeButtonToggled(bool)
// and homeTransition() and the signals hideWindow() and
// displayViewChanged(QWidget*).
class QAbstractButton;
class QObject;
class QWidget;

namespace Receiver {

class IMainWindowPanel
{
public:
    virtual ~IMainWindowPanel() = default;

    virtual QObject* panelObject() = 0;
    virtual QWidget* optionsPage() = 0;
    virtual QAbstractButton* homeButton() = 0;
    virtual QAbstractButton* optionsButton() = 0;
    virtual QAbstractButton* closeSettingsButton() = 0;
};

} // namespace Receiver
