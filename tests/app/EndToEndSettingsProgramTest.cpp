// Settings changed in the receiver program's settings window take effect in
// the running program and outlive it: the real qxreceiver (fresh home, its
// XDG_CONFIG_HOME inside it) on the shared X display, connected to the
// scripted Sender in this process, driven with xdotool like a user.
// - The image-quality slider of the Performance page reaches the Sender's
//   codec at once; a setup-mode sequence recorded on the Hotkeys page and
//   the quality are in the settings file after SIGTERM, and a restart in the
//   same home keeps both and gives the Sender's codec that quality as the
//   stream starts.
// - An invalid setup-mode sequence on the command line gives the warning,
//   the code-22 box at activation.
// - With the image-codec lock off the Performance page's quality slider is
//   disabled: moving it sends nothing and stores nothing.
// Click positions come from the same forms laid out here (fixed geometry).
// Needs an X display (scripts/test starts Xvfb) and xdotool.
#include "ConnectedProgram.h"
#include "MainWindowLayout.h"
#include "ProgramWindowWaits.h"
#include "XDisplayTest.h"
#include "support/EventLoop.h"
#include "support/ProgramProcess.h"
#include "support/ScriptedSender.h"
#include "support/XWindows.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSlider>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

using QxAppTest::MainWindowPage;
using QxAppTest::runXdotool;
using QxTest::ScriptedSender;

const QString kProgramMainWindowTitle = QStringLiteral("Kv Qxview Receiver");
const QString kProgramBoxTitle = QStringLiteral("Kv Qxview Software");
const char* const kRecordedSequence = "LShift Down, Space Down, Space Up";
// The stored image quality of a fresh home, and what one page step down
// (Page Down on the focused slider) makes of it.
constexpr int kFreshQuality = 65;
constexpr int kSteppedQuality = kFreshQuality - 10;

std::string qualitiesText(const std::vector<int>& qualities)
{
    std::ostringstream text;
    for (int quality : qualities)
        text << quality << " ";
    return text.str();
}

class EndToEndSettingsProgramTest : public QxAppTest::XDisplayTest
{
protected:
    // The program's main window; 0, with the failure reported, when it is
    // not mapped.
    WId mainWindow()
    {
        const WId window = QxTest::waitForVisibleWindow(program.pid(), kProgramMainWindowTitle);
        if (window == 0)
            ADD_FAILURE() << "no main window; " << connected.mapped();
        return window;
    }

    // Starts the program connected to the Sender, with the further
    // arguments; waits for its display window and main window and for the
    // stored quality to reach the Sender's codec as the stream starts. False,
    // with the failure reported, when any of them does not come.
    bool startConnectedTo(ScriptedSender& sender, const QStringList& more = {})
    {
        QxAppTest::ConnectedProgram::acceptAnonymously(sender);
        display = connected.startConnectedTo(sender, more);
        if (display == 0)
            return false;
        window = mainWindow();
        if (window == 0)
            return false;
        if (!waitForQuality(sender, kFreshQuality)) {
            ADD_FAILURE() << "qualities set: " << qualitiesText(sender.codec().qualityFactors()) << "\n"
                          << connected.mapped();
            return false;
        }
        return true;
    }

    // Clicks the form's button of that name in the main window on that page.
    void click(const char* button, MainWindowPage page)
    {
        const QPoint at = QxAppTest::buttonCentreInMainWindow(button, page);
        ASSERT_GE(at.x(), 0) << "no button " << button;
        ASSERT_EQ(0, QxAppTest::clickInWindow(window, at));
    }

    // Opens the settings window of the main window on its Performance page;
    // the main window is raised above the display window first.
    void openPerformancePage()
    {
        raise(window);
        click("optionsPB", MainWindowPage::Connection);
        ASSERT_TRUE(QxAppTest::waitForWindowHeight(window, 600)) << connected.mapped();
        click("settingsButton1", MainWindowPage::PerformanceSettings);
    }

    // Where the main window shows the Performance page's quality slider: the
    // rows of the window's grab are searched, near the slider's place in the
    // same form laid out here, for the slider as that form renders it (at
    // the stored quality, enabled or not; the rows above it on the program's
    // page may differ in height). The centre of its handle there; (-1, -1)
    // when it is not found.
    QPoint qualitySliderHandle(bool enabled)
    {
        QxAppTest::LaidOutMainWindow laidOut(MainWindowPage::PerformanceSettings);
        auto* slider = laidOut.find<QSlider>("fixedQualitySlider");
        if (!slider)
            return QPoint(-1, -1);
        slider->setEnabled(enabled);
        QxAppTest::LaidOutMainWindow::settle();
        const QRect place = laidOut.placeOf(slider);
        const QImage expected = laidOut.window.grab(place).toImage().convertToFormat(QImage::Format_RGB32);
        const QPoint handle = QxAppTest::sliderHandleOf(slider).center();
        QPoint found(-1, -1);
        QxTest::processEventsUntil(
            [&] {
                const QImage shown =
                    QGuiApplication::primaryScreen()->grabWindow(window).toImage().convertToFormat(
                        QImage::Format_RGB32);
                for (int dy = -40; dy <= 40; ++dy)
                    if (shown.copy(place.translated(0, dy)) == expected) {
                        found = place.topLeft() + QPoint(0, dy) + handle;
                        return true;
                    }
                return false;
            },
            30000);
        return found;
    }

    // Clicks the quality slider's handle, which gives it the keyboard focus
    // and leaves its value, then steps it down one page with the keyboard,
    // once the window holds the keyboard focus the key goes to.
    void stepQualitySliderDown(bool enabled)
    {
        const QPoint handle = qualitySliderHandle(enabled);
        ASSERT_GE(handle.x(), 0) << "no quality slider on the Performance page; " << connected.mapped();
        ASSERT_EQ(0, QxAppTest::clickInWindow(window, handle));
        ASSERT_TRUE(QxTest::waitForInputFocus(window))
            << "the main window does not have the keyboard focus; " << connected.mapped();
        ASSERT_EQ(0, runXdotool({QStringLiteral("key"), QStringLiteral("Page_Down")}));
    }

    // Records Shift, Space, Space up, Shift up into the setup-mode field of
    // the Hotkeys page and waits until the field shows the sequence.
    void recordSetupSequence()
    {
        raise(window);
        click("settingsButton4", MainWindowPage::HotkeySettings);
        click("createQuasiSequencePushButton", MainWindowPage::HotkeySettings);
        // Recording takes the keyboard; keys typed before the grab holds
        // arrive as plain key events, without the left/right distinction.
        ASSERT_TRUE(QxAppTest::ConnectedProgram::waitForKeyboardGrab(true)) << connected.mapped();
        ASSERT_EQ(0,
                  runXdotool({QStringLiteral("keydown"), QStringLiteral("Shift_L"), QStringLiteral("key"),
                              QStringLiteral("space"), QStringLiteral("keyup"), QStringLiteral("Shift_L")}));
        ASSERT_TRUE(QxAppTest::waitForSetupModeFieldShowing(window, QString::fromLatin1(kRecordedSequence)))
            << connected.mapped();
    }

    // Raises the window above the program's others and gives it the focus.
    static void raise(WId target)
    {
        ASSERT_EQ(0, runXdotool({QStringLiteral("windowraise"), QString::number(target)}));
        ASSERT_EQ(0, runXdotool(
                         {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(target)}));
    }

    // Waits until the Sender's codec has got the quality as the last one set.
    static bool waitForQuality(ScriptedSender& sender, int quality)
    {
        return QxTest::processEventsUntil(
            [&] {
                const std::vector<int> set = sender.codec().qualityFactors();
                return !set.empty() && set.back() == quality;
            },
            60000);
    }

    // A setting of the per-user settings file of the program's home, as text
    // (a value with commas reads back as a list and is joined again).
    std::string stored(const char* key) const
    {
        QSettings settings(program.path("config/Vexholm/Qxview Receiver.conf"), QSettings::IniFormat);
        return settings.value(QStringLiteral("Qxreceiver.") + QString::fromLatin1(key))
            .toStringList()
            .join(QStringLiteral(", "))
            .toStdString();
    }

    QxAppTest::ConnectedProgram connected;
    QxTest::ProgramProcess& program = connected.program;
    // The session's display window and the main window, once started.
    WId display = 0;
    WId window = 0;
};

// The Performance page's slider, stepped down one page, reaches the Sender's
// codec while the program runs. The new quality and the recorded setup-mode
// sequence are in the settings file after SIGTERM. A restart in the same home
// keeps both (the file is not rewritten with defaults), and the new Sender's
// codec gets the stored quality as its stream starts, never the default.
TEST_F(EndToEndSettingsProgramTest, TheQualitySliderAndARecordedSetupSequenceTakeEffectAndOutliveARestart)
{
    {
        ScriptedSender sender(QxAppTest::sslProperties());
        ASSERT_TRUE(startConnectedTo(sender));

        openPerformancePage();
        stepQualitySliderDown(true);
        ASSERT_TRUE(waitForQuality(sender, kSteppedQuality))
            << qualitiesText(sender.codec().qualityFactors()) << connected.mapped();
        recordSetupSequence();
        connected.expectCleanEnd();
    }
    EXPECT_EQ(stored("ImageCodec.Quality"), std::to_string(kSteppedQuality));
    EXPECT_EQ(stored("Hotkeys.SetupModeSequence"), kRecordedSequence);

    ScriptedSender restarted(QxAppTest::sslProperties());
    QxAppTest::ConnectedProgram::acceptAnonymously(restarted);
    ASSERT_NE(connected.startConnectedTo(restarted), WId(0));
    ASSERT_TRUE(
        QxTest::processEventsUntil([&] { return !restarted.codec().qualityFactors().empty(); }, 60000))
        << connected.mapped();
    const std::vector<int> set = restarted.codec().qualityFactors();
    EXPECT_EQ(set.front(), kSteppedQuality) << qualitiesText(set);
    EXPECT_EQ(std::count(set.begin(), set.end(), kFreshQuality), 0) << qualitiesText(set);
    connected.expectCleanEnd();
    EXPECT_EQ(stored("ImageCodec.Quality"), std::to_string(kSteppedQuality));
    EXPECT_EQ(stored("Hotkeys.SetupModeSequence"), kRecordedSequence);
}

// A setup-mode sequence of one key event given on the command line is
// invalid: at activation the program warns, reports code 22 and shows its box.
TEST_F(EndToEndSettingsProgramTest, AnInvalidSetupSequenceOnTheCommandLineGivesTheCode22BoxAtActivation)
{
    ASSERT_TRUE(program.start({QStringLiteral("-nosplash"), QStringLiteral("-Qxreceiver.Log.Level=DEBUG"),
                               QStringLiteral("-Qxreceiver.Hotkeys.SetupModeSequence=Shift Down")}));
    const WId box = QxTest::waitForVisibleWindow(program.pid(), kProgramBoxTitle);
    ASSERT_NE(box, WId(0)) << connected.mapped();
    EXPECT_TRUE(program.waitForLog("ErrorHandler::reportError: code 22\n")) << program.log();
    EXPECT_NE(program.log().find("WARN  - Invalid setup mode sequence: Shift Down"), std::string::npos)
        << program.log();
    connected.expectCleanEnd();
}

// With "ImageCodec.IsMutable" off the Performance page's quality slider is
// disabled: it is found on the page as the same form renders it disabled,
// and a click on its handle and Page Down change nothing. The setup-mode
// sequence recorded afterwards shows that the program has handled those
// events before its end; the Sender's codec got only the stored quality, and
// the settings file keeps it.
TEST_F(EndToEndSettingsProgramTest, WithTheImageCodecLockOffMovingTheQualitySliderSendsAndStoresNothing)
{
    ScriptedSender sender(QxAppTest::sslProperties());
    ASSERT_TRUE(startConnectedTo(sender, {QStringLiteral("-Qxreceiver.ImageCodec.IsMutable=0")}));

    openPerformancePage();
    stepQualitySliderDown(false);
    recordSetupSequence();
    connected.expectCleanEnd();
    const std::vector<int> set = sender.codec().qualityFactors();
    EXPECT_TRUE(std::all_of(set.begin(), set.end(), [](int quality) { return quality == kFreshQuality; }))
        << qualitiesText(set);
    EXPECT_EQ(stored("ImageCodec.Quality"), std::to_string(kFreshQuality));
    EXPECT_EQ(stored("Hotkeys.SetupModeSequence"), kRecordedSequence);
}

} // namespace
