// The receiver program's settings window and gesture tour end to end: the
// real qxreceiver (fresh home, -nosplash, no session host) on the shared X
// display, driven with xdotool like a user. The settings button grows the
// main window to 600 pixels and shrinks it back to 373; the wheel scrolls a
// page taller than its place, also over a control without the focus, which
// keeps its value; on the Hotkeys page a setup-mode sequence that starts
// with Space gives the warning box of its rule; the tutorial link maps the
// gesture tour, whose Close unmaps it.
// Against the scripted Sender in this process: the host typed into the host
// field is the one that connects, also when it begins a recent host; after a
// session and after a failed connect, each setting that depends on another
// is enabled as at start (the settings pages look as they did); a -/+ field
// with the focus steps its value within its range with the wheel and with
// Up and Down, and without the focus leaves the wheel to the page.
// Click positions come from the same forms laid out here.
// Needs an X display (scripts/test starts Xvfb) and xdotool.
#include "IceAppTestSupport.h"
#include "MainWindowLayout.h"
#include "ProgramScreenshots.h"
#include "ProgramWindowWaits.h"
#include "support/EventLoop.h"
#include "support/ProgramProcess.h"
#include "support/ScreenWaits.h"
#include "support/ScriptedSender.h"
#include "support/XWindows.h"
#include "support/xcbgrab/KeyboardGrabProbe.h"

#include "ui/CustomLineEdit.h"
#include "ui/CustomSpinBox.h"
#include "ui/TutorialViewer.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStackedWidget>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstddef>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using QxAppTest::buttonCentreInMainWindow;
using QxAppTest::MainWindowPage;
using QxAppTest::runXdotool;
using QxTest::ScriptedSender;

// Waits until another client (the program) holds the keyboard grab, or no
// longer holds it.
bool waitForKeyboardGrab(bool held)
{
    return QxTest::processEventsUntil([held] { return QxTest::KeyboardGrabProbe::heldByAnotherClient() == held; },
                                      30000);
}

const QString kSettingsMainWindowTitle = QStringLiteral("Kv Qxview Receiver");

class EndToEndSettingsWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string missing = QxTest::missingForXWindowTests();
        if (!missing.empty())
            GTEST_SKIP() << missing;
    }

    WId start(const QStringList& more = {})
    {
        if (!program.start(QStringList{QStringLiteral("-nosplash"), QStringLiteral("-Qxreceiver.Log.Level=DEBUG")} +
                           more)) {
            ADD_FAILURE() << "qxreceiver did not start";
            return 0;
        }
        const WId window = QxTest::waitForVisibleWindow(program.pid(), kSettingsMainWindowTitle);
        if (window == 0)
            ADD_FAILURE() << "no main window; " << mapped();
        return window;
    }

    // Clicks at a position of the window.
    static void clickAt(WId window, QPoint at)
    {
        ASSERT_GE(at.x(), 0);
        ASSERT_EQ(0, QxAppTest::clickInWindow(window, at));
    }

    static void click(WId window, const char* button, MainWindowPage page = MainWindowPage::Connection)
    {
        const QPoint at = buttonCentreInMainWindow(button, page);
        ASSERT_GE(at.x(), 0) << "no button " << button;
        clickAt(window, at);
    }

    static bool waitForHeight(WId window, int height) { return QxAppTest::waitForWindowHeight(window, height); }

    WId waitForNewWindow(const std::vector<QxTest::XWindow>& before, const QString& name = QString())
    {
        return QxAppTest::waitForNewWindow(program.pid(), before, name);
    }

    bool waitUntilUnmapped(WId window) { return QxAppTest::waitUntilUnmapped(program.pid(), window); }

    static bool waitForFieldShowing(WId window, const QString& text)
    {
        return QxAppTest::waitForSetupModeFieldShowing(window, text);
    }

    void expectCleanEnd()
    {
        ASSERT_TRUE(program.terminate()) << mapped();
        EXPECT_EQ(program.process().exitCode(), 0) << program.standardError();
    }

    std::string mapped() const
    {
        return "mapped: " + QxTest::windowNames(QxTest::visibleWindowsOf(program.pid())) + "\n" +
               program.log() + program.standardError();
    }

    // The Sender lets anyone in without credentials.
    static void acceptAnonymously(ScriptedSender& sender)
    {
        sender.script(
            ScriptedSender::securityName, "getSupportedAuthenticationMethods",
            QxTest::OperationScript().answer(SecurityNS::AuthenticationMethodSeq{SecurityNS::Anonymous}));
    }

    // Waits until the log holds the text at least count times.
    bool waitForLogCount(const std::string& text, std::size_t count, int timeoutMs = 60000)
    {
        return QxTest::processEventsUntil(
            [&] {
                const std::string log = program.log();
                std::size_t found = 0;
                for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
                    ++found;
                return found >= count;
            },
            timeoutMs);
    }

    // The status lines the program logged, in order.
    std::vector<std::string> statusLines() const
    {
        std::vector<std::string> lines;
        std::istringstream log(program.log());
        for (std::string line; std::getline(log, line);) {
            const std::size_t at = line.find("Status: ");
            if (at != std::string::npos)
                lines.push_back(line.substr(at + 8));
        }
        return lines;
    }

    // Raises the window above the program's others (the session's display
    // window opens over the main window) and gives it the focus.
    static void raise(WId window)
    {
        ASSERT_EQ(0, runXdotool({QStringLiteral("windowraise"), QString::number(window)}));
        ASSERT_EQ(0, runXdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window)}));
    }

    // The host field emptied and the text typed into it, then Return.
    static void enterHost(WId window, const std::string& host)
    {
        raise(window);
        QPoint field(-1, -1);
        {
            QxAppTest::LaidOutMainWindow laidOut;
            auto* box = laidOut.find<QComboBox>("inputComboBox");
            ASSERT_NE(box, nullptr);
            // The middle of the text part, left of the drop-down arrow.
            const QRect place = laidOut.placeOf(box);
            field = QPoint(place.left() + place.width() / 3, place.center().y());
        }
        clickAt(window, field);
        ASSERT_EQ(0, runXdotool({QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")}));
        ASSERT_EQ(0, runXdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                                 QString::fromStdString(host)}));
        ASSERT_EQ(0, runXdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    }

    // Connects to the Sender through the host field (the n-th connect it
    // sees), then ends the session with Disconnect.
    void connectAndDisconnect(WId window, ScriptedSender& sender, std::size_t connects)
    {
        const std::string host = "127.0.0.1:" + std::to_string(sender.port());
        enterHost(window, host);
        ASSERT_TRUE(QxTest::processEventsUntil(
            [&] { return sender.log().count(ScriptedSender::mainName, "connectionComplete") >= connects; },
            60000))
            << mapped();
        ASSERT_TRUE(waitForLogCount("Status: Connected to 127.0.0.1\n", connects)) << mapped();
        raise(window);
        click(window, "connectPB");
        ASSERT_TRUE(waitForLogCount("Status: Disconnected from", connects)) << mapped();
    }

    QxTest::ProgramProcess program{QStringLiteral(QX_RECEIVER_PROGRAM)};
};

// The place of the settings pages in the main window with its settings open.
QRect settingsPagesPlace()
{
    QxAppTest::LaidOutMainWindow laidOut(MainWindowPage::HotkeySettings);
    auto* stack = laidOut.form->optionsWindow()->findChild<QStackedWidget*>(QStringLiteral("settingsStack"));
    return stack ? laidOut.placeOf(stack) : QRect();
}

TEST_F(EndToEndSettingsWindowTest, TheSettingsButtonGrowsTheMainWindowTo600AndBackTo373)
{
    const WId window = start();
    ASSERT_NE(window, WId(0));
    ASSERT_TRUE(waitForHeight(window, 373)) << QxAppTest::windowHeight(window);
    click(window, "optionsPB");
    EXPECT_TRUE(waitForHeight(window, 600)) << QxAppTest::windowHeight(window) << "\n" << mapped();
    click(window, "optionsPB");
    EXPECT_TRUE(waitForHeight(window, 373)) << QxAppTest::windowHeight(window) << "\n" << mapped();
    expectCleanEnd();
}

// "Set" and Shift held over Space record "LShift Down, Space Down, Space
// Up" in the setup-mode field. A sequence that starts with Space then breaks
// its first rule: the warning box of that rule, a window of its own, and
// once it is closed the field shows the recorded sequence again. The field
// is read by comparing a grab of it with the same form rendered here.
TEST_F(EndToEndSettingsWindowTest, TheSetupModeFieldRecordsASequenceAndKeepsItWhenOneStartsWithSpace)
{
    const QString recorded = QStringLiteral("LShift Down, Space Down, Space Up");
    const WId window = start();
    ASSERT_NE(window, WId(0));
    click(window, "optionsPB");
    ASSERT_TRUE(waitForHeight(window, 600)) << mapped();
    click(window, "settingsButton4", MainWindowPage::HotkeySettings);
    // Recording takes the keyboard; keys typed before the grab holds arrive
    // as plain key events, without the left/right distinction.
    click(window, "createQuasiSequencePushButton", MainWindowPage::HotkeySettings);
    ASSERT_TRUE(waitForKeyboardGrab(true)) << mapped();
    ASSERT_EQ(0, runXdotool({QStringLiteral("keydown"), QStringLiteral("Shift_L"), QStringLiteral("key"),
                          QStringLiteral("space"), QStringLiteral("keyup"), QStringLiteral("Shift_L")}));
    EXPECT_TRUE(waitForFieldShowing(window, recorded)) << mapped();
    ASSERT_TRUE(waitForKeyboardGrab(false)) << mapped();

    click(window, "createQuasiSequencePushButton", MainWindowPage::HotkeySettings);
    ASSERT_TRUE(waitForKeyboardGrab(true)) << mapped();
    const std::vector<QxTest::XWindow> before = QxTest::visibleWindowsOf(program.pid());
    ASSERT_EQ(0, runXdotool({QStringLiteral("key"), QStringLiteral("space")}));
    const WId box = waitForNewWindow(before, QStringLiteral("Kv Qxview Software"));
    ASSERT_NE(box, WId(0)) << mapped();
    EXPECT_TRUE(program.waitForLog("ErrorHandler::reportError: code 21\n")) << program.log();
    ASSERT_EQ(0, runXdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(box)}));
    ASSERT_EQ(0, runXdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    EXPECT_TRUE(waitUntilUnmapped(box)) << mapped();
    EXPECT_TRUE(waitForFieldShowing(window, recorded)) << mapped();
    expectCleanEnd();
}

// Each settings entry shows its page in the settings window. (The pages are
// the settings screenshots.)
TEST_F(EndToEndSettingsWindowTest, EachSettingsEntryShowsItsPage)
{
    const WId window = start();
    ASSERT_NE(window, WId(0));
    click(window, "optionsPB");
    ASSERT_TRUE(waitForHeight(window, 600)) << mapped();
    // Where the pages lie, in the same form laid out here.
    QRect area;
    {
        QxAppTest::LaidOutMainWindow laidOut(MainWindowPage::HotkeySettings);
        auto* stack = laidOut.form->optionsWindow()->findChild<QStackedWidget*>(QStringLiteral("settingsStack"));
        ASSERT_NE(stack, nullptr);
        area = laidOut.placeOf(stack);
    }
    const auto shot = [&] {
        return QGuiApplication::primaryScreen()
            ->grabWindow(window, area.x(), area.y(), area.width(), area.height())
            .toImage();
    };
    // The window opens on the Connection page; each entry clicked shows a
    // page other than the one before.
    const struct
    {
        const char* entry;
        const char* name;
    } pages[] = {{"settingsButton1", "performance"}, {"settingsButton2", "audio"},
                 {"settingsButton3", "network"},     {"settingsButton4", "hotkeys"},
                 {"settingsButton5", "logging"},     {"settingsButton6", "statistics"},
                 {"settingsButton0", "connection"}};
    QImage previous = shot();
    for (const auto& page : pages) {
        click(window, page.entry, MainWindowPage::HotkeySettings);
        QImage before = shot();
        ASSERT_TRUE(QxTest::processEventsUntil([&] {
            const QImage now = shot();
            const bool settled = now == before && now != previous;
            before = now;
            return settled;
        })) << "the " << page.name << " page did not show; " << mapped();
        previous = before;
        QxAppTest::saveScreenshot(window, QStringLiteral("settings-") + QString::fromLatin1(page.name));
    }
    expectCleanEnd();
}

// The wheel over a settings page taller than its place scrolls the page to
// its end, also with the pointer over a value control (slider, combo box,
// -/+ field) that does not have the focus: the control keeps its value. The
// page scrolled with the wheel over its scroll bar is the picture to reach.
TEST_F(EndToEndSettingsWindowTest, TheWheelOverAControlWithoutTheFocusScrollsATallPageOn)
{
    // Adaptive image quality: the Performance page's -/+ fields are enabled.
    const WId window = start({QStringLiteral("-Qxreceiver.Experience.Mode=AdjustImageQuality")});
    ASSERT_NE(window, WId(0));
    click(window, "optionsPB");
    ASSERT_TRUE(waitForHeight(window, 600)) << mapped();
    const struct
    {
        const char* entry;
        const char* name;
    } pages[] = {{"settingsButton1", "performance"}, {"settingsButton2", "audio"},
                 {"settingsButton3", "network"},     {"settingsButton4", "hotkeys"},
                 {"settingsButton5", "logging"},     {"settingsButton6", "statistics"},
                 {"settingsButton0", "connection"}};
    // Turns the wheel 40 notches at the position of the window: down, or up.
    const auto wheel = [window](QPoint at, bool down) {
        return runXdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("--window"),
                           QString::number(window), QString::number(at.x()), QString::number(at.y()),
                           QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("40"),
                           QStringLiteral("--delay"), QStringLiteral("20"),
                           down ? QStringLiteral("5") : QStringLiteral("4")});
    };
    bool anyTall = false;
    std::vector<std::string> kindsSeen;
    for (const auto& page : pages) {
        SCOPED_TRACE(page.name);
        // Where the page's scroll area and, when its content is taller than
        // it, its scroll bar and a value control in sight lie, in the same
        // form laid out here. The control is one the wheel down would
        // change.
        QRect area;
        QRect bar;
        // The first control of each kind in sight.
        std::vector<std::pair<QRect, std::string>> controls;
        {
            QxAppTest::LaidOutMainWindow laidOut(MainWindowPage::HotkeySettings);
            auto* entry = laidOut.form->optionsWindow()->findChild<QPushButton*>(QString::fromLatin1(page.entry));
            ASSERT_NE(entry, nullptr);
            entry->click();
            QxAppTest::LaidOutMainWindow::settle();
            auto* stack = laidOut.form->optionsWindow()->findChild<QStackedWidget*>(QStringLiteral("settingsStack"));
            ASSERT_NE(stack, nullptr);
            auto* scroll = stack->currentWidget()->findChild<QScrollArea*>();
            ASSERT_NE(scroll, nullptr);
            area = laidOut.placeOf(scroll);
            if (scroll->verticalScrollBar()->maximum() > 0) {
                bar = laidOut.placeOf(scroll->verticalScrollBar());
                std::vector<std::string> kinds;
                for (QWidget* widget : scroll->widget()->findChildren<QWidget*>()) {
                    const auto* slider = qobject_cast<QSlider*>(widget);
                    const auto* box = qobject_cast<QComboBox*>(widget);
                    const auto* number = qobject_cast<CustomSpinBox*>(widget);
                    const bool changes = (slider && slider->value() > slider->minimum()) ||
                                         (box && box->currentIndex() + 1 < box->count()) ||
                                         (number && number->value() > number->minimum());
                    const std::string kind = slider ? "slider" : box ? "combo box" : "-/+ field";
                    if (changes && std::find(kinds.begin(), kinds.end(), kind) == kinds.end() &&
                        widget->isVisibleTo(&laidOut.window) &&
                        area.contains(laidOut.placeOf(widget).center())) {
                        kinds.push_back(kind);
                        controls.emplace_back(laidOut.placeOf(widget), kind);
                    }
                }
            }
        }
        const auto shot = [&] {
            return QGuiApplication::primaryScreen()
                ->grabWindow(window, area.x(), area.y(), area.width(), area.height())
                .toImage();
        };
        // The page shown before the click; each entry shows a page other
        // than the one before it, so its top is only taken once it shows.
        const QImage before = shot();
        click(window, page.entry, MainWindowPage::HotkeySettings);
        // The picture once it stays the same, and satisfies the condition.
        const auto settled = [&](QImage& picture, const std::function<bool(const QImage&)>& condition) {
            picture = shot();
            return QxTest::processEventsUntil([&] {
                const QImage now = shot();
                const bool same = now == picture && condition(now);
                picture = now;
                return same;
            });
        };
        QImage top;
        ASSERT_TRUE(settled(top, [&](const QImage& now) { return now != before; }))
            << "the entry did not show its page; " << mapped();
        if (bar.isNull())
            continue;
        anyTall = true;
        ASSERT_FALSE(controls.empty()) << "no value control in sight on the page";
        QImage end;
        ASSERT_EQ(0, wheel(bar.center(), true));
        ASSERT_TRUE(settled(end, [&](const QImage& now) { return now != top; }))
            << "the wheel over the scroll bar did not scroll the page; " << mapped();
        ASSERT_EQ(0, wheel(bar.center(), false));
        QImage back;
        const bool backAtTop = settled(back, [&](const QImage& now) { return now == top; });
        if (!backAtTop) {
            top.save(QStringLiteral("settings-wheel-top.png"));
            back.save(QStringLiteral("settings-wheel-back.png"));
        }
        ASSERT_TRUE(backAtTop) << "the wheel over the scroll bar did not scroll the page back (pictures saved); "
                               << mapped();
        for (const auto& [control, kind] : controls) {
            SCOPED_TRACE(kind);
            kindsSeen.push_back(kind);
            ASSERT_EQ(0, wheel(control.center(), true));
            QImage shown;
            const bool scrolled = settled(shown, [&](const QImage& now) { return now == end; });
            if (!scrolled) {
                end.save(QStringLiteral("settings-wheel-expected.png"));
                shown.save(QStringLiteral("settings-wheel-shown.png"));
            }
            EXPECT_TRUE(scrolled) << "the wheel over the " << kind << " at " << control.center().x() << ","
                                  << control.center().y()
                                  << " did not scroll the page as over the scroll bar (pictures saved); "
                                  << mapped();
            // Back to the top for the next control.
            ASSERT_EQ(0, wheel(bar.center(), false));
            QImage top2;
            ASSERT_TRUE(settled(top2, [&](const QImage& now) { return now == top; })) << mapped();
        }
    }
    expectCleanEnd();
    if (!anyTall)
        GTEST_SKIP() << "no settings page is taller than its place at this font";
    std::string seen;
    for (const std::string& kind : kindsSeen)
        seen += kind + "; ";
    for (const char* kind : {"slider", "-/+ field"})
        EXPECT_NE(std::find(kindsSeen.begin(), kindsSeen.end(), kind), kindsSeen.end())
            << "no " << kind << " in sight on a tall page (seen: " << seen << ")";
}

// After a session to 127.0.0.1:<port> that host heads the host field's list.
// Typed again without its port, the text typed connects: no completion from
// the list turns it into the recent host.
TEST_F(EndToEndSettingsWindowTest, ATypedBeginningOfARecentHostConnectsToWhatWasTyped)
{
    ScriptedSender sender(QxAppTest::sslProperties());
    acceptAnonymously(sender);
    const WId window = start();
    ASSERT_NE(window, WId(0));
    connectAndDisconnect(window, sender, 1);
    if (HasFatalFailure())
        return;

    enterHost(window, "127.0.0.1");
    ASSERT_TRUE(waitForLogCount("Status: Connecting to ", 2)) << mapped();
    const std::vector<std::string> lines = statusLines();
    std::vector<std::string> connecting;
    for (const std::string& line : lines)
        if (line.rfind("Connecting to ", 0) == 0)
            connecting.push_back(line);
    ASSERT_EQ(connecting.size(), 2u) << mapped();
    EXPECT_EQ(connecting[1], "Connecting to 127.0.0.1") << mapped();
    // That attempt ends (nothing of the test listens on the default port)
    // without a second session on the Sender.
    const auto outcomes = [&] {
        const std::vector<std::string> now = statusLines();
        return std::count_if(now.begin(), now.end(), [](const std::string& line) {
            return line.rfind("Connected to", 0) == 0 || line.rfind("Unable to Connect", 0) == 0;
        });
    };
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return outcomes() >= 2; }, 60000)) << mapped();
    EXPECT_EQ(sender.log().count(ScriptedSender::mainName, "connectionComplete"), 1u) << mapped();
    expectCleanEnd();
}

// A setting whose parent box is off ("Match Receiver display layout" without
// resolution matching, the proxy's address and port without a proxy) is
// disabled at start. A session holds every connection setting disabled; once
// it has ended, and once a connect has failed, each is enabled as at start:
// the Connection and Network pages look as they did.
TEST_F(EndToEndSettingsWindowTest, AfterASessionAndAFailedConnectEachSettingIsEnabledAsAtStart)
{
    ScriptedSender sender(QxAppTest::sslProperties());
    acceptAnonymously(sender);
    QxAppTest::LoopbackSocket closed(false);
    const WId window = start();
    ASSERT_NE(window, WId(0));
    // The settings cover the host field: they are opened to look at them.
    const auto openSettings = [&](bool open) {
        click(window, "optionsPB");
        return waitForHeight(window, open ? 600 : 373);
    };
    ASSERT_TRUE(openSettings(true)) << mapped();
    const QRect area = settingsPagesPlace();
    ASSERT_FALSE(area.isNull());
    const struct
    {
        const char* entry;
        const char* name;
    } pages[] = {{"settingsButton0", "connection"}, {"settingsButton3", "network"}};
    // The page once it stays the same (the entry clicked moves the pointer
    // to the menu, away from the page); after another page (before), once
    // the click has replaced it, so that a slow switch does not settle on
    // the page before.
    const auto settledPage = [&](const char* entry, const QImage* before, QImage& picture) {
        click(window, entry, MainWindowPage::HotkeySettings);
        if (before && !QxTest::processEventsUntil([&] { return QxTest::shownIn(window, area) != *before; }))
            return false;
        picture = QxTest::shownIn(window, area);
        return QxTest::processEventsUntil([&] {
            const QImage now = QxTest::shownIn(window, area);
            const bool same = now == picture;
            picture = now;
            return same;
        });
    };
    std::vector<QImage> atStart;
    for (const auto& page : pages) {
        QImage picture;
        ASSERT_TRUE(settledPage(page.entry, atStart.empty() ? nullptr : &atStart.back(), picture))
            << page.name << "; " << mapped();
        atStart.push_back(picture);
    }
    ASSERT_TRUE(openSettings(false)) << mapped();
    const auto expectAsAtStart = [&](const char* after) {
        raise(window);
        ASSERT_TRUE(openSettings(true)) << mapped();
        for (std::size_t i = 0; i < std::size(pages); ++i) {
            click(window, pages[i].entry, MainWindowPage::HotkeySettings);
            QImage shown;
            const bool same = QxTest::processEventsUntil(
                [&] {
                    shown = QxTest::shownIn(window, area);
                    return shown == atStart[i];
                },
                20000);
            if (!same) {
                const QString name = QStringLiteral("settings-%1-after-%2").arg(QLatin1String(pages[i].name),
                                                                                 QLatin1String(after));
                atStart[i].save(name + QStringLiteral("-expected.png"));
                shown.save(name + QStringLiteral("-shown.png"));
            }
            EXPECT_TRUE(same) << "the " << pages[i].name << " page after " << after
                              << " differs from the start (pictures saved)";
        }
        ASSERT_TRUE(openSettings(false)) << mapped();
    };

    connectAndDisconnect(window, sender, 1);
    if (HasFatalFailure())
        return;
    expectAsAtStart("a-session");
    if (HasFatalFailure())
        return;

    const std::vector<QxTest::XWindow> before = QxTest::visibleWindowsOf(program.pid());
    enterHost(window, "127.0.0.1:" + std::to_string(closed.port()));
    ASSERT_TRUE(waitForLogCount("Status: Unable to Connect to Sender", 1)) << mapped();
    const WId box = waitForNewWindow(before, QStringLiteral("Kv Qxview Software"));
    ASSERT_NE(box, WId(0)) << mapped();
    ASSERT_EQ(0, runXdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(box)}));
    ASSERT_EQ(0, runXdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    ASSERT_TRUE(waitUntilUnmapped(box)) << mapped();
    expectAsAtStart("a-failed-connect");
    expectCleanEnd();
}

// On the Network page a -/+ field with the focus in its value field steps
// its value with each wheel notch and each Up or Down, within its range (the
// warning time-out: 2 s, at least 1), and the page stays where it is. The
// field is read by comparing a grab of it with the same form laid out here
// with the value.
TEST_F(EndToEndSettingsWindowTest, ANumberFieldWithTheFocusStepsWithTheWheelAndUpAndDownWithinItsRange)
{
    const WId window = start();
    ASSERT_NE(window, WId(0));
    click(window, "optionsPB");
    ASSERT_TRUE(waitForHeight(window, 600)) << mapped();
    click(window, "settingsButton3", MainWindowPage::HotkeySettings);

    // The field as the laid-out form draws it with a value.
    QxAppTest::LaidOutMainWindow laidOut(MainWindowPage::HotkeySettings);
    auto* entry = laidOut.form->optionsWindow()->findChild<QPushButton*>(QStringLiteral("settingsButton3"));
    ASSERT_NE(entry, nullptr);
    entry->click();
    QxAppTest::LaidOutMainWindow::settle();
    auto* field = laidOut.find<CustomSpinBox>("warningTimeoutSpinBox");
    ASSERT_NE(field, nullptr);
    const QRect place = laidOut.placeOf(field);
    ASSERT_TRUE(QRect(QPoint(0, 0), laidOut.window.size()).contains(place));
    const auto showing = [&](int value) {
        field->setValue(value);
        QxAppTest::LaidOutMainWindow::settle();
        return QxTest::waitForShowing(window, place, QxTest::pictureOf(field),
                                      QStringLiteral("number-field-%1").arg(value), 30000);
    };
    ASSERT_EQ(showing(2), "") << mapped();

    const QPoint valueAt = laidOut.placeOf(field->valueEdit()).center();
    clickAt(window, valueAt);
    const auto wheel = [&](int notches) {
        return runXdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("--window"),
                           QString::number(window), QString::number(valueAt.x()), QString::number(valueAt.y()),
                           QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(std::abs(notches)),
                           QStringLiteral("--delay"), QStringLiteral("20"),
                           notches > 0 ? QStringLiteral("4") : QStringLiteral("5")});
    };
    const auto key = [](const char* name, int times) {
        return runXdotool({QStringLiteral("key"), QStringLiteral("--repeat"), QString::number(times),
                           QStringLiteral("--delay"), QStringLiteral("20"), QString::fromLatin1(name)});
    };
    ASSERT_EQ(0, wheel(3));
    EXPECT_EQ(showing(5), "") << "three notches up";
    ASSERT_EQ(0, key("Up", 2));
    EXPECT_EQ(showing(7), "") << "Up twice";
    ASSERT_EQ(0, key("Down", 1));
    EXPECT_EQ(showing(6), "") << "Down once";
    ASSERT_EQ(0, wheel(-10));
    EXPECT_EQ(showing(1), "") << "ten notches down end at the minimum";
    ASSERT_EQ(0, key("Down", 1));
    ASSERT_EQ(0, key("Up", 1));
    EXPECT_EQ(showing(2), "") << "Down at the minimum keeps it, Up steps";
    expectCleanEnd();
}

// The tutorial bar's link maps the gesture tour; its Close button unmaps it.
TEST_F(EndToEndSettingsWindowTest, TheTutorialLinkMapsTheGestureTourAndCloseUnmapsIt)
{
    const WId window = start();
    ASSERT_NE(window, WId(0));
    const std::vector<QxTest::XWindow> before = QxTest::visibleWindowsOf(program.pid());
    const char* link = buttonCentreInMainWindow("launchTutorialBoldPB").x() >= 0 ? "launchTutorialBoldPB"
                                                                                  : "launchTutorialPB";
    click(window, link);
    const WId tour = waitForNewWindow(before);
    ASSERT_NE(tour, WId(0)) << mapped();

    QPoint close(-1, -1);
    {
        Receiver::TutorialViewer viewer{Receiver::TutorialSlideList()};
        viewer.setAttribute(Qt::WA_DeleteOnClose, false);
        viewer.setAttribute(Qt::WA_DontShowOnScreen);
        viewer.show();
        QCoreApplication::processEvents();
        close = viewer.closeTourPB->mapTo(&viewer, viewer.closeTourPB->rect().center());
    }
    clickAt(tour, close);
    EXPECT_TRUE(waitUntilUnmapped(tour)) << mapped();
    expectCleanEnd();
}

} // namespace
