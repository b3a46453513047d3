#pragma once
// The sample component plug-in's plug-in object: creating it is the plug-in's
// start (ComSampleRun::start), shutDown asks its run to end, and letting go of
// it stops the run.
#include "ComSampleRun.h"

#include "plugins/IUnknownImpl.h"

namespace ComSamplePlugin {

class ComSamplePlugin : public KvrPlugin::IUnknownImpl<ICoPlugin>
{
public:
    // Made by the class factory; start() is the plug-in's start.
    explicit ComSamplePlugin(const std::string& folder);
    ~ComSamplePlugin() override;

    HRESULT start();
    HRESULT shutDown() override;

private:
    const std::shared_ptr<ComSampleRun> m_run;
};

} // namespace ComSamplePlugin
