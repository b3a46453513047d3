/*
 * Runs a window without a system frame, which therefore does its own moving and resizing.
 * mousePressEvent decides from the position whether a header drag or a border resize begins and
 * stores the starting state, mouseMoveEvent acts on that state, and mouseReleaseEvent clears it.
 * The region numbers from borderRegion drive both the cursor shape and the choice of edges in
 * resizeFromBorder. Subclasses learn of the start and end of such an action through
 * setMoveResizeActive, and supply the maximise action themselves.
 */
#include "display/Container.h"

#include "display/CustomWindow.h"
#include "display/QtScreenGeometry.h"

#include <QApplication>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace {

// Only the first window sets the application's style sheet.
bool g_applicationStyleSet = false;

// Screen coordinates stay steady while the window moves under the cursor, which window coordinates
// would not.
QPoint globalPoint(const QMouseEvent* event)
{
    return event->globalPosition().toPoint();
}

} // namespace

Container::Container(QWidget* parent)
    : QWidget(parent)
    , ui(new CustomWindow)
    , m_screens(std::make_shared<Receiver::QtScreenGeometry>())
{
    ui->setupUi(this);
    connect(ui->closePB, &QPushButton::clicked, this, &Container::onCloseButton);
    connect(ui->minimizePB, &QPushButton::clicked, this, &Container::onMinimizeButton);
    connect(ui->maximizePB, &QPushButton::clicked, this, &Container::onMaximizeButton);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    // Without tracking, Qt sends move events only while a button is held, and the cursor could not
    // change when hovering over a border. Tracking is set per widget, so the children covering the
    // window need it too.
    ui->scrollArea->setMouseTracking(true);
    ui->scrollArea->widget()->setMouseTracking(true);
    ui->header->setMouseTracking(true);
    ui->headerLayoutWidget->setMouseTracking(true);
    setMouseTracking(true);
    ui->scrollArea->stackUnder(ui->header);
    ui->background->lower();
    setApplicationStyleSheetOnce();
}

Container::~Container()
{
    delete ui;
}

QString Container::applicationStyleSheet()
{
    // Qt reads an application style sheet only as rules: the declarations
    // go to the windows built on this class.
    return QStringLiteral(
        "Container { border-image:url(:/background/window-border);  border: 5px solid #000; }");
}

void Container::setApplicationStyleSheetOnce()
{
    if (g_applicationStyleSet)
        return;
    g_applicationStyleSet = true;
    qApp->setStyleSheet(applicationStyleSheet());
}

QScrollArea* Container::scrollArea() const
{
    return ui->scrollArea;
}

int Container::headerButtonsWidth() const
{
    return 4 * ui->closePB->width();
}

void Container::updateMaximizeButton()
{
    // The button shows what the next click does, not the present state.
    if (m_maximized) {
        ui->maximizePB->setToolTip(QStringLiteral("Restore"));
        ui->maximizePB->setStyleSheet(
            QStringLiteral("QWidget {background-image:url(:/buttons/header-restore-container)}"));
    } else {
        ui->maximizePB->setToolTip(QStringLiteral("Maximize"));
        ui->maximizePB->setStyleSheet(
            QStringLiteral("QWidget {background-image:url(:/buttons/header-maximize-container)}"));
    }
}

void Container::setScreenGeometry(std::shared_ptr<Receiver::IScreenGeometry> screens)
{
    // Ignoring null keeps m_screens valid from the constructor on, so mouseMoveEvent can use it
    // unchecked.
    if (screens)
        m_screens = std::move(screens);
}

// The left and top bands take in everything below 5, negative values too, while the right and
// bottom bands are the last 4 pixels: for width 800, 0 to 4 and 796 to 799. In an 800 by 600
// window the point (3, 598) is left and bottom, so 7. Left is tested before right and wins if the
// bands meet in a very narrow window.
int Container::borderRegion(const QPoint& point, int width, int height)
{
    const int x = point.x();
    const int y = point.y();
    const bool left = x < 5;
    const bool right = x >= width - 4 && x <= width - 1;
    const bool top = y < 5;
    const bool bottom = y >= height - 4 && y <= height - 1;
    if (left) {
        if (bottom)
            return 7;
        if (top)
            return 1;
        return 8;
    }
    if (right) {
        if (bottom)
            return 5;
        if (top)
            return 3;
        return 4;
    }
    if (bottom)
        return 6;
    if (top)
        return 2;
    return 0;
}

// Opposite regions share a shape because they stretch along the same line, such as corners 1 and
// 5.
Qt::CursorShape Container::regionCursor(int region)
{
    switch (region) {
    case 1:
    case 5:
        return Qt::SizeFDiagCursor;
    case 2:
    case 6:
        return Qt::SizeVerCursor;
    case 3:
    case 7:
        return Qt::SizeBDiagCursor;
    case 4:
    case 8:
        return Qt::SizeHorCursor;
    default:
        return Qt::ArrowCursor;
    }
}

void Container::onCloseButton()
{
    close();
}

void Container::onMinimizeButton()
{
    hide();
    showMinimized();
}

void Container::onMaximizeButton() {}

void Container::setCursorShape(Qt::CursorShape shape)
{
    QMutexLocker lock(&m_cursorMutex);
    setCursor(shape);
}

void Container::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    const int x = pos.x();
    const int y = pos.y();
    // The margin keeps header drags clear of the left, top and right resize bands.
    if (y > 5 && x > 5 && x < width() - 5 && y < ui->header->height() + 5) {
        m_moving = true;
        setMoveResizeActive(true);
        m_lastCursorPosition = globalPoint(event);
        const int cursorX = m_lastCursorPosition.x();
        // Records the third of the maximised width the press fell in, for placing the window in a
        // restore drag. With 1920, cursor positions up to 640 give 0, 641 to 1279 give 2, and 1280
        // onwards give 1.
        if (cursorX <= m_maximizedWidth / 3)
            m_restoreAnchor = 0;
        else if (cursorX < 2 * m_maximizedWidth / 3)
            m_restoreAnchor = 2;
        else
            m_restoreAnchor = 1;
    } else {
        m_moving = false;
        m_lastCursorPosition = QPoint(-1, -1);
    }

    m_pressRegion = borderRegion(pos, width(), height());
    if (m_pressRegion != 0 && !m_maximized) {
        m_resizing = true;
        m_resizeStartGeometry = geometry();
        if (size() == maximumSize()) {
            m_resizeStartGeometry.setRight(m_resizeStartGeometry.right() + ui->scrollArea->verticalScrollBar()->width());
            m_resizeStartGeometry.setBottom(m_resizeStartGeometry.bottom()
                                            + ui->scrollArea->horizontalScrollBar()->height());
        }
        setMoveResizeActive(true);
    } else {
        m_resizing = false;
    }
}

void Container::mouseMoveEvent(QMouseEvent* event)
{
    if (m_moving) {
        const QPoint cursor = globalPoint(event);
        const int dx = cursor.x() - m_lastCursorPosition.x();
        const int dy = cursor.y() - m_lastCursorPosition.y();
        m_lastCursorPosition = cursor;
        QPoint target = pos() + QPoint(dx, dy);
        // Until the button is released, a restore drag places the window from the cursor instead
        // of by steps: anchor 2 centres the header on it, and anchor 1 centres it sideways within
        // the screen's right edge. Anchor 0 keeps the plain step.
        if (m_restoreDragPending) {
            if (m_restoreAnchor == 2) {
                target = QPoint(cursor.x() - width() / 2, cursor.y() - ui->header->height() / 2);
            } else if (m_restoreAnchor == 1) {
                int newX = cursor.x() - m_normalSize.width() / 2;
                const QRect area = m_screens->availableGeometryAt(pos());
                const int rightEdge = area.x() + area.width();
                // With the edge at 1920, width 800 and the cursor at 1700, newX starts as 1300,
                // would end at 2100, and is pulled back to 1120.
                if (newX + m_normalSize.width() > rightEdge)
                    newX = rightEdge - m_normalSize.width();
                target = QPoint(newX, y() + dy);
            }
        }
        m_dragPosition = target;
        move(target);
        setCursorShape(Qt::ArrowCursor);
        return;
    }

    setCursorShape(regionCursor(borderRegion(event->position().toPoint(), width(), height())));
    if (m_resizing && !m_resizeDisabled)
        resizeFromBorder(globalPoint(event));
}

// Each move starts again from the geometry at the press, so steps lost to the size limits do not
// add up and the edge meets the cursor again once it is back in range.
void Container::resizeFromBorder(const QPoint& cursor)
{
    QRect rect = m_resizeStartGeometry;
    const int minW = minimumWidth();
    const int maxW = maximumWidth();
    const int minH = minimumHeight();
    const int maxH = maximumHeight();
    const int region = m_pressRegion;

    // The right edge stays fixed. QRect's right() is left + width - 1, hence the ones: left 100
    // and width 400 give right 499, and a cursor at 150 gives width 350 and left 150. With a
    // minimum of 380 the left edge stops at 120.
    if (region == 1 || region == 7 || region == 8) {
        const int right = rect.right();
        const int w = std::clamp(right - cursor.x() + 1, minW, maxW);
        rect.setLeft(right - w + 1);
    }
    if (region == 3 || region == 4 || region == 5) {
        const int w = std::clamp(cursor.x() - rect.left() + 1, minW, maxW);
        rect.setWidth(w);
    }
    // Corner regions also pass through one of the horizontal blocks above, so they change both
    // sizes.
    if (region == 1 || region == 2 || region == 3) {
        const int bottom = rect.bottom();
        const int h = std::clamp(bottom - cursor.y() + 1, minH, maxH);
        rect.setTop(bottom - h + 1);
    }
    if (region == 5 || region == 6 || region == 7) {
        const int h = std::clamp(cursor.y() - rect.top() + 1, minH, maxH);
        rect.setHeight(h);
    }
    setGeometry(rect);
}

// Runs for any release, so setMoveResizeActive(false) may arrive without an earlier true, for
// instance after a click inside the window.
void Container::mouseReleaseEvent(QMouseEvent* event)
{
    m_moving = false;
    m_restoreDragPending = false;
    m_lastCursorPosition = QPoint(-1, -1);
    setCursor(Qt::ArrowCursor);
    setMoveResizeActive(false);
    m_resizing = false;
    QWidget::mouseReleaseEvent(event);
}

void Container::leaveEvent(QEvent* event)
{
    // Drops a resize shape left over from the border the cursor crossed on its way out.
    setCursorShape(Qt::ArrowCursor);
    QWidget::leaveEvent(event);
}

#include "moc_Container.cpp"
