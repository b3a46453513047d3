#pragma once
// Screen geometry from Qt's screen list.
#include "display/IScreenGeometry.h"

namespace Receiver {

class QtScreenGeometry : public IScreenGeometry
{
public:
    QRect virtualGeometry() const override;
    QRect screenGeometry(int screen) const override;
};

} // namespace Receiver
