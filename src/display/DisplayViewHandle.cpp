/*
 * Builds the tab from a background label and two arrows, and keeps it within the width of its
 * window. Changes of place, image or visibility post a GeometryUpdateEvent to the widget itself,
 * which event() later turns into a signal with the global position. Dragging is clamped against a
 * cached window position, so followWindow or setWindowPosition has to run after the window moves.
 * A release counts as a click or as the end of a drag, depending on how far the handle travelled.
 */
#include "display/DisplayViewHandle.h"

#include "core/Log.h"
#include "display/Container.h"
#include "display/GeometryUpdateEvent.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>

#include <algorithm>
#include <cstdlib>

namespace Receiver {

// The widget is created without a parent, so at this point it is a top-level window and no parent
// will delete it. The window pointer is merely stored.
DisplayViewHandle::DisplayViewHandle(QWidget* window)
    : QWidget(nullptr)
    , m_window(window)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("DisplayViewHandle"));
    resize(83, 24);
    setMinimumSize(83, 24);
    setMaximumSize(83, 24);
    setStyleSheet(QStringLiteral(
        "QWidget { background-color:transparent;}\n"
        "#bg {border: 0px solid #F00; border-radius:0px; background-image:url(:/buttons/handler);}\n"
        "#handlerArrowUp {border: 0px solid #F00; border-radius:0px;"
        " background-image:url(:/buttons/handler-arrow-up);}\n"
        "#handlerArrowDown {border: 0px solid #F00; border-radius:0px;"
        " background-image:url(:/buttons/handler-arrow-down);}"));
    bg = new QLabel(this);
    bg->setObjectName(QStringLiteral("bg"));
    bg->setGeometry(0, 0, 83, 24);
    bg->setMinimumSize(83, 24);
    bg->setMaximumSize(83, 24);
    handlerArrowUp = new QWidget(this);
    handlerArrowUp->setObjectName(QStringLiteral("handlerArrowUp"));
    // Both arrows share one centred spot: (83 - 19) / 2 = 32 and (24 - 12) / 2 = 6. The two menu
    // slots show one and hide the other.
    handlerArrowUp->setGeometry(32, 6, 19, 12);
    handlerArrowUp->setFixedSize(19, 12);
    handlerArrowDown = new QWidget(this);
    handlerArrowDown->setObjectName(QStringLiteral("handlerArrowDown"));
    handlerArrowDown->setGeometry(32, 6, 19, 12);
    handlerArrowDown->setFixedSize(19, 12);
    setWindowTitle(QApplication::translate("DisplayViewHandle", "Form"));
    // Parks the handle far off screen, so that showing it before it is placed displays nothing.
    move(-99999, -99999);
}

DisplayViewHandle::~DisplayViewHandle()
{
    QX_LOG_DEBUG("DisplayViewHandle::dtor");
}

const QString& DisplayViewHandle::borderedImageStyle()
{
    static const QString style =
        QStringLiteral("border: 0px solid #F00; border-radius:0px; background-image:url(:/buttons/handler);");
    return style;
}

const QString& DisplayViewHandle::borderlessImageStyle()
{
    static const QString style = QStringLiteral(
        " border: 0px solid #F00; border-radius:0px; background-image:url(:/buttons/handler-borderless);");
    return style;
}

void DisplayViewHandle::clampToParent()
{
    move(clampX(x(), 0).first, y());
    postGeometryUpdate();
}

void DisplayViewHandle::moveToWindowCenter()
{
    // Stays 0 for a window that is not a Container, because qobject_cast then gives null.
    int scrollY = 0;
    if (auto* container = qobject_cast<Container*>(m_window))
        scrollY = container->scrollArea()->y();
    move(m_window->x() + m_window->width() / 2, scrollY);
    postGeometryUpdate();
}

void DisplayViewHandle::resetPosition()
{
    moveToWindowCenter();
    if (m_menuEnabled) {
        // showHandle does nothing while the window is inactive, so showNormal is what brings the
        // handle back in that case.
        showNormal();
        showHandle();
    }
}

void DisplayViewHandle::handleWindowEvent(QEvent* e)
{
    if (!m_window->isVisible())
        return;
    switch (e->type()) {
    case QEvent::FocusIn:
    // ActivationChange is sent on losing activation as well as on gaining it; the check in
    // showHandle keeps a loss from raising the handle.
    case QEvent::ActivationChange:
        showHandle();
        break;
    case QEvent::FocusOut:
        hideHandle();
        break;
    case QEvent::WindowStateChange:
        updateForWindowState();
        break;
    default:
        break;
    }
}

void DisplayViewHandle::hideHandle()
{
    hide();
    postGeometryUpdate();
}

void DisplayViewHandle::showHandle()
{
    if (!isWindowActive())
        return;
    showIfEnabled();
    raise();
    update();
    postGeometryUpdate();
}

void DisplayViewHandle::showIfEnabled()
{
    // Runs even with the menu disabled, so the cached position used by clampDragX stays current.
    followWindow();
    if (m_menuEnabled)
        show();
}

void DisplayViewHandle::followWindow()
{
    m_windowX = m_window->x();
    m_windowY = m_window->y();
}

void DisplayViewHandle::setWindowPosition(int x, int y)
{
    m_windowX = x;
    m_windowY = y;
}

void DisplayViewHandle::setHandleImage(bool bordered)
{
    bg->setStyleSheet(bordered ? borderedImageStyle() : borderlessImageStyle());
    postGeometryUpdate();
}

// With min 100, a 1000 wide window and the 83 wide handle, max is 1017: x 1200 gives 1017 and x 50
// gives 100. In a window narrower than the handle max falls below min, and the outer std::max lets
// min win.
std::pair<int, int> DisplayViewHandle::clampX(int x, int min) const
{
    const int max = min + m_window->width() - width();
    return {std::max(min, std::min(x, max)), max};
}

int DisplayViewHandle::clampDragX(int x) const
{
    return std::max(m_windowX, std::min(x, m_windowX + m_window->width() - width()));
}

// With top 0 and offset 51, y -3 snaps to 51 while the menu is shown and to 0 while it is hidden;
// y 30 is kept and y 70 is cut to 51.
int DisplayViewHandle::clampY(int y, int top) const
{
    const int limit = top + m_menuOffset;
    if (y <= top)
        y = m_menuShown ? limit : top;
    return std::min(y, limit);
}

void DisplayViewHandle::updateForWindowState()
{
    if (m_window->isMinimized())
        hideHandle();
    else
        showHandle();
}

bool DisplayViewHandle::isWindowActive() const
{
    return QApplication::activeWindow() == m_window && m_window->isVisible();
}

// Compares the handle's own x with its x at the press: 300 to 305 is a click, 300 to 306 is not. A
// drag that comes back to within 5 pixels also counts as a click.
bool DisplayViewHandle::wasClick() const
{
    return std::abs(x() - m_pressX) <= 5;
}

void DisplayViewHandle::postGeometryUpdate()
{
    // postEvent takes ownership of the event, so it must be on the heap and must not be deleted
    // here.
    QCoreApplication::postEvent(this, new GeometryUpdateEvent);
}

void DisplayViewHandle::slotMenuHidden()
{
    handlerArrowDown->show();
    handlerArrowUp->hide();
    postGeometryUpdate();
}

void DisplayViewHandle::slotMenuShown()
{
    handlerArrowUp->show();
    handlerArrowDown->hide();
    postGeometryUpdate();
}

void DisplayViewHandle::slotDisplayViewHandleInfoRequested()
{
    Q_EMIT displayViewHandleGeometryInfo(width(), height(), x(), y());
}

bool DisplayViewHandle::event(QEvent* e)
{
    if (e->type() == QEvent::Move)
        Q_EMIT displayViewHandleGeometryInfo(width(), height(), x(), y());
    if (GeometryUpdateEvent::isA(e)) {
        // mapToGlobal gives screen coordinates even if the handle has a parent, where x() and y()
        // would be relative to that parent.
        const QPoint topLeft = mapToGlobal(QPoint(0, 0));
        Q_EMIT displayViewHandleGeometryInfo(width(), height(), topLeft.x(), topLeft.y());
        return true;
    }
    return QWidget::event(e);
}

void DisplayViewHandle::mousePressEvent(QMouseEvent* event)
{
    m_dragging = true;
    const QPoint cursor = event->globalPosition().toPoint();
    m_lastCursorX = cursor.x();
    m_lastCursorY = cursor.y();
    // Has to come before showHandle, which returns early unless the window is the active one.
    QApplication::setActiveWindow(m_window);
    showHandle();
    m_pressX = x();
}

void DisplayViewHandle::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging)
        return;
    const QPoint cursor = event->globalPosition().toPoint();
    // Moves by the cursor's step since the last event: handle at 300, cursor from 310 to 325,
    // gives 315. The last cursor position advances even when the result is clamped, so the handle
    // turns back as soon as the cursor does.
    const int newX = clampDragX(cursor.x() + x() - m_lastCursorX);
    m_lastCursorX = cursor.x();
    m_lastCursorY = cursor.y();
    move(newX, y());
    postGeometryUpdate();
}

void DisplayViewHandle::mouseReleaseEvent(QMouseEvent*)
{
    if (wasClick())
        Q_EMIT clicked();
    m_dragging = false;
}

} // namespace Receiver

#include "moc_DisplayViewHandle.cpp"
