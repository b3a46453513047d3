/*
 * Forwards channel events to a plug-in's COM listener by two routes. Readiness and one-way
 * messages become command objects queued on the shared command thread, while a synchronous message
 * calls the listener directly and turns its answer array back into bytes. The adapter's reference
 * keeps the listener alive between the constructor and the destructor.
 */
#include "plugins/ComVirtualChannelListenerAdapter.h"

#include "core/CommandThread.h"
#include "core/Log.h"
#include "core/PluginException.h"
#include "plugins/ComListenerCommand.h"

namespace KvrPlugin {

ComVirtualChannelListenerAdapter::ComVirtualChannelListenerAdapter(
    ICoVirtualChannelListener* listener, std::shared_ptr<Utilities::CommandThread> commandThread)
    : m_listener(listener), m_commandThread(std::move(commandThread))
{
    if (m_listener)
        m_listener->AddRef();
}

ComVirtualChannelListenerAdapter::~ComVirtualChannelListenerAdapter()
{
    // The share in the thread is given up first, so if it was the last one, the thread object is
    // destroyed while the listener is still referenced.
    m_commandThread.reset();
    if (m_listener)
        m_listener->Release();
}

void ComVirtualChannelListenerAdapter::onReadyToSend()
{
    class OnReadyToSend : public ComListenerCommand<ICoVirtualChannelListener>
    {
    public:
        explicit OnReadyToSend(ICoVirtualChannelListener* listener)
            : ComListenerCommand(listener, "ComVirtualChannelListenerAdapter::onReadyToSend - failed")
        {
        }

    private:
        HRESULT call(ICoVirtualChannelListener& listener) override { return listener.onReadyToSend(); }
    };
    m_commandThread->enqueue(std::make_shared<OnReadyToSend>(m_listener));
}

void ComVirtualChannelListenerAdapter::onMsgAsync(const std::vector<char>& message)
{
    // A message array that cannot be made reaches the plug-in as null.
    class OnMsgAsync : public ComListenerCommand<ICoVirtualChannelListener>
    {
    public:
        // The array is built here, on the caller's thread, so the caller may change or free its
        // vector once onMsgAsync returns.
        OnMsgAsync(ICoVirtualChannelListener* listener, const std::vector<char>& message)
            : ComListenerCommand(listener, "ComVirtualChannelListenerAdapter::onMsgAsync - failed"),
              m_message(bytesToSafeArray(message))
        {
        }
        // The array belongs to the command and lasts until the command is destroyed, so the
        // listener's call can read it without taking it over.
        ~OnMsgAsync() override { SafeArrayDestroy(m_message); }

    private:
        HRESULT call(ICoVirtualChannelListener& listener) override { return listener.onMsgAsync(m_message); }
        SAFEARRAY* m_message;
    };
    m_commandThread->enqueue(std::make_shared<OnMsgAsync>(m_listener, message));
}

void ComVirtualChannelListenerAdapter::onMsgSync(const std::vector<char>& message, std::vector<char>& reply)
{
    // Checked first because the call below goes straight through the pointer.
    if (!m_listener) {
        QX_LOG_ERROR("ComVirtualChannelListenerAdapter::onMsgSync: no listener");
        throw PluginException("ComVirtualChannelListenerAdapter::onMsgSync: no listener");
    }
    SAFEARRAY* request = bytesToSafeArray(message);
    // Starts as null, so a plug-in that succeeds without setting an answer gives an empty reply.
    SAFEARRAY* answer = nullptr;
    const HRESULT result = m_listener->onMsgSync(request, &answer);
    std::vector<char> bytes;
    // The answer is copied before either result is examined, so both arrays can be destroyed ahead
    // of the error branches. A failed call is reported in preference to an unreadable answer.
    const HRESULT copied = safeArrayToBytes(answer, bytes);
    SafeArrayDestroy(answer);
    SafeArrayDestroy(request);
    if (FAILED(result)) {
        QX_LOG_ERROR("ComVirtualChannelListenerAdapter::onMsgSync: onMsgAsync failed");
        throw PluginException("ComVirtualChannelListenerAdapter::onMsgSync: the plug-in failed");
    }
    if (FAILED(copied)) {
        QX_LOG_ERROR("ComVirtualChannelListenerAdapter::onMsgSync: unable to read the answer");
        throw PluginException("ComVirtualChannelListenerAdapter::onMsgSync: unable to read the answer");
    }
    // Reached only on success; when an exception is raised above, the caller's reply keeps its old
    // contents.
    reply.swap(bytes);
}

} // namespace KvrPlugin
