#pragma once
// A session's display window as the plug-in objects see it: its scroll
// area's viewport and scroll bars, its visibility and size, and its five
// notices passed on as they come. It is a child of the window and goes with
// it; it is made, used and deleted on the GUI thread.
#include "plugins/IPluginViewWindow.h"

#include <QPointer>

namespace Receiver {

class DisplayViewWindow;

class ProgramPluginViewWindow : public IPluginViewWindow
{
    Q_OBJECT
public:
    // The window's view for the plug-ins: the one it already has, or a new
    // child of it.
    static ProgramPluginViewWindow* of(DisplayViewWindow* window);

    explicit ProgramPluginViewWindow(DisplayViewWindow* window);
    ~ProgramPluginViewWindow() override;

    QWidget* viewport() const override;
    QScrollBar* horizontalScrollBar() const override;
    QScrollBar* verticalScrollBar() const override;
    bool isVisible() const override;
    int width() const override;
    int height() const override;

private:
    QPointer<DisplayViewWindow> m_window;
};

} // namespace Receiver
