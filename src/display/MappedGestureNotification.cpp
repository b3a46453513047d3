/*
 * Drives two icon windows over a display window: one hidden by a timer, one held by a list of
 * gesture ids. Two flags record whether each window is meant to be on screen, apart from whether
 * it is showing now, so hideWindows and showWindows can take them away and bring them back. A
 * request to show an icon places both windows, sets the icon and the flag, and then lets the
 * window decide by its owner's state. initialize has to run before the ids have icon names.
 */
#include "display/MappedGestureNotification.h"

#include "display/DisplayViewHandle.h"
#include "display/DisplayViewMenubarBorderless.h"
#include "display/DisplayViewWindow.h"
#include "display/GestureNotificationWindow.h"
#include "display/IGestureNotificationWindow.h"

#include <QPoint>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>

namespace Receiver {

namespace {

// How long a passing icon stays after the last gesture that showed it.
constexpr int kHideDelayMs = 1500;
// The gap to the owner's right edge, and between the two windows.
constexpr int kMargin = 20;

std::unique_ptr<IGestureNotificationWindow> makeNotificationWindow(QWidget* owner)
{
    return std::make_unique<GestureNotificationWindow>(owner);
}

} // namespace

MappedGestureNotification::MappedGestureNotification(QWidget* owner, const WindowMaker& makeWindow,
                                                     QObject* parent)
    : QObject(parent)
    , m_owner(owner)
    , m_hideTimer(new QTimer(this))
{
    // An empty std::function tests false, so the default argument selects makeNotificationWindow;
    // both windows come from the same maker.
    const WindowMaker maker = makeWindow ? makeWindow : WindowMaker(&makeNotificationWindow);
    m_stickyWindow = maker(owner);
    m_gestureWindow = maker(owner);
    m_hideTimer->setInterval(kHideDelayMs);
    m_hideTimer->setSingleShot(true);
    // A coarse timer may round a restart onto the same expiry.
    m_hideTimer->setTimerType(Qt::PreciseTimer);
    connect(m_hideTimer, &QTimer::timeout, this, &MappedGestureNotification::slotHideGesture);
}

// Defined here because the header only forward-declares IGestureNotificationWindow, and deleting
// through unique_ptr needs the complete type.
MappedGestureNotification::~MappedGestureNotification() = default;

void MappedGestureNotification::initialize()
{
    reset();
    m_hideTimer->setInterval(kHideDelayMs);
    m_stickyWindow->hide();
    m_gestureWindow->hide();
    m_iconNames = {{2, QStringLiteral("3-tap-white")},
                   {8, QStringLiteral("1-press-white")},
                   {10, QStringLiteral("3-press-white")},
                   {11, QStringLiteral("4-press-white")},
                   {16, QStringLiteral("1-swipe-left-white")},
                   {17, QStringLiteral("1-swipe-right-white")},
                   {18, QStringLiteral("1-swipe-up-white")},
                   {19, QStringLiteral("1-swipe-down-white")},
                   {20, QStringLiteral("1-swipe-white")},
                   {25, QStringLiteral("2-swipe-white")}};
}

void MappedGestureNotification::reset()
{
    // The size is read here only, and reposition works with it until the next reset. A sticky
    // window that changes size in between keeps its old placement.
    const QSize stickySize = m_stickyWindow->size();
    m_stickyWidth = stickySize.width();
    m_stickyHeight = stickySize.height();
    m_stickyIds.clear();
    m_gestureVisible = false;
    m_gestureWindow->hide();
    m_stickyVisible = false;
    m_stickyWindow->hide();
    reposition();
}

MappedGestureNotification::Anchor MappedGestureNotification::anchor() const
{
    // Each value starts from the plainest reference and is replaced where a better one exists: no
    // owner gives zeros, any widget gives its own top left corner, and a DisplayViewWindow gives
    // its menubar, handle and scroll bar.
    Anchor a;
    if (!m_owner)
        return a;
    a.ownerWidth = m_owner->width();
    const QPoint ownerTopLeft = m_owner->mapToGlobal(QPoint(0, 0));
    a.menubarLeft = ownerTopLeft.x();
    a.handleTop = ownerTopLeft.y();
    const auto* window = qobject_cast<const DisplayViewWindow*>(m_owner);
    if (!window)
        return a;
    if (const DisplayViewMenubarBorderless* menubar = window->borderlessMenubar())
        a.menubarLeft = menubar->mapToGlobal(QPoint(0, 0)).x();
    // The handle may be a window of its own: its top edge is taken on the
    // screen either way, so the icons sit over the window wherever it is.
    if (const DisplayViewHandle* handle = window->handle())
        a.handleTop = handle->mapToGlobal(QPoint(0, 0)).y();
    if (window->isViewTallerThanScrollArea())
        a.scrollBarWidth = window->verticalScrollBar()->width();
    return a;
}

void MappedGestureNotification::reposition()
{
    const Anchor a = anchor();
    // With the menubar at 100, an owner 1000 wide, a sticky window 64 wide and a scroll bar of 16,
    // x is 100 + 1000 - 64 - 20 - 16 = 1000.
    const int x = a.menubarLeft + a.ownerWidth - m_stickyWidth - kMargin - a.scrollBarWidth;
    m_stickyWindow->move(QPoint(x, a.handleTop + kMargin));
    // The passing icon keeps its place below the sticky one even while that is hidden: a sticky
    // height of 64 puts it 104 below the handle's top.
    m_gestureWindow->move(QPoint(x, a.handleTop + m_stickyHeight + 2 * kMargin));
}

void MappedGestureNotification::hideWindows()
{
    if (m_stickyVisible)
        m_stickyWindow->hide();
    if (m_gestureVisible)
        m_gestureWindow->hide();
}

void MappedGestureNotification::showWindows()
{
    if (m_stickyVisible)
        m_stickyWindow->showIfOwnerActive();
    // If the timer ran out while the windows were hidden, slotHideGesture has cleared this flag
    // and the old icon does not come back.
    if (m_gestureVisible)
        m_gestureWindow->showIfOwnerActive();
}

bool MappedGestureNotification::ownerEvent(QEvent* event)
{
    bool answer = false;
    if (m_stickyVisible)
        answer = m_stickyWindow->handleOwnerEvent(event);
    if (m_gestureVisible)
        answer = m_gestureWindow->handleOwnerEvent(event);
    return answer;
}

void MappedGestureNotification::showGestureNotification(int gestureId)
{
    // Starting a running timer restarts it, so a quick series of gestures keeps the icon up until
    // the full delay after the last one.
    m_hideTimer->start();
    reposition();
    m_gestureWindow->setGestureIcon(iconName(gestureId));
    m_gestureVisible = true;
    m_gestureWindow->showIfOwnerActive();
}

void MappedGestureNotification::showStickyGestureNotification(int gestureId)
{
    reposition();
    // The list is in latch order and its last entry decides the icon. An id latched twice is
    // stored twice.
    m_stickyIds.append(gestureId);
    m_stickyWindow->setGestureIcon(iconName(m_stickyIds.last()));
    m_stickyVisible = true;
    m_stickyWindow->showIfOwnerActive();
}

void MappedGestureNotification::hideStickyGestureNotification(int gestureId)
{
    // Removes every copy of the id. With 2 and then 8 latched, releasing 8 brings back the icon of
    // 2, while releasing 2 leaves that of 8.
    m_stickyIds.removeAll(gestureId);
    if (!m_stickyIds.isEmpty()) {
        m_stickyWindow->setGestureIcon(iconName(m_stickyIds.last()));
        return;
    }
    m_stickyVisible = false;
    m_stickyWindow->hide();
}

// This and the next three slots act on the window alone and leave the flags as they are; the slots
// named slotShow and slotHide change the flag as well, and so decide what showWindows restores.
void MappedGestureNotification::showSticky()
{
    m_stickyWindow->showIfOwnerActive();
}

void MappedGestureNotification::showGesture()
{
    m_gestureWindow->showIfOwnerActive();
}

void MappedGestureNotification::hideSticky()
{
    m_stickyWindow->hide();
}

void MappedGestureNotification::hideGesture()
{
    m_gestureWindow->hide();
}

void MappedGestureNotification::slotHideSticky()
{
    // The latched ids stay in the list; only the wish to show them is withdrawn.
    m_stickyVisible = false;
    m_stickyWindow->hide();
}

void MappedGestureNotification::slotHideGesture()
{
    m_gestureVisible = false;
    m_gestureWindow->hide();
}

void MappedGestureNotification::slotShowSticky()
{
    m_stickyVisible = true;
    m_stickyWindow->showIfOwnerActive();
}

void MappedGestureNotification::slotShowGesture()
{
    m_gestureVisible = true;
    m_gestureWindow->showIfOwnerActive();
}

} // namespace Receiver

#include "moc_MappedGestureNotification.cpp"
