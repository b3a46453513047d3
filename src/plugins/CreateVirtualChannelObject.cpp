/*
 * Opens a plug-in's virtual channel in two pieces of work. The first run() leaves the session's
 * opener in a public field; the second is constructed with that opener and the channel opened in
 * between, and leaves the plug-in's channel object in its result. Each looks the session up anew
 * by its number, so the second notices what changed meanwhile.
 */
#include "plugins/CreateVirtualChannelObject.h"

#include "core/PluginException.h"
#include "plugins/ReceiverPluginVirtualChannel.h"
#include "session/IReceiverSession.h"
#include "session/VirtualChannelOpener.h"
#include "session/VirtualChannelSession.h"

#include <boost/make_shared.hpp>

#include <utility>

namespace Receiver {

CreateVirtualChannelObject::CreateVirtualChannelObject(IPluginDirector* director, int sessionNumber)
    : PluginSessionWorkObject(director, sessionNumber)
{
}

CreateVirtualChannelObject::~CreateVirtualChannelObject() = default;

void CreateVirtualChannelObject::run()
{
    opener = session().virtualChannelOpener();
    // A null opener is turned into an exception here, so a run that ends normally leaves one that
    // can be used.
    if (!opener)
        throw KvrPlugin::PluginException();
}

AdoptVirtualChannelObject::AdoptVirtualChannelObject(IPluginDirector* director, int sessionNumber,
                                                     std::shared_ptr<VirtualChannelOpener> opener,
                                                     KvrCore::VirtualChannelSessionIntfPtr channel,
                                                     std::string channelType)
    : PluginSessionWorkObject(director, sessionNumber), m_opener(std::move(opener)),
      m_channel(std::move(channel)), m_channelType(std::move(channelType))
{
}

AdoptVirtualChannelObject::~AdoptVirtualChannelObject() = default;

void AdoptVirtualChannelObject::run()
{
    const std::shared_ptr<VirtualChannelSession> channelSession =
        session().adoptVirtualChannel(*m_opener, m_channel);
    // Checked before the plug-in's object is made, because that object needs the id of the adopted
    // channel session.
    if (!channelSession)
        throw KvrPlugin::PluginException();
    auto channel = boost::make_shared<ReceiverPluginVirtualChannel>(
        m_director, m_sessionNumber, channelSession->getSessionId(), m_channelType);
    // The session's side is connected before the result is published; if a step before this
    // throws, result stays null.
    channelSession->setVirtualChannel(channel);
    result = channel;
}

} // namespace Receiver
