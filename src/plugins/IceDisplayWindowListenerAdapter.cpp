#include "plugins/IceDisplayWindowListenerAdapter.h"

#include "core/Log.h"
#include "core/PluginException.h"
#include "plugins/IcePluginCalls.h"

namespace KvrPlugin {

IceDisplayWindowListenerAdapter::IceDisplayWindowListenerAdapter(const IIceDisplayWindowListenerPrx& listener,
                                                                 int invocationTimeout)
    : m_listener(listener->ice_oneway()->ice_invocationTimeout(invocationTimeout))
{
}

IceDisplayWindowListenerAdapter::~IceDisplayWindowListenerAdapter() = default;

void IceDisplayWindowListenerAdapter::onShow()
{
    try {
        IcePluginCalls::throwIfFailed(m_listener->begin_onShow());
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR("IceDisplayWindowListenerAdapter::onShow " << e);
        throw PluginException();
    }
}

void IceDisplayWindowListenerAdapter::onHide()
{
    try {
        IcePluginCalls::throwIfFailed(m_listener->begin_onHide());
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR("IceDisplayWindowListenerAdapter::onHide " << e);
        throw PluginException();
    }
}

void IceDisplayWindowListenerAdapter::onResize()
{
    try {
        IcePluginCalls::throwIfFailed(m_listener->begin_onResize());
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR("IceDisplayWindowListenerAdapter::onResize " << e);
        throw PluginException();
    }
}

void IceDisplayWindowListenerAdapter::onMove()
{
    try {
        IcePluginCalls::throwIfFailed(m_listener->begin_onMove());
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR("IceDisplayWindowListenerAdapter::onMove " << e);
        throw PluginException();
    }
}

void IceDisplayWindowListenerAdapter::onRescale()
{
    try {
        IcePluginCalls::throwIfFailed(m_listener->begin_onRescale());
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR("IceDisplayWindowListenerAdapter::onRescale " << e);
        throw PluginException();
    }
}

} // namespace KvrPlugin
