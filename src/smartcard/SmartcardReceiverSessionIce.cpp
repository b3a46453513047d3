/*
 * Joins a DeviceWorker and an Ice session: the servant's requests go to the worker, and the
 * worker's callbacks go out to the peer through send(). The session mutex covers the connection
 * checks, the calls to the peer and m_disconnectDue. start() sets that flag and stop() uses it up,
 * so one start leads to at most one disconnect call.
 */
#include "smartcard/SmartcardReceiverSessionIce.h"

#include "app/IceExceptionText.h"
#include "core/Log.h"
#include "drivers/smartcard/PcscReader.h"
#include "smartcard/SmartcardDevice.h"
#include "smartcard/SmartcardDeviceTransport.h"

#include <utility>

namespace Smartcard {

using Lock = IceUtil::RecMutex::Lock;
using Utilities::iceExceptionText;

std::atomic<uint32_t> SmartcardReceiverSessionIce::s_responseCounter{0};

SmartcardReceiverSessionIcePtr createSmartcardReceiverSession(const Ice::CommunicatorPtr& communicator,
                                                              const Ice::ObjectAdapterPtr& adapter,
                                                              std::shared_ptr<ISmartcardDevice> device)
{
    if (!device)
        device = std::make_shared<SmartcardDevice>();
    auto worker = std::make_shared<DeviceWorker>(std::move(device));
    SmartcardReceiverSessionIcePtr session = new SmartcardReceiverSessionIce(worker, communicator, adapter);
    // The session needs its worker at construction, so the worker can learn its handler only now,
    // before anyone calls start().
    worker->setResponseHandler(session.get());
    session->setServant(new SmartcardDeviceTransport(session));
    return session;
}

SmartcardReceiverSessionIce::SmartcardReceiverSessionIce(std::shared_ptr<DeviceWorker> worker,
                                                         const Ice::CommunicatorPtr& communicator,
                                                         const Ice::ObjectAdapterPtr& adapter)
    : KvrCore::DeviceSessionIce(communicator, adapter), m_worker(std::move(worker))
{
    setSessionName("SmartcardReceiverSessionIce");
}

SmartcardReceiverSessionIce::~SmartcardReceiverSessionIce()
{
    // The worker thread calls this session: it ends before the session does.
    if (m_worker) {
        m_worker->stop();
        // Cleared because the worker is shared and another holder could keep it longer than this
        // session lives.
        m_worker->setResponseHandler(nullptr);
        m_worker.reset();
    }
}

// Fetches the proxy for each call, so a newly paired peer is used at once. The unchecked cast
// makes no remote call; a null proxy becomes an exception that stop() and send() catch like a
// failed call.
ISmartcardBusTransportPrx SmartcardReceiverSessionIce::busTransport()
{
    ISmartcardBusTransportPrx transport = ISmartcardBusTransportPrx::uncheckedCast(getOnewayRemoteProxy());
    if (!transport)
        throw IceUtil::NullHandleException(__FILE__, __LINE__);
    return transport;
}

bool SmartcardReceiverSessionIce::isSupported()
{
    const bool supported = SmartcardFilter::PcscReader::serviceAvailable();
    QX_LOG_DEBUG("SmartcardReceiverSessionIce::isSupported: " << (supported ? 1 : 0));
    return supported;
}

void SmartcardReceiverSessionIce::start()
{
    QX_LOG_DEBUG("SmartcardReceiverSessionIce::start");
    {
        Lock lock(m_mutex);
        // Set any later, the flag would be missed by a stop() coming from the worker, and the peer
        // would get no disconnect.
        m_disconnectDue = true;
    }
    // A device error may stop the session as soon as the worker runs.
    if (m_worker && m_worker->start())
        return;
    // No worker, or one that did not start: the flag is taken back, so a later stop() sends
    // nothing.
    Lock lock(m_mutex);
    m_disconnectDue = false;
}

void SmartcardReceiverSessionIce::stop()
{
    QX_LOG_DEBUG("SmartcardReceiverSessionIce::stop");
    // Done before taking the mutex, because the worker's callbacks lock it in send().
    if (m_worker)
        m_worker->stop();
    Lock lock(m_mutex);
    if (!m_disconnectDue)
        return;
    // Used up even if the peer is unreachable now; the disconnect is not made up for later.
    m_disconnectDue = false;
    if (!isConnected() || !isRemoteSessionConnected())
        return;
    try {
        busTransport()->disconnect();
    } catch (const IceUtil::Exception& e) {
        QX_LOG_DEBUG("SmartcardReceiverSessionIce::stop: Ice exception: " << iceExceptionText(e));
        clearRemoteSessionConnected();
    }
}

void SmartcardReceiverSessionIce::deviceRequest(const Ice::ByteSeq& request)
{
    if (m_worker)
        m_worker->deviceRequest(request);
}

void SmartcardReceiverSessionIce::onDeviceResponse(const std::vector<uint8_t>& response)
{
    send(false, response);
}

void SmartcardReceiverSessionIce::onHandshakeRequest(const std::vector<uint8_t>& handshake)
{
    send(true, handshake);
}

void SmartcardReceiverSessionIce::onDeviceError()
{
    QX_LOG_DEBUG("SmartcardReceiverSessionIce::onDeviceError");
    stop();
}

void SmartcardReceiverSessionIce::send(bool handshake, const std::vector<uint8_t>& data)
{
    // fetch_add returns the old sum, so the size is added again: 1000 before and 104 bytes now
    // give 1104. Data dropped below for want of a peer is counted too, and the sum wraps at 32
    // bits.
    const uint32_t total = s_responseCounter.fetch_add(uint32_t(data.size())) + uint32_t(data.size());
    if (handshake)
        QX_LOG_DEBUG("SmartcardReceiverSessionIce::onHandshakeRequest sent: " << data.size()
                                                                              << " total: " << total);
    // Held over both check and call, so that the disconnect in stop() cannot fall between them.
    Lock lock(m_mutex);
    if (!isConnected() || !isRemoteSessionConnected())
        return;
    try {
        if (handshake)
            busTransport()->connect(data);
        else
            busTransport()->deviceResponse(data);
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR((handshake ? "SmartcardReceiverSessionIce::onHandshakeRequest: Ice exception: "
                                : "SmartcardReceiverSessionIce::onDeviceResponse: Ice exception: ")
                     << iceExceptionText(e));
        clearRemoteSessionConnected();
    }
}

} // namespace Smartcard
