#pragma once
// Tells a plug-in's display-window listener what happens to the window.
// Events go out one-way without waiting; a failed call is logged and raised
// as PluginException.
#include "plugins/IDisplayWindowListener.h"

#include <KvrPlugin/IIceDisplayWindowListener.h>

namespace KvrPlugin {

class IceDisplayWindowListenerAdapter : public IDisplayWindowListener
{
public:
    // invocationTimeout bounds each call in milliseconds.
    IceDisplayWindowListenerAdapter(const IIceDisplayWindowListenerPrx& listener, int invocationTimeout);
    ~IceDisplayWindowListenerAdapter() override;

    void onShow() override;
    void onHide() override;
    void onResize() override;
    void onMove() override;
    void onRescale() override;

private:
    IIceDisplayWindowListenerPrx m_listener;
};

} // namespace KvrPlugin
