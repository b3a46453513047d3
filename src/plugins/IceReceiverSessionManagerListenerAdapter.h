#pragma once
// Tells a plug-in's session-manager listener of sessions that come and go.
// Events go out one-way without waiting; a failure is logged and dropped.
#include "plugins/IReceiverSessionManagerListener.h"

#include <KvrPlugin/IIceReceiverSessionManagerListener.h>

namespace KvrPlugin {

class IceReceiverSessionManagerListenerAdapter : public IReceiverSessionManagerListener
{
public:
    // invocationTimeout bounds each call in milliseconds.
    IceReceiverSessionManagerListenerAdapter(const IIceReceiverSessionManagerListenerPrx& listener,
                                             int invocationTimeout);
    ~IceReceiverSessionManagerListenerAdapter() override;

    void onSessionCreated(const std::string& sessionId) override;
    void onSessionDestroyed(const std::string& sessionId) override;

private:
    IIceReceiverSessionManagerListenerPrx m_listener;
};

} // namespace KvrPlugin
