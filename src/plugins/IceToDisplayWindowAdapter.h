#pragma once
// Serves a session's display window to an Ice plug-in.
#include "plugins/IcePluginLogLimits.h"

#include <KvrPlugin/IIceDisplayWindow.h>

#include <boost/shared_ptr.hpp>

namespace KvrPlugin {

class IDisplayWindow;

class IceToDisplayWindowAdapter : public IIceDisplayWindow
{
public:
    // invocationTimeout bounds each event sent to the plug-in's listener, in
    // milliseconds; refusals are logged within limits (fresh ones when null).
    IceToDisplayWindowAdapter(
        boost::shared_ptr<IDisplayWindow> window, int invocationTimeout,
        boost::shared_ptr<IcePluginLogLimits> limits = boost::shared_ptr<IcePluginLogLimits>());
    ~IceToDisplayWindowAdapter() override;

    void addListener(const Ice::Identity& listener, const Ice::Current& current) override;
    Ice::Long getWindowId(const Ice::Current& current) override;
    bool isVisible(const Ice::Current& current) override;
    IIceWindowRect getGeometry(const Ice::Current& current) override;
    IIceWindowScaleFactors getScaleFactors(const Ice::Current& current) override;

private:
    boost::shared_ptr<IDisplayWindow> m_window;
    int m_invocationTimeout;
    const boost::shared_ptr<IcePluginLogLimits> m_limits;
};

} // namespace KvrPlugin
