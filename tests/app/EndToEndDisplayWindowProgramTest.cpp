// The receiver program's display window end to end, the real qxreceiver on
// the shared X display against the scripted Sender, driven with xdotool
// like a user: after each button of the window's menubar has acted, the keys
// typed reach the Sender's keyboard/mouse session; the window opens at the
// size it was left at (RecentWindowSize), whether the session connects at
// start-up or from the main window's host field, also when the Sender's
// stream gives another desktop size before its first frame.
// Needs an X display (scripts/test starts Xvfb) and xdotool.
#include "ConnectedProgram.h"
#include "HeaderButtons.h"
#include "ProgramWindowWaits.h"
#include "XDisplayTest.h"
#include "support/EventLoop.h"
#include "support/ProgramProcess.h"
#include "support/ScriptedSender.h"
#include "support/ScriptedStreamFeeder.h"
#include "support/XLockModifiers.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using QxTest::ScriptedSender;

bool runsXdotool(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

QImage displayWindowShot(WId window)
{
    return QGuiApplication::primaryScreen()->grabWindow(window).toImage().convertToFormat(QImage::Format_RGB32);
}

class EndToEndDisplayWindowProgramTest : public QxAppTest::XDisplayTest
{
protected:
    // Starts the program connected to a Sender that takes keys, with the
    // display window focused and holding the keyboard; its window.
    WId startTyping(ScriptedSender& sender)
    {
        QxAppTest::ConnectedProgram::acceptAnonymously(sender);
        const WId window = connected.startConnectedTo(sender);
        if (window == 0 || !connected.waitForKeyboardAndMouse(sender))
            return 0;
        if (!focus(window) || !QxAppTest::ConnectedProgram::waitForKeyboardGrab(true)) {
            ADD_FAILURE() << "the display window does not take the keyboard; " << connected.mapped();
            return 0;
        }
        return window;
    }

    static bool focus(WId window)
    {
        return runsXdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window)});
    }

    // Moves the pointer onto the point of the window and waits until the
    // window's picture has settled (the hover look of what is under it).
    static QImage hoverAndSettle(WId window, const QPoint& at)
    {
        EXPECT_TRUE(runsXdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("--window"),
                             QString::number(window), QString::number(at.x()), QString::number(at.y())}));
        QImage last = displayWindowShot(window);
        QImage shot;
        QxTest::processEventsUntil(
            [&] {
                shot = displayWindowShot(window);
                const bool settled = shot == last;
                last = shot;
                return settled;
            },
            10000);
        return shot;
    }

    // Types the key and expects the Sender to get its press and release, and
    // nothing else.
    void expectKeyReachesTheSender(ScriptedSender& sender, const char* key, const std::string& expected,
                                   const std::string& after)
    {
        sender.inputLog().clear();
        ASSERT_TRUE(runsXdotool({QStringLiteral("key"), QString::fromLatin1(key)}));
        EXPECT_EQ((std::vector<std::string>{"key " + expected + " down", "key " + expected + " up"}),
                  QxAppTest::ConnectedProgram::senderKeys(sender, 2))
            << "the key typed after " << after << " does not reach the Sender; "
            << ::testing::PrintToString(sender.inputLog().texts());
    }

    QxAppTest::ConnectedProgram connected;
};

// A click on a menubar button leaves the keyboard with the view once the
// button has acted: Setup Mode on and off, the settings panel opened and
// closed, Ctrl+Alt+Del sent, the window's borders removed; after each, a key
// typed reaches the Sender.
TEST_F(EndToEndDisplayWindowProgramTest, KeysTypedAfterEachMenubarButtonReachTheSender)
{
    // Caps and Num Lock left on by earlier runs would change the keys sent.
    ASSERT_EQ("", QxTest::switchLocksOff());
    QxTest::IceProperties properties = QxAppTest::sslProperties();
    properties["Ice.ThreadPool.Server.Serialize"] = "1"; // the log shows the connection's order
    ScriptedSender sender(properties);
    const WId window = startTyping(sender);
    ASSERT_NE(window, WId(0));
    expectKeyReachesTheSender(sender, "a", "U97", "the focus");

    // The menubar's buttons, found by their pictures (the pointer is away
    // from them; the borders button is checked while the window has them)
    // in the window's header.
    QImage shot = hoverAndSettle(window, QPoint(300, 300));
    const QImage header = shot.copy(0, 0, shot.width(), 60);
    const auto find = [&](const char* picture) {
        const QPoint at = QxAppTest::buttonShownIn(header, QString::fromLatin1(picture), 2, 1);
        if (at.x() < 0) {
            const QString file = QDir::current().filePath(QStringLiteral("EndToEndDisplayWindowProgramTest-header.png"));
            header.save(file);
            ADD_FAILURE() << "the button " << picture << " does not show in the header (" << file.toStdString()
                          << "); " << connected.mapped();
        }
        return at;
    };
    const QPoint setupMode = find(":/icons/command");
    const QPoint settings = find(":/icons/settings-dv");
    const QPoint ctrlAltDel = find(":/icons/ctr");
    const QPoint borders = find(":/icons/border-active");
    ASSERT_FALSE(HasFailure());

    // Each click is waited for by its effect: the picture below the header
    // changes (Setup Mode's highlight of the view, the settings panel, the
    // window without its borders) or the Sender gets the keys.
    const auto clickAndSeeTheWindowChange = [&](const QPoint& button, const char* what) {
        const QImage before = hoverAndSettle(window, button);
        ASSERT_TRUE(runsXdotool({QStringLiteral("click"), QStringLiteral("1")}));
        const QRect below(0, 60, before.width(), before.height() - 60);
        EXPECT_TRUE(QxTest::processEventsUntil([&] {
            const QImage now = displayWindowShot(window);
            return now.size() != before.size() || now.copy(below) != before.copy(below);
        })) << what << " shows no change; " << connected.mapped();
    };
    clickAndSeeTheWindowChange(setupMode, "Setup Mode on");
    clickAndSeeTheWindowChange(setupMode, "Setup Mode off");
    expectKeyReachesTheSender(sender, "b", "U98", "Setup Mode on and off");

    clickAndSeeTheWindowChange(settings, "the settings panel opened");
    clickAndSeeTheWindowChange(settings, "the settings panel closed");
    expectKeyReachesTheSender(sender, "c", "U99", "the settings panel opened and closed");

    sender.inputLog().clear();
    hoverAndSettle(window, ctrlAltDel);
    ASSERT_TRUE(runsXdotool({QStringLiteral("click"), QStringLiteral("1")}));
    const std::vector<std::string> sequence = QxAppTest::ConnectedProgram::senderKeys(sender, 6);
    ASSERT_EQ(sequence.size(), 6u) << "no Ctrl+Alt+Del at the Sender: " << ::testing::PrintToString(sequence);
    expectKeyReachesTheSender(sender, "d", "U100", "Ctrl+Alt+Del");

    clickAndSeeTheWindowChange(borders, "the window's borders removed");
    expectKeyReachesTheSender(sender, "e", "U101", "the window's borders removed");
    connected.expectCleanEnd();
}

// Left at the size that shows the whole of a 1280 x 720 Sender desktop
// (the picture, the window's 5 pixel edges and its 51 pixel header), the
// display window opens at that size again, without scroll bars, whether the
// session connects at start-up or from the host field. The window is laid
// out first for the size the stream gives before its first frame (1024 x
// 768, which holds it narrower), then the frames come.
TEST_F(EndToEndDisplayWindowProgramTest, TheDisplayWindowOpensAtItsSavedSizeHoweverTheSessionConnects)
{
    const QSize saved(1290, 776);
    const QString savedSize =
        QStringLiteral("-Qxreceiver.RecentWindowSize=%1 %2").arg(saved.width()).arg(saved.height());
    for (const bool atStartUp : {true, false}) {
        SCOPED_TRACE(atStartUp ? "connected at start-up" : "connected from the host field");
        ScriptedSender sender(QxAppTest::sslProperties());
        QxAppTest::ConnectedProgram::acceptAnonymously(sender);
        sender.offerStreamControl();
        QxAppTest::ConnectedProgram connecting;
        QxTest::ProgramProcess& program = connecting.program;
        WId window = 0;
        if (atStartUp) {
            window = connecting.startConnectedTo(sender, {savedSize});
        } else {
            ASSERT_TRUE(program.start(
                {QStringLiteral("-nosplash"), QStringLiteral("-Qxreceiver.Log.Level=DEBUG"), savedSize}));
            const WId main = QxTest::waitForVisibleWindow(program.pid(), QStringLiteral("Kv Qxview Receiver"));
            ASSERT_NE(main, WId(0)) << connecting.mapped();
            const QString host = QStringLiteral("127.0.0.1:%1").arg(sender.port());
            ASSERT_TRUE(runsXdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(main)}));
            ASSERT_TRUE(runsXdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), host}));
            ASSERT_TRUE(runsXdotool({QStringLiteral("key"), QStringLiteral("Return")}));
            window = QxTest::waitForVisibleWindow(program.pid(), host);
        }
        ASSERT_NE(window, WId(0)) << connecting.mapped();
        ASSERT_TRUE(program.waitForLog("DisplayViewWindow::doResolutionModified width: 1024 height: 768", 60000))
            << connecting.mapped();

        QxTest::ScriptedStreamFeeder feeder(1280, 720, 1);
        QRect geometry;
        const bool opened = QxTest::processEventsUntil(
            [&] {
                feeder.sendFrame(sender.streams().videoPlane());
                geometry = QxAppTest::windowGeometry(window);
                return geometry.size() == saved;
            },
            60000);
        EXPECT_TRUE(opened) << "the display window is " << geometry.width() << " x " << geometry.height() << " after "
                            << feeder.framesSent() << " frames; " << connecting.mapped();
        connecting.expectCleanEnd();
    }
}

} // namespace
