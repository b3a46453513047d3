// Touch in the receiver program, end to end: the real qxreceiver runs Qt's
// TUIO touch plug-in, connected to the scripted Sender; touch sent to it as
// TUIO reaches the Sender's keyboard/mouse session through the display
// view's source filter and gesture states, with no mouse input of its own.
// The view takes touch whatever the touch preference, and the connected
// keyboard/mouse session puts the gesture mapping mode in place; the program
// runs with the touch interface on (QX_TOUCHSCREEN=1), whose menubar shows
// the virtual-mouse button. The display window stands away from the screen's origin and its
// view is zoomed in by a pinch: taps land where the zoom calculator maps the
// touched view point, and a two-finger pan moves the picture. A four-finger
// tap checks the menubar's virtual-mouse button, and one finger then moves
// the pointer and a tap clicks at it. Needs an X display (scripts/test
// starts Xvfb) and xdotool.
#include "ConnectedProgram.h"
#include "ProgramWindowWaits.h"
#include "XDisplayTest.h"
#include "display/ZoomCalculator.h"
#include "support/EventLoop.h"
#include "support/TuioFrames.h"
#include "support/TuioSender.h"

#include <QByteArray>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QScreen>
#include <QSize>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using QxAppTest::windowGeometry;
using QxTest::ScriptedSender;
using Finger = QxTest::TuioSender::Finger;
using Fingers = std::vector<Finger>;
using Strings = std::vector<std::string>;

// The remote desktop's size as the program's display view last took it from
// the Sender; empty when its log names none.
QSize remoteResolution(const std::string& log)
{
    const std::string tag = "DisplayView::slotResolutionModified: ";
    const size_t at = log.rfind(tag);
    int width = 0, height = 0;
    if (at == std::string::npos || std::sscanf(log.c_str() + at + tag.size(), "%dx%d", &width, &height) != 2)
        return {};
    return {width, height};
}

// The point of a "mouse <kind> X Y <button>" record; false for another record.
bool recordPoint(const std::string& record, const std::string& kind, QPoint& point)
{
    const std::string head = "mouse " + kind + " ";
    int x = 0, y = 0;
    if (record.rfind(head, 0) != 0 || std::sscanf(record.c_str() + head.size(), "%d %d", &x, &y) != 2)
        return false;
    point = QPoint(x, y);
    return true;
}

std::string pointText(const QPoint& point)
{
    return std::to_string(point.x()) + " " + std::to_string(point.y());
}

// The records of a click at the remote point: the pointer moves there, and
// the left button goes down and up there.
Strings clickAt(const QPoint& remote)
{
    return {"mouse move " + pointText(remote) + " none", "mouse press " + pointText(remote) + " left",
            "mouse release " + pointText(remote) + " left"};
}

// Whether the screen shot shows the picture somewhere: every opaque pixel
// of the picture at the same place relative to one another, exactly.
bool shows(const QImage& shot, const QImage& picture)
{
    const QImage screen = shot.convertToFormat(QImage::Format_RGB32);
    const QImage icon = picture.convertToFormat(QImage::Format_ARGB32);
    std::vector<std::pair<QPoint, QRgb>> opaque;
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x)
            if (qAlpha(icon.pixel(x, y)) == 255)
                opaque.emplace_back(QPoint(x, y), icon.pixel(x, y) | 0xFF000000u);
    if (opaque.empty())
        return false;
    for (int top = 0; top + icon.height() <= screen.height(); ++top)
        for (int left = 0; left + icon.width() <= screen.width(); ++left) {
            bool same = true;
            for (const auto& [at, colour] : opaque)
                if ((screen.pixel(left + at.x(), top + at.y()) | 0xFF000000u) != colour) {
                    same = false;
                    break;
                }
            if (same)
                return true;
        }
    return false;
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

    // A finger on the middle of the window pixel `at` of the display window.
    Finger finger(int id, const QPoint& at) const
    {
        return {id, (at.x() + 0.5) / size.width(), (at.y() + 0.5) / size.height()};
    }

    // Waits until a shot of the window shows the menubar button's picture,
    // or no longer does. A button shows the left square of its picture (the
    // right one is its disabled look).
    bool waitUntilShown(WId window, const QString& picture, bool shown)
    {
        const QImage sprite(picture);
        const QImage image = sprite.copy(0, 0, sprite.height(), sprite.height());
        if (image.isNull()) {
            ADD_FAILURE() << "no picture " << picture.toStdString();
            return false;
        }
        QImage shot;
        const bool done = QxTest::processEventsUntil(
            [&] {
                shot = QGuiApplication::primaryScreen()->grabWindow(window).toImage();
                return shows(shot, image) == shown;
            },
            30000);
        if (!done) // for a look
            shot.save(QStringLiteral("EndToEndTouchProgramTest-window.png"));
        return done;
    }

    QxAppTest::ConnectedProgram connected;
    QSize size; // of the display window
};

TEST_F(EndToEndTouchProgramTest,
       TapsClickAtTheZoomedPointDragsPressMoveAndReleasePansMoveThePictureAndFourFingersGiveTheVirtualMouse)
{
    const std::uint16_t port = QxTest::TuioSender::freePort();
    ASSERT_NE(0, port);
    connected.program.setEnvironmentValue(QStringLiteral("QT_QPA_GENERIC_PLUGINS"),
                                          QStringLiteral("TuioTouch:udp=%1").arg(port));
    connected.program.setEnvironmentValue(QStringLiteral("QX_TOUCHSCREEN"), QStringLiteral("1"));
    QxTest::IceProperties properties = QxAppTest::sslProperties();
    properties["Ice.ThreadPool.Server.Serialize"] = "1"; // the log keeps the connection's order
    ScriptedSender sender(properties);
    QxAppTest::ConnectedProgram::acceptAnonymously(sender);
    // The virtual mouse's tutorial would cover the view and take the touch;
    // so would the message that the Sender keeps its own resolution, which
    // the touch interface asks it to match unless told not to.
    const WId window = connected.startConnectedTo(
        sender, {QStringLiteral("-Qxreceiver.Gestures.VirtualMouse.IsTutorialEnabled=0"),
                 QStringLiteral("-Qxreceiver.IsMatchReceiverResolutionOverrideEnabled=1")});
    ASSERT_NE(window, WId(0));
    ASSERT_TRUE(connected.waitForKeyboardAndMouse(sender));
    ASSERT_EQ(
        0, QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"),
                                                         QStringLiteral("--sync"), QString::number(window)}));
    // The plug-in gives touch to the focused window: the view has taken the
    // focus once it sends the lock keys' states (at its focus-in, or when
    // the keyboard/mouse device arrives after it).
    ASSERT_TRUE(QxTest::processEventsUntil(
        [&] {
            for (const std::string& text : sender.inputLog().texts())
                if (text.rfind("caps ", 0) == 0)
                    return true;
            return false;
        },
        30000))
        << connected.mapped();
    const QSize remote = remoteResolution(connected.program.log());
    ASSERT_FALSE(remote.isEmpty()) << connected.mapped();
    size = windowGeometry(window).size();
    ASSERT_FALSE(size.isEmpty());
    QxTest::TuioSender tuio(port);

    // A tap: the pointer moves to the touched point, and the left button
    // goes down and up there; nothing else of the mouse. Unzoomed, the view
    // shows the remote desktop pixel for pixel from its top left: the tap
    // gives where the view sits in the window.
    const QPoint middle(size.width() / 2, size.height() / 2);
    ASSERT_TRUE(QxTest::playTuioFrames(tuio, {{0, {finger(1, middle)}}, {20, {}}}));
    const Strings tap = mouseRecords(sender, 3);
    ASSERT_EQ(3u, tap.size()) << connected.mapped();
    QPoint touched;
    ASSERT_TRUE(recordPoint(tap[0], "move", touched)) << tap[0];
    EXPECT_EQ(clickAt(touched), tap);
    const QPoint viewInWindow = middle - touched;

    // The same point of the window, once the window has moved away from the
    // screen's origin, shows the same remote point.
    ASSERT_EQ(0, QProcess::execute(QStringLiteral("xdotool"),
                                   {QStringLiteral("windowmove"), QStringLiteral("--sync"),
                                    QString::number(window), QStringLiteral("230"), QStringLiteral("170")}));
    ASSERT_EQ(QPoint(230, 170), windowGeometry(window).topLeft());
    sender.inputLog().clear();
    ASSERT_TRUE(QxTest::playTuioFrames(tuio, {{1500, {finger(12, middle)}}, {20, {}}}));
    EXPECT_EQ(tap, mouseRecords(sender, 3));

    // Two fingers spread about the middle zoom the view in, as far as it
    // goes, and send nothing: the remote point under the middle stays there.
    // The zoom calculator, given the same pinch, tells where the next tap
    // lands.
    sender.inputLog().clear();
    auto spread = [&](int half) {
        return Fingers{finger(13, middle - QPoint(half, 0)), finger(14, middle + QPoint(half, 0))};
    };
    ASSERT_TRUE(QxTest::playTuioFrames(tuio, {{1500, spread(20)},
                                              {20, spread(60)},
                                              {50, spread(100)},
                                              {50, spread(140)},
                                              {150, {}}}));
    Receiver::ZoomCalculator zoom;
    zoom.setFrameSize(remote.width(), remote.height());
    zoom.beginGesture();
    zoom.zoomAt(140.0 / 20.0, touched.x(), touched.y());
    zoom.endGesture();
    ASSERT_GT(zoom.scale(), 1.0);
    const QPoint aside = middle + QPoint(37, 23);
    Utilities::Pixel::Point zoomed(aside.x() - viewInWindow.x(), aside.y() - viewInWindow.y());
    zoom.mapToRemote(zoomed);
    ASSERT_TRUE(QxTest::playTuioFrames(tuio, {{1500, {finger(15, aside)}}, {20, {}}}));
    const Strings zoomedTap = mouseRecords(sender, 3);
    EXPECT_EQ(clickAt(QPoint(zoomed.x, zoomed.y)), zoomedTap) << connected.mapped();

    // A drag on the zoomed view: the finger rests, then moves right: the left
    // button goes down, the pointer follows to the right, and the button
    // comes up where the finger left, each at the zoom calculator's point.
    sender.inputLog().clear();
    const QPoint rest = middle - QPoint(60, 0);
    // Each step apart enough that Qt hands the view one touch event a frame.
    ASSERT_TRUE(QxTest::playTuioFrames(tuio, {{1500, {finger(2, rest)}},
                                              {500, {finger(2, rest)}},
                                              {150, {finger(2, rest + QPoint(20, 0))}},
                                              {150, {finger(2, rest + QPoint(40, 0))}},
                                              {150, {finger(2, rest + QPoint(60, 0))}},
                                              {150, {}}}));
    const Strings drag = mouseRecords(sender, 4);
    ASSERT_GE(drag.size(), 4u) << ::testing::PrintToString(drag) << connected.mapped();
    // The button goes down where the drag is recognised: at a point the
    // finger touched once it had moved; it comes up where the finger left.
    std::vector<QPoint> touchedOnTheWay;
    for (int dx : {0, 20, 40, 60}) {
        Utilities::Pixel::Point p(rest.x() + dx - viewInWindow.x(), rest.y() - viewInWindow.y());
        zoom.mapToRemote(p);
        touchedOnTheWay.emplace_back(p.x, p.y);
    }
    QPoint start, at;
    ASSERT_TRUE(recordPoint(drag[0], "move", start)) << drag[0];
    EXPECT_NE(std::find(touchedOnTheWay.begin() + 1, touchedOnTheWay.end(), start), touchedOnTheWay.end())
        << drag[0];
    EXPECT_EQ("mouse press " + pointText(start) + " left", drag[1]);
    for (size_t i = 2; i + 1 < drag.size(); ++i) {
        ASSERT_TRUE(recordPoint(drag[i], "move", at)) << drag[i];
        EXPECT_NE(std::find(touchedOnTheWay.begin(), touchedOnTheWay.end(), at), touchedOnTheWay.end())
            << drag[i];
    }
    EXPECT_EQ("mouse release " + pointText(touchedOnTheWay.back()) + " left", drag.back());
    EXPECT_LT(start.x(), touchedOnTheWay.back().x());

    // Two fingers moving right pan the zoomed picture with them and send
    // nothing: the tap after them is all the Sender gets, and the same view
    // point now shows a remote point further left.
    sender.inputLog().clear();
    auto pair = [&](int dx) {
        return Fingers{finger(3, middle + QPoint(dx - 50, 0)), finger(4, middle + QPoint(dx + 50, 0))};
    };
    ASSERT_TRUE(QxTest::playTuioFrames(tuio, {{1500, pair(0)},
                                              {100, pair(20)},
                                              {150, pair(40)},
                                              {150, pair(60)},
                                              {150, {}},
                                              {1500, {finger(5, aside)}},
                                              {20, {}}}));
    const Strings panned = mouseRecords(sender, 3);
    ASSERT_EQ(3u, panned.size()) << ::testing::PrintToString(panned) << connected.mapped();
    ASSERT_TRUE(recordPoint(panned[0], "move", at)) << panned[0];
    EXPECT_EQ(clickAt(at), panned);
    EXPECT_LT(at.x(), zoomed.x);
    EXPECT_EQ(zoomed.y, at.y());

    // Four fingers check the menubar's virtual-mouse button and switch to
    // the virtual mouse: one finger moving right then moves the pointer right
    // from where it was, and a tap elsewhere clicks where the pointer is, not
    // under the finger.
    ASSERT_TRUE(waitUntilShown(window, QStringLiteral(":/icons/mouse"), true)) << connected.mapped();
    ASSERT_TRUE(waitUntilShown(window, QStringLiteral(":/icons/mouse-active"), false)) << connected.mapped();
    sender.inputLog().clear();
    const Fingers four = {{6, 0.3, 0.4}, {7, 0.4, 0.4}, {8, 0.5, 0.4}, {9, 0.6, 0.4}};
    ASSERT_TRUE(QxTest::playTuioFrames(tuio, {{1500, four}, {20, {}}}));
    ASSERT_TRUE(connected.program.waitForLog("GestureInputVirtualMouse::registerMappingRecognizers"))
        << connected.mapped();
    EXPECT_TRUE(waitUntilShown(window, QStringLiteral(":/icons/mouse-active"), true)) << connected.mapped();
    int x = 0, y = 0;
    ASSERT_TRUE(QxTest::playTuioFrames(tuio, {{500, {{10, 0.3, 0.7}}},
                                              {20, {{10, 0.33, 0.7}}},
                                              {150, {{10, 0.36, 0.7}}},
                                              {150, {{10, 0.4, 0.7}}},
                                              {150, {}},
                                              {1500, {{11, 0.7, 0.6}}},
                                              {20, {}}}));
    const Strings virtualMouse = mouseRecords(sender, 3);
    ASSERT_GE(virtualMouse.size(), 3u) << ::testing::PrintToString(virtualMouse) << connected.mapped();
    int lastX = -1, lastY = -1;
    for (size_t i = 0; i + 2 < virtualMouse.size(); ++i) {
        ASSERT_EQ(2, std::sscanf(virtualMouse[i].c_str(), "mouse move %d %d none", &x, &y))
            << virtualMouse[i];
        if (lastX != -1) {
            EXPECT_GT(x, lastX) << ::testing::PrintToString(virtualMouse);
            EXPECT_EQ(lastY, y) << ::testing::PrintToString(virtualMouse);
        }
        lastX = x;
        lastY = y;
    }
    ASSERT_NE(-1, lastX) << "the pointer did not move: " << ::testing::PrintToString(virtualMouse);
    const std::string cursor = std::to_string(lastX) + " " + std::to_string(lastY);
    EXPECT_EQ("mouse press " + cursor + " left", virtualMouse[virtualMouse.size() - 2])
        << ::testing::PrintToString(virtualMouse) << connected.mapped();
    EXPECT_EQ("mouse release " + cursor + " left", virtualMouse.back())
        << ::testing::PrintToString(virtualMouse);

    connected.expectCleanEnd();
}

} // namespace
