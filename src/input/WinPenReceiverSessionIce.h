#pragma once
// The receiver's end of the pen device session. On connecting it asks the
// Sender's pen session for its pen interface version, twoway and bounded by
// the session's time-out, and logs whether the Sender supports pen. It sends
// no pen data and calls nothing else on the Sender's pen session.
//
//   auto session = KvrPen::WinPenReceiverSessionIce::create(communicator, nullptr);
//   session->setTimeout(5000);
//   session->connect(peer, nullptr, "", adapterName, identity);   // connect thread
//
// A Sender without the operation counts as one without pen support; every
// other failure of the connect or the probe reaches the caller.
#include "input/WinPenReceiverSessionIntf.h"
#include "session/DeviceSessionIce.h"

#include <KvrPen/PenSenderSessionIceIntf.h>

namespace KvrPen {

class WinPenReceiverSessionIce : public WinPenReceiverSessionIntf, public KvrCore::DeviceSessionIce
{
public:
    static IceUtil::Handle<WinPenReceiverSessionIce> create(const Ice::CommunicatorPtr& communicator,
                                                            const Ice::ObjectAdapterPtr& adapter);

    WinPenReceiverSessionIce(const Ice::CommunicatorPtr& communicator, const Ice::ObjectAdapterPtr& adapter);
    ~WinPenReceiverSessionIce() override;

    void connect(const KvrCore::SessionIceIntfPrx& peer, const Ice::ObjectAdapterPtr& adapter,
                 const std::string& endpoints, const std::string& adapterName,
                 const std::string& identity) override;
    using KvrCore::SessionIce::connect;

private:
    // Under the session's mutex; set by connect.
    PenSenderSessionIceIntfPrx m_penPrx;
    PenSenderSessionIceIntfPrx m_twowayPenPrx;
};

typedef IceUtil::Handle<WinPenReceiverSessionIce> WinPenReceiverSessionIcePtr;

} // namespace KvrPen
