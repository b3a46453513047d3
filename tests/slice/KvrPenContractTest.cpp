// Wire contract of the Sender's pen device session and its pen records.
#include "slice/DeviceSessionStub.h"
#include "slice/InterfaceTable.h"
#include "slice/RequestLayout.h"
#include "slice/StreamBytes.h"
#include "support/EventLoop.h"
#include "support/IceTestSupport.h"

#include <KvrPen/PenSenderSessionIceIntf.h>

#include <gtest/gtest.h>

#include <mutex>

namespace {

using Bytes = std::vector<Ice::Byte>;

// Stores the incoming records for later inspection and gives fixed answers to the queries. Ice
// threads append while the test thread reads, so both lists are guarded by one mutex and returned
// as copies.
class TestPenSession : public QxSliceTest::DeviceSessionStub<KvrPen::PenSenderSessionIceIntf>
{
public:
    void handleDeviceEvent(const KvrPen::IDeviceEvent& deviceEvent, const Ice::Current&) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_deviceEvents.push_back(deviceEvent);
    }
    void handleInputEvent(const KvrPen::IInputEvent& inputEvent, const Ice::Current&) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_inputEvents.push_back(inputEvent);
    }
    int getPenInterfaceVersion(const Ice::Current&) override { return 3; }
    // The two low bytes differ, so a mix-up of the byte order would change the number.
    int getPenLibraryVersion(const Ice::Current&) override { return 0x0102; }
    bool registerReceiver(const Ice::Identity& receiver, int value1, int value2, const Ice::Current&) override
    {
        // The answer depends on the name and on the order of the two ints: (1, 2) is accepted and
        // (2, 1) is not, which shows that the values arrive unswapped.
        return receiver.name == "receiver" && value1 < value2;
    }

    std::vector<KvrPen::IDeviceEvent> deviceEvents()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_deviceEvents;
    }
    std::vector<KvrPen::IInputEvent> inputEvents()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_inputEvents;
    }

private:
    std::mutex m_mutex;
    std::vector<KvrPen::IDeviceEvent> m_deviceEvents;
    std::vector<KvrPen::IInputEvent> m_inputEvents;
};

// Covers the nesting in one record: a group without items, a group with two, negative numbers and
// the largest int.
KvrPen::IDeviceEvent sampleDeviceEvent()
{
    KvrPen::IDeviceEvent event;
    event.value = 7;
    event.device.text = "pen";
    // Four ints, the second text and an empty group list, which the next two lines fill.
    event.device.data = {1, 2, 3, -4, "tablet", {}};
    event.device.data.groups.push_back({9, {}});
    event.device.data.groups.push_back({10, {{11, true, 12, 13}, {-1, false, 0, 2147483647}}});
    return event;
}

TEST(KvrPenContract, TypeIdsModesAndForeignOperations)
{
    // The property turns off Ice's log warnings about failed dispatches.
    QxTest::IceTestPair ice(QxTest::IceProperties{{"Ice.Warn.Dispatch", "0"}});
    // This mode holds for the whole interface. Even the two version queries are Normal, so none of
    // its operations may be declared idempotent.
    const Ice::OperationMode normal = Ice::Normal;
    QxSliceTest::expectInterfaceTable({
        {"PenSenderSessionIceIntf",
         ice.add(new TestPenSession),
         "::KvrPen::PenSenderSessionIceIntf",
         {"::Ice::Object", "::KvrCore::DeviceSessionIceIntf", "::KvrCore::SessionIceIntf",
          "::KvrPen::PenSenderSessionIceIntf"},
         {{"handleDeviceEvent", normal},
          {"handleInputEvent", normal},
          {"getPenInterfaceVersion", normal},
          {"getPenLibraryVersion", normal},
          {"registerReceiver", normal}}},
    });
}

TEST(KvrPenContract, RecordsHaveTheirWireLayout)
{
    QxSliceTest::StreamBytes stream;
    // 13 bytes: int, one-byte bool, int, int.
    EXPECT_EQ((Bytes{1, 0, 0, 0, 1, 2, 0, 0, 0, 3, 0, 0, 0}),
              stream.write(KvrPen::PenDataItem{1, true, 2, 3}));
    // Zero values are written in full, so an item keeps its 13 bytes whatever it contains. The
    // count check further down relies on this size.
    EXPECT_EQ((Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
              stream.write(KvrPen::PenDataItem{0, false, 0, 0}));
    EXPECT_EQ((Bytes{5, 0, 0, 0, 0xff, 0xff, 0xff, 0xff}), stream.write(KvrPen::PenValuePair{5, -1}));

    // Without groups the event ends with the group count 0 right after the second text;
    // a group without items ends with its item count 0.
    KvrPen::IDeviceEvent event;
    event.value = 7;
    event.device.text = "p";
    event.device.data = {1, 2, 3, 4, "q", {}};
    // 4 bytes value + 2 bytes "p" + 4 ints of 4 bytes + 2 bytes "q" + 1 byte group count = 25. The
    // size byte of a text comes right before its characters.
    const Bytes withoutGroups = {7, 0, 0, 0, 1, 'p', 1, 0, 0, 0, 2,   0, 0,
                                 0, 3, 0, 0, 0, 4,   0, 0, 0, 1, 'q', 0};
    EXPECT_EQ(withoutGroups, stream.write(event));
    event.device.data.groups.push_back({9, {}});
    Bytes withEmptyGroup = withoutGroups;
    // The last byte is the group count. Raising it to 1 and appending the group's int 9 and its
    // item count 0 adds five bytes, the smallest size a group can have.
    withEmptyGroup.back() = 1;
    withEmptyGroup.insert(withEmptyGroup.end(), {9, 0, 0, 0, 0});
    EXPECT_EQ(withEmptyGroup, stream.write(event));

    // Text, pair count, then 8 bytes for the pair: 2 + 1 + 8 = 11.
    EXPECT_EQ((Bytes{1, 't', 1, 1, 0, 0, 0, 2, 0, 0, 0}), stream.write(KvrPen::IInputEvent{"t", {{1, 2}}}));

    // A nested event reads back as written.
    const Bytes sample = stream.write(sampleDeviceEvent());
    // Compares the bytes written before and after, which covers the nested lists without comparing
    // them member by member.
    EXPECT_EQ(sample, stream.write(stream.read<KvrPen::IDeviceEvent>(sample)));
}

TEST(KvrPenContract, AnnouncedCountsAreCheckedAgainstTheSmallestElement)
{
    QxSliceTest::StreamBytes stream;
    const Bytes twoItems = stream.write(KvrPen::PenDataItemSeq{{1, true, 2, 3}, {4, false, 5, 6}});
    // One count byte and two items of 13 bytes. The altered copies below depend on the count being
    // the first byte.
    ASSERT_EQ(27u, twoItems.size());
    EXPECT_EQ(2u, stream.read<KvrPen::PenDataItemSeq>(twoItems).size());

    struct Row
    {
        std::string name;
        // Wrapped in a function so that the exception is thrown inside EXPECT_THROW and not while
        // the table is built.
        std::function<void()> read;
    };
    Bytes threeItems = twoItems;
    threeItems[0] = 3; // 39 bytes announced, 26 present
    // Two empty groups of 5 bytes after the count byte.
    Bytes groups = stream.write(KvrPen::PenDataGroupSeq{{1, {}}, {2, {}}});
    groups[0] = 3; // 15 bytes announced, 10 present
    // Two pairs of 8 bytes after the count byte.
    Bytes pairs = stream.write(KvrPen::PenValuePairSeq{{1, 2}, {3, 4}});
    pairs[0] = 3; // 24 bytes announced, 16 present
    const std::vector<Row> rows = {
        {"PenDataItemSeq", [&] { stream.read<KvrPen::PenDataItemSeq>(threeItems); }},
        {"PenDataGroupSeq", [&] { stream.read<KvrPen::PenDataGroupSeq>(groups); }},
        {"PenValuePairSeq", [&] { stream.read<KvrPen::PenValuePairSeq>(pairs); }},
        {"inside IInputEvent",
         [&] {
             // An empty text, then 200 pairs announced, 1600 bytes, with a single pair of 8 bytes
             // present.
             stream.read<KvrPen::IInputEvent>({0, 200, 1, 0, 0, 0, 2, 0, 0, 0});
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_THROW(row.read(), Ice::UnmarshalOutOfBoundsException);
    }

    // The same check refuses a request before the servant sees it.
    QxTest::IceTestPair ice(QxTest::IceProperties{{"Ice.Warn.Dispatch", "0"}});
    IceUtil::Handle<TestPenSession> servant = new TestPenSession;
    Ice::ObjectPrx pen = ice.add(servant);
    Bytes request = {0, 0};
    request[1] = 100; // an empty text, then 100 pairs announced and none present
    // The request is put together by hand, because a typed proxy would write a count that matches
    // its data. ice_invoke expects the arguments as an encapsulation, and writeBlob adds the bytes
    // as they are, with no size in front.
    Ice::OutputStream params(ice.client(), Ice::Encoding_1_0);
    params.startEncapsulation();
    params.writeBlob(request);
    params.endEncapsulation();
    Bytes encaps;
    params.finished(encaps);
    Bytes out;
    try {
        // 100 pairs would need 800 bytes. The server fails while it decodes the arguments, and the
        // client receives that as an unknown local exception.
        pen->ice_invoke("handleInputEvent", Ice::Normal, encaps, out);
        ADD_FAILURE() << "the request was dispatched";
    } catch (const Ice::UnknownLocalException& e) {
        // The server's exception is now just text, so the test searches it for the type name.
        EXPECT_NE(std::string::npos, e.unknown.find("UnmarshalOutOfBoundsException")) << e.unknown;
    }
    EXPECT_TRUE(servant->inputEvents().empty());
}

TEST(KvrPenContract, CallsCarryTheirRecordsAndResultsNeedTwoway)
{
    QxTest::IceTestPair ice;
    IceUtil::Handle<TestPenSession> servant = new TestPenSession;
    auto pen = ice.addAs<KvrPen::PenSenderSessionIceIntfPrx>(servant);
    QxSliceTest::StreamBytes stream;

    pen->handleDeviceEvent(sampleDeviceEvent());
    pen->ice_oneway()->handleInputEvent(KvrPen::IInputEvent{"ink", {{1, -2}, {3, 4}}});
    // The first call was twoway and is complete when it returns; the oneway call may still be on
    // its way.
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return servant->inputEvents().size() == 1; }, 30000));
    ASSERT_EQ(1u, servant->deviceEvents().size());
    // Both sides are encoded again and compared as bytes, which covers the nested groups in one
    // step.
    EXPECT_EQ(stream.write(sampleDeviceEvent()), stream.write(servant->deviceEvents().front()));
    EXPECT_EQ("ink", servant->inputEvents().front().text);
    EXPECT_EQ((KvrPen::PenValuePairSeq{{1, -2}, {3, 4}}), servant->inputEvents().front().values);

    EXPECT_EQ(3, pen->getPenInterfaceVersion());
    EXPECT_EQ(0x0102, pen->getPenLibraryVersion());
    EXPECT_TRUE(pen->registerReceiver(Ice::stringToIdentity("receiver"), 1, 2));
    EXPECT_FALSE(pen->registerReceiver(Ice::stringToIdentity("receiver"), 2, 1));

    auto oneway = pen->ice_oneway();
    // These operations have results, which a oneway call cannot bring back, so the client refuses
    // them itself. handleInputEvent has none and could go oneway above.
    EXPECT_THROW(oneway->getPenInterfaceVersion(), Ice::TwowayOnlyException);
    EXPECT_THROW(oneway->getPenLibraryVersion(), Ice::TwowayOnlyException);
    EXPECT_THROW(oneway->registerReceiver(Ice::Identity(), 0, 0), Ice::TwowayOnlyException);
}

TEST(KvrPenContract, RegisterReceiverSendsTheIdentityBeforeTheIntsAndReadsAOneByteBool)
{
    QxTest::IceTestPair ice;
    QxSliceTest::RequestRecorderPtr recorder = new QxSliceTest::RequestRecorder;
    auto pen = ice.addAs<KvrPen::PenSenderSessionIceIntfPrx>(recorder);
    Ice::Identity receiver;
    // Name and category differ in length and text, so swapping them would change the expected
    // bytes.
    receiver.name = "n";
    receiver.category = "cc";
    bool registered = false;
    // The name comes before the category, each with its size byte, then the ints; 258 is 0x0102
    // and is sent as 2, 1, 0, 0. The replies show the result sizes: one byte for the bool, four
    // for the int.
    QxSliceTest::expectRequestLayouts(
        recorder, {{"registerReceiver", [&] { registered = pen->registerReceiver(receiver, 1, 258); },
                    Bytes{1, 'n', 2, 'c', 'c', 1, 0, 0, 0, 2, 1, 0, 0}, Ice::Normal, Bytes{1}},
                   {"getPenInterfaceVersion", [&] { EXPECT_EQ(0, pen->getPenInterfaceVersion()); }, Bytes{},
                    Ice::Normal, Bytes{0, 0, 0, 0}}});
    EXPECT_TRUE(registered);
}

} // namespace
