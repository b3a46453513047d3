#pragma once
// A layer window that writes down every callback ("init", "resize 100x100",
// "key 17 down", "message a 1", ...) and can draw a text and count the lit
// pixels of the result.
#include "muvra/monitor/Window.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace QxTest {

// Sets the viewport to width x height with pixel coordinates from the bottom
// left (the current context's), as the window layer's pictures are drawn.
void setPixelProjection(int32_t width, int32_t height);

class RecordingWindow : public kvGraphics::Window
{
public:
    explicit RecordingWindow(const std::string& title);
    ~RecordingWindow() override;

    std::vector<std::string> events() const;
    size_t count(const std::string& event) const;
    bool contains(const std::string& event) const { return count(event) > 0; }
    size_t countPrefix(const std::string& prefix) const;
    // The OpenGL renderer's name as the context gave it in onInit.
    std::string renderer() const;

    // onInit throws this C string when set.
    const char* failInit = nullptr;
    // onDraw draws this text (when not empty) into a cleared frame and counts
    // the lit pixels before swapping.
    std::string drawnText;
    std::atomic<int> litPixels{-1};
    std::atomic<int> textWidth{0};

protected:
    void onInit() override;
    void onExit() override;
    void onDraw() override;
    void onResize(int32_t width, int32_t height) override;
    void onKey(uint8_t key, bool down) override;
    void onMouseButton(bool left, bool down, kvGraphics::Point position) override;
    void onMouseMove(kvGraphics::Point position) override;
    void onMouseHover(kvGraphics::Point position) override;
    void onMouseLeave() override;
    void onMessage(const std::string& text, int32_t value) override;
    void onClose() override;

private:
    void record(const std::string& event);

    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
    std::string m_renderer;
    int32_t m_width = 100, m_height = 100;
};

} // namespace QxTest
