#pragma once
// The window-selection overlay for the UI director: the display windows'
// thumbnails; a pick gives the chosen view, a cancel gives null.
#include "director/IWindowSelector.h"
#include "display/WinWindowSelectWidget.h"

#include <QPointer>

#include <vector>

namespace Receiver {

class DisplayView;
class IDisplayWindowDirector;
class WinWindowSelectWidget;

class ProgramWindowSelector : public IWindowSelector
{
    Q_OBJECT
public:
    ProgramWindowSelector(IDisplayWindowDirector* director, const std::vector<QWidget*>& views);
    ~ProgramWindowSelector() override;

    void activateAndShow() override;

private:
    QPointer<WinWindowSelectWidget> m_widget;
};

} // namespace Receiver
