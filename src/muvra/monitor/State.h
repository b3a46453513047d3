#pragma once
// The graph monitor's window: draws every media graph of the framework as
// boxes in rows, with pins, connections, synchronisation links and, on
// demand, the mean duration of each task's calls and each input group's
// latency. It rebuilds its picture when the framework reports a change of
// structure and redraws once per second.
//
// Only the window thread touches the picture; it takes the framework's lock
// for the rebuild and to read the statistics, never for the layout or the
// drawing.
#include "muvra/monitor/GraphView.h"
#include "muvra/monitor/Window.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace MuvraMonitor {

class State : public kvGraphics::Window
{
public:
    State();
    ~State() override;

    // The framework's monitor callback: event 0 (structure changed) and 1
    // (the framework ends), with the framework's lock held.
    void frameworkEvent(int32_t event);
    bool isEnded() const { return m_ended; }

    // Read with getMutex() held (the window thread changes them under it).
    const std::vector<std::unique_ptr<GraphView>>& graphViews() const { return m_graphViews; }
    float zoom() const { return m_zoom; }
    float shiftX() const { return m_shiftX; }
    float shiftY() const { return m_shiftY; }
    bool isTimingShown() const { return m_showTiming; }
    bool isBackgroundDark() const { return m_darkBackground; }

protected:
    void onInit() override;
    void onExit() override;
    void onDraw() override;
    void onResize(int32_t width, int32_t height) override;
    void onKey(uint8_t key, bool down) override;
    void onMouseButton(bool left, bool down, kvGraphics::Point position) override;
    void onMouseMove(kvGraphics::Point position) override;
    void onMessage(const std::string& text, int32_t value) override;
    void onClose() override;

    // A frame is the two steps below and a swap. The first reads the
    // framework under its lock (the rebuild after a change of structure, then
    // the statistics); false once the framework has ended, when nothing is
    // drawn. The second draws the picture, without swapping.
    bool readFramework();
    void paint();

private:
    // Framework lock held.
    void rebuild();
    void updateLatencies();
    void drawNode(const Node& node);

    std::vector<std::unique_ptr<GraphView>> m_graphViews;
    std::atomic<bool> m_ended{false};
    float m_zoom = 1.0f;
    float m_shiftX = 0.0f;
    float m_shiftY = 0.0f;
    bool m_showTiming = true;
    bool m_darkBackground = true;
    float m_foreground[3] = {1.0f, 1.0f, 1.0f};
    std::atomic<bool> m_structureChanged{true};
};

} // namespace MuvraMonitor
