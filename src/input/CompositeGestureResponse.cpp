/*
 * Chains gesture responses into one; a null child ends the run as refused, an empty list succeeds.
 */
#include "input/CompositeGestureResponse.h"

namespace Receiver {

bool CompositeGestureResponse::run(QGesture* gesture, GestureResponseContext& context)
{
    for (const std::shared_ptr<IGestureResponse>& child : m_children) {
        if (!child || !child->execute(gesture, &context))
            return false;
    }
    return true;
}

} // namespace Receiver
