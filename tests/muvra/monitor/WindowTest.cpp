// The OpenGL window layer on a real X display: life cycle, the window
// thread's message loop, the redraw timer, keys and mouse through the X
// server, and the window properties other programs see.
#include "RecordingWindow.h"

#include "XCardinalProperty.h"
#include "ScreenInput.h"
#include "support/EventLoop.h"
#include "muvra/monitor/Window.h"

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QProcess>
#include <QWindow>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

using QxTest::RecordingWindow;

namespace {


// True only under Qt's X11 platform plugin, which is called "xcb"; with another plugin, such as
// Wayland or offscreen, the tests of this fixture are skipped.
bool onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}


// The shared ground of these tests: SetUp skips the body without an X display, and the two helpers
// let a test wait on the window thread. The helpers use ASSERT_TRUE inside a void function, so a
// timeout there marks the test as failed but returns only from the helper; the test body goes on.
class WindowOnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!onX11())
            GTEST_SKIP() << "needs an X display (platform is " << QGuiApplication::platformName().toStdString() << ")";
    }

    // Shows the window and waits until it has been sized and drawn.
    static void showAndWait(RecordingWindow& window)
    {
        window.show(true);
        // Both conditions are needed: a window can be visible before its first drawing, and a
        // hidden one can record drawings too, as the timer test shows.
        ASSERT_TRUE(QxTest::processEventsUntil([&] { return window.isVisible() && window.contains("draw"); }, QxTest::kScreenWait));
    }

    // Posts a marker and waits until the window thread has handled it, so
    // everything delivered before it has been handled too.
    static void flush(RecordingWindow& window, int number)
    {
        // The number must be new for this window. Markers stay in the recorded events, so a
        // repeated number would match the old entry at once and the wait would prove nothing.
        window.postMessage("flush", number);
        ASSERT_TRUE(QxTest::processEventsUntil(
            [&] { return window.contains("message flush " + std::to_string(number)); }, QxTest::kScreenWait));
    }
};

TEST_F(WindowOnScreen, ConstructRunsInitAndRefusesASecondConstructionOrTitle)
{
    RecordingWindow window("Layer Title");
    window.construct(false, true, 10, 10);
    EXPECT_TRUE(window.contains("init"));
    EXPECT_TRUE(window.isConstructed());
    int32_t x = 0, y = 0;
    window.getInitialPosition(x, y);
    EXPECT_EQ(10, x);
    EXPECT_EQ(10, y);

    // construct reports its errors as std::string, while the setters further down throw const
    // char*. The catch type has to match, or the exception would leave the test body.
    try {
        window.construct(false, true, 0, 0);
        ADD_FAILURE() << "a second construct succeeded";
    } catch (const std::string& text) {
        EXPECT_EQ("Window::construct: Already constructed!", text);
    }

    // The title must be unique among constructed windows: the twin is refused for as long as the
    // first window holds the same one, and must be left without a native window.
    RecordingWindow twin("Layer Title");
    try {
        twin.construct(false, true, 0, 0);
        ADD_FAILURE() << "a second window with the same title was constructed";
    } catch (const std::string& text) {
        EXPECT_EQ("kvGraphics::Window::construct: Could not create internal thread.", text);
    }
    EXPECT_FALSE(twin.isConstructed());
    EXPECT_EQ(nullptr, twin.nativeWindow());

    window.destruct();
    EXPECT_FALSE(window.isConstructed());
    const std::vector<std::string> events = window.events();
    // Guards the size() - 2 below, which would wrap around to a huge index on a list with fewer
    // than two entries.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ("exit", events[events.size() - 2]);
    EXPECT_EQ("close", events.back());

    // The title is free again.
    twin.construct(false, true, 0, 0);
    EXPECT_TRUE(twin.contains("init"));
}

// Stereo is asked for through the surface format. Mesa's llvmpipe has no
// stereo visuals: the window is made all the same, its context has no stereo
// buffers, and the window keeps the request.
TEST_F(WindowOnScreen, AStereoRequestOnLlvmpipeGetsAWindowWithoutStereoBuffers)
{
    RecordingWindow window("Layer Stereo");
    // Has to come before construct; afterwards setStereo throws, as the last check of this test
    // expects.
    window.setStereo(true);
    window.construct(false, true, 0, 0);
    ASSERT_TRUE(window.isConstructed());
    const QOpenGLContext* context = window.getContext().glContext;
    ASSERT_NE(context, nullptr);
    const std::string renderer = window.renderer();
    if (renderer.find("llvmpipe") == std::string::npos)
        GTEST_SKIP() << "the answer recorded here is llvmpipe's; this driver is " << renderer;
    // isStereo gives back what was asked for, while the context's format tells what the driver
    // granted, so the two may differ.
    EXPECT_TRUE(window.isStereo());
    EXPECT_FALSE(context->format().stereo());
    EXPECT_THROW(window.setStereo(false), const char*);
}

TEST_F(WindowOnScreen, AFailingWindowThreadEndsConstructWithItsText)
{
    RecordingWindow window("Failing Layer");
    // Set before construct, because init runs as part of it. The text has to travel from the
    // window thread to the caller of construct, inside the std::string that is caught below.
    window.failInit = "no scene today";
    try {
        window.construct(false, true, 0, 0);
        ADD_FAILURE() << "construct succeeded";
    } catch (const std::string& text) {
        // Looks for the text anywhere in the message, so construct may put words of its own around
        // it.
        EXPECT_NE(std::string::npos, text.find("no scene today")) << text;
    }
    EXPECT_FALSE(window.isConstructed());
    // A failed construct must leave the object usable: with the cause removed, the same window is
    // constructed under the same title, so the failed attempt may not keep that title taken.
    window.failInit = nullptr;
    window.construct(false, true, 0, 0);
    EXPECT_TRUE(window.contains("init"));
}

TEST_F(WindowOnScreen, MessagesFromAnotherThreadArriveInOrder)
{
    RecordingWindow window("Layer Messages");
    window.construct(false, true, 0, 0);
    const int n = 200;
    std::thread poster([&] {
        for (int i = 0; i < n; ++i)
            window.postMessage(i % 2 ? "odd" : "even", i);
    });
    // join blocks this thread without running its event loop, so all 200 posts have to finish
    // without any help from it.
    poster.join();
    // Besides waiting, this protects the loop below, which reads messages[0] to messages[199]
    // without a check of its own.
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return window.countPrefix("message ") == size_t(n); }, QxTest::kScreenWait));
    std::vector<std::string> messages;
    // The list also holds other callbacks, such as init. rfind with position 0 can match only at
    // the very start, which makes it a starts-with test.
    for (const std::string& e : window.events())
        if (e.rfind("message ", 0) == 0)
            messages.push_back(e);
    // The number carries the order and the name its parity: i = 3 must be "message odd 3" at index
    // 3. A lost, doubled or swapped message shows up as a mismatch.
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(std::string("message ") + (i % 2 ? "odd " : "even ") + std::to_string(i), messages[i]);
}

TEST_F(WindowOnScreen, TheRedrawTimerDrawsWithoutOtherEvents)
{
    RecordingWindow window("Layer Timer");
    window.construct(false, true, 0, 0);
    // Hidden: nothing but the timer asks for a drawing.
    window.setRedrawInterval(1);
    // Two drawings are asked for, so that a single one made for some other reason is not taken for
    // a running timer.
    EXPECT_TRUE(QxTest::processEventsUntil([&] { return window.count("draw") >= 2; }, QxTest::kScreenWait));
    window.setRedrawInterval(0);
    // The first marker is handled after the timer was switched off, so drawings still under way
    // are counted in drawn. Only the stretch between the first and the second marker has to be
    // free of drawings.
    flush(window, 1);
    const size_t drawn = window.count("draw");
    flush(window, 2);
    // No timer is left that could draw behind the markers' backs, so the
    // count stands while the window thread keeps taking messages.
    EXPECT_EQ(drawn, window.count("draw"));
}

TEST_F(WindowOnScreen, DefaultFontDrawsLitPixelsAsWideAsItsExtent)
{
    RecordingWindow window("Layer Font");
    // Set before construct, so the text is in place before the window's first drawing.
    window.drawnText = "HELLO";
    window.construct(false, true, 0, 0);
    window.setSize(200, 60);
    showAndWait(window);
    window.requestRedraw();
    // A negative litPixels means that nothing has been measured yet. Zero would end the wait as
    // well, and then fail the check that follows.
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return window.litPixels >= 0; }, QxTest::kScreenWait));
    // The counters are read with load() because the window thread writes them while this thread
    // looks on.
    EXPECT_GT(window.litPixels.load(), 10);
    // A monospace face: five equal advances.
    EXPECT_GT(window.textWidth.load(), 0);
    // A width of 40 would pass as five advances of 8, and 41 would fail. Zero would pass as well,
    // which is why the width is first checked to be positive.
    EXPECT_EQ(0, window.textWidth.load() % 5);
}

TEST_F(WindowOnScreen, AMinimisedWindowGetsNoResize)
{
    RecordingWindow window("Layer Minimise");
    window.construct(false, true, 0, 0);
    showAndWait(window);
    QWindow* native = window.nativeWindow();
    native->showMinimized();
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return !window.isVisible(); }, QxTest::kScreenWait));
    // An unusual size, so that a recorded "resize 321x123" could come from nowhere but this call.
    native->resize(321, 123);
    // An absence can only be checked after a marker: without it, a resize still waiting for the
    // window thread would go unnoticed.
    flush(window, 1);
    EXPECT_FALSE(window.contains("resize 321x123"));
    EXPECT_FALSE(window.contains("resize 0x0"));
    native->showNormal();
    EXPECT_TRUE(QxTest::processEventsUntil([&] { return window.isVisible(); }, QxTest::kScreenWait));
}

TEST_F(WindowOnScreen, KeysFromTheServerBecomeKeyCallbacks)
{
    if (!QxTest::canRunXdotool())
        GTEST_SKIP() << "xdotool forks, which this build's thread checker does not allow";
    RecordingWindow window("Layer Keys");
    window.construct(false, true, 0, 0);
    window.setSize(200, 200);
    showAndWait(window);
    const QString id = QString::number(window.nativeWindow()->winId());
    ASSERT_TRUE(QxTest::xdotool({"windowfocus", "--sync", id}));
    // xdotool's --sync waits for the X server's focus, but Qt learns of it through an event of its
    // own. The keys are sent without naming a window and so go to whichever has the focus.
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return window.nativeWindow()->isActive(); }, QxTest::kScreenWait));

    struct Case
    {
        const char* key;
        std::vector<std::string> expected;
    };
    // Arrow keys arrive as 17 to 20, and the printable keys as their ASCII codes: 97 for a, 45 for
    // the minus sign. Each press must give exactly one down followed by one up.
    const Case cases[] = {
        {"Up", {"key 17 down", "key 17 up"}},   {"Down", {"key 18 down", "key 18 up"}},
        {"Left", {"key 19 down", "key 19 up"}}, {"Right", {"key 20 down", "key 20 up"}},
        {"a", {"key 97 down", "key 97 up"}},    {"minus", {"key 45 down", "key 45 up"}},
    };
    // Counts on across the cases, because each flush needs a number this window has not seen.
    int marker = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Events are never cleared between the keys, so each case looks only at what was added
        // after this point.
        const size_t before = window.events().size();
        ASSERT_TRUE(QxTest::xdotool({"key", c.key}));
        ASSERT_TRUE(QxTest::processEventsUntil([&] { return window.events().size() >= before + 2; }, QxTest::kScreenWait));
        flush(window, ++marker);
        std::vector<std::string> keys;
        const std::vector<std::string> events = window.events();
        // The new entries include the marker and possibly drawings or pointer events, so only
        // those that start with "key " are compared.
        for (size_t i = before; i < events.size(); ++i)
            if (events[i].rfind("key ", 0) == 0)
                keys.push_back(events[i]);
        EXPECT_EQ(c.expected, keys);
    }
}

TEST_F(WindowOnScreen, PointerRestingHoversOnceAndLeavingRearms)
{
    if (!QxTest::canRunXdotool())
        GTEST_SKIP() << "xdotool forks, which this build's thread checker does not allow";
    RecordingWindow window("Layer Pointer");
    window.setHoverTime(50);
    window.construct(false, true, 0, 0);
    // With the window at the screen's origin, screen and window coordinates agree: moving the
    // pointer to 60 60 is expected as "move 60,60".
    window.setGeometry(0, 0, 200, 200);
    showAndWait(window);
    ASSERT_TRUE(QxTest::xdotool({"mousemove", "--sync", "50", "50"}));
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return window.contains("hover"); }, QxTest::kScreenWait));
    ASSERT_TRUE(QxTest::xdotool({"mousemove", "--sync", "60", "60"}));
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return window.contains("move 60,60"); }, QxTest::kScreenWait));
    // Well outside the 200 by 200 window, so the pointer leaves it.
    ASSERT_TRUE(QxTest::xdotool({"mousemove", "--sync", "600", "600"}));
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return window.contains("leave"); }, QxTest::kScreenWait));
    flush(window, 1);
    // Moves inside after the first hover do not arm a second one.
    EXPECT_EQ(1u, window.count("hover"));
    // Coming back in after a leave arms the hover again, so the count must go from one to two.
    ASSERT_TRUE(QxTest::xdotool({"mousemove", "--sync", "70", "70"}));
    EXPECT_TRUE(QxTest::processEventsUntil([&] { return window.count("hover") == 2; }, QxTest::kScreenWait));
}

TEST_F(WindowOnScreen, TheCloseBoxLeavesTheWindowOpen)
{
    RecordingWindow window("Layer Close");
    window.construct(false, true, 0, 0);
    showAndWait(window);
    window.nativeWindow()->close();
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return window.contains("close"); }, QxTest::kScreenWait));
    // Lets anything the close request might still set off reach the window thread before the state
    // is checked.
    flush(window, 1);
    // The "close" callback only reports the request here; the window goes away through destruct,
    // which records "exit" before its own "close".
    EXPECT_TRUE(window.isConstructed());
    EXPECT_TRUE(window.nativeWindow()->isVisible());
}

TEST_F(WindowOnScreen, ConstantAlphaSetsTheWindowOpacity)
{
    RecordingWindow window("Layer Alpha");
    window.construct(false, true, 0, 0);
    showAndWait(window);
    window.setTransparent(true, true, 128);
    const WId id = window.nativeWindow()->winId();
    // 128 / 255 of the full 32-bit range.
    const long long expected = static_cast<long long>(128.0 / 255.0 * 0xffffffffu);
    // xCardinalProperty gives -1 while the property is absent, far from the expected 2155905152,
    // so the wait simply goes on. The tolerance of 1 leaves room for rounding in either direction.
    EXPECT_TRUE(QxTest::processEventsUntil(
        [&] { return std::llabs(QxTest::xCardinalProperty(id, "_NET_WM_WINDOW_OPACITY") - expected) <= 1; }, QxTest::kScreenWait))
        << QxTest::xCardinalProperty(id, "_NET_WM_WINDOW_OPACITY");
    try {
        // The second argument chooses one constant alpha for the whole window; with false the call
        // is refused with a const char*.
        window.setTransparent(true, false, 128);
        ADD_FAILURE() << "a per-pixel alpha was accepted";
    } catch (const char* text) {
        EXPECT_STREQ("kvGraphics::Window::setTransparent: non-const Alpha requires compiling with DWM support.", text);
    }
}

TEST_F(WindowOnScreen, SettersOfTheConstructedStateRefuse)
{
    RecordingWindow window("Layer Setters");
    EXPECT_THROW(window.mainLoop(), const char*);
    // Asking for a joystick is refused even before construct. Once the window is constructed,
    // passing false is refused too, with the text in the table below.
    EXPECT_THROW(window.setJoystickRequested(true), const char*);
    window.construct(false, true, 0, 0);
    // The lambdas hold the window by reference and run only in the loop below, when it is already
    // constructed.
    const struct
    {
        std::function<void()> call;
        const char* text;
    } cases[] = {
        {[&] { window.setStereo(true); }, "Window::setStereo: must be called BEFORE Window::construct!"},
        {[&] { window.setJoystickRequested(false); }, "Window::setJoystickRequested: Already constructed!"},
    };
    for (const auto& c : cases) {
        // EXPECT_THROW would check only the type of the exception, and the text matters here as
        // well.
        try {
            c.call();
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const char* text) {
            EXPECT_STREQ(c.text, text);
        }
    }
}

} // namespace

namespace {

TEST_F(WindowOnScreen, AltEnterSwitchesFullScreenAndEscapeOnlyLeavesIt)
{
    if (!QxTest::canRunXdotool())
        GTEST_SKIP() << "xdotool forks, which this build's thread checker does not allow";
    RecordingWindow window("Layer Full Screen");
    window.construct(false, true, 20, 20);
    window.setGeometry(20, 20, 200, 150);
    showAndWait(window);
    QWindow* native = window.nativeWindow();
    ASSERT_TRUE(QxTest::xdotool({"windowfocus", "--sync", QString::number(native->winId())}));
    int32_t screenWidth = 0, screenHeight = 0;
    kvGraphics::Window::getVirtualScreenSize(screenWidth, screenHeight);

    ASSERT_TRUE(QxTest::xdotool({"key", "alt+Return"}));
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return window.isFullScreen(); }, QxTest::kScreenWait));
    // The full-screen flag can change before the window system has applied the new geometry, so
    // each gets its own wait. The window must cover the whole virtual screen from 0,0.
    EXPECT_TRUE(QxTest::processEventsUntil(
        [&] { return native->geometry() == QRect(0, 0, screenWidth, screenHeight); }, QxTest::kScreenWait))
        << native->geometry().x() << "," << native->geometry().y() << " " << native->width() << "x"
        << native->height();

    ASSERT_TRUE(QxTest::xdotool({"key", "Escape"}));
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return !window.isFullScreen(); }, QxTest::kScreenWait));
    // Only the size has to return to 200 by 150; the position is not compared.
    EXPECT_TRUE(QxTest::processEventsUntil([&] { return native->size() == QSize(200, 150); }, QxTest::kScreenWait))
        << native->width() << "x" << native->height();
    // Escape in a window that is not full screen changes nothing.
    ASSERT_TRUE(QxTest::xdotool({"key", "Escape"}));
    // The window should stay as it is, so there is no change to wait for; the marker gives the
    // window thread its turn before the check.
    flush(window, 1);
    EXPECT_FALSE(window.isFullScreen());
}

} // namespace
