/*
 * Lets a plug-in list the sessions, open one by id and hear of new ones. Ids are text on the
 * plug-in side and numbers inside, and PluginSessionId converts at this border in both directions.
 * The two queries run on the GUI thread through runOrThrow, while creation notices come from the
 * director's signal through a slot member to the current listener. That slot is joined in
 * addListener, so nothing is delivered before the first call to it.
 */
#include "plugins/ReceiverPluginSessionManager.h"

#include "core/PluginException.h"
#include "plugins/GetAvailableSessionIdsEvent.h"
#include "plugins/GetAvailableSessionIdsObject.h"
#include "plugins/GetSessionEvent.h"
#include "plugins/GetSessionObject.h"
#include "plugins/IPluginDirector.h"
#include "plugins/IReceiverSession.h"
#include "plugins/NullReceiverSessionManagerListener.h"
#include "plugins/PluginGuiThreadCall.h"
#include "plugins/PluginListenerCall.h"
#include "plugins/PluginSessionId.h"

#include <boost/make_shared.hpp>

namespace Receiver {

ReceiverPluginSessionManager::ReceiverPluginSessionManager(IPluginDirector* director)
    : m_slotSessionCreated(this, &ReceiverPluginSessionManager::slotSessionCreated), m_director(director),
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
    // A failure becomes an empty list, which the caller cannot tell from there being no sessions.
    // Only PluginException is absorbed; other exceptions pass through.
    try {
        return PluginGuiThreadCall::runOrThrow<GetAvailableSessionIdsEvent, GetAvailableSessionIdsObject>(
                   "ReceiverPluginSessionManager::getAvailableSessionIds: ", m_director)
            ->result;
    } catch (const KvrPlugin::PluginException&) {
        // Logged.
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
    // Connecting follows the swap, so the first notice finds the new listener. With a null
    // director the listener is stored but gets no notices.
    if (m_director)
        m_director->sessionCreated().connect(&m_slotSessionCreated);
    // The previous listener is released here, outside the lock.
}

boost::shared_ptr<KvrPlugin::IReceiverSession>
ReceiverPluginSessionManager::getSession(const std::string& sessionId) const
{
    const char* const logPrefix = "ReceiverPluginSessionManager::getSession: ";
    int sessionNumber = 0;
    // Text that is no valid id is refused before the GUI thread is involved. This relies on
    // failed() not returning, or the lookup would go on with a number the id never supplied.
    if (!PluginSessionId::parse(sessionId, sessionNumber))
        PluginGuiThreadCall::failed(logPrefix, "Session not found.");
    return PluginGuiThreadCall::runOrThrow<GetSessionEvent, GetSessionObject>(logPrefix, m_director,
                                                                              sessionNumber)
        ->result;
}

void ReceiverPluginSessionManager::slotSessionCreated(int sessionNumber)
{
    // The listener gets the text form, the one getSession takes, and not the director's number.
    // The string is a local that the lambda refers to, so the lambda must run before this method
    // returns.
    const std::string sessionId = PluginSessionId::format(sessionNumber);
    PluginListenerCall::notify(
        "ReceiverPluginSessionManager::slotSessionCreated", listener(),
        [&](KvrPlugin::IReceiverSessionManagerListener& l) { l.onSessionCreated(sessionId); });
}

boost::shared_ptr<KvrPlugin::IReceiverSessionManagerListener> ReceiverPluginSessionManager::listener() const
{
    std::lock_guard<std::mutex> lock(m_listenerMutex);
    // The copy keeps the listener alive while it is being called, with the mutex already free.
    return m_listener;
}

} // namespace Receiver
