#include "display/QtScreenGeometry.h"

#include <QGuiApplication>
#include <QScreen>

namespace Receiver {

QRect QtScreenGeometry::virtualGeometry() const
{
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->virtualGeometry() : QRect();
}

QRect QtScreenGeometry::screenGeometry(int screen) const
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screen < 0 || screen >= screens.size())
        return QRect();
    return screens.at(screen)->geometry();
}

} // namespace Receiver
