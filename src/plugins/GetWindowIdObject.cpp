/*
 * Reads the window id of a session's viewport widget into a 32-bit result, and throws when there
 * is no viewport.
 */
#include "plugins/GetWindowIdObject.h"

#include "core/Exception.h"
#include "plugins/IPluginViewWindow.h"

#include <QWidget>

namespace Receiver {

GetWindowIdObject::GetWindowIdObject(IPluginDirector* director, int sessionNumber)
    : PluginSessionWorkObject(director, sessionNumber)
{
}

GetWindowIdObject::~GetWindowIdObject() = default;

void GetWindowIdObject::run()
{
    // The winId() call below makes Qt create a native window if the widget has none yet.
    QWidget* viewport = window().viewport();
    if (!viewport)
        throw Utilities::Exception("the display view window has no viewport");
    // X11 window ids fit in 32 bits.
    result = static_cast<int32_t>(static_cast<uint32_t>(viewport->winId()));
}

} // namespace Receiver
