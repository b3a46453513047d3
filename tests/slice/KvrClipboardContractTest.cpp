// Wire contract of clipboard redirection: the clipboard device session, the
// local clipboard proxy interface and the records they share.
#include "slice/DeviceSessionStub.h"
#include "support/Gate.h"
#include "slice/InterfaceTable.h"
#include "slice/RequestLayout.h"
#include "slice/StreamBytes.h"
#include "slice/WorkerThreads.h"
#include "support/EventLoop.h"
#include "support/IceTestSupport.h"

#include <KvrClipboard/ClipboardDeviceSessionIceIntf.h>
#include <KvrClipboard/ClipboardProxyIceIntf.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

using Bytes = std::vector<Ice::Byte>;
using QxTest::Gate;

// getClipboardData is answered from a worker thread once the gate opens, with
// the record set before the call.
class TestClipboardSession
    : public QxSliceTest::DeviceSessionStub<KvrClipboard::ClipboardDeviceSessionIceIntf>
{
public:
    void setClipboardTypes(const Ice::StringSeq&, const Ice::Current&) override {}
    void selectClipboardType(const KvrClipboard::ClipboardTypeInfo&, const Ice::Current&) override {}
    // Asynchronous dispatch: the method returns without a reply, and the call stays open until the
    // worker uses the callback.
    void getClipboardData_async(const KvrClipboard::AMD_ClipboardDeviceSessionIceIntf_getClipboardDataPtr& cb,
                                const Ice::Current&) override
    {
        // Counted before the worker starts, so a test can tell that the request has arrived while
        // its answer is still held back.
        ++m_arrived;
        std::shared_ptr<Gate> gate = m_gate;
        const KvrClipboard::ClipboardData data = m_data;
        // Captures by value because the locals are gone once the dispatch returns. The shared
        // pointer keeps the gate alive for the worker, and the copied record means a later
        // script() does not change an answer already under way.
        m_workers.start([cb, gate, data] {
            gate->wait();
            cb->ice_response(data);
        });
    }
    void setClipboardFormatFilterString(const std::string&, const Ice::Current&) override {}
    void setClipboardChunkSize(Ice::Int, const Ice::Current&) override {}
    void getInterfaceVersion(Ice::Int& version, const Ice::Current&) override { version = 1; }
    void setClipboardData(const KvrClipboard::ClipboardData&, const Ice::Current&) override {}

    // Must run before the request is sent: the record and the gate are plain members without a
    // lock, and the dispatch thread reads both.
    void script(const KvrClipboard::ClipboardData& data, std::shared_ptr<Gate> gate)
    {
        m_data = data;
        m_gate = std::move(gate);
    }
    int arrived() const { return m_arrived; }
    // Waits for the workers to finish, so the gate they wait on must be open first or the join
    // would not return.
    void joinWorkers() { m_workers.joinAll(); }

private:
    KvrClipboard::ClipboardData m_data{0, {}, 0};
    // Set from the start, so a call that arrives without script() still finds a gate to wait on.
    std::shared_ptr<Gate> m_gate = std::make_shared<Gate>(true);
    // Atomic because the dispatch thread increments it while the test thread polls it.
    std::atomic<int> m_arrived{0};
    QxSliceTest::WorkerThreads m_workers;
};

// Derives straight from its interface and not from a device session, so the table expects it to
// refuse operations such as getSessionName and getDeviceName too.
class TestClipboardProxy : public KvrClipboard::ClipboardProxyIceIntf
{
public:
    void update(const Ice::StringSeq&, const Ice::Current&) override {}
    void setData(const KvrClipboard::ClipboardData&, const Ice::Current&) override {}
    void render(const std::string&, const Ice::Current&) override {}
    void setFilter(const std::string&, const Ice::Current&) override {}
    void registerClient(const Ice::Identity&, const Ice::Current&) override {}
};

TEST(KvrClipboardContract, TypeIdsModesAndForeignOperations)
{
    QxTest::IceTestPair ice(QxTest::IceProperties{{"Ice.Warn.Dispatch", "0"}});
    const Ice::OperationMode normal = Ice::Normal;
    const Ice::OperationMode idempotent = Ice::Idempotent;
    // The mode is part of the contract: Ice may resend an idempotent call after a connection
    // failure in cases where it would report the error for a normal one. Moving an operation
    // between the modes therefore changes what callers can rely on.
    QxSliceTest::expectInterfaceTable({
        {"ClipboardDeviceSessionIceIntf",
         ice.add(new TestClipboardSession),
         "::KvrClipboard::ClipboardDeviceSessionIceIntf",
         {"::Ice::Object", "::KvrClipboard::ClipboardDeviceSessionIceIntf", "::KvrCore::DeviceSessionIceIntf",
          "::KvrCore::SessionIceIntf"},
         {{"setClipboardTypes", idempotent},
          {"selectClipboardType", idempotent},
          {"getClipboardData", normal},
          {"setClipboardFormatFilterString", idempotent},
          {"setClipboardChunkSize", idempotent},
          {"getInterfaceVersion", idempotent},
          {"setClipboardData", normal}}},
        {"ClipboardProxyIceIntf",
         ice.add(new TestClipboardProxy),
         "::KvrClipboard::ClipboardProxyIceIntf",
         {"::Ice::Object", "::KvrClipboard::ClipboardProxyIceIntf"},
         {{"update", idempotent},
          {"setData", normal},
          {"render", idempotent},
          {"setFilter", idempotent},
          {"registerClient", normal}}},
    });
}

TEST(KvrClipboardContract, RecordsAndRequestsHaveTheirWireLayout)
{
    QxSliceTest::StreamBytes stream;
    // The leading int and the byte count are separate values, though both are 3 here: four bytes
    // of size, one of count, three of data and four of remaining make 12.
    EXPECT_EQ((Bytes{3, 0, 0, 0, 3, 1, 2, 3, 1, 0, 0, 0}),
              stream.write(KvrClipboard::ClipboardData{3, {1, 2, 3}, 1}));
    // An empty record still takes nine bytes, two ints around a count of 0.
    EXPECT_EQ((Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0}), stream.write(KvrClipboard::ClipboardData{0, {}, 0}));
    // The type is a string, so "13" travels as a count of 2 and two characters, not as a number.
    EXPECT_EQ((Bytes{2, '1', '3', 0, 0, 0, 0}), stream.write(KvrClipboard::ClipboardTypeInfo{"13", 0}));
    // A record whose byte count announces more than follows is refused.
    EXPECT_THROW(
        stream.read<KvrClipboard::ClipboardData>({3, 0, 0, 0, 0xff, 0xff, 0xff, 0, 0, 1, 2, 3, 0, 0}),
        Ice::UnmarshalOutOfBoundsException);

    QxTest::IceTestPair ice;
    QxSliceTest::RequestRecorderPtr recorder = new QxSliceTest::RequestRecorder;
    auto session = ice.addAs<KvrClipboard::ClipboardDeviceSessionIceIntfPrx>(recorder);
    auto proxy = ice.addAs<KvrClipboard::ClipboardProxyIceIntfPrx>(recorder);
    // Starts at a value the scripted reply does not contain, so the 1 checked below must have been
    // decoded from it.
    Ice::Int version = -1;
    KvrClipboard::ClipboardData pulled;
    // The category stays empty and is still sent, which gives the trailing 0 after the name in the
    // registerClient row.
    Ice::Identity client;
    client.name = "c";
    // A fifth value in a row is the reply the recorder sends back. For getClipboardData it decodes
    // to size 1, the single byte 0x7f and remaining 0. Such a row has to spell out its mode, even
    // Normal, to reach that position.
    QxSliceTest::expectRequestLayouts(
        recorder, {
                      {"setClipboardTypes",
                       [&] {
                           // The list has its own count, 2, and each string inside it carries
                           // another, 1 and 4.
                           session->setClipboardTypes({"1", "Rich"});
                       },
                       Bytes{2, 1, '1', 4, 'R', 'i', 'c', 'h'}, Ice::Idempotent},
                      {"selectClipboardType",
                       [&] {
                           session->selectClipboardType({"13", 0});
                       },
                       Bytes{2, '1', '3', 0, 0, 0, 0}, Ice::Idempotent},
                      {"getClipboardData", [&] { session->getClipboardData(pulled); }, Bytes{}, Ice::Normal,
                       Bytes{1, 0, 0, 0, 1, 0x7f, 0, 0, 0, 0}},
                      {"setClipboardChunkSize", [&] { session->setClipboardChunkSize(1024); },
                       Bytes{0, 4, 0, 0}, Ice::Idempotent},
                      {"getInterfaceVersion", [&] { session->getInterfaceVersion(version); }, Bytes{},
                       Ice::Idempotent, Bytes{1, 0, 0, 0}},
                      {"setClipboardData",
                       [&] {
                           session->setClipboardData({1, {9}, 0});
                       },
                       Bytes{1, 0, 0, 0, 1, 9, 0, 0, 0, 0}},
                      {"update", [&] { proxy->update({}); }, Bytes{0}, Ice::Idempotent},
                      {"registerClient", [&] { proxy->registerClient(client); }, Bytes{1, 'c', 0}},
                  });
    EXPECT_EQ(1, version);
    EXPECT_EQ((Ice::ByteSeq{0x7f}), pulled.data);
}

TEST(KvrClipboardContract, GetClipboardDataAnswersOnlyAfterItsWorker)
{
    QxTest::IceTestPair ice;
    IceUtil::Handle<TestClipboardSession> servant = new TestClipboardSession;
    auto session = ice.addAs<KvrClipboard::ClipboardDeviceSessionIceIntfPrx>(servant);

    // The largest record the receiver sends travels whole.
    KvrClipboard::ClipboardData chunk{262144, Ice::ByteSeq(262144, 0x5a), 1};
    // Starts closed, which holds the worker back until the test opens it.
    auto gate = std::make_shared<Gate>();
    servant->script(chunk, gate);
    // The asynchronous form is needed here: a blocking call would wait for a gate that this same
    // thread opens later.
    Ice::AsyncResultPtr call = session->begin_getClipboardData();
    // Without this wait, the check that the call is incomplete could pass merely because the
    // request had not reached the servant yet.
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return servant->arrived() == 1; }, 30000));
    EXPECT_FALSE(call->isCompleted());
    gate->open();
    KvrClipboard::ClipboardData received;
    // Blocks until the reply is in, then fills the record or throws the error of the call.
    session->end_getClipboardData(received, call);
    EXPECT_EQ(chunk.size, received.size);
    EXPECT_EQ(chunk.remaining, received.remaining);
    // With 262144 bytes the count no longer fits in one byte and takes five, so this also covers
    // the long form of the count.
    EXPECT_EQ(chunk.data, received.data);

    // The session still answers ordinary calls after the delayed one.
    Ice::Int version = 0;
    session->getInterfaceVersion(version);
    EXPECT_EQ(1, version);
    // Comes after the gate is opened and the reply received, so the worker can end before the
    // servant is released.
    servant->joinWorkers();
}

} // namespace
