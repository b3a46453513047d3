/*
 * Sends a WM_KEYUP for the key in the first message through the facade; an unsendable key is
 * logged and answered with false.
 */
#include "input/KeyReleaseResponse.h"

#include "core/Log.h"
#include "input/InputSystemFacade.h"

namespace Receiver {

bool KeyReleaseResponse::run(QGesture*, GestureResponseContext& context)
{
    if (!isSendableKey(firstMessage())) {
        QX_LOG_ERROR("KeyReleaseResponse::execute: key " << firstMessage() << " not sent");
        return false;
    }
    return context.inputSystem->handleMsg(keyMessage(WM_KEYUP, firstMessage(), context));
}

} // namespace Receiver
