/*
 * Answers questions about the screens from whichever thread asks. Each method hands a lambda to
 * onGuiThread, which runs it in place or blocks until the GUI thread has run it. The lambdas write
 * to locals of the caller by reference, which relies on that wait. A caller on another thread must
 * not hold a lock that the GUI thread needs, or both stop.
 */
#include "display/QtScreenGeometry.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>

#include <functional>

namespace Receiver {

namespace {

// Screens belong to the GUI thread: other threads wait for it to read them.
void onGuiThread(const std::function<void()>& read)
{
    QCoreApplication* app = QCoreApplication::instance();
    // A blocking queued call to one's own thread would deadlock, hence the thread test.
    if (app && QThread::currentThread() != app->thread())
        QMetaObject::invokeMethod(app, read, Qt::BlockingQueuedConnection);
    else
        read();
}

} // namespace

int QtScreenGeometry::numScreens() const
{
    int result = 0;
    onGuiThread([&result] { result = static_cast<int>(QGuiApplication::screens().size()); });
    return result;
}

QRect QtScreenGeometry::availableGeometryAt(const QPoint& point) const
{
    QRect result;
    onGuiThread([&result, point] {
        QScreen* screen = QGuiApplication::screenAt(point);
        if (!screen) {
            // Off every screen: the nearest one by distance to its rectangle.
            qint64 best = -1;
            for (QScreen* candidate : QGuiApplication::screens()) {
                const QRect r = candidate->geometry();
                // Within the screen's span both differences are at most 0, so dx is 0. For a
                // screen from 0 to 1919 and x = 2000, dx is 81.
                const qint64 dx = qMax(0, qMax(r.left() - point.x(), point.x() - r.right()));
                const qint64 dy = qMax(0, qMax(r.top() - point.y(), point.y() - r.bottom()));
                const qint64 distance = dx * dx + dy * dy;
                // Squared distances order the same as real ones; on a tie the earlier screen
                // stays.
                if (best < 0 || distance < best) {
                    best = distance;
                    screen = candidate;
                }
            }
        }
        // Without any screen the result is a null rectangle.
        result = screen ? screen->availableGeometry() : QRect();
    });
    return result;
}

QRect QtScreenGeometry::virtualGeometry() const
{
    QRect result;
    onGuiThread([&result] {
        QScreen* screen = QGuiApplication::primaryScreen();
        result = screen ? screen->virtualGeometry() : QRect();
    });
    return result;
}

QRect QtScreenGeometry::screenGeometry(int screen) const
{
    QRect result;
    onGuiThread([&result, screen] {
        const QList<QScreen*> screens = QGuiApplication::screens();
        if (screen >= 0 && screen < screens.size())
            result = screens.at(screen)->geometry();
    });
    return result;
}

} // namespace Receiver
