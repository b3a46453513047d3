/*
 * Turns a plug-in's Ice requests into calls on the receiver's session manager. addListener wraps
 * the caller's Ice identity in a listener adapter and registers that adapter, while getSession
 * wraps the session it gets in a new servant and hands that out through the table. In these two
 * methods a failure is logged with its detail, and the plug-in receives a bare
 * IIcePluginException. The servants share this object's table, time-out and log limits.
 */
#include "plugins/IceToReceiverSessionManagerAdapter.h"

#include "core/Log.h"
#include "core/PeerText.h"
#include "plugins/IReceiverSession.h"
#include "plugins/IReceiverSessionManager.h"
#include "plugins/IcePluginCalls.h"
#include "plugins/IceReceiverSessionManagerListenerAdapter.h"
#include "plugins/IceToReceiverSessionAdapter.h"

namespace KvrPlugin {

IceToReceiverSessionManagerAdapter::IceToReceiverSessionManagerAdapter(
    boost::shared_ptr<IReceiverSessionManager> manager, boost::shared_ptr<IceHandOutTable> table,
    int invocationTimeout, boost::shared_ptr<IcePluginLogLimits> limits)
    : m_manager(std::move(manager)), m_table(std::move(table)), m_invocationTimeout(invocationTimeout),
      m_limits(IcePluginLogLimits::orFresh(std::move(limits)))
{
}

IceToReceiverSessionManagerAdapter::~IceToReceiverSessionManagerAdapter() = default;

void IceToReceiverSessionManagerAdapter::addListener(const Ice::Identity& listener,
                                                     const Ice::Current& current)
{
    // Failures here are logged against the listeners limit, not against the calls limit that
    // getSession uses.
    const LogRepeatLimit::Scope scope(m_limits->listeners);
    try {
        // uncheckedCast asks the plug-in nothing, so an object of the wrong type is not noticed
        // here but only when the listener is called.
        boost::shared_ptr<IReceiverSessionManagerListener> adapter(
            new IceReceiverSessionManagerListenerAdapter(
                IIceReceiverSessionManagerListenerPrx::uncheckedCast(
                    IcePluginCalls::listenerProxy(listener, current)),
                m_invocationTimeout));
        m_manager->addListener(adapter);
    } catch (const IceUtil::Exception& e) {
        QX_LOG_LIMITED(m_limits->listeners,
                       "IceToReceiverSessionManagerAdapter::addListener: " << Utilities::PeerText(e.what()));
        throw IIcePluginException();
    } catch (...) {
        QX_LOG_LIMITED(m_limits->listeners,
                       "IceToReceiverSessionManagerAdapter::addListener: Untyped exception.");
        throw IIcePluginException();
    }
}

Ice::StringSeq IceToReceiverSessionManagerAdapter::getAvailableSessionIds(const Ice::Current&)
{
    const LogRepeatLimit::Scope scope(m_limits->calls);
    // An exception from the manager is not translated here; it reaches the Ice run time as it is.
    return m_manager->getAvailableSessionIds();
}

IIceReceiverSessionPrx IceToReceiverSessionManagerAdapter::getSession(const std::string& id,
                                                                      const Ice::Current& current)
{
    const LogRepeatLimit::Scope scope(m_limits->calls);
    try {
        // The lookup runs inside the try, so an id the manager rejects by throwing also becomes an
        // IIcePluginException. Holding the new servant in a counted ObjectPtr frees it if handOut
        // throws.
        const Ice::ObjectPtr servant = new IceToReceiverSessionAdapter(m_manager->getSession(id), m_table,
                                                                       m_invocationTimeout, m_limits);
        return IIceReceiverSessionPrx::uncheckedCast(IcePluginCalls::handOut(m_table, servant, current));
    } catch (const IceUtil::Exception& e) {
        QX_LOG_LIMITED(m_limits->calls,
                       "IceToReceiverSessionManagerAdapter::getSession: " << Utilities::PeerText(e.what()));
        throw IIcePluginException();
    } catch (...) {
        QX_LOG_LIMITED(m_limits->calls, "IceToReceiverSessionManagerAdapter::getSession: Untyped exception.");
        throw IIcePluginException();
    }
}

} // namespace KvrPlugin
