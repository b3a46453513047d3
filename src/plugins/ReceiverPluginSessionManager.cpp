#include "plugins/ReceiverPluginSessionManager.h"

#include "core/Log.h"
#include "core/PluginException.h"
#include "plugins/GetAvailableSessionIdsEvent.h"
#include "plugins/GetAvailableSessionIdsObject.h"
#include "plugins/GetSessionEvent.h"
#include "plugins/GetSessionObject.h"
#include "plugins/IPluginDirector.h"
#include "plugins/IReceiverSession.h"
#include "plugins/NullReceiverSessionManagerListener.h"
#include "plugins/PluginGuiThreadCall.h"
#include "plugins/PluginSessionId.h"

#include <boost/make_shared.hpp>

#include <exception>

namespace Receiver {

ReceiverPluginSessionManager::ReceiverPluginSessionManager(IPluginDirector* director)
    : m_slotSessionCreated(this, &ReceiverPluginSessionManager::slotSessionCreated),
      m_director(director),
      m_listener(boost::make_shared<KvrPlugin::NullReceiverSessionManagerListener>())
{
}

ReceiverPluginSessionManager::~ReceiverPluginSessionManager()
{
    // Waits for an emission in progress; no notice reaches the listener after.
    m_slotSessionCreated.disconnectAll();
}

std::vector<std::string> ReceiverPluginSessionManager::getAvailableSessionIds() const
{
    try {
        auto work = Utilities::CustomEventObject::create<GetAvailableSessionIdsObject>(m_director);
        PluginGuiThreadCall::run<GetAvailableSessionIdsEvent>(*work);
        return work->result;
    } catch (const std::exception& e) {
        QX_LOG_ERROR("ReceiverPluginSessionManager::getAvailableSessionIds: " << e.what());
    }
    return std::vector<std::string>();
}

void ReceiverPluginSessionManager::addListener(
    boost::shared_ptr<KvrPlugin::IReceiverSessionManagerListener> listener)
{
    if (!listener)
        listener = boost::make_shared<KvrPlugin::NullReceiverSessionManagerListener>();
    {
        std::lock_guard<std::mutex> lock(m_listenerMutex);
        m_listener.swap(listener);
    }
    if (m_director)
        m_director->sessionCreated().connect(&m_slotSessionCreated);
    // The previous listener is released here, outside the lock.
}

boost::shared_ptr<KvrPlugin::IReceiverSession>
ReceiverPluginSessionManager::getSession(const std::string& sessionId) const
{
    try {
        int sessionNumber = 0;
        if (!PluginSessionId::parse(sessionId, sessionNumber))
            throw Utilities::Exception("Session not found.");
        auto work = Utilities::CustomEventObject::create<GetSessionObject>(m_director, sessionNumber);
        PluginGuiThreadCall::run<GetSessionEvent>(*work);
        return work->result;
    } catch (const std::exception& e) {
        QX_LOG_ERROR("ReceiverPluginSessionManager::getSession: " << e.what());
    }
    throw KvrPlugin::PluginException();
}

void ReceiverPluginSessionManager::slotSessionCreated(int sessionNumber)
{
    // A failing listener must not break the director's notice.
    try {
        listener()->onSessionCreated(PluginSessionId::format(sessionNumber));
    } catch (const std::exception& e) {
        QX_LOG_ERROR("ReceiverPluginSessionManager::slotSessionCreated: " << e.what());
    } catch (...) {
        QX_LOG_ERROR("ReceiverPluginSessionManager::slotSessionCreated: unknown exception");
    }
}

boost::shared_ptr<KvrPlugin::IReceiverSessionManagerListener> ReceiverPluginSessionManager::listener() const
{
    std::lock_guard<std::mutex> lock(m_listenerMutex);
    return m_listener;
}

} // namespace Receiver
