/*
 * Leaves the gesture itself unread and hands the work to the context's controller; without a
 * controller it logs an error and returns false.
 */
#include "input/RecordCursorPositionResponse.h"

#include "core/Log.h"
#include "input/IGestureResponseOwner.h"

namespace Receiver {

bool RecordCursorPositionResponse::run(QGesture*, GestureResponseContext& context)
{
    if (!context.controller) {
        QX_LOG_ERROR("RecordCursorPositionResponse::execute: no gesture state");
        return false;
    }
    context.controller->recordCursorPosition();
    return true;
}

} // namespace Receiver
