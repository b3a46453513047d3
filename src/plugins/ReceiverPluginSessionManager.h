#pragma once
// The receiver's session manager for plug-ins: lists the director's sessions,
// hands out a plug-in session object per request and tells its one listener
// of new sessions. The list and the look-up run on the GUI thread; call them
// from other threads only.
#include "core/CSlot.h"
#include "plugins/IReceiverSessionManager.h"

#include <boost/shared_ptr.hpp>

#include <mutex>

namespace Receiver {

class IPluginDirector;

class ReceiverPluginSessionManager : public KvrPlugin::IReceiverSessionManager
{
public:
    // The director is not owned and outlives the manager.
    explicit ReceiverPluginSessionManager(IPluginDirector* director);
    ~ReceiverPluginSessionManager() override;

    ReceiverPluginSessionManager(const ReceiverPluginSessionManager&) = delete;
    ReceiverPluginSessionManager& operator=(const ReceiverPluginSessionManager&) = delete;

    // Empty (after an ERROR line) when the GUI thread cannot answer.
    std::vector<std::string> getAvailableSessionIds() const override;
    // From now on each new session is reported to this listener only.
    void addListener(boost::shared_ptr<KvrPlugin::IReceiverSessionManagerListener> listener) override;
    // A new plug-in session object for an id in the form "12". Throws
    // KvrPlugin::PluginException, after an ERROR line, for any other text and
    // for a session the director does not have.
    boost::shared_ptr<KvrPlugin::IReceiverSession> getSession(const std::string& sessionId) const override;

    // The director's session-created notice (GUI thread).
    virtual void slotSessionCreated(int sessionNumber);

private:
    boost::shared_ptr<KvrPlugin::IReceiverSessionManagerListener> listener() const;

    KvrUtils::CSlot<ReceiverPluginSessionManager, int> m_slotSessionCreated;
    IPluginDirector* const m_director;
    mutable std::mutex m_listenerMutex;
    boost::shared_ptr<KvrPlugin::IReceiverSessionManagerListener> m_listener;
};

} // namespace Receiver
