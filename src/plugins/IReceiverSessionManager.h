#pragma once
// A plug-in's entry object: lists sessions, hands out session objects and
// tells its one listener of new sessions.
#include "plugins/ISessionManager.h"

#include <boost/shared_ptr.hpp>

namespace KvrPlugin {

class IReceiverSession;
class IReceiverSessionManagerListener;

class IReceiverSessionManager : public ISessionManager
{
public:
    ~IReceiverSessionManager() override = default;
    // Replaces the held listener.
    virtual void addListener(boost::shared_ptr<IReceiverSessionManagerListener> listener) = 0;
    // A new session object for the id; throws PluginException when there is none.
    virtual boost::shared_ptr<IReceiverSession> getSession(const std::string& sessionId) const = 0;
};

} // namespace KvrPlugin
