#pragma once
// The sample component plug-in's session-manager listener: logs each
// event and takes a new session on the run's worker.
#include "ComSampleRun.h"

#include "plugins/IUnknownImpl.h"

namespace ComSamplePlugin {

class ComSampleSessionManagerListener : public KvrPlugin::IUnknownImpl<ICoReceiverSessionManagerListener>
{
public:
    explicit ComSampleSessionManagerListener(std::shared_ptr<ComSampleRun> run);

    HRESULT onSessionCreated(BSTR id) override;
    HRESULT onSessionDestroyed(BSTR id) override;

private:
    const std::shared_ptr<ComSampleRun> m_run;
};

} // namespace ComSamplePlugin
