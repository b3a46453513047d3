/*
 * Passes each display-window event to the plug-in's listener as a one-way Ice call. The
 * constructor fixes the proxy's mode and time-out once; the handlers give IcePluginCalls::oneway a
 * log text and a lambda that begins the call, so checking and reporting happen there.
 */
#include "plugins/IceDisplayWindowListenerAdapter.h"

#include "plugins/IcePluginCalls.h"

namespace KvrPlugin {

// Both ice_ calls return a new proxy, so the caller's own proxy keeps its settings.
IceDisplayWindowListenerAdapter::IceDisplayWindowListenerAdapter(const IIceDisplayWindowListenerPrx& listener,
                                                                 int invocationTimeout)
    : m_listener(listener->ice_oneway()->ice_invocationTimeout(invocationTimeout))
{
}

IceDisplayWindowListenerAdapter::~IceDisplayWindowListenerAdapter() = default;

void IceDisplayWindowListenerAdapter::onShow()
{
    // Passing true makes a failure known at once reach the caller as an exception.
    IcePluginCalls::oneway("IceDisplayWindowListenerAdapter::onShow ", true,
                           [&] { return m_listener->begin_onShow(); });
}

void IceDisplayWindowListenerAdapter::onHide()
{
    IcePluginCalls::oneway("IceDisplayWindowListenerAdapter::onHide ", true,
                           [&] { return m_listener->begin_onHide(); });
}

void IceDisplayWindowListenerAdapter::onResize()
{
    IcePluginCalls::oneway("IceDisplayWindowListenerAdapter::onResize ", true,
                           [&] { return m_listener->begin_onResize(); });
}

void IceDisplayWindowListenerAdapter::onMove()
{
    IcePluginCalls::oneway("IceDisplayWindowListenerAdapter::onMove ", true,
                           [&] { return m_listener->begin_onMove(); });
}

void IceDisplayWindowListenerAdapter::onRescale()
{
    IcePluginCalls::oneway("IceDisplayWindowListenerAdapter::onRescale ", true,
                           [&] { return m_listener->begin_onRescale(); });
}

} // namespace KvrPlugin
