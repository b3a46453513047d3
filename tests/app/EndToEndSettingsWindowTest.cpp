// The receiver program's settings window and gesture tour end to end: the
// real qxreceiver (fresh home, -nosplash, no session host) on the shared X
// display, driven with xdotool like a user. The settings button grows the
// main window to 600 pixels and shrinks it back to 373; the wheel scrolls a
// page taller than its place, also over a control without the focus, which
// keeps its value; on the Hotkeys page a setup-mode sequence that starts
// with Space gives the warning box of its rule; the tutorial link maps the
// gesture tour, whose Close unmaps it.
// Click positions come from the same forms laid out here.
// Needs an X display (scripts/test starts Xvfb) and xdotool.
#include "MainWindowLayout.h"
#include "ProgramScreenshots.h"
#include "ProgramWindowWaits.h"
#include "support/EventLoop.h"
#include "support/ProgramProcess.h"
#include "support/XWindows.h"
#include "support/xcbgrab/KeyboardGrabProbe.h"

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

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using QxAppTest::buttonCentreInMainWindow;
using QxAppTest::MainWindowPage;
using QxAppTest::runXdotool;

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

    WId start()
    {
        if (!program.start({QStringLiteral("-nosplash"), QStringLiteral("-Qxreceiver.Log.Level=DEBUG")})) {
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

    QxTest::ProgramProcess program{QStringLiteral(QX_RECEIVER_PROGRAM)};
};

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
// its end, also with the pointer over a value control (slider, combo box)
// that does not have the focus: the control keeps its value. The page
// scrolled with the wheel over its scroll bar is the picture to reach.
TEST_F(EndToEndSettingsWindowTest, TheWheelOverAControlWithoutTheFocusScrollsATallPageOn)
{
    const WId window = start();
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
    for (const auto& page : pages) {
        SCOPED_TRACE(page.name);
        // Where the page's scroll area and, when its content is taller than
        // it, its scroll bar and a value control in sight lie, in the same
        // form laid out here. The control is one the wheel down would
        // change.
        QRect area;
        QRect bar;
        QRect control;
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
                for (QWidget* widget : scroll->widget()->findChildren<QWidget*>()) {
                    const auto* slider = qobject_cast<QSlider*>(widget);
                    const auto* box = qobject_cast<QComboBox*>(widget);
                    const bool changes = (slider && slider->value() > slider->minimum()) ||
                                         (box && box->currentIndex() + 1 < box->count());
                    if (changes && widget->isVisibleTo(&laidOut.window) &&
                        area.contains(laidOut.placeOf(widget).center())) {
                        control = laidOut.placeOf(widget);
                        break;
                    }
                }
            }
        }
        click(window, page.entry, MainWindowPage::HotkeySettings);
        const auto shot = [&] {
            return QGuiApplication::primaryScreen()
                ->grabWindow(window, area.x(), area.y(), area.width(), area.height())
                .toImage();
        };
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
        ASSERT_TRUE(settled(top, [](const QImage&) { return true; })) << mapped();
        if (bar.isNull())
            continue;
        anyTall = true;
        ASSERT_FALSE(control.isNull()) << "no value control in sight on the page";
        QImage end;
        ASSERT_EQ(0, wheel(bar.center(), true));
        ASSERT_TRUE(settled(end, [&](const QImage& now) { return now != top; }))
            << "the wheel over the scroll bar did not scroll the page; " << mapped();
        ASSERT_EQ(0, wheel(bar.center(), false));
        QImage back;
        ASSERT_TRUE(settled(back, [&](const QImage& now) { return now == top; }))
            << "the wheel over the scroll bar did not scroll the page back; " << mapped();
        ASSERT_EQ(0, wheel(control.center(), true));
        QImage shown;
        const bool scrolled = settled(shown, [&](const QImage& now) { return now == end; });
        if (!scrolled) {
            end.save(QStringLiteral("settings-wheel-expected.png"));
            shown.save(QStringLiteral("settings-wheel-shown.png"));
        }
        EXPECT_TRUE(scrolled) << "the wheel over the control at " << control.center().x() << ","
                              << control.center().y()
                              << " did not scroll the page as over the scroll bar (pictures saved); " << mapped();
    }
    expectCleanEnd();
    if (!anyTall)
        GTEST_SKIP() << "no settings page is taller than its place at this font";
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
