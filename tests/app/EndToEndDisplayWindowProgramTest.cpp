// The receiver program's display window end to end, the real qxreceiver on
// the shared X display against the scripted Sender, driven with xdotool
// like a user: after each button of the window's menubar has acted, the keys
// typed reach the Sender's keyboard/mouse session; the window opens at the
// size it was left at (RecentWindowSize), whether the session connects at
// start-up or from the main window's host field, also when the Sender's
// stream gives another desktop size before its first frame; its settings
// panel shows each page down to its last row, none of it under the handle.
// Needs an X display (scripts/test starts Xvfb) and xdotool.
#include "ConnectedProgram.h"
#include "HeaderButtons.h"
#include "ProgramScreenshots.h"
#include "ProgramWindowWaits.h"
#include "XDisplayTest.h"
#include "support/EventLoop.h"
#include "support/ProgramProcess.h"
#include "support/ScriptedImageUpdates.h"
#include "support/ScriptedSender.h"
#include "support/ScriptedStreamFeeder.h"
#include "support/XLockModifiers.h"
#include "support/XWindows.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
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

// The display window's settings panel (700 x 450 under the window's 51
// pixel header) shows each settings page, scrolled to its end, down to its
// last row: the page's content stops above the panel's bottom edge, where
// nothing is cut off. The handle that hangs over the panel's top edge covers
// none of it: the page's first line starts below the handle. Each page's
// picture goes to the screenshots (display-window-settings-<page>.png).
TEST_F(EndToEndDisplayWindowProgramTest, EachSettingsPageOfTheDisplayWindowShowsItsLastRowBelowTheHandle)
{
    ScriptedSender sender(QxAppTest::sslProperties());
    QxAppTest::ConnectedProgram::acceptAnonymously(sender);
    sender.script(ScriptedSender::mainName, "createStreamControl", QxTest::OperationScript().notExist());
    QxTest::ScriptedImageUpdates updates(sender, 1280, 720);
    // Large enough for the whole panel.
    const WId window =
        connected.startConnectedTo(sender, {QStringLiteral("-Qxreceiver.RecentWindowSize=1290 776")});
    ASSERT_NE(window, WId(0));
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return updates.updatesEnded() >= 1; }, 60000))
        << connected.mapped();
    ASSERT_TRUE(focus(window));
    QImage shot = hoverAndSettle(window, QPoint(300, 300));
    const QPoint settings = QxAppTest::buttonShownIn(shot.copy(0, 0, shot.width(), 60),
                                                     QStringLiteral(":/icons/settings-dv"), 2, 1);
    ASSERT_GE(settings.x(), 0) << connected.mapped();
    hoverAndSettle(window, settings);
    ASSERT_TRUE(runsXdotool({QStringLiteral("click"), QStringLiteral("1")}));

    const QRect panel(0, 51, 700, 450);
    // The page's side of the panel, left of its scroll bar.
    const QRect page(panel.left() + 205, panel.top(), 450, panel.height());
    // The rows of the menu's column in the checked entry's blue.
    const auto checkedEntry = [&](const QImage& image) {
        int top = -1, bottom = -1;
        for (int y = panel.top(); y <= panel.bottom(); ++y) {
            const QRgb pixel = image.pixel(100, y);
            if (qRed(pixel) < 40 && std::abs(qGreen(pixel) - 150) < 30 && qBlue(pixel) > 180) {
                top = top < 0 ? y : top;
                bottom = y;
            }
        }
        return std::make_pair(top, bottom);
    };
    std::pair<int, int> first;
    ASSERT_TRUE(QxTest::processEventsUntil([&] {
        first = checkedEntry(displayWindowShot(window));
        return first.first >= 0;
    })) << "no settings panel with its first entry checked; " << connected.mapped();
    const int entryHeight = first.second - first.first + 1;

    // The handle: the program's window "Form", in the display window's pixels.
    QRect handle;
    for (const QxTest::XWindow& mapped : QxTest::visibleWindowsOf(connected.program.pid()))
        if (mapped.name == QLatin1String("Form"))
            handle = QxAppTest::windowGeometry(mapped.id).translated(-QxAppTest::windowGeometry(window).topLeft());
    ASSERT_FALSE(handle.isEmpty()) << connected.mapped();

    const auto white = [](QRgb pixel) { return qRed(pixel) > 245 && qGreen(pixel) > 245 && qBlue(pixel) > 245; };
    const std::vector<const char*> pages = {"connection", "performance", "audio",     "network",
                                            "hotkeys",    "logging",     "statistics"};
    int pitch = 0;
    for (std::size_t index = 0; index < pages.size(); ++index) {
        SCOPED_TRACE(pages[index]);
        // The first page shows as the panel opens; then the entry below the
        // last one chosen, the second telling how far apart they are.
        if (index > 0) {
            const int y = index == 1 ? first.second + 10 + entryHeight / 2
                                     : first.first + entryHeight / 2 + int(index) * pitch;
            hoverAndSettle(window, QPoint(100, y));
            ASSERT_TRUE(runsXdotool({QStringLiteral("click"), QStringLiteral("1")}));
            std::pair<int, int> checked;
            ASSERT_TRUE(QxTest::processEventsUntil([&] {
                checked = checkedEntry(displayWindowShot(window));
                return checked.first <= y && y <= checked.second;
            })) << "the entry at " << y << " is not checked; " << connected.mapped();
            if (index == 1)
                pitch = checked.first - first.first;
        }

        // Scrolled to its end with the wheel over the page.
        hoverAndSettle(window, QPoint(page.left() + 250, page.center().y()));
        ASSERT_TRUE(runsXdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("30"),
                                 QStringLiteral("--delay"), QStringLiteral("10"), QStringLiteral("5")}));
        shot = hoverAndSettle(window, QPoint(page.left() + 250, page.center().y()));
        QxAppTest::saveScreenshot(window, QStringLiteral("display-window-settings-%1").arg(QLatin1String(pages[index])),
                                  panel);

        // The page's first line and its last row, on the page's side: the
        // rows where something shows that is not white, the panel's own edges
        // (lines of one colour across) left out.
        int firstLine = -1, lastLine = -1;
        for (int row = page.top(); row <= page.bottom(); ++row) {
            bool shows = false, even = true;
            QRgb seen = 0;
            bool seenAny = false;
            for (int x = page.left(); x <= page.right(); ++x) {
                if (handle.contains(x, row))
                    continue;
                const QRgb pixel = shot.pixel(x, row);
                shows = shows || !white(pixel);
                even = even && (!seenAny || pixel == seen);
                seen = pixel;
                seenAny = true;
            }
            if (shows && !even) {
                firstLine = firstLine < 0 ? row : firstLine;
                lastLine = row;
            }
        }
        const QString file =
            QDir::current().filePath(QStringLiteral("EndToEndDisplayWindowProgramTest-%1.png").arg(pages[index]));
        EXPECT_GT(firstLine, handle.bottom()) << "the handle (" << handle.top() << " to " << handle.bottom()
                                              << ") covers the page's first line at " << firstLine << " ("
                                              << file.toStdString() << ")";
        EXPECT_LT(lastLine, panel.bottom() - 2)
            << "the page runs to the panel's bottom edge (" << panel.bottom() << "): its last row is cut off ("
            << file.toStdString() << ")";
        if (HasFailure())
            shot.copy(panel).save(file);
    }
    connected.expectCleanEnd();
}

} // namespace
