/*
 * Collects the formatted ids of the director's sessions into result, in the order in which
 * getSessions() yields them.
 */
#include "plugins/GetAvailableSessionIdsObject.h"

#include "plugins/IPluginDirector.h"
#include "plugins/PluginSessionId.h"
#include "session/IReceiverSession.h"

namespace Receiver {

GetAvailableSessionIdsObject::GetAvailableSessionIdsObject(IPluginDirector* director) : m_director(director)
{
}

GetAvailableSessionIdsObject::~GetAvailableSessionIdsObject() = default;

void GetAvailableSessionIdsObject::run()
{
    // Without a director the list stays empty, which is no error.
    if (!m_director)
        return;
    for (IReceiverSession* session : m_director->getSessions()) {
        // Null entries are skipped, so there can be fewer ids than entries.
        if (session)
            result.push_back(PluginSessionId::format(session->getSessionNumber()));
    }
}

} // namespace Receiver
