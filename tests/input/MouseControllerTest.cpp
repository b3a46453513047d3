/*
 * Checks how Qt mouse and wheel events turn into Windows messages for the remote side, and that
 * the ignored state sends none. Events are built by the fixture's helpers and handed to a
 * controller along with the view. What comes out is read from the transport double, which keeps
 * the messages it was given. Clicks are scaled by the zoom, while wheel positions are not.
 */
#include "InputDoubles.h"

#include "display/MouseMessages.h"
#include "input/InputSystemFacade.h"
#include "input/MouseInputAccepted.h"
#include "input/MouseInputIgnored.h"

#include <QMouseEvent>
#include <QPointingDevice>
#include <QWheelEvent>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

using namespace QxInputTest;

class MouseControllerTest : public ::testing::Test
{
protected:
    MouseControllerTest()
    {
        facade->setZoomCalculator(zoomCalculator(2.0));
        // The origin is away from (0, 0), so that view and screen coordinates differ and a mix-up
        // between them shows in the checks.
        view.setGeometry(40, 30, 400, 300);
    }

    QMouseEvent press(QEvent::Type type, Qt::MouseButton button, QPointF position,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Qt lists the buttons still held after the event, so a release reports none. That is why
        // the expected wParam of a release lacks the button's own MK flag.
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        return QMouseEvent(type, position, view.mapToGlobal(position), button, buttons, modifiers);
    }
    QWheelEvent wheel(QPoint angle)
    {
        // The view position (5, 6) and the global position (105, 106) differ on purpose, so the
        // test can tell which of them ends up in the message.
        return QWheelEvent(QPointF(5, 6), QPointF(105, 106), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
                           Qt::NoScrollPhase, false);
    }

    QWidget view;
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>(journal);
    std::shared_ptr<Receiver::InputSystemFacade> facade =
        std::make_shared<Receiver::InputSystemFacade>(transport, std::make_shared<RecordingUi>(journal));
};

TEST_F(MouseControllerTest, ClicksGoOutAtTheMappedPointAndDoubleClicksArePresses)
{
    Receiver::MouseInputAccepted accepted(facade);
    struct Case
    {
        QEvent::Type type;
        Qt::MouseButton button;
        uint32_t message;
        // The low word holds the MK flags of held buttons and modifiers, the high word names the X
        // button. Pressing Back with Ctrl gives 0x20 | 0x08 | 0x10000 = 0x10028. Releasing Forward
        // keeps the high word, since the message alone doesn't say which X button it was.
        WPARAM wParam;
    } cases[] = {
        {QEvent::MouseButtonPress, Qt::LeftButton, WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL},
        {QEvent::MouseButtonDblClick, Qt::RightButton, WM_RBUTTONDOWN, MK_RBUTTON | MK_CONTROL},
        {QEvent::MouseButtonRelease, Qt::MiddleButton, WM_MBUTTONUP, MK_CONTROL},
        {QEvent::MouseButtonPress, Qt::BackButton, WM_XBUTTONDOWN, MK_XBUTTON1 | MK_CONTROL | (WPARAM(XBUTTON1) << 16)},
        {QEvent::MouseButtonRelease, Qt::ForwardButton, WM_XBUTTONUP, MK_CONTROL | (WPARAM(XBUTTON2) << 16)},
        {QEvent::MouseMove, Qt::NoButton, WM_MOUSEMOVE, MK_CONTROL},
    };
    for (const Case& c : cases) {
        transport->messages.clear();
        QMouseEvent event = press(c.type, c.button, QPointF(100, 60), Qt::ControlModifier);
        // Qt creates mouse events as accepted, so without this the check after the call would pass
        // even if the controller did nothing.
        event.ignore();
        accepted.mouseEvent(&event, &view);
        EXPECT_TRUE(event.isAccepted());
        ASSERT_EQ(1u, transport->messages.size());
        const MSG& msg = transport->messages[0];
        EXPECT_EQ(c.message, msg.message);
        EXPECT_EQ(c.wParam, msg.wParam);
        EXPECT_EQ(makeLParam(50, 30), msg.lParam); // zoom 2.0: half the view position
        // The screen point is derived from the scaled point (50, 30), not from the (100, 60) that
        // was clicked.
        const QPoint global = view.mapToGlobal(QPoint(50, 30));
        EXPECT_EQ(global.x(), msg.pt.x);
        EXPECT_EQ(global.y(), msg.pt.y);
        EXPECT_EQ(static_cast<HWND>(&view), msg.hwnd);
    }
}

TEST_F(MouseControllerTest, WheelsCarryTheirDeltaAndHorizontalOnesAreNegated)
{
    Receiver::MouseInputAccepted accepted(facade);
    QWheelEvent down = wheel(QPoint(0, -120));
    accepted.wheelEvent(&down, &view);
    // Qt and Windows use opposite signs for horizontal wheels, so -120 has to arrive as +120. The
    // vertical delta keeps its sign.
    QWheelEvent right = wheel(QPoint(-120, 0)); // scrolling to the right
    accepted.wheelEvent(&right, &view);
    ASSERT_EQ(2u, transport->messages.size());
    EXPECT_EQ(uint32_t(WM_MOUSEWHEEL), transport->messages[0].message);
    // The delta sits in the high word as an unsigned value, 0xFF88 for -120, and the cast brings
    // the sign back.
    EXPECT_EQ(int16_t(-120), static_cast<int16_t>(hiWord(transport->messages[0].wParam)));
    // This is the global position as it was, without the zoom of 2.0 that clicks go through.
    EXPECT_EQ(makeLParam(105, 106), transport->messages[0].lParam);
    EXPECT_EQ(uint32_t(WM_MOUSEHWHEEL), transport->messages[1].message);
    EXPECT_EQ(int16_t(120), static_cast<int16_t>(hiWord(transport->messages[1].wParam)));
    EXPECT_TRUE(right.isAccepted());

    accepted.syncMouse(7, 8);
    EXPECT_EQ("transport.syncMouse 7 8", journal->back());
    MSG setCursor;
    setCursor.message = WM_SETCURSOR;
    // A value other than zero shows that the result word is left untouched when the message isn't
    // consumed.
    intptr_t result = 5;
    EXPECT_FALSE(accepted.winEvent(&setCursor, &result)); // the workaround is off by default
    EXPECT_EQ(5, result);
}

TEST_F(MouseControllerTest, IgnoredStateLeavesEventsLocal)
{
    Receiver::MouseInputIgnored ignored(facade);
    QMouseEvent click = press(QEvent::MouseButtonPress, Qt::LeftButton, QPointF(1, 1));
    // Accepted beforehand, so the check proves that the controller itself ignored the event. Qt
    // can then offer it to the parent widget.
    click.accept();
    ignored.mouseEvent(&click, &view);
    EXPECT_FALSE(click.isAccepted());
    QWheelEvent turn = wheel(QPoint(0, 120));
    turn.accept();
    ignored.wheelEvent(&turn, &view);
    EXPECT_FALSE(turn.isAccepted());
    ignored.syncMouse(1, 1);
    MSG msg;
    EXPECT_FALSE(ignored.winEvent(&msg, nullptr));
    EXPECT_TRUE(transport->messages.empty());
}

} // namespace
