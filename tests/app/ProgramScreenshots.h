#pragma once
// Screenshots of the receiver program's windows for its documentation: the
// end-to-end tests that bring a window up call saveScreenshot at the moment
// it shows, and with QX_SCREENSHOT_DIR set the window, as the X server
// shows it, goes to $QX_SCREENSHOT_DIR/<name>.png. Without the variable
// nothing is grabbed or saved. See docs/screenshots/README.md.
#include "support/EventLoop.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRect>
#include <QScreen>
#include <QString>
#include <QStringList>
#include <QWindow>

#include <gtest/gtest.h>

namespace QxAppTest {

// The folder the screenshots go to; empty when none are wanted.
inline QString screenshotFolder()
{
    return qEnvironmentVariable("QX_SCREENSHOT_DIR");
}

// Raises the X window (the test display has no window manager, so another
// of the program's windows may cover it) and waits until two grabs of it, or
// of the part given (in the window's pixels), in a row agree and show more
// than one colour, so that what the raise exposed, or a window just mapped,
// has been painted. The last grab goes to `shot`; false when it never
// settled.
inline bool raiseAndGrabSettled(WId window, QImage& shot, const QRect& part = QRect())
{
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowraise"), QString::number(window)});
    const QRect area = part.isNull() ? QRect(0, 0, -1, -1) : part;
    const auto grab = [&] {
        return QGuiApplication::primaryScreen()
            ->grabWindow(window, area.x(), area.y(), area.width(), area.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    const auto painted = [](const QImage& image) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != image.pixel(0, 0))
                    return true;
        return false;
    };
    QImage last = grab();
    return QxTest::processEventsUntil(
        [&] {
            shot = grab();
            const bool settled = shot == last && painted(shot);
            last = shot;
            return settled;
        },
        30000);
}

// Saves the X window, or the part of it given (in the window's pixels), as
// <name>.png in the screenshot folder when there is one, raised and painted
// (raiseAndGrabSettled).
inline void saveScreenshot(WId window, const QString& name, const QRect& part = QRect())
{
    const QString folder = screenshotFolder();
    if (folder.isEmpty() || window == 0)
        return;
    QImage shot;
    raiseAndGrabSettled(window, shot, part);
    ASSERT_TRUE(QDir().mkpath(folder)) << folder.toStdString();
    const QString file = QDir(folder).filePath(name + QStringLiteral(".png"));
    EXPECT_TRUE(!shot.isNull() && shot.save(file)) << "screenshot " << file.toStdString();
}

} // namespace QxAppTest
