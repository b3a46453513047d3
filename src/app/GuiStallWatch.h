#pragma once
// A watch on the GUI thread's event loop for the program's end-to-end tests:
// with QX_GUI_STALL_WATCH set in the environment, a 20 ms timer on the GUI
// thread logs each gap between its ticks longer than 200 ms
// ("GuiStallWatch: the GUI thread stalled <n> ms") and, at finish, the
// longest ("GuiStallWatch: the longest stall was <n> ms"); a watch that
// goes unfinished finishes as it goes. Without the variable it does nothing.
//
//   GuiStallWatch watch;          // on the GUI thread, before the event loop
//   QCoreApplication::exec();
//   watch.finish();
#include <QElapsedTimer>
#include <QTimer>

namespace Receiver {

class GuiStallWatch
{
public:
    GuiStallWatch();
    ~GuiStallWatch();
    GuiStallWatch(const GuiStallWatch&) = delete;
    GuiStallWatch& operator=(const GuiStallWatch&) = delete;

    void finish();

private:
    void tick();

    bool m_on = false;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

} // namespace Receiver
