#pragma once
// A session's display window as a plug-in reaches it over COM: an adapter
// over one in-process window object, sharing its family's command thread.
#include "plugins/CoQxreceiverPluginsTypeInfo.h"
#include "plugins/IUnknownImpl.h"

#include <boost/shared_ptr.hpp>

#include <memory>

namespace Utilities {
class CommandThread;
}

namespace KvrPlugin {

class IDisplayWindow;

class ComToDisplayWindowAdapter : public IUnknownImpl<ICoDisplayWindow>
{
public:
    ComToDisplayWindowAdapter(boost::shared_ptr<IDisplayWindow> window,
                              std::shared_ptr<Utilities::CommandThread> commandThread);
    ~ComToDisplayWindowAdapter() override;

    HRESULT addListener(ICoDisplayWindowListener* listener) override;
    HRESULT getWindowId(LONG* hwnd) override;
    HRESULT isVisible(char* visible) override;
    HRESULT getGeometry(ICoWindowRect* rect) override;
    HRESULT getScaleFactors(ICoWindowScaleFactors* scale) override;

private:
    boost::shared_ptr<IDisplayWindow> m_window;
    std::shared_ptr<Utilities::CommandThread> m_commandThread;
};

} // namespace KvrPlugin
