#pragma once
// The sample component plug-in's channel listener: logs every message in
// hex and answers a two-way message with its bytes reversed. In mode
// reentrant, the first one-way message makes the run let go of every receiver
// object it holds, inside this call.
#include "ComSampleRun.h"

#include "plugins/IUnknownImpl.h"

namespace ComSamplePlugin {

class ComSampleChannelListener : public KvrPlugin::IUnknownImpl<ICoVirtualChannelListener>
{
public:
    ComSampleChannelListener(std::shared_ptr<ComSampleRun> run, const std::string& channelId);

    HRESULT onReadyToSend() override;
    HRESULT onMsgAsync(SAFEARRAY* msg) override;
    HRESULT onMsgSync(SAFEARRAY* msg, SAFEARRAY** response) override;

private:
    const std::shared_ptr<ComSampleRun> m_run;
    const std::string m_channelId;
};

} // namespace ComSamplePlugin
