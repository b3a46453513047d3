/*
 * Reads the position and size of a session's view into result: x and y come from the scroll bars,
 * width and height from the window.
 */
#include "plugins/GetGeometryObject.h"

#include "plugins/IPluginViewWindow.h"

#include <QScrollBar>

namespace Receiver {

GetGeometryObject::GetGeometryObject(IPluginDirector* director, int sessionNumber)
    : PluginSessionWorkObject(director, sessionNumber)
{
}

GetGeometryObject::~GetGeometryObject() = default;

void GetGeometryObject::run()
{
    IPluginViewWindow& view = window();
    QScrollBar* horizontal = view.horizontalScrollBar();
    QScrollBar* vertical = view.verticalScrollBar();
    // A view without that scroll bar counts as not scrolled, giving 0.
    result.x = horizontal ? horizontal->value() : 0;
    result.y = vertical ? vertical->value() : 0;
    result.width = view.width();
    result.height = view.height();
}

} // namespace Receiver
