/*
 * Turns a key template into one session's own key by passing it, with the display view's session
 * id, to the UserProperties singleton.
 */
#include "display/DisplayViewWindowHandler.h"

#include "app/UserProperties.h"
#include "core/Singleton.h"
#include "display/DisplayView.h"
#include "display/DisplayViewWindow.h"

namespace Receiver {

QByteArray makeWindowSettingKey(const DisplayViewWindow* window, const char* keyTemplate)
{
    const DisplayView* view = window ? window->displayView() : nullptr;
    const int sessionId = view ? view->sessionId() : 0;
    return QByteArray::fromStdString(
        Utilities::Singleton<UserProperties>::instance()->makeSessionKey(keyTemplate, sessionId));
}

} // namespace Receiver
