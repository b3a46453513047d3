/*
 * Gives a plug-in its entry to the in-process session manager and starts the command thread that
 * the objects reached from here share. getSession() passes a share to the session object, which
 * passes it on to its channels and window. Listener adapters take one as well, so releasing this
 * object need not end the thread.
 */
#include "plugins/ComToReceiverSessionManagerAdapter.h"

#include "core/CommandThread.h"
#include "plugins/ComAdapterCalls.h"
#include "plugins/ComFamilyCommandThread.h"
#include "plugins/ComReceiverSessionManagerListenerAdapter.h"
#include "plugins/ComToReceiverSessionAdapter.h"
#include "plugins/ComValueConversions.h"
#include "plugins/IReceiverSession.h"
#include "plugins/IReceiverSessionManager.h"

namespace KvrPlugin {

// The thread starts as the last step of construction, so if that throws, only the manager pointer
// has to be undone.
ComToReceiverSessionManagerAdapter::ComToReceiverSessionManagerAdapter(
    boost::shared_ptr<IReceiverSessionManager> manager)
    : m_manager(std::move(manager)), m_commandThread(ComFamilyCommandThread::start())
{
}

ComToReceiverSessionManagerAdapter::~ComToReceiverSessionManagerAdapter()
{
    // Stops the thread only if no session, channel, window or listener adapter still holds a
    // share.
    m_commandThread.reset();
}

HRESULT ComToReceiverSessionManagerAdapter::addListener(ICoReceiverSessionManagerListener* listener)
{
    return ComAdapterCalls::guarded("ComToReceiverSessionManagerAdapter::addListener: unable to add listener", [&] {
        m_manager->addListener(boost::shared_ptr<IReceiverSessionManagerListener>(
            new ComReceiverSessionManagerListenerAdapter(listener, m_commandThread)));
        return S_OK;
    });
}

HRESULT ComToReceiverSessionManagerAdapter::getAvailableSessionIds(VARIANT* sessionIds)
{
    return ComAdapterCalls::strings("ComToReceiverSessionManagerAdapter::getAvailableSessionIds: failed",
                                    "ComToReceiverSessionManagerAdapter::getAvailableSessionIds: stringsToVariant failed",
                                    sessionIds, [&] { return m_manager->getAvailableSessionIds(); });
}

HRESULT ComToReceiverSessionManagerAdapter::getSession(BSTR id, ICoReceiverSession** session)
{
    return ComAdapterCalls::handOut<ComToReceiverSessionAdapter>(
        "ComToReceiverSessionManagerAdapter::getSession: unable to obtain session", session, m_commandThread,
        [&] { return m_manager->getSession(bstrToString(id)); });
}

} // namespace KvrPlugin
