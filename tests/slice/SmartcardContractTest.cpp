// Wire contract of the smart-card transports: two device sessions that pass the
// card filter driver's records through as opaque byte sequences.
#include "slice/DeviceSessionStub.h"
#include "slice/InterfaceTable.h"
#include "slice/StreamBytes.h"
#include "support/EventLoop.h"
#include "support/IceTestSupport.h"

#include <Smartcard/ISmartcardBusTransport.h>
#include <Smartcard/ISmartcardDeviceTransport.h>

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace {

// Records every call as (operation, bytes).
class CallLog
{
public:
    void add(const std::string& operation, const Ice::ByteSeq& bytes = Ice::ByteSeq())
    {
        // Ice runs the servant's methods on its dispatch threads while the test thread polls
        // calls(), so both sides take this lock.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.emplace_back(operation, bytes);
    }
    std::vector<std::pair<std::string, Ice::ByteSeq>> calls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Returned as a copy made under the lock, so the caller can compare it while later calls
        // are still being added.
        return m_calls;
    }

private:
    std::mutex m_mutex;
    std::vector<std::pair<std::string, Ice::ByteSeq>> m_calls;
};

// DeviceSessionStub supplies the session operations, so only the interface's own three are
// overridden here. Each logs under its operation name, and disconnect, which carries no record,
// logs an empty sequence.
class TestBusTransport : public QxSliceTest::DeviceSessionStub<Smartcard::ISmartcardBusTransport>,
                         public CallLog
{
public:
    void connect(const Ice::ByteSeq& readerDescription, const Ice::Current&) override
    {
        add("connect", readerDescription);
    }
    void disconnect(const Ice::Current&) override { add("disconnect"); }
    void deviceResponse(const Ice::ByteSeq& response, const Ice::Current&) override
    {
        add("deviceResponse", response);
    }
};

class TestDeviceTransport : public QxSliceTest::DeviceSessionStub<Smartcard::ISmartcardDeviceTransport>,
                            public CallLog
{
public:
    void deviceRequest(const Ice::ByteSeq& request, const Ice::Current&) override
    {
        add("deviceRequest", request);
    }
};

// Byte i is (i * 7 + 1) modulo 256: 1, 8, 15 and so on, with i = 36 giving 253 and i = 37 wrapping
// to 4. Because 7 and 256 share no factor, the values repeat only after 256 bytes, so a lost or
// shifted byte shows in the comparison.
Ice::ByteSeq pattern(size_t size)
{
    Ice::ByteSeq bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<Ice::Byte>(i * 7 + 1);
    }
    return bytes;
}

TEST(SmartcardContract, TypeIdsModesAndForeignOperations)
{
    // Keeps Ice from logging warnings about exceptions that leave a dispatch.
    QxTest::IceTestPair ice(QxTest::IceProperties{{"Ice.Warn.Dispatch", "0"}});
    const Ice::OperationMode normal = Ice::Normal;
    // Each row gives a name, a proxy to a live servant, the most derived type id, the ids of the
    // whole inheritance chain in alphabetical order, and the interface's own operations with their
    // modes. The mode matters because Ice may repeat an idempotent call after a failure, but keeps
    // at-most-once semantics for a normal one.
    QxSliceTest::expectInterfaceTable({
        {"ISmartcardBusTransport",
         ice.add(new TestBusTransport),
         "::Smartcard::ISmartcardBusTransport",
         {"::Ice::Object", "::KvrCore::DeviceSessionIceIntf", "::KvrCore::SessionIceIntf",
          "::Smartcard::ISmartcardBusTransport"},
         {{"connect", normal}, {"disconnect", normal}, {"deviceResponse", normal}}},
        {"ISmartcardDeviceTransport",
         ice.add(new TestDeviceTransport),
         "::Smartcard::ISmartcardDeviceTransport",
         {"::Ice::Object", "::KvrCore::DeviceSessionIceIntf", "::KvrCore::SessionIceIntf",
          "::Smartcard::ISmartcardDeviceTransport"},
         {{"deviceRequest", normal}}},
    });
}

TEST(SmartcardContract, RecordsPassUnchangedInBothDirections)
{
    QxTest::IceTestPair ice;
    // The handles keep the concrete servant type, so the test can read calls() directly after the
    // servants are registered.
    IceUtil::Handle<TestBusTransport> bus = new TestBusTransport;
    IceUtil::Handle<TestDeviceTransport> device = new TestDeviceTransport;
    auto busPrx = ice.addAs<Smartcard::ISmartcardBusTransportPrx>(bus);
    auto devicePrx = ice.addAs<Smartcard::ISmartcardDeviceTransportPrx>(device);

    // The reader description is 104 bytes, a response at most 4096, and empty is allowed.
    busPrx->connect(pattern(104));
    busPrx->deviceResponse(pattern(4096));
    busPrx->deviceResponse(Ice::ByteSeq());
    busPrx->disconnect();
    // These calls were twoway: each returned only after the servant's method had run, so the log
    // is complete here and in call order without waiting.
    const std::vector<std::pair<std::string, Ice::ByteSeq>> expectedBus = {{"connect", pattern(104)},
                                                                           {"deviceResponse", pattern(4096)},
                                                                           {"deviceResponse", {}},
                                                                           {"disconnect", {}}};
    EXPECT_EQ(expectedBus, bus->calls());

    // Requests may arrive oneway, overlapping; each arrives whole.
    auto oneway = devicePrx->ice_oneway();
    oneway->deviceRequest(pattern(300));
    oneway->deviceRequest(Ice::ByteSeq());
    // A oneway call returns before the servant has run, so the log has to be polled until both
    // requests are in it.
    EXPECT_TRUE(QxTest::processEventsUntil([&] { return device->calls().size() == 2; }, 30000));
    const std::vector<std::pair<std::string, Ice::ByteSeq>> expectedDevice = {{"deviceRequest", pattern(300)},
                                                                              {"deviceRequest", {}}};
    EXPECT_EQ(expectedDevice, device->calls());

    // An empty sequence is its size 0 alone.
    QxSliceTest::StreamBytes stream;
    // Ice writes a size below 255 as one byte and a larger one as 255 followed by four bytes. The
    // empty sequence therefore gives a single zero byte, while the 300-byte request above needs
    // the long form.
    EXPECT_EQ(std::vector<Ice::Byte>{0}, stream.write(Ice::ByteSeq()));
}

} // namespace
