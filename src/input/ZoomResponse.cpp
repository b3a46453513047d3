/*
 * Reads scale and centre from the gesture's properties, converts the centre with viewPoint() and
 * passes both to the input system.
 */
#include "input/ZoomResponse.h"

#include "core/Log.h"
#include "input/InputSystemFacade.h"

#include <QGesture>
#include <QVariant>

namespace Receiver {

bool ZoomResponse::run(QGesture* gesture, GestureResponseContext& context)
{
    const QVariant scaleFactor = gesture ? gesture->property("scaleFactor") : QVariant();
    const QVariant centerPoint = gesture ? gesture->property("centerPoint") : QVariant();
    // A null gesture leaves both values invalid, so it is refused here too.
    if (!scaleFactor.isValid() || !centerPoint.isValid()) {
        QX_LOG_ERROR("ZoomResponse::execute: the gesture is no pinch");
        return false;
    }
    const QPoint centre = viewPoint(centerPoint.toPointF(), context);
    context.inputSystem->zoom(scaleFactor.toDouble(), centre.x(), centre.y());
    return true;
}

} // namespace Receiver
