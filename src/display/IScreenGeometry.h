#pragma once
// The receiver's screens, read on the GUI thread.
#include <QPoint>
#include <QRect>

namespace Receiver {

class IScreenGeometry
{
public:
    virtual ~IScreenGeometry() = default;

    virtual int numScreens() const = 0;
    // Edges and size of one screen's full rectangle; 0 for a missing index.
    virtual int screenX(int index) const { return screenGeometry(index).x(); }
    virtual int screenY(int index) const { return screenGeometry(index).y(); }
    virtual int screenWidth(int index) const { return screenGeometry(index).width(); }
    virtual int screenHeight(int index) const { return screenGeometry(index).height(); }

    // The whole virtual desktop (may start at negative coordinates).
    virtual QRect virtualGeometry() const = 0;
    // A null rectangle for a missing index.
    virtual QRect screenGeometry(int screen) const = 0;
    // The work area of the screen that holds the point (the nearest screen
    // when none does); a null rectangle without screens.
    virtual QRect availableGeometryAt(const QPoint& point) const = 0;
};

} // namespace Receiver
