/*
 * Turns a gesture into a WM_KEYDOWN and passes back the facade's answer; an unsendable key is
 * logged and answered with false.
 */
#include "input/KeyPressResponse.h"

#include "core/Log.h"
#include "input/InputSystemFacade.h"

namespace Receiver {

bool KeyPressResponse::run(QGesture*, GestureResponseContext& context)
{
    if (!isSendableKey(firstMessage())) {
        QX_LOG_ERROR("KeyPressResponse::execute: key " << firstMessage() << " not sent");
        return false;
    }
    return context.inputSystem->handleMsg(keyMessage(WM_KEYDOWN, firstMessage(), context));
}

} // namespace Receiver
