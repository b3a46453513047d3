#pragma once
// The plug-in's end of one virtual channel of one receiver session. Outbound
// operations look the channel up through the director and run on the GUI
// thread (call them from other threads only); the inbound ones pass the
// Sender's messages to the one listener on the caller's thread.
#include "plugins/IVirtualChannel.h"

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <mutex>

namespace Receiver {

class IPluginDirector;

class ReceiverPluginVirtualChannel : public KvrPlugin::IVirtualChannel
{
public:
    // The director is not owned and outlives the object.
    ReceiverPluginVirtualChannel(IPluginDirector* director, int sessionNumber, const std::string& channelId,
                                 const std::string& channelType);
    ~ReceiverPluginVirtualChannel() override;

    // Installs the listener, then tells the Sender's side that this end is
    // ready. Throws KvrPlugin::PluginException after an ERROR line when the
    // channel is gone; the listener stays installed.
    void addListener(boost::shared_ptr<KvrPlugin::IVirtualChannelListener> listener) override;
    std::string getId() override;
    std::string getType() override;
    // False (after an ERROR line) when the channel is gone.
    bool isReadyToSend() const override;
    // Throw KvrPlugin::PluginException after an ERROR line when the channel
    // is gone or nothing was sent. A failed sendMsgSync leaves reply as it
    // was.
    void sendMsgAsync(const std::vector<char>& message) override;
    void sendMsgSync(const std::vector<char>& message, std::vector<char>& reply) override;

    // Pass the Sender's side to the listener held now; a listener's failure
    // is logged and raised as KvrPlugin::PluginException.
    void doSendMsgAsync(const std::vector<char>& message) override;
    void doSendMsgSync(const std::vector<char>& message, std::vector<char>& reply) override;
    void doReadyToSend() override;
    bool hasListener() override;

private:
    boost::shared_ptr<KvrPlugin::IVirtualChannelListener> listener() const;

    IPluginDirector* const m_director;
    const int m_sessionNumber;
    const std::string m_channelId;
    const std::string m_channelType;
    mutable std::mutex m_listenerMutex;
    boost::shared_ptr<KvrPlugin::IVirtualChannelListener> m_listener;
    std::atomic<bool> m_listenerAdded{false};
};

} // namespace Receiver
