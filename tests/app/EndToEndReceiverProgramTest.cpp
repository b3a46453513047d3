// The receiver program end to end, as a separate process on the shared X
// display. Started with a session host, it connects to the scripted Sender
// by itself, posts the connected status and shows the Sender's H.264 frames
// in the session's display window, or, from an older Sender without media
// streams, the Sender's image updates, asking for one after the other; the
// display window's handle belongs to it. At the display window's first size
// its header shows the minimise and close buttons, and close ends the
// session. Keys typed into the display window reach the Sender's
// keyboard/mouse session, and the Sender's sound is played into ALSA's
// "default" PCM (the paced test PCM of the program's home).
// Started with the host of a Sender that is not there, it posts the failure
// status, reports the error and stays up. With the graph monitor setting on,
// the monitor window shows the session's video pipeline and closes when the
// Sender ends the session; without it no monitor window is made. SIGTERM
// ends the program cleanly in all.
// Needs an X display (scripts/test starts Xvfb) and xdotool.
#include "AlsaTestHome.h"
#include "ConnectedProgram.h"
#include "HeaderButtons.h"
#include "XDisplayTest.h"
#include "IceAppTestSupport.h"
#include "ProgramScreenshots.h"
#include "ProgramWindowWaits.h"
#include "ToneRecording.h"
#include "support/AudioTone.h"
#include "support/EventLoop.h"
#include "support/ProgramProcess.h"
#include "support/ScriptedImageUpdates.h"
#include "support/ScriptedSender.h"
#include "support/ScriptedStreamFeeder.h"
#include "support/XLockModifiers.h"
#include "support/XWindows.h"
#include "video/FeederReference.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <Receiver/IReceiverIntf.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using QxAppTest::buttonShownIn;
using QxTest::ScriptedSender;
using VideoKit::Frame;

QImage grab(WId window)
{
    return QGuiApplication::primaryScreen()->grabWindow(window).toImage().convertToFormat(
        QImage::Format_RGB32);
}

bool within2(int expected, int actual)
{
    return std::abs(expected - actual) <= 2;
}

// The display window's menubar floats over the top of the picture: the rows
// below it are compared.
constexpr int kRowsUnderMenubar = 32;

// Whether the frame (BGRA rows) lies in the shot with its top left corner at
// (x, y), each colour within ±2, the rows under the menubar left out.
bool frameAt(const QImage& shot, const Frame& frame, int width, int height, int x, int y)
{
    for (int row = kRowsUnderMenubar; row < height; ++row) {
        const QRgb* line = reinterpret_cast<const QRgb*>(shot.constScanLine(y + row)) + x;
        const uint8_t* expected = frame.data() + size_t(row) * width * 4;
        for (int col = 0; col < width; ++col, expected += 4)
            if (!within2(expected[0], qBlue(line[col])) || !within2(expected[1], qGreen(line[col])) ||
                !within2(expected[2], qRed(line[col])))
                return false;
    }
    return true;
}

// Whether one of the frames lies anywhere in the shot, unscaled.
bool showsOneOf(const QImage& shot, const std::vector<Frame>& frames, int width, int height)
{
    for (int y = 0; y + height <= shot.height(); ++y)
        for (int x = 0; x + width <= shot.width(); ++x)
            for (const Frame& frame : frames)
                if (frameAt(shot, frame, width, height, x, y))
                    return true;
    return false;
}

// The Sender's side of the session's call-back: notes the connection the
// receiver registers its call-back object on, and ends the session there as
// a Sender does, with the receiver's disconnect.
class CallingBackSender
{
public:
    explicit CallingBackSender(ScriptedSender& sender)
    {
        sender.script(ScriptedSender::mainName, "registerReceiver",
                      QxTest::OperationScript().onCall([this](const Ice::Current& current) {
                          std::lock_guard<std::mutex> lock(m_mutex);
                          m_connection = current.con;
                      }));
    }

    // Calls disconnect on each call-back object the program's log names
    // ("receiver id <name>"); false when none could be called.
    bool disconnectReceiver(const std::string& log)
    {
        Ice::ConnectionPtr connection;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            connection = m_connection;
        }
        if (!connection)
            return false;
        static const std::regex idLine(R"(: receiver id ([^\s]+))");
        bool called = false;
        for (auto it = std::sregex_iterator(log.begin(), log.end(), idLine); it != std::sregex_iterator(); ++it) {
            try {
                Receiver::IReceiverIntfPrx::uncheckedCast(
                    connection->createProxy(Ice::stringToIdentity((*it)[1].str())))
                    ->disconnect();
                called = true;
            } catch (const Ice::ObjectNotExistException&) {
                // another call-back of the program's (or one already gone)
            }
        }
        return called;
    }

private:
    std::mutex m_mutex;
    Ice::ConnectionPtr m_connection;
};

class EndToEndReceiverProgramTest : public QxAppTest::XDisplayTest
{
protected:
    // Starts the program with one session that connects to the host at
    // start-up, under the caption given.
    void startProgram(const std::string& host, const QString& caption)
    {
        connected.start(host, caption, programOptions());
    }

    // Starts the program connected to the Sender; returns the session's
    // display window (0 on failure).
    WId startConnectedTo(ScriptedSender& sender)
    {
        return connected.startConnectedTo(sender, programOptions());
    }

    static QStringList programOptions()
    {
        return {QStringLiteral("-Qxreceiver.Log.MaxFileSize=65536"),
                QStringLiteral("-Qxreceiver.ImageCodec.IsH264Enabled=1"),
                QStringLiteral("-Qxreceiver.ImageCodec.UseGPU=0")};
    }

    // Waits until the window shows, unscaled, one of the frames that frames()
    // gives (width x height each; called before each look); otherwise fails,
    // saving the last look to the named file and adding what context() says.
    void expectWindowShows(WId window, const std::function<std::vector<Frame>()>& frames, int width,
                           int height, int timeoutMs, const QString& shotName,
                           const std::function<std::string()>& context)
    {
        QImage shot;
        const bool shown = QxTest::processEventsUntil(
            [&] {
                const std::vector<Frame> candidates = frames();
                shot = grab(window);
                return showsOneOf(shot, candidates, width, height);
            },
            timeoutMs);
        const QString shotFile = QDir::current().filePath(shotName);
        if (!shown)
            shot.save(shotFile);
        EXPECT_TRUE(shown) << "window " << shot.width() << "x" << shot.height() << ", screenshot "
                           << shotFile.toStdString() << ", " << context();
    }

    // The display window's drag handle, the window "Form" over its header,
    // belongs to the display window (is transient for it): a window of no
    // owner floats on its own over the desktop. Waits until the program has
    // made the handle's window, mapped or not.
    void expectTheHandleBelongsTo(WId displayWindow)
    {
        std::vector<QxTest::XWindow> handles;
        QxTest::DisplayLook look;
        QxTest::processEventsUntil(
            [&] {
                return look([&] {
                    handles.clear();
                    for (const QxTest::XWindow& window : QxTest::windowsOf(program.pid()))
                        if (window.name == QLatin1String("Form"))
                            handles.push_back(window);
                    return !handles.empty();
                });
            },
            60000);
        ASSERT_FALSE(handles.empty()) << mapped();
        for (const QxTest::XWindow& handle : handles)
            EXPECT_EQ(QxTest::transientFor(handle.id), displayWindow)
                << "window \"Form\" " << handle.id << " is no window of the display window " << displayWindow
                << "; " << mapped();
    }

    static void acceptAnonymously(ScriptedSender& sender)
    {
        QxAppTest::ConnectedProgram::acceptAnonymously(sender);
    }
    void expectCleanEnd() { connected.expectCleanEnd(); }
    std::string mapped() const { return connected.mapped(); }

    // Starts the program connected to the Sender's H.264 stream with the
    // graph monitor on; returns the monitor's window once mapped (0 if none).
    WId startWithMonitor(ScriptedSender& sender)
    {
        acceptAnonymously(sender);
        sender.offerStreamControl();
        QStringList options = programOptions();
        options << QStringLiteral("-Qxreceiver.IsMuvraMonitorEnabled=1");
        if (connected.startConnectedTo(sender, options) == WId(0))
            return 0;
        return QxTest::waitForVisibleWindow(program.pid(), QStringLiteral("Muvra Monitor"), 90000);
    }

    // Whether the program has a window titled "Muvra Monitor", mapped or not.
    bool hasMonitorWindow() const
    {
        const std::vector<QxTest::XWindow> windows = QxTest::windowsOf(program.pid());
        return std::any_of(windows.begin(), windows.end(), [](const QxTest::XWindow& window) {
            return window.name == QLatin1String("Muvra Monitor");
        });
    }

    // Frames keep coming until the monitor shows the pipeline: boxes filled
    // with (100, 100, 50), connections as grey lines.
    void expectPipelineDrawn(WId monitor, ScriptedSender& sender, QxTest::ScriptedStreamFeeder& feeder)
    {
        int boxPixels = 0, greyPixels = 0;
        QImage shot;
        const bool drawn = QxTest::processEventsUntil(
            [&] {
                feeder.sendFrame(sender.streams().videoPlane());
                // Without a window manager the display window may cover it.
                QProcess::execute(QStringLiteral("xdotool"),
                                  {QStringLiteral("windowraise"), QString::number(monitor)});
                shot = grab(monitor);
                boxPixels = greyPixels = 0;
                for (int y = 0; y < shot.height(); ++y)
                    for (int x = 0; x < shot.width(); ++x) {
                        const QRgb pixel = shot.pixel(x, y) & 0xFFFFFF;
                        boxPixels += pixel == (qRgb(100, 100, 50) & 0xFFFFFF);
                        greyPixels += pixel == (qRgb(128, 128, 128) & 0xFFFFFF);
                    }
                // A pipeline has at least a source, a decoder and a renderer
                // adapter: three boxes of at least 60 x 20 pixels.
                return boxPixels > 3 * 60 * 20 && greyPixels > 40;
            },
            60000);
        if (!drawn)
            shot.save(QDir::current().filePath(QStringLiteral("EndToEndReceiverProgramTest-monitor.png")));
        EXPECT_TRUE(drawn) << "box pixels " << boxPixels << ", grey pixels " << greyPixels << "; " << mapped();
    }

    // Whether the pixel of the shot is the Sender's picture's pixel (x, y).
    static bool isPicturePixel(const QImage& shot, int shotX, int shotY, const QxTest::ScriptedImageUpdates& updates,
                               int x, int y)
    {
        if (x < 0 || y < 0 || x >= updates.width() || y >= updates.height() || shotX < 0 || shotY < 0 ||
            shotX >= shot.width() || shotY >= shot.height())
            return false;
        const QRgb shown = shot.pixel(shotX, shotY);
        const uint8_t* expected = updates.picture().data() + (size_t(y) * updates.width() + x) * 4;
        return within2(expected[0], qBlue(shown)) && within2(expected[1], qGreen(shown)) &&
               within2(expected[2], qRed(shown));
    }

    // The part of the Sender's picture the display window shows, unscaled,
    // and where in the window (in its pixels); both empty when it does not.
    struct ShownPicture
    {
        QRect inWindow;
        QRect ofPicture;
    };

    // Found from where the block of 32 x 32 pixels at the picture's centre
    // shows (it does at every scroll position of a 1280 x 720 picture in the
    // window at its default size), then as far as the pixels along its first
    // row and column go on matching.
    static ShownPicture shownPicture(WId window, const QxTest::ScriptedImageUpdates& updates)
    {
        const QImage shot = grab(window);
        const QRect block(updates.width() / 2 - 16, updates.height() / 2 - 16, 32, 32);
        const auto blockAt = [&](int x, int y) {
            for (int row = 0; row < block.height(); ++row)
                for (int col = 0; col < block.width(); ++col)
                    if (!isPicturePixel(shot, x + col, y + row, updates, block.x() + col, block.y() + row))
                        return false;
            return true;
        };
        for (int y = 0; y + block.height() <= shot.height(); ++y)
            for (int x = 0; x + block.width() <= shot.width(); ++x) {
                if (!blockAt(x, y))
                    continue;
                const QPoint offset(x - block.x(), y - block.y()); // where the picture's (0, 0) lies
                const auto matches = [&](int shotX, int shotY) {
                    return isPicturePixel(shot, shotX, shotY, updates, shotX - offset.x(), shotY - offset.y());
                };
                int left = x, right = x, top = y, bottom = y;
                while (matches(left - 1, y))
                    --left;
                while (matches(right + 1, y))
                    ++right;
                while (matches(x, top - 1))
                    --top;
                while (matches(x, bottom + 1))
                    ++bottom;
                const QRect inWindow(QPoint(left, top), QPoint(right, bottom));
                return {inWindow, inWindow.translated(-offset)};
            }
        return {};
    }

    // Turns the wheel down over the display window's vertical scroll bar
    // (right of the picture shown) and over its horizontal one (below it).
    static void scrollWithTheWheel(WId window, const QRect& picture)
    {
        for (const QPoint bar : {QPoint(picture.right() + 8, picture.center().y()),
                                 QPoint(picture.center().x(), picture.bottom() + 8)})
            EXPECT_EQ(0, QProcess::execute(QStringLiteral("xdotool"),
                                           {QStringLiteral("mousemove"), QStringLiteral("--sync"),
                                            QStringLiteral("--window"), QString::number(window),
                                            QString::number(bar.x()), QString::number(bar.y()),
                                            QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("30"),
                                            QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("5")}));
    }

    QxAppTest::ConnectedProgram connected;
    QxTest::ProgramProcess& program = connected.program;
};

TEST_F(EndToEndReceiverProgramTest, ConnectsAtStartUpAndShowsTheSendersFrames)
{
    ScriptedSender sender(QxAppTest::sslProperties());
    acceptAnonymously(sender);
    sender.offerStreamControl();
    const WId window = startConnectedTo(sender);
    ASSERT_NE(window, WId(0));
    auto journalHas = [&sender](const std::string& entry) {
        const std::vector<std::string> entries = sender.streams().journal.entries();
        return std::find(entries.begin(), entries.end(), entry) != entries.end();
    };
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return journalHas("video.start"); }, 60000))
        << program.log();

    // Frames keep coming until the window shows one of the newest as FFmpeg
    // decodes it (the decoder may hold the last ones back).
    QxTest::ScriptedStreamFeeder feeder(640, 360, 1);
    const auto newestFrames = [&] {
        for (int f = 0; f < 4; ++f)
            feeder.sendFrame(sender.streams().videoPlane());
        std::vector<Frame> newest = VideoKit::referenceFrames(feeder);
        newest.erase(newest.begin(), newest.end() - std::min<std::ptrdiff_t>(newest.size(), 8));
        return newest;
    };
    expectWindowShows(window, newestFrames, feeder.width(), feeder.height(), 90000,
                      QStringLiteral("EndToEndReceiverProgramTest-window.png"),
                      [&] { return "frames sent " + std::to_string(feeder.framesSent()); });
    expectTheHandleBelongsTo(window);
    // Without the setting the pipeline that drew those frames has no monitor.
    EXPECT_FALSE(hasMonitorWindow()) << mapped();
    EXPECT_EQ(program.log().find("Muvra Monitor enabled"), std::string::npos);
    expectCleanEnd();
}

// An older Sender: createStreamControl does not exist, so the session takes
// the legacy road. Each image update the Sender sends ends with the receiver
// asking for the next, and the updates are painted in the window shown.
TEST_F(EndToEndReceiverProgramTest, AnOlderSendersImageUpdatesKeepComingAndAreShown)
{
    ScriptedSender sender(QxAppTest::sslProperties());
    acceptAnonymously(sender);
    sender.script(ScriptedSender::mainName, "createStreamControl", QxTest::OperationScript().notExist());
    QxTest::ScriptedImageUpdates updates(sender, 640, 360);
    const WId window = startConnectedTo(sender);
    ASSERT_NE(window, WId(0));
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return updates.requests() > 0; }, 60000)) << program.log();

    // The Sender answers each request with one update at its own pace; the
    // receiver asks again once an update has been shown.
    const bool cycling = QxTest::processEventsUntil([&] { return updates.updatesEnded() >= 10; }, 60000);
    EXPECT_TRUE(cycling) << updates.updatesEnded() << " updates ended of " << updates.requests()
                         << " requested; failures: " << ::testing::PrintToString(updates.failures()) << "\n"
                         << program.log();

    expectWindowShows(
        window, [&] { return std::vector<Frame>{updates.picture()}; }, updates.width(), updates.height(),
        30000, QStringLiteral("EndToEndReceiverProgramTest-legacy-window.png"),
        [&] { return "updates ended " + std::to_string(updates.updatesEnded()) + "\n" + program.log(); });

    expectTheHandleBelongsTo(window);
    expectCleanEnd();
}

// The Sender's desktop is larger than the display window at its default
// size, and the user has scrolled to its bottom-right corner with the wheel
// over the window's scroll bars: updates of the top-left part, now out of
// sight, keep coming (the end of each image update is answered at once, not
// after a paint that never comes), one in sight is shown, and the connection
// warning does not show. Once the Sender goes quiet the warning does show,
// so the check above can see it.
TEST_F(EndToEndReceiverProgramTest, UpdatesScrolledOutOfSightKeepComingWithoutTheConnectionWarning)
{
    ScriptedSender sender(QxAppTest::sslProperties());
    acceptAnonymously(sender);
    sender.script(ScriptedSender::mainName, "createStreamControl", QxTest::OperationScript().notExist());
    auto updates = std::make_unique<QxTest::ScriptedImageUpdates>(sender, 1280, 720);
    const WId window = startConnectedTo(sender);
    ASSERT_NE(window, WId(0));
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return updates->updatesEnded() >= 1; }, 60000)) << program.log();

    // The user turns the wheel over the scroll bars until the picture's
    // bottom-right corner shows (the window may still be settling its
    // layout at the first turns).
    ShownPicture shown;
    const bool scrolled = QxTest::processEventsUntil(
        [&] {
            shown = shownPicture(window, *updates);
            if (shown.inWindow.isEmpty())
                return false;
            if (shown.ofPicture.right() == 1279 && shown.ofPicture.bottom() == 719)
                return true;
            scrollWithTheWheel(window, shown.inWindow);
            return false;
        },
        120000);
    if (!scrolled)
        grab(window).save(QDir::current().filePath(QStringLiteral("EndToEndReceiverProgramTest-scrolled.png")));
    ASSERT_TRUE(scrolled) << "not scrolled to the bottom-right corner (screenshot "
                          << "EndToEndReceiverProgramTest-scrolled.png); " << mapped();
    const QRect topLeft(0, 0, 320, 240);
    ASSERT_FALSE(shown.ofPicture.intersects(topLeft))
        << "the window shows " << shown.ofPicture.x() << "," << shown.ofPicture.y() << " "
        << shown.ofPicture.width() << "x" << shown.ofPicture.height();

    // From here on the log must not show the warning.
    const std::size_t from = program.log().size();
    const auto warned = [&] {
        const std::string log = program.log();
        return log.find("sync pulse detected", from) != std::string::npos ||
               log.find("ImageOverlayDecorator: decorator installed", from) != std::string::npos;
    };
    const auto ended = [&](int wanted) {
        return QxTest::processEventsUntil(
            [&] { return updates->updatesEnded() >= wanted || warned() || !updates->failures().empty(); }, 120000);
    };
    // Fifty updates of the top-left corner, out of sight (the update under
    // way may still be one of the whole picture).
    updates->setArea(topLeft.x(), topLeft.y(), topLeft.width(), topLeft.height());
    const int outOfSight = updates->updatesEnded() + 1 + 50;
    ended(outOfSight);
    EXPECT_GE(updates->updatesEnded(), outOfSight) << "updates out of sight ended";
    // One in sight.
    updates->setArea(1280 - 80, 720 - 60, 80, 60);
    const int inSight = updates->updatesEnded() + 1 + 1;
    ended(inSight);
    EXPECT_GE(updates->updatesEnded(), inSight) << "updates in sight ended";
    EXPECT_TRUE(updates->failures().empty()) << ::testing::PrintToString(updates->failures());
    const std::string log = program.log();
    EXPECT_FALSE(warned()) << log.substr(from);
    for (const char* late : {"rectangles after the time-out", "did not finish painting before the time-out"})
        EXPECT_EQ(log.find(late), std::string::npos) << late << "\n" << log.substr(from);

    // The Sender goes quiet: the warning comes over the picture.
    updates.reset();
    EXPECT_TRUE(QxTest::processEventsUntil(warned, 60000)) << program.log().substr(from);
    EXPECT_TRUE(program.waitForLog("ImageOverlayDecorator: decorator installed", 60000)) << program.log().substr(from);
    QxAppTest::saveScreenshot(window, QStringLiteral("connection-warning"));
    expectCleanEnd();
}

// The display window has no title bar of the desktop's: at its first size,
// the width it cannot go below, its header shows the minimise and close
// buttons, and the close button closes the window and ends the session.
TEST_F(EndToEndReceiverProgramTest, AtItsFirstSizeTheDisplayWindowsHeaderShowsMinimiseAndClose)
{
    ScriptedSender sender(QxAppTest::sslProperties());
    acceptAnonymously(sender);
    sender.script(ScriptedSender::mainName, "createStreamControl", QxTest::OperationScript().notExist());
    auto updates = std::make_unique<QxTest::ScriptedImageUpdates>(sender, 1280, 720);
    const WId window = startConnectedTo(sender);
    ASSERT_NE(window, WId(0));
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return updates->updatesEnded() >= 1; }, 60000)) << program.log();
    QRect geometry;
    ASSERT_TRUE(QxTest::processEventsUntil([&] {
        geometry = QxAppTest::windowGeometry(window);
        return geometry.width() == 825;
    })) << "the display window is " << geometry.width() << "x" << geometry.height() << ", not 825 wide; "
        << mapped();
    QImage shot;
    QPoint minimise;
    QPoint close;
    const bool shown = QxTest::processEventsUntil(
        [&] {
            shot = grab(window);
            const QImage header = shot.copy(0, 0, shot.width(), 60);
            minimise = buttonShownIn(header, QStringLiteral(":/buttons/header-minimize-container"));
            close = buttonShownIn(header, QStringLiteral(":/buttons/header-close-container"));
            return minimise.x() >= 0 && close.x() >= 0;
        },
        30000);
    const QString shotFile = QDir::current().filePath(QStringLiteral("EndToEndReceiverProgramTest-header.png"));
    if (!shown)
        shot.save(shotFile);
    ASSERT_TRUE(shown) << "minimise at " << minimise.x() << "," << minimise.y() << ", close at " << close.x() << ","
                       << close.y() << " in the " << shot.width() << "x" << shot.height() << " window (screenshot "
                       << shotFile.toStdString() << "); " << mapped();
    QxAppTest::saveScreenshot(window, QStringLiteral("display-window-header"), QRect(0, 0, shot.width(), 60));
    ASSERT_EQ(0, QProcess::execute(QStringLiteral("xdotool"),
                                   {QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("--window"),
                                    QString::number(window), QString::number(close.x()),
                                    QString::number(close.y()), QStringLiteral("click"), QStringLiteral("1")}));
    EXPECT_TRUE(QxAppTest::waitUntilUnmapped(program.pid(), window)) << mapped();
    EXPECT_TRUE(program.waitForLog("Status: Disconnected")) << mapped();
    expectCleanEnd();
}

// The program makes the keyboard/mouse device session the Sender offers and
// hands it to the display window's input: keys typed there reach the Sender
// in order (Shift held back by the special key sequences, then replayed).
TEST_F(EndToEndReceiverProgramTest, KeysTypedIntoTheDisplayWindowReachTheSendersKeyboardAndMouseSession)
{
    // The X server keeps Caps and Num Lock from earlier runs and other tests
    // on the shared screen: every run starts with both off.
    ASSERT_EQ("", QxTest::switchLocksOff());
    QxTest::IceProperties properties = QxAppTest::sslProperties();
    properties["Ice.ThreadPool.Server.Serialize"] = "1"; // the log shows the connection's order
    ScriptedSender sender(properties);
    acceptAnonymously(sender);
    const WId window = startConnectedTo(sender);
    ASSERT_NE(window, WId(0));
    ASSERT_TRUE(connected.waitForKeyboardAndMouse(sender));

    ASSERT_EQ(0, QProcess::execute(QStringLiteral("xdotool"),
                                   {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window)}));
    ASSERT_TRUE(QxAppTest::ConnectedProgram::waitForKeyboardGrab(true)) << mapped();
    // Shift+A with "a" let go first ("key shift+a" lets Shift go first), then
    // keypad Enter.
    ASSERT_EQ(0, QProcess::execute(QStringLiteral("xdotool"),
                                   {QStringLiteral("keydown"), QStringLiteral("shift"), QStringLiteral("keydown"),
                                    QStringLiteral("a"), QStringLiteral("keyup"), QStringLiteral("a"),
                                    QStringLiteral("keyup"), QStringLiteral("shift")}));
    ASSERT_EQ(0, QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("KP_Enter")}));
    const std::vector<std::string> expected = {"key K5 down", "key U97 down",        "key U97 up",
                                               "key K5 up",   "key K74 down keypad", "key K74 up keypad"};
    EXPECT_EQ(expected, QxAppTest::ConnectedProgram::senderKeys(sender, expected.size()))
        << ::testing::PrintToString(sender.inputLog().texts()) << "\n" << program.log();
    EXPECT_EQ(program.log().find("has no keyboard/mouse session"), std::string::npos) << program.log();
    // The devices that are not available yet are no errors.
    EXPECT_EQ(program.log().find("ERROR - UIDirector::create"), std::string::npos) << program.log();
    EXPECT_EQ(program.log().find("ERROR - ReceiverSessionIce::"), std::string::npos) << program.log();
    expectCleanEnd();
}

// The program makes the audio device session the Sender offers, asks once
// for the recording format its default audio settings give (on, stereo,
// quality 1), and plays the Sender's streams on ALSA's "default" PCM at
// 44100 Hz, 16-bit stereo, a started stream after 40 ms of silence.
TEST_F(EndToEndReceiverProgramTest, TheSendersSoundPlaysOnTheDefaultAlsaDevice)
{
    // The device plays what it is given at once and logs each transfer.
    const std::string wavPath = program.path("out.wav").toStdString();
    const std::string transfersPath = program.path("transfers.txt").toStdString();
    std::ofstream(program.path(".asoundrc").toStdString())
        << QxAlsaTest::pacedPcmConfig(wavPath, transfersPath, QxAlsaTest::PacedPlay::AtOnce);
    QxTest::IceProperties properties = QxAppTest::sslProperties();
    properties["Ice.ThreadPool.Server.Serialize"] = "1"; // the chunks keep their order
    ScriptedSender sender(properties);
    acceptAnonymously(sender);
    sender.offerAudio();
    ASSERT_NE(startConnectedTo(sender), WId(0));
    ASSERT_TRUE(sender.audio().waitForFormats(1, std::chrono::seconds(60))) << program.log();
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return bool(sender.audio().peer()); }, 60000))
        << program.log();
    const KvrAudio::PhysicalAudioDeviceSessionIceIntfPrx stream = sender.audio().receiverPlayer();
    ASSERT_TRUE(stream) << program.log();

    // The Sender sends each 10 ms chunk once the device has been handed all
    // that came before (its log says so), so the player always has room,
    // however slowly the program runs. Each stream is read once it is closed:
    // the next open truncates the file.
    const auto play = [&](unsigned rate, unsigned channels, unsigned chunks, double volume, bool start) {
        QxTest::streamTone(stream, rate, channels, chunks, volume, start, [&](unsigned c, uint64_t frames) {
            const bool handed = QxTest::processEventsUntil(
                [&] { return QxAlsaTest::framesTransferred(transfersPath) >= frames; }, 60000);
            EXPECT_TRUE(handed) << "chunk " << c << " of " << chunks << " at " << rate
                                << " Hz: the device got " << QxAlsaTest::framesTransferred(transfersPath)
                                << " frames, not " << frames;
            return handed;
        });
        return QxAlsaTest::readWav(wavPath);
    };
    // 2 s in 10 ms chunks (220.5 frames rounded down).
    EXPECT_EQ("", QxAlsaTest::doubledToneRecordingFaults(play(22050, 2, 200, 1.0, true),
                                                         QxTest::deviceLeadInFrames, 200, 220, 22050));
    EXPECT_EQ("", QxAlsaTest::fullRateToneFaults(play(44100, 2, 20, 1.0, false), 20, 441));
    EXPECT_EQ("", QxAlsaTest::monoRecordingFaults(play(11025, 1, 20, 1.0, true),
                                                  QxTest::deviceLeadInFrames + 20u * 110 * 4));
    const QxAlsaTest::Wav full = play(22050, 2, 20, 1.0, true);
    EXPECT_EQ("", QxAlsaTest::halvedRecordingFaults(full, play(22050, 2, 20, 0.5, true)));

    EXPECT_EQ((std::vector<QxTest::RecorderFormat>{{2, 16, 22050}}), sender.audio().formats());
    EXPECT_EQ(program.log().find("Audio buffers lost"), std::string::npos) << program.log();
    // Nothing in the sound's path complains. (The volume slider's mixer is
    // not in it: this home has a PCM but no mixer control, which the mixer
    // reports when the main window reads the volume.)
    std::istringstream log(program.log());
    for (std::string line; std::getline(log, line);) {
        if ((line.find(" ERROR - ") != std::string::npos || line.find(" WARN  - ") != std::string::npos) &&
            line.find("Mixer::") == std::string::npos) {
            for (const char* part : {"Audio", "Player", "Alsa"})
                EXPECT_EQ(line.find(part), std::string::npos) << line;
        }
    }
    expectCleanEnd();
}

// Chunks that find the player full are dropped, and the stream's close logs
// how many, once: on a device that takes its buffer (80 ms) and then nothing
// more, the lead-in and the first four chunks hold the player's five slots,
// so of ten chunks six are lost, however fast or slowly they come.
TEST_F(EndToEndReceiverProgramTest, ChunksThatFindThePlayerFullAreLostAndLoggedOnceAtTheClose)
{
    const std::string transfersPath = program.path("transfers.txt").toStdString();
    std::ofstream(program.path(".asoundrc").toStdString()) << QxAlsaTest::pacedPcmConfig(
        program.path("out.wav").toStdString(), transfersPath, QxAlsaTest::PacedPlay::Never);
    QxTest::IceProperties properties = QxAppTest::sslProperties();
    properties["Ice.ThreadPool.Server.Serialize"] = "1";
    ScriptedSender sender(properties);
    acceptAnonymously(sender);
    sender.offerAudio();
    ASSERT_NE(startConnectedTo(sender), WId(0));
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return bool(sender.audio().peer()); }, 60000))
        << program.log();
    const KvrAudio::PhysicalAudioDeviceSessionIceIntfPrx stream = sender.audio().receiverPlayer();
    ASSERT_TRUE(stream) << program.log();

    QxTest::streamTone(stream, 44100, 2, 10, 1.0, true, [](unsigned, uint64_t) { return true; });
    const auto lossLines = [&] {
        const std::string log = program.log();
        std::size_t count = 0;
        for (std::size_t at = log.find("Audio buffers lost"); at != std::string::npos;
             at = log.find("Audio buffers lost", at + 1))
            ++count;
        return count;
    };
    EXPECT_TRUE(program.waitForLog("Player::close: Audio buffers lost: 6\n")) << program.log();
    EXPECT_EQ(lossLines(), 1u) << program.log();
    // The device got what its buffer holds: the lead-in and four chunks.
    EXPECT_EQ(QxAlsaTest::framesTransferred(transfersPath), QxTest::deviceLeadInFrames + 4u * 441);
    // The count starts again with each stream: one that fits logs none.
    QxTest::streamTone(stream, 44100, 2, 2, 1.0, true, [](unsigned, uint64_t) { return true; });
    EXPECT_EQ(QxAlsaTest::framesTransferred(transfersPath), QxTest::deviceLeadInFrames + 2u * 441);
    EXPECT_EQ(lossLines(), 1u) << program.log();
    expectCleanEnd();
}

TEST_F(EndToEndReceiverProgramTest, AFailedConnectAtStartUpIsReportedAndTheProgramStaysUp)
{
    QxAppTest::LoopbackSocket refusing(false);
    const std::string host = "127.0.0.1:" + std::to_string(refusing.port());
    startProgram(host, QStringLiteral("End-to-end receiver %1").arg(refusing.port()));

    ASSERT_TRUE(program.waitForLog("Status: Unable to Connect to Sender"))
        << program.log() << program.standardError();
    // The connect failure's message is shown in the receiver's message box,
    // a window of its own titled with the product's name.
    EXPECT_TRUE(program.waitForLog("ErrorHandler::reportError: code 1\n")) << program.log();
    EXPECT_NE(QxTest::waitForVisibleWindow(program.pid(), QStringLiteral("Kv Qxview Software")), WId(0)) << mapped();
    EXPECT_FALSE(program.waitForEnd(3000)) << program.log() << program.standardError();
    expectCleanEnd();
}

} // namespace

// With the graph monitor on, the session's video pipeline shows in a window
// of its own: one box per task in rows, grey connections between them. The
// program still ends cleanly on SIGTERM with the monitor open.
TEST_F(EndToEndReceiverProgramTest, TheGraphMonitorShowsTheVideoPipelineWhenTheSettingIsOn)
{
    ScriptedSender sender(QxAppTest::sslProperties());
    QxTest::ScriptedStreamFeeder feeder(640, 360, 1);
    const WId monitor = startWithMonitor(sender);
    ASSERT_NE(monitor, WId(0)) << mapped();
    expectPipelineDrawn(monitor, sender, feeder);
    expectCleanEnd();
}

// The Sender ends the session: the pipeline goes, and the monitor window
// with it, while the program stays up.
TEST_F(EndToEndReceiverProgramTest, ADisconnectClosesTheGraphMonitor)
{
    ScriptedSender sender(QxAppTest::sslProperties());
    CallingBackSender callingBack(sender);
    QxTest::ScriptedStreamFeeder feeder(640, 360, 1);
    const WId monitor = startWithMonitor(sender);
    ASSERT_NE(monitor, WId(0)) << mapped();
    expectPipelineDrawn(monitor, sender, feeder);

    ASSERT_TRUE(callingBack.disconnectReceiver(program.log())) << program.log();
    EXPECT_TRUE(program.waitForLog("MuvraMediaConsumer::dtor")) << program.log();
    EXPECT_TRUE(QxTest::processEventsUntil([&] { return !hasMonitorWindow(); }, 60000))
        << "the monitor stayed; " << mapped();
    EXPECT_TRUE(program.isRunning()) << program.standardError();
    expectCleanEnd();
}
