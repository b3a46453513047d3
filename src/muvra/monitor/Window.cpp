/*
 * Runs an OpenGL window split over two threads: the native surface lives on the GUI thread, while
 * the rendering context, the message loop and the callbacks belong to a window thread. construct()
 * creates the surface, starts the thread and waits on a semaphore until onInit has run or failed.
 * From then on surface events and posted requests enter one locked inbox, which the loop empties
 * in batches and turns into callbacks under the drawing lock. Changes to the native window travel
 * the other way, queued to the GUI thread without waiting. destruct() keeps a strict order: Close
 * message, join, then surface destruction, because the thread uses the surface until it ends.
 */
#include "muvra/monitor/Window.h"

#include "core/CustomEventInvoker.h"
#include "muvra/Mutex.h"
#include "muvra/Semaphore.h"
#include "muvra/Thread.h"
#include "muvra/monitor/GlDriverRetention.h"
#include "muvra/monitor/GuiThreadCall.h"
#include "muvra/monitor/TextDrawing.h"
#include "muvra/monitor/WindowSurface.h"

#include <QCursor>
#include <QFont>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QPointer>
#include <QScreen>
#include <QSurfaceFormat>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace kvGraphics {

namespace {

typedef std::chrono::steady_clock Clock;

// Without a primary screen this is an empty rectangle, so callers need no null check.
QRect virtualScreenGeometry()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->virtualGeometry() : QRect(0, 0, 0, 0);
}

} // namespace

// The window thread and the work queued to the GUI thread hold raw pointers to this object, so it
// has to outlive both.
struct Window::State
{
    explicit State(Window* window, const std::string& name)
        : owner(window), title(name), readiness("Initialized" + name)
    {
    }

    // Window thread.
    static void routine(void* state) { static_cast<State*>(state)->runThread(); }
    void runThread();
    void messageLoop();
    void dispatch(const WindowMessage& message);
    void releaseGraphics();

    // GUI thread.
    void createSurface();
    void destroySurface();
    void switchFullScreen();
    void applyCursor();

    // Any thread: queues a message for the window thread and wakes it.
    void deliver(const WindowMessage& message);
    // Runs GUI-thread work on the native window without waiting.
    void onSurface(std::function<void(WindowSurface&)> work);

    Window* const owner;
    const std::string title;
    // The position as passed to construct(), including a -1; later moves do not update it.
    std::atomic<int32_t> initialX{0};
    std::atomic<int32_t> initialY{0};
    // Created and destroyed on the GUI thread while no window thread runs.
    WindowSurface* surface = nullptr;
    QPointer<QWindow> parent;
    GLContext context;
    // Held during onInit and during each turn of the message loop, and handed out by getMutex() so
    // that other threads can hold off drawing. onExit and the final onClose run without it.
    Tolm::Mutex drawingLock;
    std::atomic<bool> visible{false};
    std::atomic<bool> resizable{true};
    std::atomic<bool> fullScreen{false};
    std::atomic<bool> cursorShown{true};
    std::atomic<bool> cursorShownInFullScreen{true};
    // The windowed rectangle, the frame and the geometry are GUI-thread state.
    int32_t frameWidth = 0, frameHeight = 0;
    // The size is the outer one, frame included; setters that take a client size add the frame
    // first.
    int32_t windowedX = 100, windowedY = 100, windowedWidth = 400, windowedHeight = 200;
    std::atomic<bool> stereo{false};
    std::atomic<int32_t> hoverTime{100};

    // Window-thread state.
    bool redrawRequested = false;
    // Set by the first Paint message, which requestRedraw() also sends; until then swapBuffers()
    // does nothing.
    bool exposed = false;
    bool closed = false;
    bool mouseTracking = false;
    bool hoverPending = false;
    Clock::time_point hoverDue;
    // INT_MAX stands for no position yet, so the first MouseMove counts as a move.
    int32_t lastMouseX = INT_MAX, lastMouseY = INT_MAX;
    int32_t redrawPeriodMs = 0;
    Clock::time_point redrawDue;

    std::unique_ptr<Tolm::Thread> thread;
    // Posted once per window thread, either after onInit or on an earlier failure; construct()
    // waits for it.
    Tolm::Semaphore readiness;
    // Set by the window thread before it posts readiness when it failed.
    std::atomic<bool> failedBeforeReady{false};

    // Holds the contents of user messages. The inbox carries just a UserMessage marker for each,
    // so the two have separate locks.
    std::mutex queueLock;
    std::deque<std::pair<std::string, int32_t>> queue;

    // The window thread's inbox.
    std::mutex inboxLock;
    std::condition_variable inboxChanged;
    std::deque<WindowMessage> inbox;
};

// The message is stored under the lock before the wake-up, and the loop tests the inbox under the
// same lock, so no message is slept through. One notification is enough because the window thread
// is the sole waiter.
void Window::State::deliver(const WindowMessage& message)
{
    {
        std::lock_guard<std::mutex> lock(inboxLock);
        inbox.push_back(message);
    }
    inboxChanged.notify_one();
}

// The surface is tested when the work runs, not when it is queued, since it can appear or vanish
// in between. Work that finds no surface is dropped, not kept for a later construct().
void Window::State::onSurface(std::function<void(WindowSurface&)> work)
{
    // The surface only changes on the GUI thread, where the work runs.
    GuiThreadCall::runLater([this, work]() {
        if (surface)
            work(*surface);
    });
}

void Window::State::createSurface()
{
    surface = new WindowSurface([this](const WindowMessage& message) { deliver(message); },
                                [this](bool escape) {
                                    // A window that is not resizable cannot switch at all, and
                                    // escape can leave full screen but not enter it.
                                    if (!resizable)
                                        return;
                                    if (escape && !fullScreen)
                                        return;
                                    switchFullScreen();
                                });
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    // The bitmap fonts are display lists, which a core profile no longer offers, hence the
    // compatibility profile.
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setVersion(2, 1);
    format.setRedBufferSize(8);
    format.setGreenBufferSize(8);
    format.setBlueBufferSize(8);
    format.setAlphaBufferSize(8);
    format.setDepthBufferSize(24);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    format.setStereo(stereo);
    // Format and flags have to be in place before create(), which makes the native window from
    // them.
    surface->setFormat(format);
    surface->setTitle(QString::fromStdString(title));
    if (parent)
        surface->setParent(parent);
    const QRect screen = virtualScreenGeometry();
    if (fullScreen) {
        surface->setFlags(Qt::Window | Qt::FramelessWindowHint);
        // Full screen clamps negative coordinates to 0, so -1 gives 0 while 1920 stays 1920.
        surface->setGeometry(QRect(initialX < 0 ? 0 : initialX.load(), initialY < 0 ? 0 : initialY.load(),
                                   screen.width(), screen.height()));
    } else {
        Qt::WindowFlags flags = Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
        if (resizable)
            flags |= Qt::WindowMaximizeButtonHint;
        surface->setFlags(flags);
        // When windowed, exactly -1 means the default of 100. Other negative values are kept, as a
        // screen may lie left of or above the primary one.
        const int x = initialX == -1 ? 100 : initialX.load();
        const int y = initialY == -1 ? 100 : initialY.load();
        surface->setGeometry(QRect(x, y, 100, 100));
        if (!resizable)
            surface->setMinimumSize(QSize(1, 1));
    }
    surface->create();
    const QMargins margins = surface->frameMargins();
    frameWidth = margins.left() + margins.right();
    frameHeight = margins.top() + margins.bottom();
    context.window = surface;
}

// Runs on the GUI thread once the window thread has ended or was never started, since that thread
// uses the surface without a lock.
void Window::State::destroySurface()
{
    context.window = nullptr;
    if (surface && parent) {
        // Losing its parent turns a child into a top-level window; hiding it first keeps it from
        // showing up as one before the delete.
        surface->hide();
        surface->setParent(nullptr);
    }
    delete surface;
    surface = nullptr;
}

// Entering full screen records the current outer rectangle, and leaving restores it, including any
// changes the setters made to it meanwhile.
void Window::State::switchFullScreen()
{
    if (!surface)
        return;
    if (fullScreen) {
        surface->setFlags(surface->flags() & ~Qt::FramelessWindowHint);
        // setGeometry takes the client size, so the frame comes off again: an outer width of 648
        // with a frame width of 8 gives 640.
        surface->setGeometry(QRect(windowedX, windowedY, windowedWidth - frameWidth, windowedHeight - frameHeight));
    } else {
        const QRect outer = surface->frameGeometry();
        windowedX = outer.x();
        windowedY = outer.y();
        windowedWidth = outer.width();
        windowedHeight = outer.height();
        surface->setFlags(surface->flags() | Qt::FramelessWindowHint);
        const QRect screen = virtualScreenGeometry();
        surface->setGeometry(QRect(0, 0, screen.width(), screen.height()));
    }
    fullScreen = !fullScreen;
    // Must follow the flip above, because the cursor rule reads the new full-screen state.
    applyCursor();
}

void Window::State::applyCursor()
{
    if (!surface)
        return;
    // cursorShown false hides the cursor in both modes. With it true, the second flag decides for
    // full screen alone.
    const bool shown = cursorShown && (!fullScreen || cursorShownInFullScreen);
    if (shown)
        surface->unsetCursor();
    else
        surface->setCursor(Qt::BlankCursor);
}

// Runs on the window thread, where the context was made. The context has to be current while the
// font's display lists are freed, so the font goes first and the context last.
void Window::State::releaseGraphics()
{
    if (!context.glContext)
        return;
    std::lock_guard<Tolm::Mutex> lock(drawingLock);
    if (context.window)
        context.glContext->makeCurrent(context.window);
    releaseDefaultFont(context);
    context.glContext->doneCurrent();
    delete context.glContext;
    context.glContext = nullptr;
}

void Window::State::runThread()
{
    bool ready = false;
    // Counts the explicit locks of drawingLock, so that the handler below unlocks just what this
    // function still holds.
    int lockDepth = 0;
    try {
        drawingLock.lock();
        ++lockDepth;
        context.glContext = new QOpenGLContext;
        context.glContext->setFormat(surface->format());
        if (!context.glContext->create())
            throw "Graphics: Could not find suitable pixel format.";
        if (!context.glContext->makeCurrent(surface))
            throw std::string("WindowedGraphics msgCreate: wglMakeCurrent Failed. Error: 0");
        // The subclass sees a current context and a held drawing lock here, while construct() is
        // still blocked.
        owner->onInit();
        context.glContext->doneCurrent();
        drawingLock.unlock();
        --lockDepth;
        ready = true;
        // Posted after the unlock, so the thread returning from construct() does not find the lock
        // still held by onInit.
        readiness.post();

        messageLoop();
        // The last turn has released both the lock and the context, so onExit runs with neither,
        // though the context still exists. By the time onClose runs it is gone.
        owner->onExit();
        releaseGraphics();
        owner->onClose();
        closed = true;
    } catch (...) {
        const char* text = nullptr;
        std::string stored;
        // Rethrowing inside the handler sorts the exception by type: string texts are logged, and
        // anything else gets the unknown-exception line.
        try {
            throw;
        } catch (const std::string& s) {
            stored = s;
            text = stored.c_str();
        } catch (const char* s) {
            text = s ? s : "";
        } catch (...) {
        }
        if (text)
            Tolm::Thread::logf("Tolm::Exception: %s\nExiting the windowed graphics thread.\n", text);
        else
            Tolm::Thread::logf("Unknown exception.\nExiting the process.\n");
        if (context.glContext && QOpenGLContext::currentContext() == context.glContext)
            context.glContext->doneCurrent();
        // A failure in onInit arrives with a depth of 1 and unlocks once. A failure in the message
        // loop arrives with 0, as the loop's own guard has already unlocked.
        while (lockDepth-- > 0)
            drawingLock.unlock();
        // The context is useless without the thread that made it.
        if (context.glContext) {
            delete context.glContext;
            context.glContext = nullptr;
            // The display lists went with the context, so the font record is cleared too and a
            // later construct() does not start with a stale list base.
            context.fontListBase = 0;
            delete context.font;
            context.font = nullptr;
        }
        // After readiness construct() has already returned, so a later failure shows through
        // getThreadExceptionText() instead.
        if (!ready) {
            failedBeforeReady = true;
            readiness.post();
        }
        // Passed on to Tolm::Thread, from which construct() reads the text after joining.
        throw;
    }
}

// One turn waits for a message or a deadline, takes the whole inbox, dispatches it, then handles
// hover and finally draws at most once. Ten Paint messages in one batch therefore cost a single
// onDraw.
void Window::State::messageLoop()
{
    while (!closed) {
        std::vector<WindowMessage> batch;
        {
            std::unique_lock<std::mutex> lock(inboxLock);
            for (;;) {
                if (!inbox.empty())
                    break;
                const bool timed = redrawPeriodMs > 0 || hoverPending;
                if (!timed) {
                    inboxChanged.wait(lock);
                    continue;
                }
                // The earlier deadline wins: with a redraw due in 40 ms and a hover in 25 ms the
                // wait lasts 25 ms. After any wake-up the loop tests everything again, so spurious
                // ones do no harm.
                Clock::time_point due = Clock::time_point::max();
                if (redrawPeriodMs > 0)
                    due = redrawDue;
                if (hoverPending && hoverDue < due)
                    due = hoverDue;
                if (Clock::now() >= due)
                    break;
                inboxChanged.wait_until(lock, due);
            }
            // The messages are moved out so that callbacks run without inboxLock; otherwise a
            // callback that posts a message would lock it twice.
            batch.assign(inbox.begin(), inbox.end());
            inbox.clear();
        }
        std::lock_guard<Tolm::Mutex> lock(drawingLock);
        context.glContext->makeCurrent(surface);
        const Clock::time_point now = Clock::now();
        if (redrawPeriodMs > 0 && now >= redrawDue) {
            redrawRequested = true;
            // Counted from now, not from the missed deadline, so late turns do not pile up. With a
            // period of 40, a redraw due at 100 but served at 130 is next due at 170, not 140.
            redrawDue = now + std::chrono::milliseconds(redrawPeriodMs);
        }
        // A Close does not cut the batch short: messages behind it are still dispatched, and just
        // the drawing is skipped.
        for (const WindowMessage& message : batch)
            dispatch(message);
        if (hoverPending && Clock::now() >= hoverDue) {
            hoverPending = false;
            owner->onMouseHover(Point{lastMouseX, lastMouseY});
        }
        if (!closed && redrawRequested) {
            owner->onDraw();
            // Cleared after onDraw without losing anything, because a requestRedraw() made inside
            // onDraw waits in the inbox for the next turn.
            redrawRequested = false;
        }
        context.glContext->doneCurrent();
    }
}

void Window::State::dispatch(const WindowMessage& message)
{
    switch (message.kind) {
    case WindowMessage::Close:
        closed = true;
        break;
    case WindowMessage::UserMessage: {
        // The entry is taken out under queueLock, but onMessage runs after the unlock so that it
        // may call postMessage() itself.
        std::pair<std::string, int32_t> entry;
        {
            std::lock_guard<std::mutex> lock(queueLock);
            if (queue.empty())
                break;
            entry = std::move(queue.front());
            queue.pop_front();
        }
        owner->onMessage(entry.first, entry.second);
        break;
    }
    case WindowMessage::RedrawPeriod:
        redrawPeriodMs = message.a;
        // The first timed redraw comes one full period after the change; a period of 0 stops the
        // timer.
        redrawDue = Clock::now() + std::chrono::milliseconds(redrawPeriodMs);
        break;
    case WindowMessage::Size:
        // A size of 0 x 0 marks the window as not visible and is not passed to onResize, though a
        // single zero side is.
        if (message.a == 0 && message.b == 0) {
            visible = false;
        } else {
            visible = true;
            owner->onResize(message.a, message.b);
            redrawRequested = true;
        }
        break;
    case WindowMessage::Paint:
        exposed = true;
        redrawRequested = true;
        break;
    case WindowMessage::UserClose:
        // Just tells the subclass; the thread runs on until a Close arrives through postClose() or
        // destruct(). onClose is called once more when the thread ends, so it must cope with
        // repeated calls.
        owner->onClose();
        break;
    case WindowMessage::ShowWindow:
        visible = message.flag;
        break;
    case WindowMessage::KeyDown:
        // The key is cut to its low 8 bits: 321 arrives as 65.
        owner->onKey(static_cast<uint8_t>(message.a), true);
        break;
    case WindowMessage::Char:
        owner->onKey(static_cast<uint8_t>(message.a), true);
        break;
    case WindowMessage::KeyUp:
        owner->onKey(static_cast<uint8_t>(message.a), false);
        break;
    case WindowMessage::MouseButton:
        owner->onMouseButton(message.flag, message.a != 0, Point{message.b, message.c});
        break;
    case WindowMessage::MouseMove:
        if (message.b != lastMouseX || message.c != lastMouseY)
            owner->onMouseMove(Point{message.b, message.c});
        lastMouseX = message.b;
        lastMouseY = message.c;
        // Hover is armed once per stay of the mouse: after onMouseHover has fired, further moves
        // do not arm it again until a MouseLeave.
        if (!mouseTracking) {
            mouseTracking = true;
            hoverPending = true;
        }
        // Each move, even to the same position, restarts the delay. With a hover time of 100 ms,
        // moves at 0 and 60 make the hover due at 160.
        if (hoverPending)
            hoverDue = Clock::now() + std::chrono::milliseconds(hoverTime.load());
        break;
    case WindowMessage::MouseLeave:
        mouseTracking = false;
        hoverPending = false;
        owner->onMouseLeave();
        break;
    }
}

Window::Window(const std::string& title) : m_state(new State(this, title)) {}

Window::~Window()
{
    if (m_state->thread) {
        Tolm::Thread::logf("Must call Window::destruct() first!\n");
        destruct();
    }
}

void Window::construct(bool fullScreen, bool resizable, int32_t x, int32_t y, QWindow* parent)
{
    State& s = *m_state;
    if (s.thread)
        throw std::string("Window::construct: Already constructed!");
    GlDriverRetention::keepLoadedForLeakCheck();
    if (!QOpenGLContext::supportsThreadedOpenGL())
        throw std::string("kvGraphics::Window::construct: threaded OpenGL is not available on this display.");
    // No window thread exists yet, so its fields need no lock. The inbox does, since other threads
    // can post at any time; what they posted before this point is discarded.
    s.closed = false;
    s.redrawRequested = false;
    s.exposed = false;
    s.redrawPeriodMs = 0;
    s.mouseTracking = false;
    s.hoverPending = false;
    s.lastMouseX = s.lastMouseY = INT_MAX;
    s.failedBeforeReady = false;
    {
        std::lock_guard<std::mutex> lock(s.inboxLock);
        s.inbox.clear();
    }
    s.initialX = x;
    s.initialY = y;
    s.fullScreen = fullScreen;
    s.resizable = resizable;
    s.parent = parent;

    if (!GuiThreadCall::runAndWait([&s]() { s.createSurface(); }))
        throw std::string("kvGraphics::Window::construct: Could not create internal thread.");
    try {
        // Started after the surface exists, because the thread reads its format and makes the
        // context current on it at once.
        s.thread.reset(new Tolm::Thread(s.title + "_winThread", &State::routine, &s));
    } catch (...) {
        GuiThreadCall::runAndWait([&s]() { s.destroySurface(); });
        throw std::string("kvGraphics::Window::construct: Could not create internal thread.");
    }
    // The caller is blocked here while onInit runs, so onInit must not wait for anything the
    // calling thread has to do.
    s.readiness.wait();
    if (s.failedBeforeReady) {
        // The join makes sure the exception text is complete, and the text is copied before the
        // thread object goes. Afterwards the window counts as unconstructed and construct() may be
        // tried again.
        s.thread->join();
        const std::string text = s.thread->getExceptionText();
        s.thread.reset();
        GuiThreadCall::runAndWait([&s]() { s.destroySurface(); });
        throw text;
    }
}

// Does nothing when not constructed, so repeated calls are fine. It must not be called from a
// callback, as the window thread would then join itself.
void Window::destruct()
{
    State& s = *m_state;
    if (!s.thread)
        return;
    s.deliver(WindowMessage{WindowMessage::Close});
    s.thread->join();
    s.thread.reset();
    // A GUI thread that has stopped taking work leaves the native window to
    // the end of the program.
    if (!GuiThreadCall::runAndWait([&s]() { s.destroySurface(); }))
        s.surface = nullptr;
    s.visible = false;
    s.fullScreen = false;
}

void Window::postClose()
{
    m_state->deliver(WindowMessage{WindowMessage::Close});
}

void Window::mainLoop()
{
    throw "kvGraphics::Window::mainLoop: should not be used on this platform";
}

void Window::postMessage(const std::string& text, int32_t value)
{
    {
        std::lock_guard<std::mutex> lock(m_state->queueLock);
        // Stored before the marker is delivered, so that the window thread finds the entry when
        // the marker arrives.
        m_state->queue.emplace_back(text, value);
    }
    m_state->deliver(WindowMessage{WindowMessage::UserMessage});
}

void Window::requestRedraw()
{
    m_state->deliver(WindowMessage{WindowMessage::Paint});
}

void Window::setRedrawInterval(double seconds)
{
    WindowMessage message{WindowMessage::RedrawPeriod};
    // Fractions of a millisecond are cut off: 0.0167 s becomes 16 ms, and anything below 1 ms,
    // like zero or a negative value, turns the timer off.
    message.a = seconds > 0 ? static_cast<int32_t>(seconds * 1000) : 0;
    m_state->deliver(message);
}

void Window::show(bool shown)
{
    // Leaves the visible flag alone; that changes when the window thread handles a ShowWindow or
    // Size message, so isVisible() can lag behind.
    m_state->onSurface([shown](WindowSurface& surface) { surface.setVisible(shown); });
}

void Window::setPosition(int32_t x, int32_t y)
{
    State* s = m_state.get();
    s->onSurface([s, x, y](WindowSurface& surface) {
        // Matters when called in full screen, since entering full screen records the rectangle
        // anew.
        s->windowedX = x;
        s->windowedY = y;
        surface.setPosition(x, y);
    });
}

void Window::setSize(int32_t width, int32_t height)
{
    State* s = m_state.get();
    s->onSurface([s, width, height](WindowSurface& surface) {
        // Stored as outer width: 640 with a frame width of 8 becomes 648.
        s->windowedWidth = width + s->frameWidth;
        s->windowedHeight = height + s->frameHeight;
        surface.resize(width, height);
    });
}

void Window::setGeometry(int32_t x, int32_t y, int32_t width, int32_t height)
{
    State* s = m_state.get();
    s->onSurface([s, x, y, width, height](WindowSurface& surface) {
        s->windowedX = x;
        s->windowedY = y;
        s->windowedWidth = width + s->frameWidth;
        s->windowedHeight = height + s->frameHeight;
        surface.setGeometry(x, y, width, height);
    });
}

void Window::setWindowedClientSize(int32_t width, int32_t height)
{
    State* s = m_state.get();
    // Bypasses onSurface because no surface is needed: just the size to restore on leaving full
    // screen changes, not the window as it stands.
    GuiThreadCall::runLater([s, width, height]() {
        s->windowedWidth = width + s->frameWidth;
        s->windowedHeight = height + s->frameHeight;
    });
}

void Window::fillVirtualScreen()
{
    m_state->onSurface([](WindowSurface& surface) { surface.resize(virtualScreenGeometry().size()); });
}

void Window::setTopmost(bool topmost)
{
    m_state->onSurface([topmost](WindowSurface& surface) {
        surface.setFlag(Qt::WindowStaysOnTopHint, topmost);
        if (topmost)
            surface.raise();
    });
}

void Window::setTopmostAsync(bool topmost)
{
    // setTopmost() already queues its work without waiting, so both behave alike.
    setTopmost(topmost);
}

void Window::setZOrder(int32_t place)
{
    switch (place) {
    case 0:
        m_state->onSurface([](WindowSurface& surface) { surface.raise(); });
        break;
    case 1:
        m_state->onSurface([](WindowSurface& surface) { surface.lower(); });
        break;
    case -1:
        setTopmost(true);
        break;
    case -2:
        setTopmost(false);
        break;
    default:
        break;
    }
}

void Window::setParent(QWindow* parent)
{
    State* s = m_state.get();
    // The parent may be deleted before the queued work runs; the guard then reads null and the
    // call has no effect. A null parent is likewise ignored, so this cannot detach the window.
    QPointer<QWindow> guarded(parent);
    s->onSurface([s, guarded](WindowSurface& surface) {
        if (!guarded)
            return;
        surface.setParent(guarded);
        s->parent = guarded;
    });
}

void Window::setMouseTransparent(bool transparent)
{
    // true lets mouse input reach the window, false lets clicks pass through.
    m_state->onSurface(
        [transparent](WindowSurface& surface) { surface.setFlag(Qt::WindowTransparentForInput, !transparent); });
}

void Window::setTransparent(bool enabled, bool constantAlpha, uint8_t alpha)
{
    if (!enabled) {
        m_state->onSurface([](WindowSurface& surface) { surface.setOpacity(1.0); });
        return;
    }
    if (!constantAlpha)
        throw "kvGraphics::Window::setTransparent: non-const Alpha requires compiling with DWM support.";
    // One opacity for the whole window: an alpha of 51 gives 51 / 255 = 0.2.
    m_state->onSurface([alpha](WindowSurface& surface) { surface.setOpacity(alpha / 255.0); });
}

void Window::setCursorShown(bool shown)
{
    State* s = m_state.get();
    // exchange() stores the new value and returns the old one in one step, so an unchanged setting
    // queues no work.
    if (s->cursorShown.exchange(shown) == shown)
        return;
    s->onSurface([s](WindowSurface&) { s->applyCursor(); });
}

void Window::setCursorShownInFullScreen(bool shown)
{
    State* s = m_state.get();
    if (s->cursorShownInFullScreen.exchange(shown) == shown)
        return;
    s->onSurface([s](WindowSurface&) { s->applyCursor(); });
}

void Window::setHoverTime(int32_t milliseconds)
{
    // Read at the next MouseMove; a hover deadline already running keeps its old delay.
    m_state->hoverTime = milliseconds;
}

void Window::setStereo(bool stereo)
{
    // Stereo is part of the surface format, which is fixed once the surface is created.
    if (m_state->thread)
        throw "Window::setStereo: must be called BEFORE Window::construct!";
    m_state->stereo = stereo;
}

void Window::setJoystickRequested(bool requested)
{
    if (m_state->thread)
        throw "Window::setJoystickRequested: Already constructed!";
    if (requested)
        throw "Window::setJoystickRequested: Joystick not supported.";
}

bool Window::isFullScreen() const
{
    return m_state->fullScreen;
}

bool Window::isStereo() const
{
    return m_state->stereo;
}

bool Window::isVisible() const
{
    return m_state->visible;
}

bool Window::isConstructed() const
{
    // False after the thread has died of an exception, although construct() still refuses until
    // destruct() has been called.
    return m_state->thread && m_state->thread->isRunning();
}

void Window::getInitialPosition(int32_t& x, int32_t& y) const
{
    x = m_state->initialX;
    y = m_state->initialY;
}

std::string Window::getThreadExceptionText() const
{
    // The text is lost once destruct() drops the thread, so read it before.
    return m_state->thread ? m_state->thread->getExceptionText() : std::string();
}

GLContext& Window::getContext()
{
    // The reference stays valid as long as the Window, but its glContext is null whenever no
    // window thread holds one.
    return m_state->context;
}

Tolm::Mutex& Window::getMutex()
{
    return m_state->drawingLock;
}

QWindow* Window::nativeWindow() const
{
    return m_state->surface;
}

void Window::getVirtualScreenSize(int32_t& width, int32_t& height)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const QSize size = screen ? screen->virtualSize() : QSize(0, 0);
    width = size.width();
    height = size.height();
}

void Window::getScreenSize(int32_t& width, int32_t& height)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const QSize size = screen ? screen->size() : QSize(0, 0);
    width = size.width();
    height = size.height();
}

void Window::getFrameSize(int32_t& width, int32_t& height, bool)
{
    width = 0;
    height = 0;
}

void Window::onMouseHover(Point) {}
void Window::onMouseLeave() {}
void Window::onAuxiliary4(int32_t, int32_t, int32_t, int32_t) {}
void Window::onAuxiliary3(int32_t, int32_t, int32_t) {}
void Window::onAuxiliary8(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}

void Window::swapBuffers()
{
    State& s = *m_state;
    // A swap made in onInit is skipped, as no Paint has been dispatched by then.
    if (s.context.glContext && s.surface && s.exposed)
        s.context.glContext->swapBuffers(s.surface);
}

} // namespace kvGraphics
