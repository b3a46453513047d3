#include "director/handlers/ExperienceIsMutableHandler.h"

#include "director/UIDirector.h"
#include "session/IReceiverSession.h"

namespace Receiver {

ExperienceIsMutableHandler::ExperienceIsMutableHandler(UIDirector* owner) : UIDirectorHandlerBool(owner) {}

bool ExperienceIsMutableHandler::isAnySessionLossy()
{
    for (IReceiverSession* session : m_owner->getSessions())
        if (!session->isCodecLossless())
            return true;
    return false;
}

} // namespace Receiver
