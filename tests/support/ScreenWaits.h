#pragma once
// Waits for what another program's X window shows, for the end-to-end tests
// that drive a program with xdotool like a user: a click or a key is sent
// at once, and the program acts on it when it gets to it, so each step waits
// until its effect shows (a field takes the focus, text appears) before the
// next step is taken. The pictures to wait for are those of the program's
// own forms, laid out in the test process without being shown on the screen.
#include "support/EventLoop.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QString>
#include <QWidget>
#include <QWindow>

#include <string>

namespace QxTest {

// What the screen shows of the place in the X window, in 32-bit colour.
inline QImage shownIn(WId window, const QRect& place)
{
    return QGuiApplication::primaryScreen()
        ->grabWindow(window, place.x(), place.y(), place.width(), place.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The place of the widget in its window.
inline QRect placeInWindow(const QWidget* widget)
{
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

// The widget as its window, laid out here, draws it, in 32-bit colour.
inline QImage pictureOf(QWidget* widget)
{
    return widget->window()->grab(placeInWindow(widget)).toImage().convertToFormat(QImage::Format_RGB32);
}

// Waits until the place of the X window shows the picture (a field's caret
// blinks: the wait ends in the phase the picture has). "" then; otherwise
// what did not show, with the picture waited for and the last one shown
// saved in the working folder as <name>-expected.png and <name>-shown.png.
inline std::string waitForShowing(WId window, const QRect& place, const QImage& expected, const QString& name,
                                  int timeoutMs = 60000)
{
    if (expected.isNull() || expected.size() != place.size())
        return "no picture of " + name.toStdString() + " to wait for";
    QImage shown;
    if (processEventsUntil(
            [&] {
                shown = shownIn(window, place);
                return shown == expected;
            },
            timeoutMs))
        return std::string();
    expected.save(name + QStringLiteral("-expected.png"));
    shown.save(name + QStringLiteral("-shown.png"));
    return name.toStdString() + " does not show in the window at " + std::to_string(place.x()) + "," +
           std::to_string(place.y()) + " (" + std::to_string(place.width()) + "x" +
           std::to_string(place.height()) + "); see " + name.toStdString() + "-expected.png and " +
           name.toStdString() + "-shown.png";
}

} // namespace QxTest
