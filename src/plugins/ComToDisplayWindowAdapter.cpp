/*
 * Answers a plug-in's COM calls by asking the in-process window and writing the answer through the
 * caller's pointer. Events go the other way: addListener() wraps the plug-in's listener in an
 * adapter that queues them on the shared command thread. The getters refuse a null out pointer
 * with E_INVALIDARG before the window is asked.
 */
#include "plugins/ComToDisplayWindowAdapter.h"

#include "core/CommandThread.h"
#include "plugins/ComAdapterCalls.h"
#include "plugins/ComDisplayWindowListenerAdapter.h"
#include "plugins/IDisplayWindow.h"

namespace KvrPlugin {

ComToDisplayWindowAdapter::ComToDisplayWindowAdapter(boost::shared_ptr<IDisplayWindow> window,
                                                     std::shared_ptr<Utilities::CommandThread> commandThread)
    : m_window(std::move(window)), m_commandThread(std::move(commandThread))
{
}

ComToDisplayWindowAdapter::~ComToDisplayWindowAdapter()
{
    // Gives up this object's thread share before its window pointer; the thread goes on while
    // other objects or listener adapters hold shares.
    m_commandThread.reset();
}

HRESULT ComToDisplayWindowAdapter::addListener(ICoDisplayWindowListener* listener)
{
    // A null listener is not refused here: it gets an adapter whose events are dropped.
    return ComAdapterCalls::guarded("ComToDisplayWindowAdapter::addListener: unable to add listener", [&] {
        m_window->addListener(boost::shared_ptr<IDisplayWindowListener>(
            new ComDisplayWindowListenerAdapter(listener, m_commandThread)));
        return S_OK;
    });
}

HRESULT ComToDisplayWindowAdapter::getWindowId(LONG* hwnd)
{
    if (!hwnd)
        return E_INVALIDARG;
    return ComAdapterCalls::guarded("ComToDisplayWindowAdapter::getWindowId: failed", [&] {
        *hwnd = m_window->getWindowId();
        return S_OK;
    });
}

HRESULT ComToDisplayWindowAdapter::isVisible(char* visible)
{
    if (!visible)
        return E_INVALIDARG;
    return ComAdapterCalls::guarded("ComToDisplayWindowAdapter::isVisible: failed", [&] {
        *visible = m_window->isVisible() ? 1 : 0;
        return S_OK;
    });
}

HRESULT ComToDisplayWindowAdapter::getGeometry(ICoWindowRect* rect)
{
    if (!rect)
        return E_INVALIDARG;
    return ComAdapterCalls::guarded("ComToDisplayWindowAdapter::getGeometry: failed", [&] {
        // Read as a whole first, so the caller's rectangle stays untouched if the window throws.
        const WindowRect geometry = m_window->getGeometry();
        rect->x = geometry.x;
        rect->y = geometry.y;
        rect->width = geometry.width;
        rect->height = geometry.height;
        return S_OK;
    });
}

HRESULT ComToDisplayWindowAdapter::getScaleFactors(ICoWindowScaleFactors* scale)
{
    if (!scale)
        return E_INVALIDARG;
    return ComAdapterCalls::guarded("ComToDisplayWindowAdapter::getScaleFactors: failed", [&] {
        // As in getGeometry(), both factors come from one reading.
        const WindowScaleFactors factors = m_window->getScaleFactors();
        scale->scaleX = factors.scaleX;
        scale->scaleY = factors.scaleY;
        return S_OK;
    });
}

} // namespace KvrPlugin
