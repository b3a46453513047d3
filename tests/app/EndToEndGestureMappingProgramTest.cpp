// Gesture mappings in the receiver program, end to end: the real qxreceiver
// with the touch user interface (QX_TOUCHSCREEN=1), Qt's TUIO touch plug-in
// and a fresh configuration folder, connected to the scripted Sender, driven
// with xdotool like a user.
// - First start: the user's mapping file is made equal to the default file,
//   and the settings page's Gestures list shows every default gesture "Not in
//   use".
// - Editing: the edit button of the three-finger tap opens "Set custom
//   action" with the on-screen keyboard; Ctrl+C typed there reads
//   "[Ctrl] +[C]"; Save stores it as Action1 and the row shows its keys.
// - Replay: a three-finger tap over the display window sends left Ctrl and C
//   to the Sender, and the tap's icon shows over the window and goes.
// - Bad file: a cut mapping file, or one with a document type declaration
//   that would take the reader too deep, is kept as a backup and the
//   defaults come back; the program runs on.
// The program's windows are compared with the same forms laid out here.
// Needs an X display (scripts/test starts Xvfb), xdotool and the on-screen
// keyboard program.
#include "ConnectedProgram.h"
#include "GestureSettingsLayout.h"
#include "ProgramWindowWaits.h"
#include "XDisplayTest.h"
#include "support/ChildProcesses.h"
#include "support/EventLoop.h"
#include "support/TuioFrames.h"
#include "support/TuioSender.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <string>
#include <vector>

namespace {

using QxAppTest::ConnectedProgram;
using QxAppTest::LaidOutEditingWindow;
using QxAppTest::LaidOutGesturePage;
using QxAppTest::runXdotool;
using QxTest::ScriptedSender;
using Strings = std::vector<std::string>;

const QString kReceiverMainWindowTitle = QStringLiteral("Kv Qxview Receiver");
const QString kEditingFrameTitle = QStringLiteral("Set custom action");

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFileBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).absolutePath()) &&
           file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The default mapping file, beside the program.
QByteArray defaultMappingFile()
{
    return fileBytes(QFileInfo(QStringLiteral(QX_RECEIVER_PROGRAM)).absolutePath() +
                     QStringLiteral("/DefaultGestureToActionConfig.xml"));
}

// The default file with the three-finger tap mapped to Action1: left Ctrl
// down, C down, C up, left Ctrl up; empty when the default file does not
// have its empty lists as expected.
QByteArray defaultWithCtrlCOnTheThreeFingerTap()
{
    const QByteArray emptyLists = "\t<ActionList>\n"
                                  "\t</ActionList>\n"
                                  "\t<GestureToActionMappingList>\n"
                                  "\t</GestureToActionMappingList>\n";
    const QByteArray filled = "\t<ActionList>\n"
                              "\t\t<Action>\n"
                              "\t\t\t<Name>Action1</Name>\n"
                              "\t\t\t<IsToggleable>0</IsToggleable>\n"
                              "\t\t\t<EventSequence>\n"
                              "\t\t\t\t<Event Key=\"0xa2\" State=\"Down\"></Event>\n"
                              "\t\t\t\t<Event Key=\"0x43\" State=\"Down\"></Event>\n"
                              "\t\t\t\t<Event Key=\"0x43\" State=\"Up\"></Event>\n"
                              "\t\t\t\t<Event Key=\"0xa2\" State=\"Up\"></Event>\n"
                              "\t\t\t</EventSequence>\n"
                              "\t\t</Action>\n"
                              "\t</ActionList>\n"
                              "\t<GestureToActionMappingList>\n"
                              "\t\t<GestureToActionMapping>\n"
                              "\t\t\t<GestureName>3-Finger Tap</GestureName>\n"
                              "\t\t\t<ActionName>Action1</ActionName>\n"
                              "\t\t</GestureToActionMapping>\n"
                              "\t</GestureToActionMappingList>\n";
    QByteArray text = defaultMappingFile();
    if (text.count(emptyLists) != 1)
        return QByteArray();
    return text.replace(emptyLists, filled);
}

// How many pixels of the picture shown disagree with the gesture icon of
// that name drawn in its middle: bright where the icon is drawn, dark where
// it is clear. The parts the icon only half covers are not counted.
int pixelsDisagreeingWithIcon(const QImage& shown, const QString& name)
{
    const QImage icon =
        QPixmap(QStringLiteral(":gestures/") + name).toImage().convertToFormat(QImage::Format_ARGB32);
    if (icon.isNull())
        return shown.width() * shown.height();
    const QPoint offset((shown.width() - icon.width()) / 2, (shown.height() - icon.height()) / 2);
    int disagreeing = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QPoint at = QPoint(x, y) - offset;
            const int alpha = icon.rect().contains(at) ? qAlpha(icon.pixel(at)) : 0;
            const bool bright = qGray(shown.pixel(x, y)) > 128;
            if ((alpha > 200 && !bright) || (alpha < 30 && bright))
                ++disagreeing;
        }
    return disagreeing;
}

// Whether the process runs the on-screen keyboard program (its name as
// /proc gives it: cut to 15 characters).
bool runsOnScreenKeyboard(pid_t process)
{
    std::ifstream comm("/proc/" + std::to_string(process) + "/comm");
    std::string name;
    return std::getline(comm, name) &&
           name == std::string(Utilities::Win32KeyboardProcess::kDefaultProgram).substr(0, 15);
}

// The running children of the process that run the on-screen keyboard.
std::vector<pid_t> onScreenKeyboardsOf(pid_t process)
{
    std::vector<pid_t> keyboards;
    for (pid_t child : QxTest::runningChildrenOf(process))
        if (runsOnScreenKeyboard(child))
            keyboards.push_back(child);
    return keyboards;
}

class EndToEndGestureMappingProgramTest : public QxAppTest::XDisplayTest
{
protected:
    void SetUp() override
    {
        QxAppTest::XDisplayTest::SetUp();
        if (IsSkipped())
            GTEST_SKIP() << "no X display for the program";
        if (QStandardPaths::findExecutable(
                QString::fromLatin1(Utilities::Win32KeyboardProcess::kDefaultProgram))
                .isEmpty())
            GTEST_SKIP() << "the on-screen keyboard program "
                         << Utilities::Win32KeyboardProcess::kDefaultProgram << " is not installed";
        ASSERT_FALSE(defaultMappingFile().isEmpty()) << "no default mapping file beside the program";
        // Keyboards left by an earlier run would be counted as the program's.
        ASSERT_TRUE(QxTest::waitForVisibleWindowsNamed(QStringLiteral("^Keyboard$"), 0))
            << "an on-screen keyboard is already on the screen";
        ASSERT_NE(0, tuioPort);
        connected.program.setEnvironmentValue(QStringLiteral("QX_TOUCHSCREEN"), QStringLiteral("1"));
        connected.program.setEnvironmentValue(QStringLiteral("QT_QPA_GENERIC_PLUGINS"),
                                              QStringLiteral("TuioTouch:udp=%1").arg(tuioPort));
        // The touch plug-in logs each message it takes: the test can tell a
        // touch that never reached the program from one the program lost.
        connected.program.setEnvironmentValue(QStringLiteral("QT_LOGGING_RULES"),
                                              QStringLiteral("qt.qpa.tuio.message=true"));
        ConnectedProgram::acceptAnonymously(sender);
    }

    // A program that ends on a failed step with its editing window open
    // leaves the keyboard it started: that keyboard is ended here.
    void TearDown() override
    {
        if (connected.program.isRunning()) {
            connected.program.process().kill();
            connected.program.process().waitForFinished(30000);
        }
        for (pid_t keyboard : keyboards)
            if (runsOnScreenKeyboard(keyboard))
                ::kill(keyboard, SIGTERM);
    }

    QString userFile() const
    {
        return connected.program.path("config") +
               QStringLiteral("/Vexholm/Qxview Software/GestureToActionConfig.xml");
    }
    QString backupFile() const { return userFile() + QStringLiteral(".bak"); }

    // Starts the program connected to the Sender, with its keyboard/mouse
    // session; the display window (0, with the failure reported, when it did
    // not come).
    WId start()
    {
        // The virtual mouse's tutorial would cover the view and take the
        // touch; a Sender that cannot match the receiver's resolution would
        // put up a message box over the windows.
        const WId window = connected.startConnectedTo(
            sender, {QStringLiteral("-Qxreceiver.Gestures.VirtualMouse.IsTutorialEnabled=0"),
                     QStringLiteral("-Qxreceiver.IsMatchReceiverResolutionOverrideEnabled=1")});
        if (window != 0 && !connected.waitForKeyboardAndMouse(sender))
            return 0;
        return window;
    }

    // Brings the main window over the display window, opens the settings
    // and their Gestures page; the main window (0, with the failure
    // reported, when it did not come).
    WId openGesturesPage(const LaidOutGesturePage& page)
    {
        const WId main = QxTest::waitForVisibleWindow(connected.program.pid(), kReceiverMainWindowTitle);
        if (main == 0) {
            ADD_FAILURE() << "no main window; " << connected.mapped();
            return 0;
        }
        // The main window takes the focus from the display view, whose
        // keyboard hook then lets the keyboard go.
        if (runXdotool({QStringLiteral("windowraise"), QString::number(main)}) != 0 ||
            runXdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(main)}) !=
                0 ||
            !ConnectedProgram::waitForKeyboardGrab(false)) {
            ADD_FAILURE() << "the main window did not take the focus; " << connected.mapped();
            return 0;
        }
        if (QxAppTest::clickInWindow(main, QxAppTest::buttonCentreInMainWindow("optionsPB")) != 0 ||
            !QxAppTest::waitForWindowHeight(main, 600)) {
            ADD_FAILURE() << "the settings did not open; " << connected.mapped();
            return 0;
        }
        if (QxAppTest::clickInWindow(main, page.menuEntryCentre()) != 0) {
            ADD_FAILURE() << "no click on the Gestures entry";
            return 0;
        }
        return main;
    }

    // Waits until the place of the X window shows the picture; on a timeout
    // both pictures are saved in the working folder under the name given.
    static bool waitForShowing(WId window, const QRect& place, const QImage& expected, const QString& name)
    {
        QImage shown;
        const bool same = QxTest::processEventsUntil(
            [&] {
                shown = QxAppTest::screenGrabOf(window, place);
                return shown == expected;
            },
            30000);
        if (!same) {
            expected.save(name + QStringLiteral("-expected.png"));
            shown.save(name + QStringLiteral("-shown.png"));
        }
        return same;
    }

    // Raises and focuses the display window; true once the view has taken
    // the focus (it takes the keyboard and sends the lock keys' states), with
    // the Sender's input log cleared. Qt's TUIO plug-in gives touch to the
    // focused window.
    bool focusDisplayWindow(WId display)
    {
        sender.inputLog().clear();
        if (runXdotool({QStringLiteral("windowraise"), QString::number(display)}) != 0 ||
            runXdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(display)}) !=
                0) {
            ADD_FAILURE() << "xdotool could not focus the display window";
            return false;
        }
        if (!ConnectedProgram::waitForKeyboardGrab(true)) {
            ADD_FAILURE() << "the display view did not take the keyboard";
            return false;
        }
        const bool synchronised = QxTest::processEventsUntil(
            [&] {
                const Strings texts = sender.inputLog().texts();
                return std::any_of(texts.begin(), texts.end(), [](const std::string& text) {
                    return text.rfind("caps ", 0) == 0 || text.rfind("num ", 0) == 0 ||
                           text.rfind("scroll ", 0) == 0;
                });
            },
            30000);
        if (!synchronised)
            ADD_FAILURE() << "the display view sent no lock key states: "
                          << ::testing::PrintToString(sender.inputLog().texts());
        sender.inputLog().clear();
        return synchronised;
    }

    // Waits until the user's file holds these bytes.
    bool waitForUserFile(const QByteArray& bytes) const
    {
        return QxTest::processEventsUntil([&] { return fileBytes(userFile()) == bytes; }, 30000);
    }

    const std::uint16_t tuioPort = QxTest::TuioSender::freePort();
    ScriptedSender sender{[] {
        QxTest::IceProperties properties = QxAppTest::sslProperties();
        properties["Ice.ThreadPool.Server.Serialize"] = "1"; // the log keeps the connection's order
        return properties;
    }()};
    ConnectedProgram connected;
    // The on-screen keyboards the program started.
    std::vector<pid_t> keyboards;
};

TEST_F(EndToEndGestureMappingProgramTest, AThreeFingerTapMappedOnTheGesturesPageTypesItsKeysAtTheSender)
{
    const WId display = start();
    ASSERT_NE(display, WId(0));

    // First start: the user's file is the default file, and every row of the
    // list reads "Not in use".
    ASSERT_TRUE(waitForUserFile(defaultMappingFile())) << "user's file:\n"
                                                       << fileBytes(userFile()).toStdString() << "\n"
                                                       << connected.program.log();
    LaidOutGesturePage unused({});
    ASSERT_TRUE(unused.ok());
    for (int row = 0; row < static_cast<int>(unused.rows.size()); ++row) {
        const QLabel* empty = unused.inRow<QLabel>(row, "emptyTL");
        ASSERT_TRUE(empty && empty->isVisibleTo(&unused.laidOut.window) && empty->text() == "Not in use")
            << row;
    }
    const WId main = openGesturesPage(unused);
    ASSERT_NE(main, WId(0));
    EXPECT_TRUE(waitForShowing(main, unused.rowsPlace(), unused.expected(unused.rowsPlace()),
                               QStringLiteral("first-start-rows")))
        << connected.mapped();

    // Editing: the row's edit button opens the editing window and the
    // on-screen keyboard; the window takes the keyboard, and Ctrl+C reads
    // "[Ctrl] +[C]" in its key field.
    const int tap = QxAppTest::kThreeFingerTapRow;
    LaidOutEditingWindow editing(unused, tap);
    const QImage ctrlC = editing.keyFieldShowing(QStringLiteral("[Ctrl] +[C]"));
    ASSERT_FALSE(ctrlC.isNull());
    const std::vector<QxTest::XWindow> beforeEditing = QxTest::visibleWindowsOf(connected.program.pid());
    ASSERT_EQ(0, QxAppTest::clickInWindow(main, unused.editButtonCentre(tap)));
    const WId frame = QxAppTest::waitForNewWindow(connected.program.pid(), beforeEditing, kEditingFrameTitle);
    ASSERT_NE(frame, WId(0)) << connected.mapped();
    EXPECT_TRUE(QxTest::waitForVisibleWindowsNamed(QStringLiteral("^Keyboard$"), 1)) << connected.mapped();
    keyboards = onScreenKeyboardsOf(static_cast<pid_t>(connected.program.pid()));
    EXPECT_EQ(1u, keyboards.size()) << "the keyboard on the screen is not the program's";
    ASSERT_TRUE(ConnectedProgram::waitForKeyboardGrab(true)) << connected.mapped();
    ASSERT_EQ(0, runXdotool({QStringLiteral("keydown"), QStringLiteral("Control_L"), QStringLiteral("key"),
                             QStringLiteral("c"), QStringLiteral("keyup"), QStringLiteral("Control_L")}));
    EXPECT_TRUE(
        waitForShowing(frame, editing.placeOf("keystrokesLE"), ctrlC, QStringLiteral("editing-key-field")))
        << connected.mapped();
    // Nothing typed in the editing window reaches the Sender.
    EXPECT_EQ(Strings{}, ConnectedProgram::senderKeys(sender, 0));

    // Save stores the keys as Action1 of the three-finger tap, closes the
    // window and the keyboard, and the row shows Ctrl + C.
    ASSERT_EQ(0, QxAppTest::clickInWindow(frame, editing.placeOf("savePB").center()));
    EXPECT_TRUE(QxAppTest::waitUntilUnmapped(connected.program.pid(), frame)) << connected.mapped();
    EXPECT_TRUE(QxTest::waitForVisibleWindowsNamed(QStringLiteral("^Keyboard$"), 0)) << connected.mapped();
    const QByteArray saved = defaultWithCtrlCOnTheThreeFingerTap();
    ASSERT_FALSE(saved.isEmpty()) << "the default file's lists are not empty";
    EXPECT_TRUE(waitForUserFile(saved)) << "user's file:\n" << fileBytes(userFile()).toStdString();
    std::vector<std::vector<int>> keys(QxAppTest::defaultGestureRows().size());
    keys[tap] = {0xa2, 0x43};
    LaidOutGesturePage mapped(keys);
    ASSERT_TRUE(mapped.ok());
    std::vector<QString> labels;
    for (const QLabel* label : mapped.rows[tap]->keyLabels())
        labels.push_back(label->text());
    EXPECT_EQ((std::vector<QString>{"Ctrl", "+", "C"}), labels);
    EXPECT_TRUE(waitForShowing(main, mapped.keysPlace(tap), mapped.expected(mapped.keysPlace(tap)),
                               QStringLiteral("saved-row-keys")))
        << connected.mapped();

    // Replay: with the display window focused, three fingers tapped on it
    // put left Ctrl and C down and up at the Sender, and the tap's icon
    // shows over the window and goes again.
    ASSERT_TRUE(focusDisplayWindow(display)) << connected.mapped();
    const std::vector<QxTest::XWindow> beforeTap = QxTest::visibleWindowsOf(connected.program.pid());
    QxTest::TuioSender tuio(tuioPort);
    ASSERT_TRUE(
        QxTest::playTuioFrames(tuio, {{1500, {{1, 0.4, 0.4}, {2, 0.5, 0.4}, {3, 0.6, 0.4}}}, {20, {}}}));
    // A machine under heavy load has been seen to lose both of the tap's
    // datagrams before the plug-in read them. The tap is sent again only
    // when the plug-in has not taken its last frame, so what the program
    // does with a touch it got is never retried.
    int frames = 2;
    int resent = 0;
    const auto frameTaken = [&] {
        return connected.program.waitForLog("\"fseq\"), QVariant(int, " + std::to_string(frames) + "))", 20000);
    };
    while (!frameTaken() && resent < 2) {
        ASSERT_TRUE(QxTest::playTuioFrames(tuio, {{0, {{1, 0.4, 0.4}, {2, 0.5, 0.4}, {3, 0.6, 0.4}}}, {20, {}}}));
        frames += 2;
        ++resent;
    }
    const Strings expectedKeys = {"key K3 down", "key U99 down", "key U99 up", "key K3 up"};
    Strings typed = ConnectedProgram::senderKeys(sender, expectedKeys.size());
    if (resent > 0 && typed.size() > expectedKeys.size())
        typed.resize(expectedKeys.size()); // a tap taken late after all: its keys come first
    EXPECT_EQ(expectedKeys, typed) << "taps sent again: " << resent << "\n"
                                  << ::testing::PrintToString(sender.inputLog().texts()) << "\n"
                                  << connected.mapped();
    // The icon: a new window of 80 by 40 whose picture, once drawn, is the
    // tap's white icon and no other. It stays 1.5 s; a test held up for
    // longer than that between looking for it and grabbing it sees it gone,
    // and taps again to have it shown again.
    const int area = 80 * 40;
    WId icon = 0;
    QImage shownIcon;
    int disagreeing = area;
    bool shown = false;
    for (int attempt = 0; attempt < 5 && !shown; ++attempt) {
        if (attempt > 0)
            ASSERT_TRUE(QxTest::playTuioFrames(tuio, {{0, {{1, 0.4, 0.4}, {2, 0.5, 0.4}, {3, 0.6, 0.4}}}, {20, {}}}));
        bool gone = false;
        icon = 0;
        QxTest::processEventsUntil(
            [&] {
                bool visible = false;
                for (const QxTest::XWindow& window : QxTest::visibleWindowsOf(connected.program.pid()))
                    if (std::none_of(beforeTap.begin(), beforeTap.end(),
                                     [&](const QxTest::XWindow& old) { return old.id == window.id; }) &&
                        QxAppTest::windowGeometry(window.id).size() == QSize(80, 40)) {
                        icon = window.id;
                        visible = true;
                    }
                if (!visible) {
                    gone = icon != 0;
                    return gone;
                }
                shownIcon = QxAppTest::screenGrabOf(icon, QRect(0, 0, 80, 40));
                disagreeing = pixelsDisagreeingWithIcon(shownIcon, QStringLiteral("3-tap-white"));
                shown = disagreeing < area / 50;
                return shown;
            },
            30000);
        if (!gone)
            break;
    }
    EXPECT_TRUE(shown) << (icon ? "the icon shown is not the tap's: " + std::to_string(disagreeing) + " pixels of " +
                                      std::to_string(area) + " disagree"
                                : "no gesture icon")
                       << "\n"
                       << connected.mapped();
    if (icon != 0) {
        for (const char* other : {"1-press-white", "3-press-white", "4-press-white", "2-swipe-white"})
            EXPECT_LT(disagreeing, pixelsDisagreeingWithIcon(shownIcon, QString::fromLatin1(other))) << other;
        if (HasFailure())
            shownIcon.save(QStringLiteral("gesture-icon-shown.png"));
        EXPECT_TRUE(QxAppTest::waitUntilUnmapped(connected.program.pid(), icon)) << connected.mapped();
    }
    connected.expectCleanEnd();
}

TEST_F(EndToEndGestureMappingProgramTest, ACutMappingFileIsKeptAsBackupAndTheDefaultsComeBack)
{
    // A mapping file the program saved, cut in the middle of its action.
    const QByteArray whole = defaultWithCtrlCOnTheThreeFingerTap();
    ASSERT_FALSE(whole.isEmpty()) << "the default file's lists are not empty";
    const QByteArray cut = whole.left(whole.indexOf("State=\"Up\""));
    ASSERT_TRUE(writeFileBytes(userFile(), cut));

    const WId display = start();
    ASSERT_NE(display, WId(0));
    // The parser's message, with its line, in the ERROR line.
    const std::string log = connected.program.log();
    const QRegularExpression error(QStringLiteral("ERROR - GestureToActionStorage::readConfigFile - could "
                                                  "not parse the config file\\. .+\\. Line: [0-9]+\n"));
    EXPECT_TRUE(error.match(QString::fromStdString(log)).hasMatch()) << log;
    EXPECT_NE(std::string::npos, log.find("GestureToActionConfig.xml.bak")) << "no line names the backup\n"
                                                                            << log;
    // The cut bytes are kept, and the user's file is the default again.
    EXPECT_EQ(cut, fileBytes(backupFile()));
    EXPECT_TRUE(waitForUserFile(defaultMappingFile())) << "user's file:\n"
                                                       << fileBytes(userFile()).toStdString();

    // The program runs on, its list showing the default rows unused.
    LaidOutGesturePage unused({});
    ASSERT_TRUE(unused.ok());
    const WId main = openGesturesPage(unused);
    ASSERT_NE(main, WId(0));
    EXPECT_TRUE(waitForShowing(main, unused.rowsPlace(), unused.expected(unused.rowsPlace()),
                               QStringLiteral("restored-rows")))
        << connected.mapped();
    connected.expectCleanEnd();
}

// A mapping file with a document type declaration whose subset opens a
// comment that only the end of the file closes, with start tags between:
// refused at start without a crash, kept as the backup, and the default
// file back in its place.
TEST_F(EndToEndGestureMappingProgramTest, AMappingFileWithADocumentTypeIsKeptAsBackupAndTheDefaultsComeBack)
{
    QByteArray hostile = "<!DOCTYPE x [<!--]>";
    for (int i = 0; i < 140000; ++i)
        hostile += "<a>";
    hostile += "<!---->";
    ASSERT_TRUE(writeFileBytes(userFile(), hostile));

    const WId display = start();
    ASSERT_NE(display, WId(0)) << connected.program.standardError();
    const std::string log = connected.program.log();
    EXPECT_NE(std::string::npos,
              log.find("ERROR - GestureToActionStorage::readConfigFile - could not parse the config file. "))
        << log;
    EXPECT_NE(std::string::npos, log.find("GestureToActionConfig.xml.bak")) << "no line names the backup\n" << log;
    EXPECT_TRUE(hostile == fileBytes(backupFile()));
    EXPECT_TRUE(waitForUserFile(defaultMappingFile())) << "user's file:\n" << fileBytes(userFile()).toStdString();
    connected.expectCleanEnd();
}

} // namespace
