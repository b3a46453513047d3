#pragma once
// The session manager's listener until a plug-in adds its own: does nothing.
#include "plugins/IReceiverSessionManagerListener.h"

namespace KvrPlugin {

class NullReceiverSessionManagerListener : public IReceiverSessionManagerListener
{
public:
    void onSessionCreated(const std::string& sessionId) override;
    void onSessionDestroyed(const std::string& sessionId) override;
};

} // namespace KvrPlugin
