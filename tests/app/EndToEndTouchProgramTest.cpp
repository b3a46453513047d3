// Touch in the receiver program, end to end: the real qxreceiver runs Qt's
// TUIO touch plug-in, connected to the scripted Sender; touch sent to it as
// TUIO reaches the Sender's keyboard/mouse session through the display
// view's source filter and gesture states, with no mouse input of its own.
// The program needs no touch preference for it: the view takes touch, and
// the connected keyboard/mouse session puts the gesture mapping mode in
// place. A four-finger tap switches to the virtual mouse, where one finger
// moves the pointer and a tap clicks at it. Needs an X display (scripts/test
// starts Xvfb) and xdotool.
#include "ConnectedProgram.h"
#include "XDisplayTest.h"
#include "support/EventLoop.h"
#include "support/TuioSender.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using QxTest::ScriptedSender;
using Fingers = std::vector<QxTest::TuioSender::Finger>;
using Strings = std::vector<std::string>;

// Sends the frames in turn, each the given milliseconds after the one
// before, paced by a Qt timer; false when one could not be sent.
bool play(QxTest::TuioSender& tuio, const std::vector<std::pair<int, Fingers>>& frames)
{
    QEventLoop loop;
    bool sent = true;
    size_t next = 0;
    std::function<void()> send = [&] {
        sent = tuio.frame(frames[next].second) && sent;
        if (++next == frames.size())
            loop.quit();
        else
            QTimer::singleShot(frames[next].first, &loop, send);
    };
    QTimer::singleShot(frames.front().first, &loop, send);
    loop.exec();
    return sent;
}

class EndToEndTouchProgramTest : public QxAppTest::XDisplayTest
{
protected:
    // The Sender's input records once the last is a mouse release and there
    // are at least `count` of them (or the time has passed); the lock keys'
    // states the focus sends are left out.
    Strings mouseRecords(ScriptedSender& sender, size_t count)
    {
        Strings texts;
        QxTest::processEventsUntil(
            [&] {
                texts.clear();
                for (const std::string& text : sender.inputLog().texts())
                    if (text.rfind("mouse ", 0) == 0)
                        texts.push_back(text);
                return texts.size() >= count && texts.back().rfind("mouse release ", 0) == 0;
            },
            30000);
        return texts;
    }

    QxAppTest::ConnectedProgram connected;
};

TEST_F(EndToEndTouchProgramTest, TapsClickDragsPressMoveAndReleasePansSendNothingAndFourFingersGiveTheVirtualMouse)
{
    const std::uint16_t port = QxTest::TuioSender::freePort();
    ASSERT_NE(0, port);
    connected.program.setEnvironmentValue(QStringLiteral("QT_QPA_GENERIC_PLUGINS"),
                                          QStringLiteral("TuioTouch:udp=%1").arg(port));
    QxTest::IceProperties properties = QxAppTest::sslProperties();
    properties["Ice.ThreadPool.Server.Serialize"] = "1"; // the log keeps the connection's order
    ScriptedSender sender(properties);
    QxAppTest::ConnectedProgram::acceptAnonymously(sender);
    // The virtual mouse's tutorial would cover the view and take the touch.
    const WId window = connected.startConnectedTo(
        sender, {QStringLiteral("-Qxreceiver.Gestures.VirtualMouse.IsTutorialEnabled=0")});
    ASSERT_NE(window, WId(0));
    ASSERT_TRUE(connected.waitForKeyboardAndMouse(sender));
    ASSERT_EQ(0, QProcess::execute(QStringLiteral("xdotool"),
                                   {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window)}));
    // The plug-in gives touch to the focused window: the view has taken the
    // focus once it sends the lock keys' states.
    ASSERT_TRUE(QxTest::processEventsUntil(
        [&] {
            for (const std::string& text : sender.inputLog().texts())
                if (text.rfind("sync ", 0) == 0)
                    return true;
            return false;
        },
        30000))
        << connected.mapped();
    QxTest::TuioSender tuio(port);

    // A tap: the pointer moves to the touched point, and the left button
    // goes down and up there; nothing else of the mouse.
    ASSERT_TRUE(play(tuio, {{0, {{1, 0.5, 0.5}}}, {50, {}}}));
    const Strings tap = mouseRecords(sender, 3);
    ASSERT_EQ(3u, tap.size()) << connected.mapped();
    const std::string at = tap[0].substr(std::string("mouse move ").size());
    ASSERT_EQ("mouse move " + at, tap[0]);
    const std::string point = at.substr(0, at.rfind(' '));
    EXPECT_EQ("mouse move " + point + " none", tap[0]);
    EXPECT_EQ("mouse press " + point + " left", tap[1]);
    EXPECT_EQ("mouse release " + point + " left", tap[2]);

    // The same point of the window, once the window has moved away from where
    // it was, shows the same remote point.
    ASSERT_EQ(0, QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), QStringLiteral("--sync"),
                                                               QString::number(window), QStringLiteral("230"),
                                                               QStringLiteral("170")}));
    sender.inputLog().clear();
    ASSERT_TRUE(play(tuio, {{1500, {{12, 0.5, 0.5}}}, {50, {}}}));
    EXPECT_EQ(tap, mouseRecords(sender, 3));

    // A drag: the finger rests, then moves right: the left button goes down
    // where it rested, the pointer follows to the right, and the button comes
    // up there.
    sender.inputLog().clear();
    // Each step apart enough that Qt hands the view one touch event a frame.
    ASSERT_TRUE(play(tuio, {{1500, {{2, 0.4, 0.5}}},
                            {500, {{2, 0.4, 0.5}}},
                            {150, {{2, 0.43, 0.5}}},
                            {150, {{2, 0.46, 0.5}}},
                            {150, {{2, 0.5, 0.5}}},
                            {150, {}}}));
    const Strings drag = mouseRecords(sender, 4);
    ASSERT_GE(drag.size(), 4u) << ::testing::PrintToString(drag) << connected.mapped();
    int startX = 0, startY = 0, x = 0, y = 0;
    ASSERT_EQ(2, std::sscanf(drag[0].c_str(), "mouse move %d %d none", &startX, &startY)) << drag[0];
    EXPECT_EQ("mouse press " + std::to_string(startX) + " " + std::to_string(startY) + " left", drag[1]);
    for (size_t i = 2; i + 1 < drag.size(); ++i) {
        ASSERT_EQ(2, std::sscanf(drag[i].c_str(), "mouse move %d %d none", &x, &y)) << drag[i];
        EXPECT_EQ(startY, y);
    }
    ASSERT_EQ(2, std::sscanf(drag.back().c_str(), "mouse release %d %d left", &x, &y)) << drag.back();
    EXPECT_GT(x, startX);
    EXPECT_EQ(startY, y);

    // Two fingers pan the view and send nothing: the tap after them is all
    // the Sender gets.
    sender.inputLog().clear();
    ASSERT_TRUE(play(tuio, {{1500, {{3, 0.4, 0.5}, {4, 0.5, 0.5}}},
                            {100, {{3, 0.42, 0.5}, {4, 0.52, 0.5}}},
                            {150, {{3, 0.44, 0.5}, {4, 0.54, 0.5}}},
                            {150, {{3, 0.46, 0.5}, {4, 0.56, 0.5}}},
                            {150, {}},
                            {1500, {{5, 0.5, 0.5}}},
                            {50, {}}}));
    EXPECT_EQ(tap, mouseRecords(sender, 3));

    // Four fingers switch to the virtual mouse: one finger moving right then
    // moves the pointer right from where it was, and a tap elsewhere clicks
    // where the pointer is, not under the finger.
    sender.inputLog().clear();
    const Fingers four = {{6, 0.3, 0.4}, {7, 0.4, 0.4}, {8, 0.5, 0.4}, {9, 0.6, 0.4}};
    ASSERT_TRUE(play(tuio, {{1500, four}, {50, {}}}));
    ASSERT_TRUE(connected.program.waitForLog("GestureInputVirtualMouse::registerMappingRecognizers"))
        << connected.mapped();
    ASSERT_TRUE(play(tuio, {{500, {{10, 0.3, 0.7}}},
                            {100, {{10, 0.33, 0.7}}},
                            {150, {{10, 0.36, 0.7}}},
                            {150, {{10, 0.4, 0.7}}},
                            {150, {}},
                            {1500, {{11, 0.8, 0.8}}},
                            {50, {}}}));
    const Strings virtualMouse = mouseRecords(sender, 3);
    ASSERT_GE(virtualMouse.size(), 3u) << ::testing::PrintToString(virtualMouse) << connected.mapped();
    int lastX = -1, lastY = -1;
    for (size_t i = 0; i + 2 < virtualMouse.size(); ++i) {
        ASSERT_EQ(2, std::sscanf(virtualMouse[i].c_str(), "mouse move %d %d none", &x, &y)) << virtualMouse[i];
        if (lastX != -1) {
            EXPECT_GT(x, lastX) << ::testing::PrintToString(virtualMouse);
            EXPECT_EQ(lastY, y) << ::testing::PrintToString(virtualMouse);
        }
        lastX = x;
        lastY = y;
    }
    ASSERT_NE(-1, lastX) << "the pointer did not move: " << ::testing::PrintToString(virtualMouse);
    const std::string cursor = std::to_string(lastX) + " " + std::to_string(lastY);
    EXPECT_EQ("mouse press " + cursor + " left", virtualMouse[virtualMouse.size() - 2]);
    EXPECT_EQ("mouse release " + cursor + " left", virtualMouse.back());

    connected.expectCleanEnd();
}

} // namespace
