/*
 * Moves and size queries go to a real widget that no method here shows, so a caller can place it
 * like a visible window, while the icon name is merely stored.
 */
#include "display/HiddenGestureNotificationWindow.h"

#include <QPoint>
#include <QWidget>

namespace Receiver {

namespace {

// The size of a gesture notification window.
constexpr int kNotificationWidth = 80;
constexpr int kNotificationHeight = 40;

} // namespace

HiddenGestureNotificationWindow::HiddenGestureNotificationWindow()
    : m_widget(std::make_unique<QWidget>())
{
    m_widget->setObjectName(QStringLiteral("MappedGestureNotification"));
    m_widget->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    // size() reads this back, so it has to be set although the widget stays hidden.
    m_widget->resize(kNotificationWidth, kNotificationHeight);
    m_widget->hide();
}

HiddenGestureNotificationWindow::~HiddenGestureNotificationWindow() = default;

void HiddenGestureNotificationWindow::setGestureIcon(const QString& name)
{
    m_icon = name;
}

void HiddenGestureNotificationWindow::hide()
{
    m_widget->hide();
}

void HiddenGestureNotificationWindow::move(const QPoint& position)
{
    m_widget->move(position);
}

QSize HiddenGestureNotificationWindow::size() const
{
    return m_widget->size();
}

} // namespace Receiver
