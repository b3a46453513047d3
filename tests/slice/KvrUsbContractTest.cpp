// Wire contract of the USB device sessions: one opaque message operation each way.
#include "slice/DeviceSessionStub.h"
#include "slice/InterfaceTable.h"
#include "support/EventLoop.h"
#include "support/IceTestSupport.h"

#include <KvrUsb/PhysicalUsbDeviceSessionIceIntf.h>
#include <KvrUsb/VirtualUsbDeviceSessionIceIntf.h>

#include <gtest/gtest.h>

#include <mutex>

namespace {

// Checks, through calls on Ice proxies, that both USB session interfaces answer with the expected
// type ids and operation modes and that SendMsg delivers byte messages unaltered. One template
// stub serves both interfaces: SendMsg appends each message to a list and messages() hands the
// test a copy. Ice may dispatch on another thread than the one reading, so both sides take the
// mutex. A twoway call has stored its message when it returns, while a oneway call has to be
// waited for.
template <class Base> class TestUsbSession : public QxSliceTest::DeviceSessionStub<Base>
{
public:
    void SendMsg(const Ice::ByteSeq& msg, const Ice::Current&) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.push_back(msg);
    }
    std::vector<Ice::ByteSeq> messages()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages;
    }

private:
    std::mutex m_mutex;
    std::vector<Ice::ByteSeq> m_messages;
};

TEST(KvrUsbContract, TypeIdsModesAndForeignOperations)
{
    // The refusals below are wanted, so Ice's dispatch warnings are switched off.
    QxTest::IceTestPair ice(QxTest::IceProperties{{"Ice.Warn.Dispatch", "0"}});
    QxSliceTest::expectInterfaceTable({
        {"VirtualUsbDeviceSessionIceIntf",
         ice.add(new TestUsbSession<KvrUsb::VirtualUsbDeviceSessionIceIntf>),
         "::KvrUsb::VirtualUsbDeviceSessionIceIntf",
         {"::Ice::Object", "::KvrCore::DeviceSessionIceIntf", "::KvrCore::SessionIceIntf",
          "::KvrUsb::VirtualUsbDeviceSessionIceIntf"},
         {{"SendMsg", Ice::Idempotent}}},
        {"PhysicalUsbDeviceSessionIceIntf",
         ice.add(new TestUsbSession<KvrUsb::PhysicalUsbDeviceSessionIceIntf>),
         "::KvrUsb::PhysicalUsbDeviceSessionIceIntf",
         {"::Ice::Object", "::KvrCore::DeviceSessionIceIntf", "::KvrCore::SessionIceIntf",
          "::KvrUsb::PhysicalUsbDeviceSessionIceIntf"},
         {{"SendMsg", Ice::Idempotent}}},
    });
    // The name is "SendMsg" with a capital S.
    std::vector<Ice::Byte> out;
    // ice_invoke sends the name as plain text, which the generated proxy would not allow.
    EXPECT_THROW(ice.add(new TestUsbSession<KvrUsb::PhysicalUsbDeviceSessionIceIntf>)
                     ->ice_invoke("sendMsg", Ice::Idempotent, std::vector<Ice::Byte>(), out),
                 Ice::OperationNotExistException);
}

TEST(KvrUsbContract, MessagesUpToTheLargestArriveWhole)
{
    QxTest::IceTestPair ice;
    // The tests keep servant handles because messages() is not reachable through a proxy.
    IceUtil::Handle<TestUsbSession<KvrUsb::PhysicalUsbDeviceSessionIceIntf>> physical =
        new TestUsbSession<KvrUsb::PhysicalUsbDeviceSessionIceIntf>;
    IceUtil::Handle<TestUsbSession<KvrUsb::VirtualUsbDeviceSessionIceIntf>> virtualUsb =
        new TestUsbSession<KvrUsb::VirtualUsbDeviceSessionIceIntf>;
    auto physicalPrx = ice.addAs<KvrUsb::PhysicalUsbDeviceSessionIceIntfPrx>(physical);
    auto virtualPrx = ice.addAs<KvrUsb::VirtualUsbDeviceSessionIceIntfPrx>(virtualUsb);

    Ice::ByteSeq largest(528384);
    for (size_t i = 0; i < largest.size(); ++i) {
        // The pattern repeats out of step with power-of-two blocks, so shifted blocks show: offset
        // 0 holds 0, offset 1024 holds 20.
        largest[i] = static_cast<Ice::Byte>(i % 251);
    }
    physicalPrx->SendMsg(largest);
    // An empty message must still be counted as one.
    physicalPrx->SendMsg(Ice::ByteSeq());
    EXPECT_EQ((std::vector<Ice::ByteSeq>{largest, {}}), physical->messages());

    // The receiver sends its messages oneway.
    virtualPrx->ice_oneway()->SendMsg(Ice::ByteSeq{12, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0});
    // A oneway call returns before the servant has run, hence the wait before front() is used.
    EXPECT_TRUE(QxTest::processEventsUntil([&] { return virtualUsb->messages().size() == 1; }, 30000));
    EXPECT_EQ((Ice::ByteSeq{12, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0}), virtualUsb->messages().front());
}

} // namespace
