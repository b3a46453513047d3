/*
 * Turns each session event into a command object and queues it on the shared command thread, where
 * the command calls the matching listener method. Texts are copied while the event is being
 * reported, so the caller's strings need not outlive the call. The adapter holds one listener
 * reference and each command takes another, so a queued call does not depend on the adapter still
 * existing.
 */
#include "plugins/ComReceiverSessionListenerAdapter.h"

#include "core/CommandThread.h"
#include "plugins/ComListenerCommand.h"

namespace KvrPlugin {

ComReceiverSessionListenerAdapter::ComReceiverSessionListenerAdapter(
    ICoReceiverSessionListener* listener, std::shared_ptr<Utilities::CommandThread> commandThread)
    : m_listener(listener), m_commandThread(std::move(commandThread))
{
    // The pointer is raw, so this reference is counted by hand and matched by the Release() in the
    // destructor.
    if (m_listener)
        m_listener->AddRef();
}

ComReceiverSessionListenerAdapter::~ComReceiverSessionListenerAdapter()
{
    // Gives up the thread first: if this is the last share, the thread is told to stop while the
    // adapter's listener reference still stands. A command still running then relies on its own
    // reference.
    m_commandThread.reset();
    if (m_listener)
        m_listener->Release();
}

void ComReceiverSessionListenerAdapter::onConnected()
{
    class OnConnected : public ComListenerCommand<ICoReceiverSessionListener>
    {
    public:
        explicit OnConnected(ICoReceiverSessionListener* listener)
            : ComListenerCommand(listener, "ComReceiverSessionListenerAdapter::onConnected - failed")
        {
        }

    private:
        HRESULT call(ICoReceiverSessionListener& listener) override { return listener.onConnected(); }
    };
    m_commandThread->enqueue(std::make_shared<OnConnected>(m_listener));
}

void ComReceiverSessionListenerAdapter::onDisconnected()
{
    class OnDisconnected : public ComListenerCommand<ICoReceiverSessionListener>
    {
    public:
        explicit OnDisconnected(ICoReceiverSessionListener* listener)
            : ComListenerCommand(listener, "ComReceiverSessionListenerAdapter::onDisconnected - failed")
        {
        }

    private:
        HRESULT call(ICoReceiverSessionListener& listener) override { return listener.onDisconnected(); }
    };
    m_commandThread->enqueue(std::make_shared<OnDisconnected>(m_listener));
}

void ComReceiverSessionListenerAdapter::onVirtualChannelCreated(const std::string& channelId,
                                                                const std::string& channelType)
{
    class OnVirtualChannelCreated : public ComListenerCommand<ICoReceiverSessionListener>
    {
    public:
        // own() can be called here because the base is built before the members. If the second
        // own() raises, the base is destroyed and frees the first text.
        OnVirtualChannelCreated(ICoReceiverSessionListener* listener, const std::string& id,
                                const std::string& type)
            : ComListenerCommand(listener, "ComReceiverSessionListenerAdapter::onVirtualChannelCreated - failed"),
              m_id(own(id)), m_type(own(type))
        {
        }

    private:
        HRESULT call(ICoReceiverSessionListener& listener) override
        {
            return listener.onVirtualChannelCreated(m_id, m_type);
        }
        // Borrowed from the base, which frees both texts; freeing them here would free them twice.
        BSTR m_id;
        BSTR m_type;
    };
    m_commandThread->enqueue(std::make_shared<OnVirtualChannelCreated>(m_listener, channelId, channelType));
}

void ComReceiverSessionListenerAdapter::onVirtualChannelDestroyed(const std::string& channelId)
{
    class OnVirtualChannelDestroyed : public ComListenerCommand<ICoReceiverSessionListener>
    {
    public:
        OnVirtualChannelDestroyed(ICoReceiverSessionListener* listener, const std::string& id)
            : ComListenerCommand(listener, "ComReceiverSessionListenerAdapter::onVirtualChannelDestroyed - failed"),
              m_id(own(id))
        {
        }

    private:
        HRESULT call(ICoReceiverSessionListener& listener) override
        {
            return listener.onVirtualChannelDestroyed(m_id);
        }
        BSTR m_id;
    };
    // The text is converted before enqueue() is reached, so a failed conversion queues nothing.
    m_commandThread->enqueue(std::make_shared<OnVirtualChannelDestroyed>(m_listener, channelId));
}

} // namespace KvrPlugin
