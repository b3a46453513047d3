#pragma once
// A small top-level window that shows one gesture icon over a display
// window. It follows its owner window: it shows itself only while the owner
// is the active window, and hides when the owner loses the focus or is
// minimised.
#include <QSize>

class QEvent;
class QPoint;
class QString;

namespace Receiver {

class IGestureNotificationWindow
{
public:
    virtual ~IGestureNotificationWindow() = default;

    // The icon of the program's gesture resources of that name; an empty
    // name shows no picture.
    virtual void setGestureIcon(const QString& name) = 0;
    // Shows and raises the window when its owner is the active window.
    virtual void showIfOwnerActive() = 0;
    // Called with every event of the owner window; true when the window
    // acted on it.
    virtual bool handleOwnerEvent(QEvent* event) = 0;

    virtual void show() = 0;
    virtual void hide() = 0;
    // Screen coordinates.
    virtual void move(const QPoint& position) = 0;
    virtual void raise() = 0;
    virtual QSize size() const = 0;
};

} // namespace Receiver
