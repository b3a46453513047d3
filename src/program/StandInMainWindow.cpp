/*
 * Runs a plain top-level widget as the main window and turns its close and show events into
 * signals. The object is not a widget itself, so it watches the widget through an event filter;
 * the calls that show, hide or title the window do nothing once the widget has been deleted.
 */
#include "program/StandInMainWindow.h"

#include <QCloseEvent>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

namespace Receiver {

StandInMainWindow::StandInMainWindow() : m_widget(new QWidget)
{
    m_widget->setObjectName(QStringLiteral("MainWindow"));
    auto* layout = new QVBoxLayout(m_widget);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scrollArea = new QScrollArea(m_widget);
    m_scrollArea->setWidgetResizable(true);
    layout->addWidget(m_scrollArea);
    m_widget->installEventFilter(this);
}

StandInMainWindow::~StandInMainWindow()
{
    delete m_widget.data();
}

bool StandInMainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_widget && event->type() == QEvent::Close) {
        auto* close = static_cast<QCloseEvent*>(event);
        // Receivers set the accept state on this very event, so they must be connected directly:
        // the flag is read as soon as the signal returns.
        Q_EMIT closed(close);
        // An ignored close keeps the window; an accepted one goes on.
        return !close->isAccepted();
    }
    if (watched == m_widget && event->type() == QEvent::Show)
        Q_EMIT onShow();
    return IMainWindow::eventFilter(watched, event);
}

void StandInMainWindow::setMaximumContentSize(const QSize& size)
{
    if (m_widget)
        m_widget->setMaximumSize(size);
}

void StandInMainWindow::setTitle(const QString& title)
{
    if (m_widget)
        m_widget->setWindowTitle(title);
}

// The scroll area takes ownership of the content and deletes the content it held before.
void StandInMainWindow::setContent(QWidget* content)
{
    m_scrollArea->setWidget(content);
}

// Changing a window flag makes Qt hide a visible window, so it has to be shown again afterwards.
void StandInMainWindow::setMinimizeButtonShown(bool on)
{
    if (m_widget)
        m_widget->setWindowFlag(Qt::WindowMinimizeButtonHint, on);
}

void StandInMainWindow::showWindow()
{
    if (m_widget)
        m_widget->show();
}

void StandInMainWindow::showNormal()
{
    if (m_widget)
        m_widget->showNormal();
}

void StandInMainWindow::raise()
{
    if (m_widget)
        m_widget->raise();
}

void StandInMainWindow::activateWindow()
{
    if (m_widget)
        m_widget->activateWindow();
}

void StandInMainWindow::lower()
{
    if (m_widget)
        m_widget->lower();
}

void StandInMainWindow::hide()
{
    if (m_widget)
        m_widget->hide();
}

} // namespace Receiver
