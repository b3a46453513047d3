#pragma once
// The windows of another process on the shared X display, found by its
// _NET_WM_PID, for tests that run a program and look at what it maps.
#include <QRect>
#include <QString>
#include <QWindow>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace QxTest {

struct XWindow
{
    WId id = 0;
    QString name;
};

// A wait's look at the display, taken at most every 20 ms and answered
// with its last result in between: the waits turn their event loops every
// millisecond, and each look asks the X server about every window.
class DisplayLook
{
public:
    bool operator()(const std::function<bool()>& look)
    {
        const auto now = std::chrono::steady_clock::now();
        if (!m_looked || now - m_last >= std::chrono::milliseconds(20)) {
            m_looked = true;
            m_last = now;
            m_result = look();
        }
        return m_result;
    }

private:
    bool m_looked = false;
    std::chrono::steady_clock::time_point m_last;
    bool m_result = false;
};

// Why the tests of windows on the X display cannot run here ("" when they
// can): the platform is not X, or xdotool is missing.
std::string missingForXWindowTests();

// The mapped windows of the process, with their names.
std::vector<XWindow> visibleWindowsOf(qint64 pid);
// Every window of the process, mapped or not, with its name.
std::vector<XWindow> windowsOf(qint64 pid);
// The waits below end as soon as what they wait for holds: their limits are
// hang guards, long enough for a sanitized program starting on a busy
// two-core machine beside other such programs.
// Waits until the process maps a window of the name; 0 when none came.
WId waitForVisibleWindow(qint64 pid, const QString& name, int timeoutMs = 180000);
// Waits until the number of mapped windows whose name matches the pattern
// (a regular expression, matched anywhere in the name, case-insensitively)
// is as wanted; false when it did not come.
bool waitForVisibleWindowsNamed(const QString& pattern, size_t wanted, int timeoutMs = 60000);
// Waits until the X input focus is on the window, so that keys typed next
// go to it (a program takes the focus when it gets to handling the click
// that gives it); false when it did not come.
bool waitForInputFocus(WId window, int timeoutMs = 60000);
// The place of an X window on the screen and its size; empty when it
// cannot be read.
QRect windowGeometry(WId window);
// The window that the window is transient for (its WM_TRANSIENT_FOR: the
// window that owns it), 0 when it names none or cannot be read.
WId transientFor(WId window);
// The names, quoted, for a failure message.
std::string windowNames(const std::vector<XWindow>& windows);

} // namespace QxTest
