/*
 * Finds or makes the plug-in view of a display window, sends the window's signals on as its own,
 * and reads size, visibility and scroll parts from the window at each call, so no stored copy can
 * go stale.
 */
#include "program/ProgramPluginViewWindow.h"

#include "display/DisplayViewWindow.h"

#include <QScrollBar>

namespace Receiver {

ProgramPluginViewWindow* ProgramPluginViewWindow::of(DisplayViewWindow* window)
{
    if (!window)
        return nullptr;
    // The constructor makes the view a child of the window, so a second call finds the first one's
    // view and the signals are not connected twice.
    if (auto* view = window->findChild<ProgramPluginViewWindow*>(QString(), Qt::FindDirectChildrenOnly))
        return view;
    return new ProgramPluginViewWindow(window);
}

ProgramPluginViewWindow::ProgramPluginViewWindow(DisplayViewWindow* window)
    : IPluginViewWindow(window), m_window(window)
{
    // The window must not be null here; of() has already checked it.
    connect(window, &DisplayViewWindow::signalOnShow, this, &IPluginViewWindow::signalOnShow);
    connect(window, &DisplayViewWindow::signalOnHide, this, &IPluginViewWindow::signalOnHide);
    connect(window, &DisplayViewWindow::signalOnResize, this, &IPluginViewWindow::signalOnResize);
    connect(window, &DisplayViewWindow::signalOnScrollX, this, &IPluginViewWindow::signalOnScrollX);
    connect(window, &DisplayViewWindow::signalOnScrollY, this, &IPluginViewWindow::signalOnScrollY);
}

ProgramPluginViewWindow::~ProgramPluginViewWindow() = default;

QWidget* ProgramPluginViewWindow::viewport() const
{
    // Once the window is gone the QPointer is null, and the getters give null, false or 0, so
    // callers must check the pointers they get.
    return m_window ? m_window->viewport() : nullptr;
}

QScrollBar* ProgramPluginViewWindow::horizontalScrollBar() const
{
    return m_window ? m_window->horizontalScrollBar() : nullptr;
}

QScrollBar* ProgramPluginViewWindow::verticalScrollBar() const
{
    return m_window ? m_window->verticalScrollBar() : nullptr;
}

bool ProgramPluginViewWindow::isVisible() const
{
    return m_window && m_window->isVisible();
}

int ProgramPluginViewWindow::width() const
{
    return m_window ? m_window->width() : 0;
}

int ProgramPluginViewWindow::height() const
{
    return m_window ? m_window->height() : 0;
}

} // namespace Receiver

#include "moc_ProgramPluginViewWindow.cpp"
