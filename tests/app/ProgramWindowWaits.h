#pragma once
// Waits for the windows another process maps on the shared X display, for
// the end-to-end tests of the receiver program.
#include "support/EventLoop.h"
#include "support/XWindows.h"

#include <QRect>
#include <QString>

#include <algorithm>
#include <vector>

namespace QxAppTest {

// A window the process maps that was not among those given, named so when a
// name is given; 0 when none came.
inline WId waitForNewWindow(qint64 pid, const std::vector<QxTest::XWindow>& before,
                            const QString& name = QString(), int timeoutMs = 60000)
{
    WId found = 0;
    QxTest::DisplayLook look;
    QxTest::processEventsUntil(
        [&] {
            return look([&] {
                for (const QxTest::XWindow& window : QxTest::visibleWindowsOf(pid)) {
                    const bool known = std::any_of(before.begin(), before.end(), [&](const QxTest::XWindow& old) {
                        return old.id == window.id;
                    });
                    if (!known && (name.isNull() || window.name == name))
                        found = window.id;
                }
                return found != 0;
            });
        },
        timeoutMs);
    return found;
}

// Waits until the process no longer has the window mapped.
inline bool waitUntilUnmapped(qint64 pid, WId window, int timeoutMs = 30000)
{
    QxTest::DisplayLook look;
    return QxTest::processEventsUntil(
        [&] {
            return look([&] {
                const std::vector<QxTest::XWindow> mapped = QxTest::visibleWindowsOf(pid);
                return std::none_of(mapped.begin(), mapped.end(),
                                    [&](const QxTest::XWindow& shown) { return shown.id == window; });
            });
        },
        timeoutMs);
}

// The place and size of an X window on the screen; empty when it could not
// be read.
inline QRect windowGeometry(WId window)
{
    return QxTest::windowGeometry(window);
}

// The height of an X window; -1 when unreadable.
inline int windowHeight(WId window)
{
    const QRect geometry = windowGeometry(window);
    return geometry.isEmpty() ? -1 : geometry.height();
}

// Waits until the X window is that high.
inline bool waitForWindowHeight(WId window, int height, int timeoutMs = 30000)
{
    QxTest::DisplayLook look;
    return QxTest::processEventsUntil([&] { return look([&] { return windowHeight(window) == height; }); },
                                      timeoutMs);
}

} // namespace QxAppTest
