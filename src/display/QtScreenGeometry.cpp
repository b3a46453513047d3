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
    if (app && QThread::currentThread() != app->thread())
        QMetaObject::invokeMethod(app, read, Qt::BlockingQueuedConnection);
    else
        read();
}

} // namespace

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
