#include "director/handlers/NetworkTimeoutIsMutableHandler.h"

#include "director/ISettingsPanel.h"
#include "director/handlers/HandlerTargets.h"

namespace Receiver {

NetworkTimeoutIsMutableHandler::NetworkTimeoutIsMutableHandler(UIDirector* owner)
    : UIDirectorHandlerBool(owner)
{
}

void NetworkTimeoutIsMutableHandler::enableUi(bool enabled)
{
    // The time-outs of a running connection stay as they are.
    if (HandlerTargets::isAnySessionConnected(m_owner))
        return;
    if (ISettingsPanel* panel = HandlerTargets::panel(m_owner))
        panel->enableTimeoutSettingsUi(enabled);
}

} // namespace Receiver
