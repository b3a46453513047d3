// The receiver program's keyboard capture, end to end: while its display
// window has the focus, keys a window manager would take (Alt+Tab, Super)
// reach the Sender's keyboard/mouse session and not the desktop, which here
// is a second X client holding a window manager's passive grabs; while
// another window has the focus, the desktop gets them and the Sender nothing.
// Needs an X display (scripts/test starts Xvfb) and xdotool.
#include "ConnectedProgram.h"
#include "XDisplayTest.h"
#include "support/EventLoop.h"
#include "support/XLockModifiers.h"
#include "support/xcbgrab/XcbPassiveGrabClient.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using QxTest::ScriptedSender;

bool xdotool(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

bool focus(WId window)
{
    return xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window)});
}

class EndToEndKeyboardCaptureProgramTest : public QxAppTest::XDisplayTest
{
protected:
    QxAppTest::ConnectedProgram connected;
};

TEST_F(EndToEndKeyboardCaptureProgramTest,
       KeysTheDesktopWouldTakeReachTheSenderOnlyWhileTheDisplayWindowHasTheFocus)
{
    QxTest::XcbPassiveGrabClient desktop;
    ASSERT_TRUE(desktop.ok());
    // Caps and Num Lock left on by earlier runs would change the keys sent.
    ASSERT_EQ("", QxTest::switchLocksOff());
    QxTest::IceProperties properties = QxAppTest::sslProperties();
    properties["Ice.ThreadPool.Server.Serialize"] = "1"; // the log shows the connection's order
    ScriptedSender sender(properties);
    QxAppTest::ConnectedProgram::acceptAnonymously(sender);
    const WId window = connected.startConnectedTo(sender);
    ASSERT_NE(window, WId(0));
    QxTest::ProgramProcess& program = connected.program;
    ASSERT_TRUE(connected.waitForKeyboardAndMouse(sender));

    // Focused: the display view takes the keyboard, and left Alt, Tab, the
    // left Windows key and Shift+A reach the Sender in the order typed
    // ("key alt+Tab" lets Alt go before Tab, "key shift+a" Shift before A).
    ASSERT_TRUE(focus(window));
    ASSERT_TRUE(QxAppTest::ConnectedProgram::waitForKeyboardGrab(true)) << connected.mapped();
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("alt+Tab"), QStringLiteral("super"),
                         QStringLiteral("shift+a")}));
    const std::vector<std::string> expected = {"key K1 down", "key K11 down", "key K1 up",   "key K11 up",
                                               "key K7 down", "key K7 up",    "key K5 down", "key U97 down",
                                               "key K5 up",   "key U97 up"};
    EXPECT_EQ(expected, QxAppTest::ConnectedProgram::senderKeys(sender, expected.size()))
        << ::testing::PrintToString(sender.inputLog().texts()) << "\n"
        << program.log();
    EXPECT_TRUE(desktop.sync().empty());

    // Another window takes the focus: the view lets the keyboard go, the
    // desktop gets Alt+Tab (Tab's grab also takes the Alt release that comes
    // while Tab is held) and the Sender nothing.
    QWidget other;
    other.setWindowTitle(QStringLiteral("Another window"));
    other.resize(120, 80);
    other.show();
    ASSERT_TRUE(
        QxTest::processEventsUntil([&] { return other.isVisible() && other.windowHandle()->isExposed(); }));
    ASSERT_TRUE(focus(other.winId()));
    ASSERT_TRUE(QxAppTest::ConnectedProgram::waitForKeyboardGrab(false)) << program.log();
    sender.inputLog().clear();
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("alt+Tab")}));
    const std::vector<QxTest::XcbPassiveGrabClient::Entry> desktopKeys = desktop.waitFor(3);
    std::vector<std::string> presses;
    for (const QxTest::XcbPassiveGrabClient::Entry& entry : desktopKeys)
        if (entry.press)
            presses.push_back(entry.name);
    EXPECT_EQ((std::vector<std::string>{"Tab"}), presses);

    // Back in the display window, a key typed now is the first the Sender gets.
    ASSERT_TRUE(focus(window));
    ASSERT_TRUE(QxAppTest::ConnectedProgram::waitForKeyboardGrab(true)) << connected.mapped();
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("b")}));
    EXPECT_EQ((std::vector<std::string>{"key U98 down", "key U98 up"}),
              QxAppTest::ConnectedProgram::senderKeys(sender, 2))
        << ::testing::PrintToString(sender.inputLog().texts());
    EXPECT_EQ(desktopKeys.size(), desktop.sync().size());
    connected.expectCleanEnd();
}

} // namespace
