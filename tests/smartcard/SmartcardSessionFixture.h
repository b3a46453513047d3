#pragma once
// A smart-card device session on a communicator of the test's own, paired
// with the scripted Sender's bus transport as the receiver session pairs it.
// Its device client opens the control device in the namespace given.
#include "SmartcardTestSupport.h"

#include "smartcard/SmartcardDevice.h"
#include "smartcard/SmartcardReceiverSessionIce.h"
#include "support/IceTestSupport.h"
#include "support/ScriptedSender.h"

namespace QxSmartcardTest {

class SmartcardSessionFixture
{
public:
    SmartcardSessionFixture()
        : communicator(QxTest::makeIceCommunicator({{"Ice.Warn.Dispatch", "0"}})),
          adapter(
              communicator->createObjectAdapterWithEndpoints("ReceiverSmartcard", "tcp -h 127.0.0.1 -p 0"))
    {
        adapter->activate();
    }
    ~SmartcardSessionFixture()
    {
        if (session)
            session->shutdown();
        session = nullptr;
        sender.shutdown();
        communicator->destroy();
    }

    Smartcard::SmartcardReceiverSessionIcePtr makeSession(Platform::DeviceNamespace& deviceNamespace)
    {
        session = Smartcard::createSmartcardReceiverSession(
            communicator, adapter, std::make_shared<Smartcard::SmartcardDevice>(deviceNamespace));
        return session;
    }

    // Pairs the session with the Sender's bus transport and waits until the
    // Sender knows its peer.
    bool pair()
    {
        session->setTimeout(10000);
        session->connect(
            sender.proxyOn<KvrCore::SessionIceIntfPrx>(communicator, QxTest::ScriptedSender::smartcardName),
            adapter, "", IceUtil::generateUUID(), IceUtil::generateUUID());
        return waitUntil([this] { return bool(bus().receiver()); });
    }

    QxTest::ScriptedSmartcardBus& bus() { return sender.smartcard(); }

    QxTest::ScriptedSender sender;
    Ice::CommunicatorPtr communicator;
    Ice::ObjectAdapterPtr adapter;
    Smartcard::SmartcardReceiverSessionIcePtr session;
};

} // namespace QxSmartcardTest
