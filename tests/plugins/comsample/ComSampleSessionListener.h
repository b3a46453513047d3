#pragma once
// The sample component plug-in's session listener: logs each event; on
// onConnected it opens its channel, on a channel the Sender opens it takes
// that channel (both on the run's worker).
#include "ComSampleRun.h"

#include "plugins/IUnknownImpl.h"

namespace ComSamplePlugin {

class ComSampleSessionListener : public KvrPlugin::IUnknownImpl<ICoReceiverSessionListener>
{
public:
    explicit ComSampleSessionListener(std::shared_ptr<ComSampleRun> run);

    HRESULT onConnected() override;
    HRESULT onDisconnected() override;
    HRESULT onVirtualChannelCreated(BSTR id, BSTR type) override;
    HRESULT onVirtualChannelDestroyed(BSTR id) override;

private:
    const std::shared_ptr<ComSampleRun> m_run;
};

} // namespace ComSamplePlugin
