#pragma once
// The sample component plug-in's display-window listener: logs each event
// and then reads the window's geometry on the run's worker.
#include "ComSampleRun.h"

#include "plugins/IUnknownImpl.h"

namespace ComSamplePlugin {

class ComSampleWindowListener : public KvrPlugin::IUnknownImpl<ICoDisplayWindowListener>
{
public:
    explicit ComSampleWindowListener(std::shared_ptr<ComSampleRun> run);

    HRESULT onShow() override;
    HRESULT onHide() override;
    HRESULT onResize() override;
    HRESULT onMove() override;
    HRESULT onRescale() override;

private:
    HRESULT event(const char* name);

    const std::shared_ptr<ComSampleRun> m_run;
};

} // namespace ComSamplePlugin
