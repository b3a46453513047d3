/*
 * Alternates between key-down and key-up on successive runs, with m_pressed as the only memory.
 */
#include "input/StickyKeyResponse.h"

#include "core/Log.h"
#include "input/InputSystemFacade.h"

namespace Receiver {

bool StickyKeyResponse::run(QGesture*, GestureResponseContext& context)
{
    // Checked before m_pressed flips, so a refused key leaves the latch state alone.
    if (!isSendableKey(firstMessage())) {
        QX_LOG_ERROR("StickyKeyResponse::execute: key " << firstMessage() << " not sent");
        return false;
    }
    const uint32_t message = m_pressed ? WM_KEYUP : WM_KEYDOWN;
    m_pressed = !m_pressed;
    context.inputSystem->stickyKeyEvent(keyMessage(message, firstMessage(), context));
    return true;
}

} // namespace Receiver
