/*
 * Feeds window messages to a GameModeMouseController and checks which ones it consumes and which
 * it sends on as relative motion. rawMessage puts a record into the process-wide RawInputStore and
 * returns a WM_INPUT message carrying the handle, so the controller has to fetch the motion from
 * the store. The transport and UI doubles write to one shared journal, which makes the order of
 * their calls comparable.
 */
#include "InputDoubles.h"

#include "input/GameModeMouseController.h"
#include "input/InputSystemFacade.h"
#include "platform/RawInput.h"

#include <gtest/gtest.h>

namespace {

using namespace QxInputTest;

class GameModeMouseControllerTest : public ::testing::Test
{
protected:
    // The size goes into the header alone, so a case can announce a wrong length for an otherwise
    // whole record.
    MSG rawMessage(uint32_t type, uint16_t flags, int x, int y, uint32_t size = sizeof(RAWINPUT))
    {
        RAWINPUT record;
        record.header.dwType = type;
        record.header.dwSize = size;
        record.mouse.usFlags = flags;
        record.mouse.lLastX = x;
        record.mouse.lLastY = y;
        MSG msg;
        msg.message = WM_INPUT;
        msg.lParam = RawInputStore::instance().put(record);
        return msg;
    }

    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>(journal);
    std::shared_ptr<Receiver::InputSystemFacade> facade =
        std::make_shared<Receiver::InputSystemFacade>(transport, std::make_shared<RecordingUi>(journal));
    Receiver::GameModeMouseController controller{facade};
};

TEST_F(GameModeMouseControllerTest, RelativeMotionIsSentThenTheCursorRecentred)
{
    MSG msg = rawMessage(RIM_TYPEMOUSE, MOUSE_MOVE_RELATIVE, 5, -3);
    // A marker value: it must still be 7 afterwards, although the event is consumed.
    intptr_t result = 7;
    EXPECT_TRUE(controller.winEvent(&msg, &result));
    EXPECT_EQ(7, result);
    EXPECT_EQ((Journal{"transport.handleMsg msg 0", "ui.centerCursor"}), *journal);
    ASSERT_EQ(1u, transport->messages.size());
    const MSG& sent = transport->messages[0];
    EXPECT_EQ(uint32_t(WM_INPUT), sent.message);
    // The motion travels in pt, so the sent message needs neither a window nor a store handle.
    EXPECT_EQ(nullptr, sent.hwnd);
    EXPECT_EQ(0, sent.lParam);
    EXPECT_EQ(5, sent.pt.x);
    EXPECT_EQ(-3, sent.pt.y);
}

TEST_F(GameModeMouseControllerTest, OtherRecordsAndMessagesAreNotSent)
{
    struct Case
    {
        const char* name;
        MSG msg;
        // Consumed does not mean sent: absolute motion returns true, yet the journal must stay
        // empty.
        bool consumed;
    } cases[] = {
        {"keyboard device", rawMessage(RIM_TYPEKEYBOARD, 0, 1, 1), false},
        {"absolute motion", rawMessage(RIM_TYPEMOUSE, MOUSE_MOVE_ABSOLUTE, 100, 100), true},
        {"41 bytes", rawMessage(RIM_TYPEMOUSE, 0, 1, 1, 41), false},
        {"unknown handle", MSG{nullptr, WM_INPUT, 0, LPARAM(1) << 40, 0, {}}, false},
        {"set cursor", MSG{nullptr, WM_SETCURSOR, 0, 0, 0, {}}, false},
    };
    for (auto& c : cases) {
        EXPECT_EQ(c.consumed, controller.winEvent(&c.msg, nullptr)) << c.name;
    }
    // An overwritten record has expired.
    MSG old = rawMessage(RIM_TYPEMOUSE, 0, 1, 1);
    // After 256 newer records the handle of the first one no longer finds its record.
    for (int i = 0; i < 256; ++i)
        rawMessage(RIM_TYPEMOUSE, 0, 0, 0);
    EXPECT_FALSE(controller.winEvent(&old, nullptr));
    EXPECT_TRUE(journal->empty());
}

} // namespace
