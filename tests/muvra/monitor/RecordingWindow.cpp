/*
 * Turns each window callback into a line of text in one list, which tests query by copy or by
 * count. All access to the list goes through one mutex, so queries may come from another thread
 * than the callbacks. Drawing does more: it can render a text, read the frame back and publish its
 * measures before it records "draw", so whoever sees that event finds them set.
 */
#include "RecordingWindow.h"

#include "muvra/monitor/TextDrawing.h"

#include <GL/gl.h>

#include <vector>

namespace QxTest {

void setPixelProjection(int32_t width, int32_t height)
{
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, width, 0, height, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

RecordingWindow::RecordingWindow(const std::string& title) : kvGraphics::Window(title) {}

RecordingWindow::~RecordingWindow()
{
    // Called here and not left to the base class: after this body the members the callbacks use
    // are destroyed, and virtual calls no longer reach this class.
    destruct();
}

std::vector<std::string> RecordingWindow::events() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
}

size_t RecordingWindow::count(const std::string& event) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t n = 0;
    for (const std::string& e : m_events)
        n += e == event;
    return n;
}

size_t RecordingWindow::countPrefix(const std::string& prefix) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t n = 0;
    for (const std::string& e : m_events)
        n += e.compare(0, prefix.size(), prefix) == 0;
    return n;
}

void RecordingWindow::record(const std::string& event)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back(event);
}

std::string RecordingWindow::renderer() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_renderer;
}

void RecordingWindow::onInit()
{
    // Thrown before anything is recorded, so a failed start leaves no "init" event.
    if (failInit)
        throw failInit;
    const GLubyte* name = glGetString(GL_RENDERER);
    {
        // The block releases the mutex before record locks it again; a std::mutex locked twice by
        // one thread would deadlock.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_renderer = name ? reinterpret_cast<const char*>(name) : "";
    }
    record("init");
}

void RecordingWindow::onExit()
{
    record("exit");
}

void RecordingWindow::onDraw()
{
    if (!drawnText.empty()) {
        setPixelProjection(m_width, m_height);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glColor3ub(255, 255, 255);
        // The "%s" keeps percent signs in the text from being read as a format.
        kvGraphics::drawText(&getContext(), 5, 20, 0, false, "%s", drawnText.c_str());
        glFinish();
        std::vector<unsigned char> pixels(static_cast<size_t>(m_width) * m_height * 4);
        // Read before swapBuffers, since the back buffer's content is undefined after a swap.
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, m_width, m_height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        int lit = 0;
        // Four bytes make a pixel, and the red one is enough for white text on black.
        for (size_t i = 0; i < pixels.size(); i += 4)
            lit += pixels[i] > 128;
        int32_t width = 0, height = 0;
        kvGraphics::textExtent(&getContext(), drawnText, width, height);
        textWidth = width;
        litPixels = lit;
    }
    swapBuffers();
    record("draw");
}

void RecordingWindow::onResize(int32_t width, int32_t height)
{
    m_width = width;
    m_height = height;
    record("resize " + std::to_string(width) + "x" + std::to_string(height));
}

void RecordingWindow::onKey(uint8_t key, bool down)
{
    record("key " + std::to_string(key) + (down ? " down" : " up"));
}

void RecordingWindow::onMouseButton(bool left, bool down, kvGraphics::Point)
{
    record(std::string("button ") + (left ? "left" : "right") + (down ? " down" : " up"));
}

void RecordingWindow::onMouseMove(kvGraphics::Point position)
{
    record("move " + std::to_string(position.x) + "," + std::to_string(position.y));
}

void RecordingWindow::onMouseHover(kvGraphics::Point)
{
    record("hover");
}

void RecordingWindow::onMouseLeave()
{
    record("leave");
}

void RecordingWindow::onMessage(const std::string& text, int32_t value)
{
    record("message " + text + " " + std::to_string(value));
}

void RecordingWindow::onClose()
{
    record("close");
}

} // namespace QxTest
