/*
 * Builds a fixed 80 x 40 icon window and shows or hides it as the owner's events arrive. The owner
 * is held through a pointer that turns null when it is destroyed, so the checks of its activation
 * and minimised state test that first. Showing that depends on the owner goes through
 * ownerIsActive and then showRaised, while the plain show and hide skip that test.
 */
#include "display/GestureNotificationWindow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QPoint>
#include <QString>

namespace Receiver {

namespace {

constexpr int kNotificationWidth = 80;
constexpr int kNotificationHeight = 40;

const char* const kNotificationStyle =
    "#gestureIcon {  background-color:rgba(0,0,0,127); background-image:url(:gestures/3-tap-white); "
    "background-repeat:no-repeat;  background-position:center; }";

} // namespace

GestureNotificationWindow::GestureNotificationWindow(QWidget* owner) : QWidget(owner), m_owner(owner)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("MappedGestureNotification"));
    QWidget::resize(kNotificationWidth, kNotificationHeight);
    setMinimumWidth(kNotificationWidth);
    setMaximumWidth(kNotificationWidth);
    setWindowTitle(QCoreApplication::translate("MappedGestureNotification", "Form"));
    setStyleSheet(QString::fromLatin1(kNotificationStyle));
    m_icon = new QWidget(this);
    m_icon->setObjectName(QStringLiteral("gestureIcon"));
    m_icon->setGeometry(0, 0, kNotificationWidth, kNotificationHeight);

    // A top-level window of its own, over the owner.
    setParent(nullptr);
    setAttribute(Qt::WA_TranslucentBackground);
    // The flags come after setParent(nullptr), which resets them. Without a parent, the window is
    // not deleted along with its owner.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_NoSystemBackground);
    // Showing the icon must not take the activation from the owner, which
    // would hide the icon again and take the keys from the display window.
    setAttribute(Qt::WA_ShowWithoutActivating);
}

GestureNotificationWindow::~GestureNotificationWindow() = default;

void GestureNotificationWindow::setGestureIcon(const QString& name)
{
    // The icon widget's own sheet outranks the one inherited from the window, so only the picture
    // is replaced; colour, repeat and position still come from kNotificationStyle.
    m_icon->setStyleSheet(QStringLiteral("background-image:url(:gestures/%1);").arg(name));
}

bool GestureNotificationWindow::ownerIsActive() const
{
    // activeWindow yields a top-level window, so an owner that is a child widget would never
    // match.
    return m_owner && QApplication::activeWindow() == m_owner.data();
}

void GestureNotificationWindow::showRaised()
{
    QWidget::show();
    QWidget::raise();
    repaint();
}

void GestureNotificationWindow::showIfOwnerActive()
{
    if (ownerIsActive())
        showRaised();
}

bool GestureNotificationWindow::handleOwnerEvent(QEvent* event)
{
    if (!event)
        return false;
    switch (event->type()) {
    case QEvent::FocusIn:
    case QEvent::ActivationChange:
        // ActivationChange also arrives when the owner loses the activation, hence the test;
        // hiding is left to FocusOut, and the event counts as handled either way.
        if (ownerIsActive())
            showRaised();
        break;
    case QEvent::FocusOut:
        QWidget::hide();
        break;
    case QEvent::WindowStateChange:
        if (m_owner && m_owner->isMinimized())
            QWidget::hide();
        else
            showIfOwnerActive();
        break;
    default:
        return false;
    }
    return true;
}

void GestureNotificationWindow::show()
{
    QWidget::show();
}

void GestureNotificationWindow::hide()
{
    QWidget::hide();
}

void GestureNotificationWindow::move(const QPoint& position)
{
    QWidget::move(position);
}

void GestureNotificationWindow::raise()
{
    QWidget::raise();
}

QSize GestureNotificationWindow::size() const
{
    return QWidget::size();
}

} // namespace Receiver
