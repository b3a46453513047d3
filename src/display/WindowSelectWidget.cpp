/*
 * Builds the selection overlay in one pass, then reacts to keys, clicks and finished thumbnails.
 * The constructor picks the grid, derives one image size from the first view, creates the
 * thumbnails and lays them out; only then does it size and place itself, because both depend on
 * the measured cells. Available thumbnails also enter m_cycle, a list that is rotated so that
 * stepping takes its front. Selection changes go through makeCurrent, and confirming emits the
 * view mapped to the current thumbnail.
 */
#include "display/WindowSelectWidget.h"

#include "core/Log.h"
#include "display/DisplayView.h"
#include "display/IDisplayWindowDirector.h"
#include "display/QtScreenGeometry.h"
#include "display/WindowThumbWidget.h"

#include <QCursor>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>

#include <cmath>

namespace Receiver {

namespace {

// Guards g_thumbSize, which outlives each overlay: the next one starts from the size the last one
// settled on.
QMutex g_thumbSizeMutex;
QSize g_thumbSize(180, 180);

} // namespace

QSize WindowSelectWidget::thumbnailSize()
{
    QMutexLocker lock(&g_thumbSizeMutex);
    return g_thumbSize;
}

void WindowSelectWidget::setThumbnailSize(QSize size)
{
    QMutexLocker lock(&g_thumbSizeMutex);
    g_thumbSize = size;
}

// Four is tested before the single-row case to get a 2 x 2 square. From five to nine the row count
// rounds up: 7 gives (7 + 2) / 3 = 3 rows of 3 columns.
void WindowSelectWidget::selectThumbLayout(int count, int& rows, int& columns)
{
    if (count >= 10) {
        rows = columns = -1;
    } else if (count == 4) {
        rows = columns = 2;
    } else if (count < 5) {
        rows = 1;
        columns = count;
    } else {
        columns = 3;
        rows = (count + 2) / 3;
    }
}

// For 3840 x 1080 the ratio 3.56 is halved to 1.78, roughly the shape of one of two screens side
// by side. Both arguments must be positive, or the loop may not end.
float WindowSelectWidget::reducedAspect(float a, float b)
{
    const float ratio = a / b;
    if (ratio < 1.8f)
        return ratio;
    for (int divisor = 2;; ++divisor)
        if (ratio / static_cast<float>(divisor) <= 1.8f)
            return ratio / static_cast<float>(divisor);
}

// Only one side is recomputed. From a current size of 180 x 180, a 5000 x 2000 view has ratio 2.5,
// reduced to 1.25, and gives 225 x 180; a 1920 x 1080 view keeps the width and gives 180 x 101,
// the fraction being cut off.
QSize WindowSelectWidget::thumbnailSizeFor(int width, int height, QSize current)
{
    // Without area the aspect loop would never end.
    if (width <= 0 || height <= 0)
        return current;
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    if (w / h > 2.0f) {
        const float aspect = reducedAspect(w, h);
        return QSize(static_cast<int>(static_cast<float>(current.height()) * aspect), current.height());
    }
    const float aspect = reducedAspect(h, w);
    return QSize(current.width(), static_cast<int>(static_cast<float>(current.width()) * aspect));
}

QPoint WindowSelectWidget::placement(QSize desktop, QSize overlay, QPoint cursor)
{
    const int a = desktop.width();
    const int b = desktop.height();
    const int w = overlay.width();
    const int h = overlay.height();
    if (a <= 0 || b <= 0)
        return QPoint(0, 0);
    // The division is between integers, so 3840 x 1080 gives 3, and (3 + 0.9999) / 1.78 is cut to
    // 2 screens.
    const float wholeRatio = static_cast<float>(a / b);
    const int screens = static_cast<int>((wholeRatio + 0.9999f) / reducedAspect(static_cast<float>(a),
                                                                                static_cast<float>(b)));
    if (screens < 2)
        return QPoint((a - w) / 2, (b - h) / 2);
    if (wholeRatio > 1.8f) {
        const int s = a / screens;
        // The overlay is centred on the screen under the cursor. With s = 1920, w = 400 and the
        // cursor at 2500, the offset is 760 and the screen index 4420 / 1920 - 1 = 1, so x is
        // 2680. Adding s before dividing makes a cursor at -1 count as screen -1 instead of 0.
        const int x = static_cast<int>(std::floor((s - w) / 2.0)) + s * ((s + cursor.x()) / s - 1);
        return QPoint(x, (b - h) / 2);
    }
    const int s = b / screens;
    const int y = static_cast<int>(std::floor((s - h) / 2.0)) + s * ((s + cursor.y()) / s - 1);
    return QPoint((a - w) / 2, y);
}

// The count is read before the vector is moved from because m_windowCount is declared before
// m_windows; swapping those declarations would make it read a moved-from vector.
WindowSelectWidget::WindowSelectWidget(IDisplayWindowDirector* director, std::vector<DisplayView*> windows,
                                       QWidget* parent, std::shared_ptr<IScreenGeometry> screens,
                                       std::function<QPoint()> cursor)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint)
    , m_director(director)
    , m_windowCount(static_cast<int>(windows.size()))
    , m_windows(std::move(windows))
{
    setWindowFlags(Qt::FramelessWindowHint);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    setLineWidth(2);
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setObjectName(QStringLiteral("WindowSelect"));
    setWindowTitle(QStringLiteral("Form"));
    resize(400, 250);
    setStyleSheet(QStringLiteral(
        "QWidget#WindowSelect{background:transparent;}\nQWidget#main{border-radius:10px; background-color:#FFF;}"));
    main = new QWidget(this);
    main->setObjectName(QStringLiteral("main"));
    main->setGeometry(10, 10, 380, 230);

    selectThumbLayout(m_windowCount, m_rows, m_columns);
    // With ten or more windows the thumbnails are still created below but never laid out or shown,
    // and the null view tells the receiver that nothing was chosen.
    if (m_rows < 0) {
        QX_LOG_WARN("WindowSelectWidget::selectThumbLayout: can't handle more than 9 windows");
        // Queued: the director connects to the signal after construction.
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT signalWindowSelected(nullptr); }, Qt::QueuedConnection);
    }

    // The first view sets the image size for every thumbnail, whatever the shape of the others.
    if (!m_windows.empty() && m_windows.front()) {
        const QSize size = thumbnailSizeFor(m_windows.front()->width(), m_windows.front()->height(), thumbnailSize());
        m_thumbWidth = size.width();
        m_thumbHeight = size.height();
        if (size.height() > 0)
            m_thumbAspect = static_cast<float>(size.width()) / static_cast<float>(size.height());
        setThumbnailSize(size);
    } else {
        m_thumbWidth = thumbnailSize().width();
        m_thumbHeight = thumbnailSize().height();
    }

    for (int i = 0; i < m_windowCount; ++i) {
        DisplayView* view = m_windows[static_cast<size_t>(i)];
        const QString label = m_director ? m_director->displayLabel(i) : QString();
        auto* thumb = new WindowThumbWidget(i, view ? view->model() : nullptr, label,
                                            QSize(m_thumbWidth, m_thumbHeight), this);
        const bool available = m_director && view && m_director->isDisplayConnected(view);
        thumb->setAvailable(available);
        // Stays hidden until its image has arrived; slotThumbReady shows it.
        thumb->hide();
        m_thumbOfWindow.insert(view, thumb);
        m_windowOfThumb.insert(thumb, view);
        m_thumbs.push_back(thumb);
        connect(thumb, &WindowThumbWidget::signalSelectThumb, this,
                qOverload<WindowThumbWidget*>(&WindowSelectWidget::slotSelectThumb));
        // The builder thread is already running, but its result arrives as a posted event, which
        // is not delivered before control returns to the event loop, so connecting this late
        // misses nothing.
        connect(thumb, &WindowThumbWidget::signalThumbReady, this, &WindowSelectWidget::slotThumbReady);
        // Disconnected displays keep their place in the grid and their number, but stepping skips
        // them.
        if (available)
            m_cycle.append(thumb);
    }
    auto* shadow = new QGraphicsDropShadowEffect(main);
    shadow->setBlurRadius(10);
    shadow->setOffset(1, 1);
    main->setGraphicsEffect(shadow);

    // Has to run before the resize below, which uses the cell size measured here.
    layoutThumbnails();

    // The first connected display is the default; if one of the views lies in the active window,
    // the cycle is turned until that one is current.
    if (!m_cycle.isEmpty()) {
        m_current = m_cycle.front();
        m_current->setSelected(true);
        for (DisplayView* view : m_windows) {
            if (view && view->window() && view->window()->isActiveWindow()) {
                WindowThumbWidget* active = m_thumbOfWindow.value(view, nullptr);
                // Only a thumbnail of the cycle can come to its front.
                if (active && m_cycle.contains(active))
                    while (m_current != active)
                        selectNext();
                break;
            }
        }
    }

    if (m_rows > 0) {
        // Each cell carries a gap of 20, plus one more at the start: two columns of 190 make (190
        // + 20) * 2 + 20 = 440.
        resize((m_cellWidth + 20) * m_columns + 20, (m_cellHeight + 20) * m_rows + 20);
        const std::shared_ptr<IScreenGeometry> screenGeometry =
            screens ? std::move(screens) : std::make_shared<QtScreenGeometry>();
        const QRect desktop = screenGeometry->virtualGeometry();
        const QPoint cursorPos = cursor ? cursor() : QCursor::pos();
        // placement() assumes a desktop starting at 0, 0, while the virtual desktop may start at
        // negative coordinates, so its origin is subtracted from the cursor and added back to the
        // result.
        move(desktop.topLeft() + placement(desktop.size(), size(), cursorPos - desktop.topLeft()));
    }
    // Leaves the same margin on the right and bottom as on the left and top, and so must follow
    // the final resize.
    main->resize(width() - 2 * main->x(), height() - 2 * main->y());
}

WindowSelectWidget::~WindowSelectWidget() = default;

// Fills row by row and stops when the thumbnails run out, so the last row may be short. The
// largest width and height become the cell size.
void WindowSelectWidget::layoutThumbnails()
{
    if (m_rows <= 0 || m_columns <= 0)
        return;
    int x = 20, y = 20;
    size_t next = 0;
    for (int row = 0; row < m_rows && next < m_thumbs.size(); ++row) {
        int lastHeight = 0;
        for (int column = 0; column < m_columns && next < m_thumbs.size(); ++column) {
            WindowThumbWidget* thumb = m_thumbs[next++];
            thumb->move(x, y);
            x += thumb->width() + 20;
            lastHeight = thumb->height();
            m_cellWidth = std::max(m_cellWidth, thumb->width());
            m_cellHeight = std::max(m_cellHeight, thumb->height());
        }
        y += lastHeight + 20;
        x = 20;
    }
}

// Moves only the highlight; rotating the cycle is left to the caller. The thumbnail must not be
// null.
void WindowSelectWidget::makeCurrent(WindowThumbWidget* thumb)
{
    if (m_current)
        m_current->setSelected(false);
    m_current = thumb;
    m_current->setSelected(true);
}

void WindowSelectWidget::selectNext()
{
    if (m_cycle.isEmpty())
        return;
    m_cycle.append(m_cycle.takeFirst());
    makeCurrent(m_cycle.front());
}

void WindowSelectWidget::selectIndex(int index)
{
    // Digits can name any thumbnail in the grid, so the connection is asked for again here and a
    // display lost since construction is refused.
    if (index < 0 || static_cast<size_t>(index) >= m_thumbs.size())
        return;
    WindowThumbWidget* thumb = m_thumbs[static_cast<size_t>(index)];
    DisplayView* view = m_windowOfThumb.value(thumb, nullptr);
    if (!m_director || !m_director->isDisplayConnected(view))
        return;
    // Connected only since the overlay was built: not in the cycle, the
    // selection stays where it is.
    if (!m_cycle.contains(thumb))
        return;
    makeCurrent(thumb);
    // Brings the choice to the front so that the next Tab goes on from it. The membership check
    // above guarantees that this loop ends.
    while (m_cycle.front() != thumb)
        m_cycle.append(m_cycle.takeFirst());
}

void WindowSelectWidget::slotSelectThumb(WindowThumbWidget* thumb)
{
    if (thumb)
        makeCurrent(thumb);
}

void WindowSelectWidget::slotSelectThumb(int index)
{
    selectIndex(index);
}

void WindowSelectWidget::slotThumbReady(WindowThumbWidget* thumb)
{
    // Without a grid the thumbnails have no positions, so they stay hidden.
    if (thumb && m_rows > 0)
        thumb->show();
}

void WindowSelectWidget::confirmCurrent()
{
    // With no connected display nothing is current: nothing to confirm.
    if (m_current)
        Q_EMIT signalWindowSelected(m_windowOfThumb.value(m_current, nullptr));
}

void WindowSelectWidget::keyReleaseEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        selectNext();
        return;
    }
    // Key 1 stands for index 0. A digit beyond the window count falls through and confirms: with
    // three windows, 5 acts like any other key.
    const int digit = key - Qt::Key_0;
    if (digit >= 1 && digit <= m_windowCount) {
        selectIndex(digit - 1);
        return;
    }
    confirmCurrent();
}

void WindowSelectWidget::mouseDoubleClickEvent(QMouseEvent*)
{
    confirmCurrent();
}

} // namespace Receiver

#include "moc_WindowSelectWidget.cpp"
