#pragma once
// The receiver's screens, read on the GUI thread.
#include <QRect>

namespace Receiver {

class IScreenGeometry
{
public:
    virtual ~IScreenGeometry() = default;
    // The whole virtual desktop (may start at negative coordinates).
    virtual QRect virtualGeometry() const = 0;
    virtual QRect screenGeometry(int screen) const = 0;
};

} // namespace Receiver
