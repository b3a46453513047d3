#pragma once
// Hears of one session's connection and channels; a connect and a channel the
// Sender opened are handed to the main thread.
#include "SampleEventLog.h"
#include "SampleState.h"

#include <KvrPlugin/IIceReceiverSessionListener.h>

#include <functional>
#include <string>

namespace SamplePlugin {

class SampleSessionListener : public KvrPlugin::IIceReceiverSessionListener
{
public:
    SampleSessionListener(SampleEventLog& log, SampleState& state, std::function<void()> connected,
                          std::function<void(const std::string&)> channelCreated);

    void onConnected(const Ice::Current& current) override;
    void onDisconnected(const Ice::Current& current) override;
    void onVirtualChannelCreated(const std::string& id, const std::string& type,
                                 const Ice::Current& current) override;
    void onVirtualChannelDestroyed(const std::string& id, const Ice::Current& current) override;

private:
    SampleEventLog& m_log;
    SampleState& m_state;
    std::function<void()> m_connected;
    std::function<void(const std::string&)> m_channelCreated;
};

} // namespace SamplePlugin
