/*
 * Connects the target plug-in session to the receiver session that the base class looks up by
 * number, when the work object is run.
 */
#include "plugins/AddListenerObject.h"

#include "plugins/ReceiverPluginSession.h"

namespace Receiver {

AddListenerObject::AddListenerObject(IPluginDirector* director, int sessionNumber,
                                     ReceiverPluginSession* target)
    : PluginSessionWorkObject(director, sessionNumber), m_target(target)
{
}

AddListenerObject::~AddListenerObject() = default;

void AddListenerObject::run()
{
    m_target->connectTo(session());
}

} // namespace Receiver
