#pragma once
// A session's display window as a plug-in sees it.
#include "plugins/WindowRect.h"
#include "plugins/WindowScaleFactors.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>

namespace KvrPlugin {

class IDisplayWindowListener;

class IDisplayWindow
{
public:
    virtual ~IDisplayWindow() = default;
    // Replaces the held listener.
    virtual void addListener(boost::shared_ptr<IDisplayWindowListener> listener) = 0;
    // The native handle of the view's viewport.
    virtual int32_t getWindowId() = 0;
    virtual bool isVisible() = 0;
    virtual WindowRect getGeometry() = 0;
    virtual WindowScaleFactors getScaleFactors() = 0;
};

} // namespace KvrPlugin
