/*
 * Answers a plug-in's calls about a display window by asking the window object and copying its
 * results into the Ice types. Each method first makes one of the two shared log limits the current
 * one for its thread, then calls the window. Listeners take the other direction: addListener wraps
 * the plug-in's object in an adapter, through which the window's events reach it.
 */
#include "plugins/IceToDisplayWindowAdapter.h"

#include "core/Log.h"
#include "core/PeerText.h"
#include "plugins/IDisplayWindow.h"
#include "plugins/IceDisplayWindowListenerAdapter.h"
#include "plugins/IcePluginCalls.h"

namespace KvrPlugin {

// orFresh leaves m_limits non-null, so the methods below dereference it without a check.
IceToDisplayWindowAdapter::IceToDisplayWindowAdapter(boost::shared_ptr<IDisplayWindow> window,
                                                     int invocationTimeout,
                                                     boost::shared_ptr<IcePluginLogLimits> limits)
    : m_window(std::move(window)), m_invocationTimeout(invocationTimeout),
      m_limits(IcePluginLogLimits::orFresh(std::move(limits)))
{
}

IceToDisplayWindowAdapter::~IceToDisplayWindowAdapter() = default;

void IceToDisplayWindowAdapter::addListener(const Ice::Identity& listener, const Ice::Current& current)
{
    const LogRepeatLimit::Scope scope(m_limits->listeners);
    boost::shared_ptr<IDisplayWindowListener> adapter;
    try {
        // The plug-in sends only an identity, so the proxy is built from it together with the
        // current call. uncheckedCast asks the plug-in nothing, so no remote call is made for the
        // type.
        adapter.reset(new IceDisplayWindowListenerAdapter(
            IIceDisplayWindowListenerPrx::uncheckedCast(IcePluginCalls::listenerProxy(listener, current)),
            m_invocationTimeout));
        m_window->addListener(adapter);
    } catch (const IceUtil::Exception& e) {
        QX_LOG_LIMITED(m_limits->listeners,
                       "IceToDisplayWindowAdapter::addListener: " << Utilities::PeerText(e.what()));
        // The plug-in gets the interface's own exception without the cause, which goes only to the
        // log.
        throw IIcePluginException();
    }
}

Ice::Long IceToDisplayWindowAdapter::getWindowId(const Ice::Current&)
{
    const LogRepeatLimit::Scope scope(m_limits->calls);
    return static_cast<Ice::Long>(m_window->getWindowId());
}

bool IceToDisplayWindowAdapter::isVisible(const Ice::Current&)
{
    const LogRepeatLimit::Scope scope(m_limits->calls);
    return m_window->isVisible();
}

IIceWindowRect IceToDisplayWindowAdapter::getGeometry(const Ice::Current&)
{
    const LogRepeatLimit::Scope scope(m_limits->calls);
    // One reading supplies all four fields, so position and size belong together; separate calls
    // could mix two states of the window.
    const WindowRect rect = m_window->getGeometry();
    IIceWindowRect result;
    result.x = rect.x;
    result.y = rect.y;
    result.width = rect.width;
    result.height = rect.height;
    return result;
}

IIceWindowScaleFactors IceToDisplayWindowAdapter::getScaleFactors(const Ice::Current&)
{
    const LogRepeatLimit::Scope scope(m_limits->calls);
    const WindowScaleFactors factors = m_window->getScaleFactors();
    IIceWindowScaleFactors result;
    result.scaleX = factors.scaleX;
    result.scaleY = factors.scaleY;
    return result;
}

} // namespace KvrPlugin
