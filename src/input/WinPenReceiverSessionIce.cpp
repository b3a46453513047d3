/*
 * Opens the pen session towards the Sender and finds out whether the Sender handles pen.
 * Connecting runs the base session's connect, derives a oneway and a twoway pen proxy from the
 * resulting remote proxies, then asks for the version over the twoway one, since a oneway call can
 * return no value.
 */
#include "input/WinPenReceiverSessionIce.h"

#include "core/Log.h"
#include "session/DeviceSessionIceImpl.h"

namespace KvrPen {

IceUtil::Handle<WinPenReceiverSessionIce>
WinPenReceiverSessionIce::create(const Ice::CommunicatorPtr& communicator,
                                 const Ice::ObjectAdapterPtr& adapter)
{
    IceUtil::Handle<WinPenReceiverSessionIce> session = new WinPenReceiverSessionIce(communicator, adapter);
    // The servant is given a handle to the session, so it is set once `session` owns the object. A
    // temporary handle made in the constructor could bring the reference count back to zero and
    // delete the object.
    session->setServant(new KvrCore::DeviceSessionIceImpl(session));
    return session;
}

WinPenReceiverSessionIce::WinPenReceiverSessionIce(const Ice::CommunicatorPtr& communicator,
                                                   const Ice::ObjectAdapterPtr& adapter)
    : KvrCore::DeviceSessionIce(communicator, adapter)
{
    setSessionName("WinPenReceiverSessionIce");
}

WinPenReceiverSessionIce::~WinPenReceiverSessionIce() = default;

void WinPenReceiverSessionIce::connect(const KvrCore::SessionIceIntfPrx& peer,
                                       const Ice::ObjectAdapterPtr& adapter, const std::string& endpoints,
                                       const std::string& adapterName, const std::string& identity)
{
    KvrCore::SessionIce::connect(peer, adapter, endpoints, adapterName, identity);
    PenSenderSessionIceIntfPrx twoway;
    {
        IceUtil::RecMutex::Lock lock(m_mutex);
        // uncheckedCast makes no remote call, so the lock is not held across a wait here.
        m_penPrx = PenSenderSessionIceIntfPrx::uncheckedCast(getOnewayRemoteProxy());
        m_twowayPenPrx = PenSenderSessionIceIntfPrx::uncheckedCast(getTwowayRemoteProxy());
        twoway = m_twowayPenPrx;
    }
    // The probe waits through the session's call cut (the session's cancel
    // ends it) and the proxy's invocation time-out. No lock is held while the
    // Sender answers, so it may call this session meanwhile.
    try {
        // Version 0 counts as no pen support, and any other value as support. The proxies are
        // already set, so they stay set whatever the probe's outcome.
        if (callPeer(QX_PEER_OPERATION(twoway, getPenInterfaceVersion)) != 0)
            QX_LOG_DEBUG("WinPenReceiverSessionIce::connect: Sender supports pen");
        else
            QX_LOG_DEBUG("WinPenReceiverSessionIce::connect: Sender does not support pen");
    } catch (const Ice::OperationNotExistException&) {
        QX_LOG_DEBUG("WinPenReceiverSessionIce::connect: Sender does not support pen");
    }
}

} // namespace KvrPen
