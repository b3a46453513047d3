// Wire contract of keyboard and mouse input: the Sender's keyboard/mouse
// session, its extended-mouse facet and the input records.
#include "slice/DeviceSessionStub.h"
#include "slice/InterfaceTable.h"
#include "slice/RequestLayout.h"
#include "slice/StreamBytes.h"
#include "support/EventLoop.h"
#include "support/IceTestSupport.h"

#include <KvrKeybdMouse/ExtendedMouseFacet.h>
#include <KvrKeybdMouse/KeybdMouseSessionIceIntf.h>

#include <gtest/gtest.h>

#include <mutex>

namespace {

using Bytes = std::vector<Ice::Byte>;
// The facet's name is the same string as its type id. Adding the servant and casting to the facet
// must both use it, or the lookup finds no facet.
const std::string facetName = "::KvrKeybdMouse::ExtendedMouseFacet";

// The key codes travel as ints; their values are fixed.
static_assert(KvrKeybdMouse::KeyNone == 0 && KvrKeybdMouse::KeyEnter == 13 && KvrKeybdMouse::KeySpace == 17,
              "key codes");
// The span from 32 to 55 has room for exactly the 24 function keys (32 + 23 = 55). A changed value
// stops the build, before a test could run.
static_assert(KvrKeybdMouse::KeyPrintScreen == 28 && KvrKeybdMouse::KeyF1 == 32 &&
                  KvrKeybdMouse::KeyF24 == 55,
              "key codes");
static_assert(KvrKeybdMouse::KeyPadSeparator == 62 && KvrKeybdMouse::KeyPad0 == 64 &&
                  KvrKeybdMouse::KeyPadEnter == 74,
              "key codes");
static_assert(KvrKeybdMouse::KeyDeadCircumflex == 78 && KvrKeybdMouse::KeyDeadDiaeresis == 82, "key codes");

// Ignores input, since the tests that use it look at types, modes and facets. The two queries
// answer differently, so a result tells which of them was dispatched.
class TestKeybdMouse : public QxSliceTest::DeviceSessionStub<KvrKeybdMouse::KeybdMouseSessionIceIntf>
{
public:
    void handleKeyEvent(const KvrKeybdMouse::IKeyInputEvent&, const Ice::Current&) override {}
    void handleMouseEvent(const KvrKeybdMouse::IMouseInputEvent&, const Ice::Current&) override {}
    void handleWheelEvent(const KvrKeybdMouse::IWheelInputEvent&, const Ice::Current&) override {}
    void setCapsLockState(bool, const Ice::Current&) override {}
    void setNumLockState(bool, const Ice::Current&) override {}
    void setScrollLockState(bool, const Ice::Current&) override {}
    void setMouseSync(bool, const Ice::Current&) override {}
    bool isOnewayMouseMoveSupported(const Ice::Current&) override { return true; }
    bool isRelativeMouseMoveSupported(const Ice::Current&) override { return false; }
};

// Keeps what arrives in two lists, one per operation. The calls come in on Ice threads while the
// test polls from its own, so both lists are guarded by one mutex and handed out as copies.
class TestExtendedMouse : public KvrKeybdMouse::ExtendedMouseFacet
{
public:
    void handleExtendedMouseEvent(const KvrKeybdMouse::IExtendedMouseEvent& extendedEvent,
                                  const Ice::Current&) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(extendedEvent);
    }
    void handleHorizontalWheelEvent(const KvrKeybdMouse::IWheelInputEvent& wheelEvent,
                                    const Ice::Current&) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_wheels.push_back(wheelEvent);
    }
    std::vector<KvrKeybdMouse::IExtendedMouseEvent> events()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    std::vector<KvrKeybdMouse::IWheelInputEvent> wheels()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_wheels;
    }

private:
    std::mutex m_mutex;
    std::vector<KvrKeybdMouse::IExtendedMouseEvent> m_events;
    std::vector<KvrKeybdMouse::IWheelInputEvent> m_wheels;
};

TEST(KvrKeybdMouseContract, TypeIdsModesAndForeignOperations)
{
    // The property turns off Ice's log warnings about failed dispatches.
    QxTest::IceTestPair ice(QxTest::IceProperties{{"Ice.Warn.Dispatch", "0"}});
    const Ice::OperationMode normal = Ice::Normal;
    const Ice::OperationMode idempotent = Ice::Idempotent;
    // The id list is in ascending order, not in order of inheritance, and includes the KvrCore
    // bases. The two queries are idempotent, whereas the input and state calls are Normal: a
    // repeated key or wheel event would be a second input.
    QxSliceTest::expectInterfaceTable({
        {"KeybdMouseSessionIceIntf",
         ice.add(new TestKeybdMouse),
         "::KvrKeybdMouse::KeybdMouseSessionIceIntf",
         {"::Ice::Object", "::KvrCore::DeviceSessionIceIntf", "::KvrCore::SessionIceIntf",
          "::KvrKeybdMouse::KeybdMouseSessionIceIntf"},
         {{"handleKeyEvent", normal},
          {"handleMouseEvent", normal},
          {"handleWheelEvent", normal},
          {"setCapsLockState", normal},
          {"setNumLockState", normal},
          {"setScrollLockState", normal},
          {"setMouseSync", normal},
          {"isOnewayMouseMoveSupported", idempotent},
          {"isRelativeMouseMoveSupported", idempotent}}},
        {"ExtendedMouseFacet",
         ice.add(new TestExtendedMouse),
         "::KvrKeybdMouse::ExtendedMouseFacet",
         {"::Ice::Object", "::KvrKeybdMouse::ExtendedMouseFacet"},
         {{"handleExtendedMouseEvent", normal}, {"handleHorizontalWheelEvent", normal}}},
    });
}

// The encapsulated arguments: 7 bytes for a key, 6 for a mouse or extra-button
// event, 8 for a wheel turn.
TEST(KvrKeybdMouseContract, EventsHaveTheirWireLayout)
{
    QxTest::IceTestPair ice;
    // One recorder stands behind both proxies and takes raw requests, whatever their operation, so
    // the bytes can be compared before a typed servant would decode them.
    QxSliceTest::RequestRecorderPtr recorder = new QxSliceTest::RequestRecorder;
    auto session = ice.addAs<KvrKeybdMouse::KeybdMouseSessionIceIntfPrx>(recorder, "km");
    // Same identity "km", different facet. The cast is unchecked because the recorder is no typed
    // servant that could be relied on to confirm the type.
    auto facet = KvrKeybdMouse::ExtendedMouseFacetPrx::uncheckedCast(ice.add(recorder, "km", facetName));
    using namespace KvrKeybdMouse;
    // Starts as the opposite of the reply byte 1, so the check at the end fails if the reply is
    // not read.
    bool answer = false;
    // A row holds the operation, the call and the expected argument bytes, followed where needed
    // by the mode and the reply to give. Enumerators and bools take one byte, shorts two and ints
    // four, low byte first.
    QxSliceTest::expectRequestLayouts(
        recorder,
        {
            {"handleKeyEvent",
             [&] {
                 // 1 byte type + 1 byte kind of value + 4 bytes int + 1 byte bool = 7; KeyEnter
                 // shows up as 13, 0, 0, 0.
                 session->handleKeyEvent({KeyPressed, VirtualKeyValue, KeyEnter, false});
             },
             Bytes{0, 0, 13, 0, 0, 0, 0}},
            // keyValue is a plain int: any value travels unchecked.
            {"handleKeyEvent",
             [&] {
                 // -70000 is 0xFFFEEE90 in two's complement, sent as 90 ee fe ff.
                 session->handleKeyEvent({KeyReleased, ScanCodeValue, -70000, true});
             },
             Bytes{1, 2, 0x90, 0xee, 0xfe, 0xff, 1}},
            {"handleMouseEvent",
             [&] {
                 // The coordinates are signed shorts: -1 is ff ff, and 300 is 0x012C, sent as 2c
                 // 01. With a byte each for type and button that makes 1 + 2 + 2 + 1 = 6.
                 session->handleMouseEvent({MouseRelativeMove, -1, 300, NoButton});
             },
             Bytes{4, 0xff, 0xff, 0x2c, 0x01, 3}},
            {"handleWheelEvent",
             [&] {
                 // Two shorts for the position, then an int for the turn: -120 is 0xFFFFFF88, so 2
                 // + 2 + 4 = 8 bytes.
                 session->handleWheelEvent({10, 20, -120});
             },
             Bytes{10, 0, 20, 0, 0x88, 0xff, 0xff, 0xff}},
            {"setNumLockState", [&] { session->setNumLockState(true); }, Bytes{1}},
            {"isRelativeMouseMoveSupported", [&] { answer = session->isRelativeMouseMoveSupported(); },
             Bytes{}, Ice::Idempotent, Bytes{1}},
            {"handleExtendedMouseEvent",
             [&] {
                 facet->handleExtendedMouseEvent({ExtendedRelease, 1, 2, XButton2});
             },
             Bytes{1, 1, 0, 2, 0, 1}},
            {"handleHorizontalWheelEvent",
             [&] {
                 // Uses the same record as the vertical wheel; the operation name alone tells the
                 // two directions apart.
                 facet->handleHorizontalWheelEvent({0, 0, 120});
             },
             Bytes{0, 0, 0, 0, 120, 0, 0, 0}},
        });
    EXPECT_TRUE(answer);
}

// Gives the readers of different enum types one signature, so that they fit into one table. E
// cannot be deduced from an argument and must be named at the call.
template <class E> std::function<void(QxSliceTest::StreamBytes&, Ice::Byte)> readEnum()
{
    return [](QxSliceTest::StreamBytes& stream, Ice::Byte value) { stream.read<E>({value}); };
}

TEST(KvrKeybdMouseContract, EnumeratorsAtTheirCountAreRefused)
{
    using namespace KvrKeybdMouse;
    struct Row
    {
        std::string name;
        // Number of enumerators, which is also the first value the reader must refuse, since the
        // values run from 0.
        Ice::Byte count;
        std::function<void(QxSliceTest::StreamBytes&, Ice::Byte)> read;
    };
    const std::vector<Row> rows = {
        {"KeyEventType", 2, readEnum<KeyEventType>()},
        {"KeyValueType", 4, readEnum<KeyValueType>()},
        {"MouseEventType", 5, readEnum<MouseEventType>()},
        {"MouseButton", 4, readEnum<MouseButton>()},
        {"ExtendedMouseEventType", 2, readEnum<ExtendedMouseEventType>()},
        {"ExtendedMouseButton", 2, readEnum<ExtendedMouseButton>()},
    };
    QxSliceTest::StreamBytes stream;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Tests both sides of the limit: for KeyEventType with count 2, value 1 reads and value 2
        // is refused.
        EXPECT_NO_THROW(row.read(stream, row.count - 1));
        QxSliceTest::expectEnumeratorOutOfRange([&] { row.read(stream, row.count); });
    }
    // Inside a record the reader refuses it as well, and the writer refuses it too.
    QxSliceTest::expectEnumeratorOutOfRange([&] { stream.read<IMouseInputEvent>({5, 0, 0, 0, 0, 0}); });
    QxSliceTest::expectEnumeratorOutOfRange([&] {
        // The cast is needed because no enumerator has the value 5.
        stream.write(IMouseInputEvent{static_cast<MouseEventType>(5), 0, 0, NoButton});
    });
}

TEST(KvrKeybdMouseContract, ExtendedMouseIsAFacetOfTheSessionObject)
{
    QxTest::IceTestPair ice;
    IceUtil::Handle<TestExtendedMouse> extended = new TestExtendedMouse;
    // The two objects have the same servant class and differ just in the added facet, so the casts
    // below depend on the facet alone.
    auto withFacet = ice.addAs<KvrKeybdMouse::KeybdMouseSessionIceIntfPrx>(new TestKeybdMouse, "with");
    ice.add(extended, "with", facetName);
    auto withoutFacet = ice.addAs<KvrKeybdMouse::KeybdMouseSessionIceIntfPrx>(new TestKeybdMouse, "without");

    // Ice reports a missing facet to checkedCast, which turns it into a null proxy instead of an
    // exception.
    EXPECT_FALSE(KvrKeybdMouse::ExtendedMouseFacetPrx::checkedCast(withoutFacet, facetName));
    auto facet = KvrKeybdMouse::ExtendedMouseFacetPrx::checkedCast(withFacet, facetName);
    ASSERT_TRUE(facet);
    // The main object still answers under the identity it shares with the facet.
    EXPECT_TRUE(withFacet->isOnewayMouseMoveSupported());

    // Oneway calls return without waiting for the servant, so what they cause has to be polled
    // for.
    auto oneway = facet->ice_oneway();
    oneway->handleExtendedMouseEvent({KvrKeybdMouse::ExtendedPress, -5, 7, KvrKeybdMouse::XButton1});
    oneway->handleHorizontalWheelEvent({3, 4, -120});
    // The wheel event was sent last. Waiting for it covers the extended event too as long as the
    // requests of the connection are dispatched one after the other, in sending order.
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return extended->wheels().size() == 1; }, 30000));
    // Asserted, not just expected, because front on an empty vector is undefined.
    ASSERT_EQ(1u, extended->events().size());
    EXPECT_EQ(
        (KvrKeybdMouse::IExtendedMouseEvent{KvrKeybdMouse::ExtendedPress, -5, 7, KvrKeybdMouse::XButton1}),
        extended->events().front());
    EXPECT_EQ((KvrKeybdMouse::IWheelInputEvent{3, 4, -120}), extended->wheels().front());
}

} // namespace
