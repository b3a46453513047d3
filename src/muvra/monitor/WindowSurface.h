#pragma once
// The native side of a layer window: a QWindow drawn with OpenGL. It lives on
// the GUI thread and turns Qt's events into messages for the window's own
// thread; Escape and Alt+Enter switch full screen here.
#include "muvra/monitor/WindowMessage.h"

#include <QWindow>

#include <functional>

namespace kvGraphics {

class WindowSurface : public QWindow
{
    Q_OBJECT
public:
    typedef std::function<void(const WindowMessage&)> Sink;
    typedef std::function<void(bool escape)> FullScreenSwitch;

    WindowSurface(Sink sink, FullScreenSwitch fullScreenSwitch);
    ~WindowSurface() override;

protected:
    bool event(QEvent* event) override;

private:
    void send(WindowMessage::Kind kind, int32_t a = 0, int32_t b = 0, int32_t c = 0, bool flag = false);

    Sink m_sink;
    FullScreenSwitch m_fullScreenSwitch;
    bool m_minimised = false;
};

} // namespace kvGraphics
