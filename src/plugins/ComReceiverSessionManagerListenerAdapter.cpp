/*
 * Queues a call of the plug-in's listener for each session created or destroyed, so the listener
 * runs on the command thread and not on the reporting one. Both events take the same path: a local
 * command class copies the session id, and enqueue() hands it over. Commands keep their own
 * listener reference and id, so they can outlast the adapter.
 */
#include "plugins/ComReceiverSessionManagerListenerAdapter.h"

#include "core/CommandThread.h"
#include "plugins/ComListenerCommand.h"

namespace KvrPlugin {

ComReceiverSessionManagerListenerAdapter::ComReceiverSessionManagerListenerAdapter(
    ICoReceiverSessionManagerListener* listener, std::shared_ptr<Utilities::CommandThread> commandThread)
    : m_listener(listener), m_commandThread(std::move(commandThread))
{
    if (m_listener)
        m_listener->AddRef();
}

ComReceiverSessionManagerListenerAdapter::~ComReceiverSessionManagerListenerAdapter()
{
    // Order matters when this is the last share: the thread is told to stop before the adapter's
    // listener reference goes.
    m_commandThread.reset();
    if (m_listener)
        m_listener->Release();
}

void ComReceiverSessionManagerListenerAdapter::onSessionCreated(const std::string& sessionId)
{
    class OnSessionCreated : public ComListenerCommand<ICoReceiverSessionManagerListener>
    {
    public:
        OnSessionCreated(ICoReceiverSessionManagerListener* listener, const std::string& id)
            : ComListenerCommand(listener, "ComReceiverSessionManagerListenerAdapter::onSessionCreated - failed"),
              m_id(own(id))
        {
        }

    private:
        HRESULT call(ICoReceiverSessionManagerListener& listener) override { return listener.onSessionCreated(m_id); }
        // Points to a text the base owns and frees, so this class needs no destructor.
        BSTR m_id;
    };
    m_commandThread->enqueue(std::make_shared<OnSessionCreated>(m_listener, sessionId));
}

void ComReceiverSessionManagerListenerAdapter::onSessionDestroyed(const std::string& sessionId)
{
    class OnSessionDestroyed : public ComListenerCommand<ICoReceiverSessionManagerListener>
    {
    public:
        OnSessionDestroyed(ICoReceiverSessionManagerListener* listener, const std::string& id)
            : ComListenerCommand(listener, "ComReceiverSessionManagerListenerAdapter::onSessionDestroyed - failed"),
              m_id(own(id))
        {
        }

    private:
        HRESULT call(ICoReceiverSessionManagerListener& listener) override
        {
            return listener.onSessionDestroyed(m_id);
        }
        BSTR m_id;
    };
    m_commandThread->enqueue(std::make_shared<OnSessionDestroyed>(m_listener, sessionId));
}

} // namespace KvrPlugin
