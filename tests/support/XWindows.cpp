#include "support/XWindows.h"

#include "support/EventLoop.h"

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace QxTest {

namespace {

std::string xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(30000))
        return std::string();
    return process.readAllStandardOutput().toStdString();
}

// The windows xdotool's search finds, with their names.
std::vector<XWindow> windowsFound(const QStringList& search)
{
    std::vector<XWindow> windows;
    const QString ids = QString::fromStdString(xdotool(search));
    for (const QString& line : ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString id = line.trimmed();
        const std::string name = xdotool({QStringLiteral("getwindowname"), id});
        windows.push_back({id.toULongLong(), QString::fromStdString(name).trimmed()});
    }
    return windows;
}

} // namespace

std::string missingForXWindowTests()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return "needs an X display (platform " + QGuiApplication::platformName().toStdString() + ")";
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        return "needs xdotool (scripts/packages)";
    return std::string();
}

std::vector<XWindow> visibleWindowsOf(qint64 pid)
{
    return windowsFound({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                         QString::number(pid)});
}

std::vector<XWindow> windowsOf(qint64 pid)
{
    return windowsFound({QStringLiteral("search"), QStringLiteral("--pid"), QString::number(pid)});
}

WId waitForVisibleWindow(qint64 pid, const QString& name, int timeoutMs)
{
    WId found = 0;
    processEventsUntil(
        [&] {
            for (const XWindow& window : visibleWindowsOf(pid))
                if (window.name == name)
                    found = window.id;
            return found != 0;
        },
        timeoutMs);
    return found;
}

bool waitForVisibleWindowsNamed(const QString& pattern, size_t wanted, int timeoutMs)
{
    return processEventsUntil(
        [&] {
            const QString ids =
                QString::fromStdString(xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                QStringLiteral("--name"), pattern}));
            return static_cast<size_t>(ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size()) == wanted;
        },
        timeoutMs);
}

bool waitForInputFocus(WId window, int timeoutMs)
{
    return processEventsUntil(
        [&] {
            return QString::fromStdString(xdotool({QStringLiteral("getwindowfocus")}))
                       .trimmed()
                       .toULongLong() == window;
        },
        timeoutMs);
}

WId transientFor(WId window)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 0;
    // A window that went away in the meantime is an error of the server:
    // it reads as "none" here.
    XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    Window owner = 0;
    if (!XGetTransientForHint(display, static_cast<Window>(window), &owner))
        owner = 0;
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return static_cast<WId>(owner);
}

std::string windowNames(const std::vector<XWindow>& windows)
{
    std::string names;
    for (const XWindow& window : windows)
        names += "\"" + window.name.toStdString() + "\" ";
    return names;
}

} // namespace QxTest
