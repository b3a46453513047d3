#pragma once
// A top-level window drawn with OpenGL on a thread of its own.
//
// The native window (a QWindow) is created, moved and destroyed on the GUI
// thread; everything else belongs to the window thread, a Tolm::Thread named
// title + "_winThread": the rendering context, the message loop, the drawing
// lock and every callback. Other threads construct and destruct the window,
// post messages to it and change its geometry.
//
// Failures throw std::string (construct) or C strings, with fixed texts.
#include "muvra/monitor/GraphicsTypes.h"

#include <cstdint>
#include <memory>
#include <string>

class QWindow;

namespace Tolm {
class Mutex;
}

namespace kvGraphics {

class Window
{
public:
    explicit Window(const std::string& title);
    // A window that is still constructed is destructed here, after a log
    // line; the subclass's callbacks must not run by then, so subclasses
    // call destruct() in their own destructors.
    virtual ~Window();

    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Creates the window and its thread and returns once onInit has run.
    // parent: the native window to live in, or null for a top-level window.
    // Throws "Window::construct: Already constructed!" while constructed, the
    // window thread's exception text when it failed before it was ready, and
    // "kvGraphics::Window::construct: threaded OpenGL is not available on
    // this display." where a context cannot be used off the GUI thread.
    void construct(bool fullScreen, bool resizable, int32_t x, int32_t y, QWindow* parent = nullptr);
    // Ends the window thread (after its current turn) and destroys the window.
    void destruct();
    // Any thread: asks the window thread to end after its current turn and
    // returns at once; destruct() then waits for it and destroys the window.
    void postClose();
    [[noreturn]] void mainLoop();

    // Any thread.
    void postMessage(const std::string& text, int32_t value);
    void requestRedraw();
    void setRedrawInterval(double seconds);
    void show(bool shown);
    void setPosition(int32_t x, int32_t y);
    void setSize(int32_t width, int32_t height);
    void setGeometry(int32_t x, int32_t y, int32_t width, int32_t height);
    void setWindowedClientSize(int32_t width, int32_t height);
    void fillVirtualScreen();
    void setTopmost(bool topmost);
    void setTopmostAsync(bool topmost);
    void setZOrder(int32_t place);
    void setParent(QWindow* parent);
    void setMouseTransparent(bool transparent);
    void setTransparent(bool enabled, bool constantAlpha, uint8_t alpha);
    void setCursorShown(bool shown);
    void setCursorShownInFullScreen(bool shown);
    void setHoverTime(int32_t milliseconds);
    void setStereo(bool stereo);
    void setJoystickRequested(bool requested);

    bool isFullScreen() const;
    bool isStereo() const;
    bool isVisible() const;
    bool isConstructed() const;
    void getInitialPosition(int32_t& x, int32_t& y) const;
    std::string getThreadExceptionText() const;
    GLContext& getContext();
    Tolm::Mutex& getMutex();
    // The native window while constructed (GUI-thread use), else null.
    QWindow* nativeWindow() const;

    static void getVirtualScreenSize(int32_t& width, int32_t& height);
    static void getScreenSize(int32_t& width, int32_t& height);
    // Window frames belong to the window manager, which tells their size
    // only for a mapped window: 0 x 0 here, the real margins once constructed.
    static void getFrameSize(int32_t& width, int32_t& height, bool resizable);

protected:
    virtual void onInit() = 0;
    virtual void onExit() = 0;
    // The callback swaps the buffers itself (swapBuffers).
    virtual void onDraw() = 0;
    virtual void onResize(int32_t width, int32_t height) = 0;
    virtual void onKey(uint8_t key, bool down) = 0;
    virtual void onMouseButton(bool left, bool down, Point position) = 0;
    virtual void onMouseMove(Point position) = 0;
    virtual void onMouseHover(Point position);
    virtual void onMouseLeave();
    virtual void onAuxiliary4(int32_t, int32_t, int32_t, int32_t);
    virtual void onAuxiliary3(int32_t, int32_t, int32_t);
    virtual void onMessage(const std::string& text, int32_t value) = 0;
    virtual void onClose() = 0;
    virtual void onAuxiliary8(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);

    // Window thread, context current: shows what was drawn.
    void swapBuffers();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace kvGraphics
