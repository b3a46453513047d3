/*
 * Translates a plug-in's calls into calls on one receiver session. Plain values are returned
 * directly, while a channel or the display window is wrapped in a new servant, passed to
 * IcePluginCalls::handOut and returned as a typed proxy. The new servants receive this object's
 * time-out and log limits, so they work under the same settings. Where a method catches a failure,
 * it logs it within a limit and raises IIcePluginException.
 */
#include "plugins/IceToReceiverSessionAdapter.h"

#include "core/Log.h"
#include "plugins/IDisplayWindow.h"
#include "plugins/IReceiverSession.h"
#include "plugins/IVirtualChannel.h"
#include "plugins/IcePluginCalls.h"
#include "plugins/IceReceiverSessionListenerAdapter.h"
#include "plugins/IceToDisplayWindowAdapter.h"
#include "plugins/IceToVirtualChannelAdapter.h"

namespace KvrPlugin {

// The limits are settled once here: m_limits is never null afterwards, and the same object is
// passed to each servant made below.
IceToReceiverSessionAdapter::IceToReceiverSessionAdapter(boost::shared_ptr<IReceiverSession> session,
                                                         boost::shared_ptr<IceHandOutTable> table,
                                                         int invocationTimeout,
                                                         boost::shared_ptr<IcePluginLogLimits> limits)
    : m_session(std::move(session)), m_table(std::move(table)), m_invocationTimeout(invocationTimeout),
      m_limits(IcePluginLogLimits::orFresh(std::move(limits)))
{
}

IceToReceiverSessionAdapter::~IceToReceiverSessionAdapter() = default;

void IceToReceiverSessionAdapter::addListener(const Ice::Identity& listener, const Ice::Current& current)
{
    // Lines the session writes on this thread while adding the listener count against the
    // listeners limit, apart from those of the other calls.
    const LogRepeatLimit::Scope scope(m_limits->listeners);
    try {
        // The adapter is held by a shared_ptr from the start, so it is freed if the session throws
        // instead of taking it.
        boost::shared_ptr<IReceiverSessionListener> adapter(new IceReceiverSessionListenerAdapter(
            IIceReceiverSessionListenerPrx::uncheckedCast(IcePluginCalls::listenerProxy(listener, current)),
            m_invocationTimeout));
        m_session->addListener(adapter);
    } catch (...) {
        // Whatever was thrown, the plug-in sees the same exception type, and the log line carries
        // no detail of the cause.
        QX_LOG_LIMITED(m_limits->listeners, "IceToReceiverSessionAdapter::addListener: Untyped exception.");
        throw IIcePluginException();
    }
}

std::string IceToReceiverSessionAdapter::getSessionId(const Ice::Current&)
{
    const LogRepeatLimit::Scope scope(m_limits->calls);
    return m_session->getSessionId();
}

Ice::StringSeq IceToReceiverSessionAdapter::getVirtualChannelIds(const Ice::Current&)
{
    const LogRepeatLimit::Scope scope(m_limits->calls);
    return m_session->getVirtualChannelIds();
}

IIceVirtualChannelPrx IceToReceiverSessionAdapter::createVirtualChannel(const std::string& type,
                                                                        const Ice::Current& current)
{
    const LogRepeatLimit::Scope scope(m_limits->calls);
    try {
        // The session's call is an argument of the constructor: when it throws, no servant comes
        // into being and handOut is not reached. ObjectPtr counts references, so a servant is also
        // released if handOut throws.
        const Ice::ObjectPtr servant = new IceToVirtualChannelAdapter(m_session->createVirtualChannel(type),
                                                                      m_invocationTimeout, m_limits);
        // uncheckedCast only gives the proxy its static type, without a remote call; that holds
        // because the servant was made just above as a channel adapter.
        return IIceVirtualChannelPrx::uncheckedCast(IcePluginCalls::handOut(m_table, servant, current));
    } catch (...) {
        QX_LOG_LIMITED(m_limits->calls,
                       "IceToReceiverSessionAdapter::createVirtualChannel: Untyped exception.");
        throw IIcePluginException();
    }
}

IIceVirtualChannelPrx IceToReceiverSessionAdapter::getVirtualChannel(const std::string& id,
                                                                     const Ice::Current& current)
{
    const LogRepeatLimit::Scope scope(m_limits->calls);
    try {
        // Each call makes a new servant, even for an id asked for before: two requests for one id
        // give two servants. Passing m_limits on keeps them all on one count of log lines.
        const Ice::ObjectPtr servant =
            new IceToVirtualChannelAdapter(m_session->getVirtualChannel(id), m_invocationTimeout, m_limits);
        return IIceVirtualChannelPrx::uncheckedCast(IcePluginCalls::handOut(m_table, servant, current));
    } catch (...) {
        QX_LOG_LIMITED(m_limits->calls, "IceToReceiverSessionAdapter::getVirtualChannel: Untyped exception.");
        throw IIcePluginException();
    }
}

bool IceToReceiverSessionAdapter::isConnected(const Ice::Current&)
{
    const LogRepeatLimit::Scope scope(m_limits->calls);
    return m_session->isConnected();
}

IIceDisplayWindowPrx IceToReceiverSessionAdapter::getDisplayWindow(const Ice::Current& current)
{
    const LogRepeatLimit::Scope scope(m_limits->calls);
    try {
        // The window adapter takes no hand-out table, unlike this class, because it creates no
        // further servants; its methods return plain values or add a listener.
        const Ice::ObjectPtr servant =
            new IceToDisplayWindowAdapter(m_session->getDisplayWindow(), m_invocationTimeout, m_limits);
        return IIceDisplayWindowPrx::uncheckedCast(IcePluginCalls::handOut(m_table, servant, current));
    } catch (...) {
        QX_LOG_LIMITED(m_limits->calls, "IceToReceiverSessionAdapter::getDisplayWindow: Untyped exception.");
        throw IIcePluginException();
    }
}

} // namespace KvrPlugin
