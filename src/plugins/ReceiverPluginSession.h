#pragma once
// The receiver's plug-in view of one receiver session: its id and state, its
// virtual channels, its display window, and its connection and channel
// notices for one listener. The object keeps the director and the session
// number and looks the session up for every operation, so it fails cleanly
// once the session has ended. All but getSessionId run on the GUI thread;
// call them from other threads only.
#include "core/CSlot.h"
#include "plugins/IReceiverSession.h"
#include "session/EmbeddedDisconnectReason.h"

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <mutex>

namespace Receiver {

class IPluginDirector;
class IReceiverSession;

class ReceiverPluginSession : public KvrPlugin::IReceiverSession
{
public:
    // The director is not owned and outlives the object.
    ReceiverPluginSession(IPluginDirector* director, int sessionNumber);
    ~ReceiverPluginSession() override;

    std::string getSessionId() override;
    // The ids of the session's channels. Throws KvrPlugin::PluginException
    // after an ERROR line.
    std::vector<std::string> getVirtualChannelIds() const override;
    // A new channel of the type with the Sender, with a new channel object
    // attached to it. Throws KvrPlugin::PluginException after an ERROR line
    // (the session is gone or not connected, the Sender refused).
    boost::shared_ptr<KvrPlugin::IVirtualChannel>
    createVirtualChannel(const std::string& channelType) override;
    // A new channel object for an existing channel, attached in place of the
    // one attached before. Throws KvrPlugin::PluginException after an ERROR
    // line.
    boost::shared_ptr<KvrPlugin::IVirtualChannel>
    getVirtualChannel(const std::string& channelId) const override;
    // Throws Utilities::Exception, unlogged, when the session is gone.
    bool isConnected() override;
    void slotVirtualChannelCreated(const std::string& channelId, const std::string& channelType) override;
    void slotVirtualChannelDestroyed(const std::string& channelId) override;
    // Installs the listener, then connects to the session's notices. Throws
    // KvrPlugin::PluginException after an ERROR line when the session is
    // gone; the listener stays installed.
    void addListener(boost::shared_ptr<KvrPlugin::IReceiverSessionListener> listener) override;
    // A new display-window object for the session, made on the GUI thread
    // where it lives (it finds the window when used). Throws
    // KvrPlugin::PluginException after an ERROR line.
    boost::shared_ptr<KvrPlugin::IDisplayWindow> getDisplayWindow() override;

    virtual void slotConnected();
    virtual void slotDisconnected(EmbeddedDisconnectReason reason);
    virtual void slotReconnect();
    virtual void slotReconnected();

    // GUI thread: connects this object's slots to the session's notices
    // (each at most once).
    void connectTo(Receiver::IReceiverSession& session);

private:
    // The session's channel notices carry their texts by pointer.
    void onChannelCreated(std::string* channelId, std::string* channelType);
    void onChannelDestroyed(std::string* channelId);

    boost::shared_ptr<KvrPlugin::IReceiverSessionListener> listener() const;
    // Calls the listener held now; a failure is logged, never passed to the
    // session that raised the notice.
    template <class Call> void notify(const char* operation, Call call) const;

    KvrUtils::CSlot<ReceiverPluginSession, std::string*, std::string*> m_slotChannelCreated;
    KvrUtils::CSlot<ReceiverPluginSession, std::string*> m_slotChannelDestroyed;
    KvrUtils::CSlot<ReceiverPluginSession> m_slotConnected;
    KvrUtils::CSlot<ReceiverPluginSession, EmbeddedDisconnectReason> m_slotDisconnected;
    KvrUtils::CSlot<ReceiverPluginSession> m_slotReconnect;
    KvrUtils::CSlot<ReceiverPluginSession> m_slotReconnected;
    IPluginDirector* const m_director;
    const int m_sessionNumber;
    mutable std::mutex m_listenerMutex;
    boost::shared_ptr<KvrPlugin::IReceiverSessionListener> m_listener;
    std::atomic<bool> m_reconnecting{false};
};

} // namespace Receiver
