/*
 * Gives a plug-in COM access to one in-process session. Plain values are converted and written
 * through the caller's pointer, while channels and the display window are wrapped in COM adapters
 * of their own. The command thread is passed to these objects and to the listener adapters, so the
 * events of the whole family run on one thread.
 */
#include "plugins/ComToReceiverSessionAdapter.h"

#include "core/CommandThread.h"
#include "plugins/ComAdapterCalls.h"
#include "plugins/ComReceiverSessionListenerAdapter.h"
#include "plugins/ComToDisplayWindowAdapter.h"
#include "plugins/ComToVirtualChannelAdapter.h"
#include "plugins/ComValueConversions.h"
#include "plugins/IDisplayWindow.h"
#include "plugins/IReceiverSession.h"
#include "plugins/IVirtualChannel.h"

namespace KvrPlugin {

ComToReceiverSessionAdapter::ComToReceiverSessionAdapter(boost::shared_ptr<IReceiverSession> session,
                                                         std::shared_ptr<Utilities::CommandThread> commandThread)
    : m_session(std::move(session)), m_commandThread(std::move(commandThread))
{
}

ComToReceiverSessionAdapter::~ComToReceiverSessionAdapter()
{
    // If this was the last share, the thread is told to stop here, while the session pointer is
    // still held.
    m_commandThread.reset();
}

HRESULT ComToReceiverSessionAdapter::addListener(ICoReceiverSessionListener* listener)
{
    // The adapter takes its own thread share, so events can still reach the listener after the
    // plug-in releases this object.
    return ComAdapterCalls::guarded("ComToReceiverSessionAdapter::addListener: unable to add listener", [&] {
        m_session->addListener(boost::shared_ptr<IReceiverSessionListener>(
            new ComReceiverSessionListenerAdapter(listener, m_commandThread)));
        return S_OK;
    });
}

HRESULT ComToReceiverSessionAdapter::getSessionId(BSTR* id)
{
    // After this check the result is set to null, so a failure while reading the id does not leave
    // a stale pointer with the caller.
    if (!id)
        return E_INVALIDARG;
    *id = nullptr;
    return ComAdapterCalls::guarded("ComToReceiverSessionAdapter::getSessionId: failed", [&] {
        *id = stringToBstr(m_session->getSessionId());
        return S_OK;
    });
}

HRESULT ComToReceiverSessionAdapter::getVirtualChannelIds(VARIANT* sessionIds)
{
    // Despite its name, the parameter receives channel ids.
    return ComAdapterCalls::strings("ComToReceiverSessionAdapter::getVirtualChannelIds: failed",
                                    "ComToReceiverSessionAdapter::getVirtualChannelIds: stringsToVariant failed",
                                    sessionIds, [&] { return m_session->getVirtualChannelIds(); });
}

HRESULT ComToReceiverSessionAdapter::createVirtualChannel(BSTR id, ICoVirtualChannel** virtualChannel)
{
    // The id is converted inside the lambda, so an exception from the conversion rises at the same
    // point as one from the session.
    return ComAdapterCalls::handOut<ComToVirtualChannelAdapter>(
        "ComToReceiverSessionAdapter::createVirtualChannel: unable to create", virtualChannel, m_commandThread,
        [&] { return m_session->createVirtualChannel(bstrToString(id)); });
}

HRESULT ComToReceiverSessionAdapter::getVirtualChannel(BSTR id, ICoVirtualChannel** virtualChannel)
{
    return ComAdapterCalls::handOut<ComToVirtualChannelAdapter>(
        "ComToReceiverSessionAdapter::getVirtualChannel: failed to get channel", virtualChannel, m_commandThread,
        [&] { return m_session->getVirtualChannel(bstrToString(id)); });
}

HRESULT ComToReceiverSessionAdapter::isConnected(char* connected)
{
    if (!connected)
        return E_INVALIDARG;
    return ComAdapterCalls::guarded("ComToReceiverSessionAdapter::isConnected: failed", [&] {
        *connected = m_session->isConnected() ? 1 : 0;
        return S_OK;
    });
}

HRESULT ComToReceiverSessionAdapter::getDisplayWindow(ICoDisplayWindow** window)
{
    // The window adapter gets a thread share as well, so the thread can outlive this session
    // object.
    return ComAdapterCalls::handOut<ComToDisplayWindowAdapter>("ComToReceiverSessionAdapter::getDisplayWindow: failed",
                                                               window, m_commandThread,
                                                               [&] { return m_session->getDisplayWindow(); });
}

} // namespace KvrPlugin
