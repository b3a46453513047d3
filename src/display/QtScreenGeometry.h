#pragma once
// Screen geometry from Qt's screen list.
#include "display/IScreenGeometry.h"

namespace Receiver {

class QtScreenGeometry : public IScreenGeometry
{
public:
    int numScreens() const override;
    QRect virtualGeometry() const override;
    QRect screenGeometry(int screen) const override;
    QRect availableGeometryAt(const QPoint& point) const override;
};

} // namespace Receiver
