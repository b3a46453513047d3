/*
 * Lets a plug-in use one in-process virtual channel over COM. Outgoing messages are checked and
 * copied from a SAFEARRAY into a byte vector before the channel sees them; a synchronous answer
 * makes the opposite trip into a new array. Incoming events take another route, through a listener
 * adapter that queues them on the shared command thread.
 */
#include "plugins/ComToVirtualChannelAdapter.h"

#include "core/CommandThread.h"
#include "plugins/ComAdapterCalls.h"
#include "plugins/ComValueConversions.h"
#include "plugins/ComVirtualChannelListenerAdapter.h"
#include "plugins/IVirtualChannel.h"

namespace KvrPlugin {

ComToVirtualChannelAdapter::ComToVirtualChannelAdapter(boost::shared_ptr<IVirtualChannel> channel,
                                                       std::shared_ptr<Utilities::CommandThread> commandThread)
    : m_channel(std::move(channel)), m_commandThread(std::move(commandThread))
{
}

ComToVirtualChannelAdapter::~ComToVirtualChannelAdapter()
{
    m_commandThread.reset();
}

HRESULT ComToVirtualChannelAdapter::addListener(ICoVirtualChannelListener* listener)
{
    return ComAdapterCalls::guarded("ComToVirtualChannelAdapter::addListener: unable to add listener", [&] {
        m_channel->addListener(boost::shared_ptr<IVirtualChannelListener>(
            new ComVirtualChannelListenerAdapter(listener, m_commandThread)));
        return S_OK;
    });
}

HRESULT ComToVirtualChannelAdapter::getId(BSTR* id)
{
    // Null is stored after this check, so the caller finds no stale pointer if reading the id
    // fails.
    if (!id)
        return E_INVALIDARG;
    *id = nullptr;
    return ComAdapterCalls::guarded("ComToVirtualChannelAdapter::getId: failed", [&] {
        *id = stringToBstr(m_channel->getId());
        return S_OK;
    });
}

HRESULT ComToVirtualChannelAdapter::getType(BSTR* type)
{
    if (!type)
        return E_INVALIDARG;
    *type = nullptr;
    return ComAdapterCalls::guarded("ComToVirtualChannelAdapter::getType: failed", [&] {
        *type = stringToBstr(m_channel->getType());
        return S_OK;
    });
}

HRESULT ComToVirtualChannelAdapter::isReadyToSend(char* isReady)
{
    if (!isReady)
        return E_INVALIDARG;
    return ComAdapterCalls::guarded("ComToVirtualChannelAdapter::isReadyToSend: failed", [&] {
        *isReady = m_channel->isReadyToSend() ? 1 : 0;
        return S_OK;
    });
}

HRESULT ComToVirtualChannelAdapter::messageBytes(SAFEARRAY* msg, std::vector<char>& bytes)
{
    LONG lowerBound = 0;
    // The tests run left to right: null first, then the shape, and the bound of dimension 1 only
    // once that dimension is known to exist. An array of bytes indexed 0 to 4 passes; one indexed
    // 1 to 5, one of two-byte elements or one with two dimensions gives E_INVALIDARG.
    if (!msg || SafeArrayGetDim(msg) != 1 || SafeArrayGetElemsize(msg) != 1 ||
        FAILED(SafeArrayGetLBound(msg, 1, &lowerBound)) || lowerBound != 0)
        return E_INVALIDARG;
    return safeArrayToBytes(msg, bytes);
}

HRESULT ComToVirtualChannelAdapter::sendMsgAsync(SAFEARRAY* msg)
{
    return ComAdapterCalls::guarded("ComToVirtualChannelAdapter::sendMsgAsync: Exception.", [&] {
        std::vector<char> bytes;
        const HRESULT checked = messageBytes(msg, bytes);
        // A refused message ends here, before the channel is called.
        if (FAILED(checked))
            return checked;
        m_channel->sendMsgAsync(bytes);
        return S_OK;
    });
}

HRESULT ComToVirtualChannelAdapter::sendMsgSync(SAFEARRAY* msg, SAFEARRAY** response)
{
    // Checked before anything is sent, so a call with nowhere to put the answer sends no message.
    if (!response)
        return E_INVALIDARG;
    return ComAdapterCalls::guarded("ComToVirtualChannelAdapter::sendMsgSync: Exception.", [&] {
        std::vector<char> bytes;
        const HRESULT checked = messageBytes(msg, bytes);
        if (FAILED(checked))
            return checked;
        std::vector<char> answer;
        m_channel->sendMsgSync(bytes, answer);
        SAFEARRAY* array = bytesToSafeArray(answer);
        // The channel has already handled the message by now, so this error tells only that the
        // answer is lost.
        if (!array) {
            QX_LOG_ERROR("ComToVirtualChannelAdapter::sendMsgSync: unable to create the answer array");
            *response = nullptr;
            return E_OUTOFMEMORY;
        }
        *response = array;
        return S_OK;
    });
}

} // namespace KvrPlugin
