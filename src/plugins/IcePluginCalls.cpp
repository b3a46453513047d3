/*
 * Makes the proxies that connect plug-in listeners and handed-out servants, and turns failed
 * listener calls into log lines and, on request, a PluginException.
 */
#include "plugins/IcePluginCalls.h"

#include "core/Log.h"
#include "core/PeerText.h"
#include "core/PluginException.h"
#include "plugins/IceHandOutTable.h"

#include <Ice/Connection.h>
#include <Ice/ObjectAdapter.h>
#include <IceUtil/UUID.h>

namespace KvrPlugin {

Ice::ObjectPrx IcePluginCalls::listenerProxy(const Ice::Identity& identity, const Ice::Current& current)
{
    if (current.con)
        return current.con->createProxy(identity);
    return current.adapter->createProxy(identity);
}

Ice::ObjectPrx IcePluginCalls::handOut(const boost::shared_ptr<IceHandOutTable>& table,
                                       const Ice::ObjectPtr& servant, const Ice::Current& current)
{
    Ice::Identity identity;
    identity.name = IceUtil::generateUUID();
    // Without a table the servant is still added, but nothing ties it to the calling connection.
    if (table)
        table->add(current.con, current.adapter, servant, identity);
    else
        current.adapter->add(servant, identity);
    return current.adapter->createProxy(identity);
}

void IcePluginCalls::failed(const char* text, const IceUtil::Exception& e, bool raise)
{
    QX_LOG_ERROR(text << Utilities::PeerText(e.what()));
    // The exception carries no reason; that is found in the log only.
    if (raise)
        throw PluginException();
}

void IcePluginCalls::throwIfFailed(const Ice::AsyncResultPtr& result)
{
    // A call still pending is not waited for, and throwLocalException does nothing when the
    // completed call succeeded.
    if (result && result->isCompleted())
        result->throwLocalException();
}

} // namespace KvrPlugin
