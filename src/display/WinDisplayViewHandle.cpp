#include "display/WinDisplayViewHandle.h"

#include "core/Log.h"

namespace Receiver {

WinDisplayViewHandle::WinDisplayViewHandle(QWidget* window)
    : DisplayViewHandle(window)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    // A tool window of its display window: it stays with it, above it, and
    // goes with it, rather than floating on its own over the desktop.
    setParent(window, Qt::Tool | Qt::FramelessWindowHint);
}

WinDisplayViewHandle::~WinDisplayViewHandle()
{
    QX_LOG_DEBUG("WinDisplayViewHandle::dtor");
}

void WinDisplayViewHandle::clampToParent()
{
    move(clampDragX(x()), y());
}

void WinDisplayViewHandle::followWindow()
{
    const QPoint windowPos = m_window->pos();
    const int dx = windowPos.x() - m_windowX;
    const int dy = windowPos.y() - m_windowY;
    // The clamps read the recorded window position: record it first.
    m_windowX = windowPos.x();
    m_windowY = windowPos.y();
    move(clampDragX(x() + dx), clampY(y() + dy, windowPos.y()));
}

int WinDisplayViewHandle::mapY(int y) const
{
    return m_window->mapToGlobal(QPoint(0, y)).y();
}

int WinDisplayViewHandle::clampDragX(int x) const
{
    return clampX(x, m_windowX).first;
}

} // namespace Receiver

#include "moc_WinDisplayViewHandle.cpp"
