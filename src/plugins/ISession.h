#pragma once
// One receiver session as a plug-in sees it: its id, its connection state and
// its virtual channels. The two slot members reach the overrides of
// slotVirtualChannelCreated and slotVirtualChannelDestroyed; destroying the
// object disconnects them from every signal.
#include "core/CSlot.h"

#include <boost/shared_ptr.hpp>

#include <string>
#include <vector>

namespace KvrPlugin {

class IVirtualChannel;

class ISession
{
public:
    ISession()
        : m_slotVirtualChannelCreated(this, &ISession::slotVirtualChannelCreated),
          m_slotVirtualChannelDestroyed(this, &ISession::slotVirtualChannelDestroyed)
    {
    }
    virtual ~ISession() = default;

    ISession(const ISession&) = delete;
    ISession& operator=(const ISession&) = delete;

    virtual std::string getSessionId() = 0;
    virtual std::vector<std::string> getVirtualChannelIds() const = 0;
    virtual boost::shared_ptr<IVirtualChannel> createVirtualChannel(const std::string& channelType) = 0;
    virtual boost::shared_ptr<IVirtualChannel> getVirtualChannel(const std::string& channelId) const = 0;
    virtual bool isConnected() = 0;
    // Reached through the slot members only.
    virtual void slotVirtualChannelCreated(const std::string& channelId, const std::string& channelType) = 0;
    virtual void slotVirtualChannelDestroyed(const std::string& channelId) = 0;

protected:
    KvrUtils::CSlot<ISession, const std::string&, const std::string&> m_slotVirtualChannelCreated;
    KvrUtils::CSlot<ISession, const std::string&> m_slotVirtualChannelDestroyed;
};

} // namespace KvrPlugin
