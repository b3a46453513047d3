/*
 * Looks the session up and then builds a plug-in session object for it.
 */
#include "plugins/GetSessionObject.h"

#include "plugins/ReceiverPluginSession.h"

#include <boost/make_shared.hpp>

namespace Receiver {

GetSessionObject::GetSessionObject(IPluginDirector* director, int sessionNumber)
    : PluginSessionWorkObject(director, sessionNumber)
{
}

GetSessionObject::~GetSessionObject() = default;

void GetSessionObject::run()
{
    (void)session();
    // The object gets the director and the number, not the session found above.
    result = boost::make_shared<ReceiverPluginSession>(m_director, m_sessionNumber);
}

} // namespace Receiver
