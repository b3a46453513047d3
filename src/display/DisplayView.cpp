/*
 * Shows a DisplayModel in a widget and passes the user's input to the controllers in InputRouter.
 * Model signals run slots directly on the emitting thread with the model's mutex held; those that
 * need the GUI thread go through the mailbox or a posted event to customEvent, which calls update,
 * and paintEvent then draws through the decoration manager. Native handlers get input first, the
 * mouse controller what they leave. With mouse sync on, local moves and reported cursor positions
 * are compared, so that the pointer jumps only when the Sender moved it.
 */
#include "display/DisplayView.h"

#include "core/KeyMessageEvent.h"
#include "core/Log.h"
#include "core/ZindraRegistry.h"
#include "display/AlphaDecorator.h"
#include "display/Bitmap.h"
#include "display/Colorizer.h"
#include "display/CursorDecorator.h"
#include "display/CursorOverlay.h"
#include "display/DecorationManager.h"
#include "display/DisplayModel.h"
#include "display/GeometryUpdateEvent.h"
#include "display/IDisplayViewSession.h"
#include "display/IDisplayViewSettings.h"
#include "display/IScreenGeometry.h"
#include "display/ImageOverlayDecorator.h"
#include "display/InputRouter.h"
#include "display/LetterboxDecorator.h"
#include "display/MouseMessages.h"
#include "display/UpdateDecorator.h"
#include "display/VirtualMouseEvent.h"
#include "display/ZoomCalculator.h"
#include "pen/ReceiverPenSystem.h"
#include "platform/NativeKeyTranslator.h"

#include <Sender/ISenderDisplayIntf.h>

#include <QCoreApplication>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QPaintEvent>
#include <QPainter>
#include <QTabletEvent>
#include <QTouchEvent>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

namespace Receiver {

using Utilities::Pixel::Point;
using Utilities::Pixel::Rectangle;

namespace {

// Length of the queue of local moves still waiting for their echo. checkPointerWarp drops the
// oldest entry at this length, and handleCursorPosition does not move the pointer while the queue
// is full.
constexpr int kMaximumRecentMoves = 16;

// One flag for the whole process: once a view has registered raw mouse input, later views do not
// ask again. A failed registration leaves it false, so the next attempt tries anew.
std::atomic<bool> g_rawMouseInputRegistered{false};

// The view's pixels that show an update of the remote area (with a margin
// for the scaled picture's smoothing); empty when the update lies outside
// the part of the remote desktop the view shows.
QRect localArea(const ZoomCalculator* zoom, Rectangle area, const QRect& bounds)
{
    // Without a calculator, remote coordinates are used as local ones and no margin is added.
    if (zoom) {
        // The margin is in remote pixels and goes on before clipping and scaling: (100, 100, 199,
        // 199) becomes (96, 96, 203, 203).
        area.setCoords(area.left - 4, area.top - 4, area.right + 4, area.bottom + 4);
        if (!zoom->clipToVisible(area))
            return QRect();
        zoom->mapRectToLocal(area);
    }
    return QRect(QPoint(area.left, area.top), QPoint(area.right, area.bottom)).intersected(bounds);
}

} // namespace

// The model must not be null, since its size becomes the first size of the view; a null session is
// allowed and counts as session 0. The letterbox, dim and update decorators are made once and
// kept, so that the apply methods can find and remove the same object later. The cursor overlay
// takes a raw pointer to the decoration manager, which therefore has to be built before it.
DisplayView::DisplayView(IDisplayViewSession* session, QWidget* parent, const char* name, DisplayModel* model,
                         IDisplayViewSettings* settings, IScreenGeometry* screens)
    : QWidget(parent, Qt::Window), m_model(model), m_session(session), m_settings(settings), m_screens(screens),
      m_forbiddenCursor(Qt::ForbiddenCursor),
      m_decorationManager(createDecorationManager(this, session ? session->sessionId() : 0)),
      m_inputControllers(std::make_shared<InputRouter>()),
      m_letterboxDecorator(std::make_shared<LetterboxDecorator>()),
      m_updateDecorator(std::make_shared<UpdateDecorator>(model)),
      m_dimDecorator(std::make_shared<AlphaDecorator>(0.5f, 128, 128, 128)),
      m_cursorOverlay(std::make_shared<CursorOverlay>(m_decorationManager.get(), model))
{
    setFocusPolicy(Qt::StrongFocus);
    // Move events arrive without a pressed button too; following the pointer depends on this.
    setAttribute(Qt::WA_MouseTracking);
    // Qt no longer erases the background before a paint, so paintEvent has to cover the pixels it
    // is asked for.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_AcceptTouchEvents);
    setObjectName(QString::fromLatin1(name ? name : ""));
    setAutoFillBackground(false);
    grabGesture(Qt::PinchGesture);
    grabGesture(Qt::PanGesture);
    grabGesture(Qt::SwipeGesture);
    resize(m_model->width(), m_model->height());
}

DisplayView::~DisplayView()
{
    // The model's calls close first: none reaches a view whose destruction
    // has begun.
    if (m_model) {
        // Taking the lock waits for a call that another thread is running through the guard. The
        // flag is shared with the connections, so they can still read it after the view is gone.
        QMutexLocker lock(&m_model->mutex());
        *m_modelCallsOpen = false;
    }
    if (m_keyboardHook)
        m_keyboardHook->unhookKeybd();
}

// The old hook is taken off before it is destroyed. The new one is hooked at once only when the
// view has the focus; otherwise focusInEvent or a mouse press does it. A null hook just removes
// the old one.
void DisplayView::setKeyboardHook(std::unique_ptr<IViewKeyboardHook> hook)
{
    if (m_keyboardHook)
        m_keyboardHook->unhookKeybd();
    m_keyboardHook = std::move(hook);
    if (m_keyboardHook && hasFocus())
        m_keyboardHook->hookKeybd(static_cast<HWND>(static_cast<QWidget*>(this)));
}

// Call once per view: the connections are made from lambdas, so a second call would add a second
// set and run each slot twice per signal.
void DisplayView::connectModelSignals()
{
    if (!m_model)
        return;
    DisplayModel* model = m_model;
    std::shared_ptr<bool> open = m_modelCallsOpen;
    // The connections belong to the model, which outlives its views: a view's
    // destruction leaves them in place (taking a direct connection apart
    // while another thread calls through it is not safe) and only closes
    // them. Each call holds the model's lock while it checks that the view
    // still takes calls and runs the slot.
    auto guarded = [model, open](auto call) {
        return [model, open, call](auto... arguments) {
            QMutexLocker lock(&model->mutex());
            if (*open)
                call(arguments...);
        };
    };
    // Direct, so a slot runs on whichever thread emits. Slots reached from other threads must keep
    // to state under the model's lock and leave widget work to the mailbox or a posted event.
    const Qt::ConnectionType direct = Qt::DirectConnection;
    connect(model, &DisplayModel::bufferEnd, model, guarded([this] { slotEnd(); }), direct);
    connect(model, &DisplayModel::bufferChanged, model, guarded([this] { postPaintEvent(); }), direct);
    connect(model, &DisplayModel::bufferCopy, model,
            guarded([this](int x, int y, int w, int h) { slotCopy(x, y, w, h); }), direct);
    connect(model, &DisplayModel::bufferModify, model,
            guarded([this](int x, int y, int w, int h) { slotModify(x, y, w, h); }), direct);
    connect(model, &DisplayModel::signalResolutionModified, model,
            guarded([this](int w, int h) { slotResolutionModified(w, h); }), direct);
    connect(model, &DisplayModel::signalCursorShapeChanged, model, guarded([this] { slotSetCursorShape(); }),
            direct);
    connect(model, &DisplayModel::signalCursorPositionChanged, model, guarded([this] { slotSetCursorPosition(); }),
            direct);
    connect(model, &DisplayModel::signalFloorOwnerChanged, model, guarded([this] { slotFloorOwnerChanged(); }),
            direct);
}

// Falls back to 0 without a session, the same id the constructor gives the decoration manager.
int DisplayView::sessionId() const
{
    return m_session ? m_session->sessionId() : 0;
}

std::shared_ptr<ZoomCalculator> DisplayView::zoomCalculator() const
{
    // A missing calculator is a normal case and becomes a null pointer, which callers have to
    // test. It is looked up anew at each call, and the returned pointer keeps the object alive
    // while the caller uses it.
    try {
        return Zindra::ZindraRegistry::instance()->getById<ZoomCalculator>(sessionId());
    } catch (const Zindra::RegistryNotFoundException&) {
        return nullptr;
    }
}

// ---- session life ----

void DisplayView::applyMouseSyncSetting()
{
    // Without a keyboard and mouse session nothing is asked and the present sync state stays;
    // keybdMouseAttached calls again once there is one.
    if (!m_session || !m_session->hasKeybdMouseSession())
        return;
    askMouseSync(m_settings && m_settings->boolValue("IsMouseSyncEnabled", sessionId()));
}

// Needs a session. Switching off counts at once, while switching on waits for the answer. Each
// request takes a new number, and only the answer with the latest number counts: after "on" as
// number 1 and "off" as number 2, a late yes to number 1 is dropped.
void DisplayView::askMouseSync(bool on)
{
    const unsigned ask = ++m_mouseSyncAsks;
    if (!on)
        m_mouseSync = false;
    // The answer may come after the view is destroyed: the weak pointer then no longer locks and
    // the callback does nothing.
    m_session->setMouseSync(on, [this, alive = std::weak_ptr<const bool>(m_alive), ask, on](bool accepted) {
        // Combined with the wish, so that a confirmed request to switch off does not read as sync
        // switched on.
        if (alive.lock())
            mouseSyncAnswered(ask, on && accepted);
    });
}

void DisplayView::mouseSyncAnswered(unsigned ask, bool accepted)
{
    if (ask != m_mouseSyncAsks)
        return; // asked again, or disconnected, since
    m_mouseSync = accepted;
    QX_LOG_DEBUG("DisplayView::mouseSyncAnswered: mouse sync " << (accepted ? "enabled" : "disabled"));
}

void DisplayView::connected()
{
    // With this flag set, customEvent calls update for the whole view even when the dirty area is
    // empty.
    m_fullRepaintPending = true;
    postPaintEvent();
}

void DisplayView::keybdMouseAttached()
{
    if (!m_session || !m_session->hasKeybdMouseSession())
        return;
    applyMouseSyncSetting();
    QX_LOG_DEBUG("DisplayView::keybdMouseAttached: mouse sync " << (m_mouseSync ? "enabled" : "disabled"));
}

void DisplayView::disconnected()
{
    QMutexLocker lock(&m_model->mutex());
    // Decorations are removed only when a warning or highlight put them there; otherwise the set
    // stays as it is.
    if (m_warningShown || m_highlighted) {
        m_decorationManager->removeAll();
        m_warningShown = false;
        m_highlighted = false;
    }
    // Comes before the counter goes up: leaving game mode may ask for mouse sync again, and the
    // increment below makes that request stale as well.
    toggleGameMode(false);
    ++m_mouseSyncAsks;
    m_mouseSync = false;
}

void DisplayView::setDisconnectCursorPosition(int x, int y)
{
    m_disconnectCursorX = x;
    m_disconnectCursorY = y;
}

Point DisplayView::disconnectCursorPosition() const
{
    return Point(m_disconnectCursorX, m_disconnectCursorY);
}

// ---- painting ----

void DisplayView::postPaintEvent()
{
    // The changed area is taken from the model now and joins the one still
    // waiting for the GUI thread: one paint request covers every change that
    // came meanwhile, however many.
    {
        // Runs on whichever thread changed the model. Reading and emptying the dirty rectangle
        // under one lock keeps a change made in between from being lost.
        QMutexLocker lock(&m_model->mutex());
        const Rectangle area = m_model->dirtyRect();
        m_model->clearDirtyRect();
        if (area.right >= area.left && area.bottom >= area.top) {
            // An empty waiting rectangle is replaced, a filled one is widened to hold both: (0, 0,
            // 9, 9) and (50, 20, 59, 29) give (0, 0, 59, 29).
            if (m_waitingPaint.right < m_waitingPaint.left || m_waitingPaint.bottom < m_waitingPaint.top)
                m_waitingPaint = area;
            else
                m_waitingPaint.setCoords(std::min(m_waitingPaint.left, area.left), std::min(m_waitingPaint.top, area.top),
                                         std::max(m_waitingPaint.right, area.right),
                                         std::max(m_waitingPaint.bottom, area.bottom));
        }
    }
    // Posted even when nothing has changed: customEvent then still emits signalPaintEnd and looks
    // at the full repaint flag.
    m_mailbox.post(0, static_cast<int>(GuiPost::Paint), [this] {
        Rectangle area;
        {
            QMutexLocker lock(&m_model->mutex());
            area = m_waitingPaint;
            // Right less than left marks the rectangle as empty, so the next change starts a new
            // one.
            m_waitingPaint.setCoords(1, 1, 0, 0);
        }
        PaintRequestEvent request(area);
        // sendEvent runs customEvent before it returns, so the request can live on the stack. The
        // lock is released by then.
        QCoreApplication::sendEvent(this, &request);
    });
}

// Keeps two records of the same request: the remote area, which paintEvent hands to the
// decorators, and the local region, with which it recognizes its own requests. An area that shows
// nowhere leaves no trace. GUI thread only, because of update.
void DisplayView::updateRemoteArea(const Rectangle& remote)
{
    const QRect local = localArea(zoomCalculator().get(), remote, rect());
    if (local.isEmpty())
        return;
    m_pendingAreas.push_back(remote);
    m_pendingRegion += local;
    update(local);
}

void DisplayView::paintEvent(QPaintEvent* event)
{
    {
        // The inner block ends the painter and releases the lock before signalPaintEnd goes out,
        // so listeners run with neither held.
        QPainter painter(this);
        QMutexLocker lock(&m_model->mutex());
        Utilities::Bitmap& frameBuffer = m_model->frameBuffer();
        if (m_fullRepaintPending) {
            // When nothing of Qt's region lies outside the local pixels requested by
            // updateRemoteArea, painting the recorded remote areas is enough. With pixels 0 to 99
            // requested, a region up to 199 leaves a remainder and goes to the full paint below.
            renderPending(painter);
        } else if ((event->region() - m_pendingRegion).isEmpty()) {
            for (const Rectangle& area : m_pendingAreas)
                m_decorationManager->paintRect(frameBuffer, area, painter);
        } else {
            // Exposed by the window system: the whole visible picture.
            m_decorationManager->paintAll(frameBuffer, painter);
        }
        // Whichever branch ran has covered these requests. Records left behind would make a later
        // expose look like one of the view's own updates.
        m_pendingAreas.clear();
        m_pendingRegion = QRegion();
        // Marks are drawn only once the frame has ended, then wiped, so each picture shows the
        // changes of finished frames and not half of one.
        if (m_colorizerOn && m_colorizer && m_colorizerFrameEnded) {
            m_colorizer->paint(painter, frameBuffer);
            m_colorizer->reset();
            m_colorizerFrameEnded = false;
        }
    }
    Q_EMIT signalPaintEnd();
}

// Takes the model's lock again although paintEvent holds it already, which works because the mutex
// is recursive.
void DisplayView::renderPending(QPainter& painter)
{
    QMutexLocker lock(&m_model->mutex());
    Utilities::Bitmap& frameBuffer = m_model->frameBuffer();
    if (m_fullRepaintPending) {
        m_decorationManager->paintAll(frameBuffer, painter);
        m_fullRepaintPending = false;
    } else {
        m_decorationManager->paintRect(frameBuffer, m_model->dirtyRect(), painter);
    }
    // The picture just painted includes these changes; emptying the rectangle keeps them from
    // being requested again.
    m_model->clearDirtyRect();
    // The cursor area is painted after the picture, so it is brought up to date in the same pass.
    m_decorationManager->paintRect(frameBuffer, m_cursorOverlay->repaintCursorArea(), painter);
}

void DisplayView::takeFocusAndRepaint()
{
    setFocus(Qt::OtherFocusReason);
    m_fullRepaintPending = true;
    postPaintEvent();
}

// Calls update directly instead of going through the mailbox, so it belongs to the GUI thread and
// sends no paint request event.
void DisplayView::repaintAll()
{
    m_fullRepaintPending = true;
    update();
}

// ---- colorizer ----

void DisplayView::setColorizerEnabled(bool on)
{
    // Locked because slotModify and slotCopy use the colorizer from the threads that write the
    // frame. It is made for the present view size; applyResolution replaces it when the size
    // changes.
    QMutexLocker lock(&m_model->mutex());
    m_colorizerOn = on;
    if (on)
        m_colorizer = std::make_shared<Colorizer>(width(), height(), false);
    else
        m_colorizer.reset();
}

void DisplayView::slotModify(int x, int y, int w, int h)
{
    QMutexLocker lock(&m_model->mutex());
    if (m_colorizerOn && m_colorizer)
        m_colorizer->markModified(x, y, w, h);
}

void DisplayView::slotCopy(int x, int y, int w, int h)
{
    QMutexLocker lock(&m_model->mutex());
    if (m_colorizerOn && m_colorizer)
        m_colorizer->markCopied(x, y, w, h);
}

void DisplayView::slotEnd()
{
    QMutexLocker lock(&m_model->mutex());
    if (!m_colorizerOn || !m_colorizer)
        return;
    // Drawn at the next paint, which the frame's bufferChanged has posted.
    m_colorizerFrameEnded = true;
}

// ---- decorator set ----

void DisplayView::applyLetterbox()
{
    // Needs the zoom calculator's current frame and viewport size, so it has to run after they are
    // set, as applyResolution does.
    const std::shared_ptr<ZoomCalculator> zoom = zoomCalculator();
    if (!zoom)
        return;
    const Rectangle visible = zoom->visibleRect();
    QMutexLocker lock(&m_model->mutex());
    // The letterbox is wanted while the visible part reaches beyond the frame. The contains check
    // keeps repeated calls, one per resolution change, from adding it twice.
    if (zoom->extendsOutsideFrame(visible.left, visible.top, visible.right, visible.bottom)) {
        if (!m_decorationManager->contains(m_letterboxDecorator.get()))
            m_decorationManager->addDecorator(m_letterboxDecorator);
    } else {
        m_decorationManager->removeDecorator(m_letterboxDecorator);
    }
}

void DisplayView::applyHighlightDecorator()
{
    // Brings the dim decorator in line with m_highlighted, so callers must set the flag first.
    QMutexLocker lock(&m_model->mutex());
    if (m_highlighted) {
        if (!m_decorationManager->contains(m_dimDecorator.get()))
            m_decorationManager->addDecorator(m_dimDecorator);
    } else {
        m_decorationManager->removeDecorator(m_dimDecorator);
    }
}

void DisplayView::applyUpdateVisualizer()
{
    QMutexLocker lock(&m_model->mutex());
    if (m_settings && m_settings->boolValue("Stats.IsUpdateVisualizerEnabled", sessionId())) {
        if (!m_decorationManager->contains(m_updateDecorator.get()))
            m_decorationManager->addDecorator(m_updateDecorator);
    } else {
        m_decorationManager->removeDecorator(m_updateDecorator);
    }
}

// Starts from an empty set because the warning and highlight overlays are added without being kept
// in a member, so they cannot be removed one by one. The lasting decorators are then put back from
// the current state: cursor overlay, letterbox, dim, update visualizer.
void DisplayView::rebuildDecorations()
{
    QMutexLocker lock(&m_model->mutex());
    m_decorationManager->removeAll();
    m_cursorOverlay->updateInstallation();
    applyLetterbox();
    applyHighlightDecorator();
    applyUpdateVisualizer();
}

void DisplayView::slotConnectionWarning()
{
    QMutexLocker lock(&m_model->mutex());
    if (!m_settings || !m_settings->boolValue("Network.Timeout.IsGuiEnabled", sessionId()))
        return;
    // The colour is packed as alpha, red, green, blue from the top byte down, and the casts keep
    // the low byte of each shift: 0x80FF0000 gives alpha 128/255, about 0.5, with red 255 and
    // green and blue 0.
    const uint32_t c = m_connectionWarningColour;
    m_decorationManager->addDecorator(std::make_shared<AlphaDecorator>(
        static_cast<float>((c >> 24) / 255.0), static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
        static_cast<uint8_t>(c)));
    m_decorationManager->addDecorator(std::make_shared<ImageOverlayDecorator>(
        QCoreApplication::applicationDirPath() + QStringLiteral("/resources/connectionWarning.png")));
    m_warningShown = true;
    repaintAll();
}

void DisplayView::slotConnectionOk()
{
    QMutexLocker lock(&m_model->mutex());
    // Takes the warning overlays away and restores the normal set; the repaint goes through the
    // mailbox.
    rebuildDecorations();
    m_warningShown = false;
    m_fullRepaintPending = true;
    postPaintEvent();
}

// Only stored: a warning already on screen keeps its colour and the next one uses this.
void DisplayView::slotSetConnectionWarningColor(uint argb)
{
    m_connectionWarningColour = argb;
}

void DisplayView::slotWindowMinimized()
{
    // A minimized window shows nothing, so the stream rests until slotWindowRestored resumes it.
    if (m_session)
        m_session->pauseVideoStream();
}

void DisplayView::slotWindowRestored()
{
    if (m_session)
        m_session->resumeVideoStream();
}

// Only stored: setHighlightShown reads the values when it next switches the highlight on.
void DisplayView::setHighlightColor(double alpha, int red, int green, int blue)
{
    m_highlightAlpha = alpha;
    m_highlightRed = red;
    m_highlightGreen = green;
    m_highlightBlue = blue;
}

// A connection warning has precedence: while it shows, the decorations stay untouched. Switching
// on leaves the coloured overlay as the only decoration; switching off rebuilds the set from the
// current state.
void DisplayView::setHighlightShown(bool on)
{
    if (m_warningShown)
        return;
    QMutexLocker lock(&m_model->mutex());
    if (on) {
        m_decorationManager->removeAll();
        m_decorationManager->addDecorator(std::make_shared<AlphaDecorator>(
            static_cast<float>(m_highlightAlpha), static_cast<uint8_t>(m_highlightRed),
            static_cast<uint8_t>(m_highlightGreen), static_cast<uint8_t>(m_highlightBlue)));
    } else {
        rebuildDecorations();
    }
    repaintAll();
}

void DisplayView::enterHighlight()
{
    QMutexLocker lock(&m_model->mutex());
    // The pointer is remembered on the first entry only. A second call would otherwise store the
    // highlight's own pointer, and leaveHighlight would put that one back.
    if (!m_highlighted) {
        m_cursorBeforeHighlight = cursor();
        m_cursorSetBeforeHighlight = testAttribute(Qt::WA_SetCursor);
    }
    // Set before refreshCursor, which does not move the pointer while the view is highlighted.
    m_highlighted = true;
    setHighlightShown(true);
    refreshCursor();
}

void DisplayView::leaveHighlight(bool refreshCursorFirst)
{
    QMutexLocker lock(&m_model->mutex());
    if (refreshCursorFirst && m_highlighted) {
        // Setup mode showed the floor's cursor (the forbidden one while the
        // Sender has not given the floor, though input goes through): its
        // end puts back the pointer from before.
        if (m_cursorSetBeforeHighlight)
            setCursor(m_cursorBeforeHighlight);
        else
            unsetCursor();
    } else if (refreshCursorFirst) {
        refreshCursor();
    }
    // Cleared before the rebuild, since applyHighlightDecorator reads it and would add the dim
    // decorator again.
    m_highlighted = false;
    // With a warning on screen the overlays stay; slotConnectionOk rebuilds the set later, then
    // without the highlight.
    if (!m_warningShown) {
        rebuildDecorations();
        repaintAll();
    }
}

// ---- resolution and placement ----

void DisplayView::setup(int& width, int& height)
{
    // Picks the size to ask the Sender for, in order of precedence: the preferred resolution from
    // the settings, then the extent of the local desktop, then no request at all. The touch
    // preference counts as a wish to match unless the override setting is on. On return, width and
    // height hold the model's size, not the requested one.
    const int id = sessionId();
    {
        QMutexLocker lock(&m_model->mutex());
        m_decorationManager->setSessionId(id);
        m_cursorOverlay->setSessionId(id);
        m_letterboxDecorator->setSessionId(id);
    }
    const bool preferred = m_settings && m_settings->boolValue("Session.#.VirtualDisplay.IsPreferredResolutionEnabled", id);
    bool match = m_settings && m_settings->boolValue("IsMatchReceiverResolutionEnabled", id);
    const bool override = m_settings && m_settings->boolValue("IsMatchReceiverResolutionOverrideEnabled", id);
    if (m_settings && m_settings->touchPreference() && !override)
        match = true;

    bool request = true;
    int x = 0, y = 0, w = width, h = height;
    if (preferred) {
        x = m_settings->intValue("Session.#.RemoteDisplayWindow.X", id);
        y = m_settings->intValue("Session.#.RemoteDisplayWindow.Y", id);
        w = m_settings->intValue("Session.#.VirtualDisplay.PreferredResolutionWidth", id);
        h = m_settings->intValue("Session.#.VirtualDisplay.PreferredResolutionHeight", id);
        QX_LOG_DEBUG("DisplayView::Setup: Found Preferred Resolution Properties - Attempting to connect at Width = "
                     << w << ", Height = " << h);
    } else if (match && m_screens) {
        const QRect desktop = m_screens->virtualGeometry();
        x = desktop.x();
        y = desktop.y();
        w = desktop.width();
        h = desktop.height();
    } else {
        request = false;
    }
    // The frame has the Sender's size until the Sender has answered the
    // request: sized first, so that a quick answer is not undone here.
    m_model->setResolution(width, height);
    // Read back because the model keeps its old size when it refuses the one given.
    width = m_model->width();
    height = m_model->height();
    // Height comes before width in this call. The last argument makes a failure visible to the
    // user only when matching was wanted.
    if (request)
        handleResolutionUpdateRequested(x, y, h, w, match);
    // Runs after the request, during which updateMinXY has set the origins used here.
    if (match)
        forcePlacement(m_minX, m_minY);
    slotResolutionModified(width, height);
}

void DisplayView::handleResolutionUpdateRequested(int x, int y, int height, int width, bool reportFailure)
{
    if (!m_session)
        return;
    // The request is recorded before the session is called, so that an answer finds it in place.
    // Only one is kept: a new request overwrites the old, whose answer resolutionAnswered then
    // drops if its size differs. The fallback is the model's size at this moment.
    m_resolutionRequest.pending = true;
    m_resolutionRequest.width = width;
    m_resolutionRequest.height = height;
    m_resolutionRequest.reportFailure = reportFailure;
    m_resolutionRequest.fallbackWidth = m_model->width();
    m_resolutionRequest.fallbackHeight = m_model->height();
    m_resolutionMatched = false;
    // The session reads the local displays here and learns their origins
    // (updateMinXY) before it returns; the Sender's part goes on without
    // the GUI thread.
    m_session->requestDisplayResolution(x, y, width, height);
}

void DisplayView::resolutionAnswered(const DisplayResolutionAnswer& answer)
{
    // Works on a copy and clears the pending mark, so a second answer for the same request is
    // dropped.
    const ResolutionRequest request = m_resolutionRequest;
    if (!request.pending || answer.requestedWidth != request.width || answer.requestedHeight != request.height) {
        QX_LOG_DEBUG("DisplayView::resolutionAnswered: dropped the answer to an earlier request for "
                     << answer.requestedWidth << "x" << answer.requestedHeight);
        return;
    }
    m_resolutionRequest.pending = false;
    bool matched = false;
    switch (answer.outcome) {
    case DisplayResolutionAnswer::Answered:
        // Both sides have to agree exactly: a request for 1920x1080 answered with 1920x1200 counts
        // as failed and leads to the fallback size.
        matched = answer.width == request.width && answer.height == request.height;
        if (matched) {
            QX_LOG_DEBUG("DisplayView::handleResolutionUpdateRequested - Resolution Change Succeeded!");
        } else {
            if (request.reportFailure && m_session)
                m_session->reportError(31);
            QX_LOG_DEBUG("DisplayView::handleResolutionUpdateRequested: Resolution Change Failed!");
        }
        break;
    case DisplayResolutionAnswer::NotSupported:
        QX_LOG_ERROR("DisplayView::handleResolutionUpdateRequested - ResolutionChange Failed - Reverting...");
        if (request.reportFailure && m_session)
            m_session->reportError(31);
        break;
    // A refusal for lack of permission is only logged; unlike the other failures it is not
    // reported through the session.
    case DisplayResolutionAnswer::NotAuthorized:
        QX_LOG_ERROR("DisplayView::handleResolutionUpdateRequested - DisplayResolutionNotAuthorizedException ");
        break;
    }
    m_resolutionMatched = matched;
    int width = request.width, height = request.height;
    if (!matched) {
        width = request.fallbackWidth;
        height = request.fallbackHeight;
        QX_LOG_ERROR("DisplayView::setup - ResolutionChange Failed - Reverting to Width = " << width
                                                                                          << ", Height = " << height);
    }
    // The letterbox follows with the resolution, on the GUI thread.
    m_model->setResolution(width, height);
    // Uses the model's size because setResolution may refuse the wanted one. If the model's signal
    // has already posted a resize, this one takes its place in the mailbox.
    slotResolutionModified(m_model->width(), m_model->height());
}

void DisplayView::forcePlacement(int x, int y)
{
    QX_LOG_DEBUG("DisplayView::forcePlacement: matchedResolution!Placement @ x: " << x << "  y: " << y);
    if (!m_settings)
        return;
    // Writes the keys from which setup reads the position when a preferred resolution is set.
    m_settings->setIntValue("Session.#.RemoteDisplayWindow.X", sessionId(), x);
    m_settings->setIntValue("Session.#.RemoteDisplayWindow.Y", sessionId(), y);
}

void DisplayView::updateMinXY(const std::vector<Point>& displayOrigins)
{
    // Starting from 0 means the result is never positive: origins (0, 0) and (-1920, 0) give
    // (-1920, 0), while (100, 50) alone, or an empty list, gives (0, 0).
    int minX = 0, minY = 0;
    for (const Point& p : displayOrigins) {
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
    }
    m_minX = minX;
    m_minY = minY;
    QX_LOG_DEBUG("DisplayView::updateMinXY: minX:" << minX << "minY:" << minY);
}

void DisplayView::slotResolutionModified(int width, int height)
{
    QX_LOG_DEBUG("DisplayView::slotResolutionModified: " << width << "x" << height);
    // The latest size wins: a Sender that changes the resolution again and
    // again leaves one resize waiting for the GUI thread.
    m_mailbox.post(0, static_cast<int>(GuiPost::Resolution), [this, width, height] {
        // Sent, not posted, so applyResolution has finished before signalResolutionApplied tells
        // listeners of the new size.
        ResizeEvent resize(width, height);
        QCoreApplication::sendEvent(this, &resize);
        Q_EMIT signalResolutionApplied(width, height);
    });
}

void DisplayView::applyResolution(int width, int height)
{
    // The maximum comes first: Qt limits resize to it, so growing from 1024x768 to 1920x1080 would
    // otherwise stop at the old size.
    setMaximumSize(width, height);
    resize(width, height);
    const std::shared_ptr<ZoomCalculator> zoom = zoomCalculator();
    if (zoom) {
        zoom->setFrameSize(width, height);
        // With the touch preference the viewport is the whole local desktop instead of the frame.
        // The parameters are overwritten here, so the colorizer below gets the desktop's size too.
        if (m_settings && m_settings->touchPreference() && m_screens) {
            // Without a desktop (no screen) the frame is shown as it is.
            const QRect desktop = m_screens->virtualGeometry();
            if (!desktop.isEmpty()) {
                width = desktop.width();
                height = desktop.height();
            }
            zoom->setViewportSize(width, height);
            zoom->zoomBy(0.0);
        } else {
            zoom->setViewportSize(width, height);
        }
    } else {
        QX_LOG_ERROR("DisplayView::slotResolutionModified: no zoom calculator for session " << sessionId());
    }
    // Follows the calculator's update, because the choice depends on its visible rectangle.
    applyLetterbox();
    QMutexLocker lock(&m_model->mutex());
    if (m_colorizerOn)
        m_colorizer = std::make_shared<Colorizer>(width, height, false);
    m_fullRepaintPending = true;
    update();
}

// ---- remote cursor presentation ----

void DisplayView::postRenderVirtualCursor()
{
    // Posted, so it can be called from any thread; customEvent repaints the cursor area on the GUI
    // thread.
    QCoreApplication::postEvent(this, new RenderVirtualCursorEvent);
}

void DisplayView::slotSetCursorShape()
{
    QMutexLocker lock(&m_model->mutex());
    // The remote cursor has two ways of being shown: painted into the picture by the overlay, or
    // as the widget's own pointer. The overlay is used without the floor, in game mode, or when it
    // is already shown.
    if (!m_model->floorOwner() || m_gameMode || m_cursorOverlay->isShown())
        postRenderVirtualCursor();
    else if (m_model->currentCursor())
        setCursor(*m_model->currentCursor());
    // Sets the pointer to where it already is, so it does not move; without the focus the view
    // leaves it alone.
    if (hasFocus())
        QCursor::setPos(QCursor::pos());
}

void DisplayView::refreshCursor()
{
    QMutexLocker lock(&m_model->mutex());
    if (m_model->floorOwner()) {
        if (m_gameMode || m_cursorOverlay->isShown()) {
            // The overlay paints the remote cursor here, so the local pointer is blanked;
            // otherwise two would be seen.
            setCursor(Qt::BlankCursor);
            postRenderVirtualCursor();
        } else if (QCursor* current = m_model->currentCursor()) {
            // A cursor without a pixmap, such as one made from a standard shape like the model's
            // default, is shown as the plain arrow.
            if (current->pixmap().isNull())
                setCursor(Qt::ArrowCursor);
            else
                setCursor(*current);
        }
    } else {
        // Without the floor both are seen: the remote cursor in the picture and the forbidden sign
        // at the local pointer.
        postRenderVirtualCursor();
        setCursor(m_forbiddenCursor);
    }
    if (hasFocus() && !m_highlighted) {
        const Point p = m_model->cursorPosition();
        QCursor::setPos(mapToGlobal(QPoint(p.x, p.y)));
    }
}

void DisplayView::slotFloorOwnerChanged()
{
    QMutexLocker lock(&m_model->mutex());
    // The floor can decide whether the overlay is installed. When that changes, the cursor area is
    // repainted so that the picture gains or loses the cursor.
    if (m_cursorOverlay->updateInstallation())
        updateRemoteArea(m_cursorOverlay->repaintCursorArea());
    const bool touch = m_settings && m_settings->touchPreference();
    if (m_model->floorOwner()) {
        if (m_gameMode) {
            setCursor(Qt::BlankCursor);
            slotSetCursorShape();
        } else if (m_model->currentCursor()) {
            if (m_cursorOverlay->isShown())
                postRenderVirtualCursor();
            else
                setCursor(*m_model->currentCursor());
        }
        QCoreApplication::postEvent(this, new UpdateToggleStateEvent);
        if (touch && m_session)
            m_session->floorOwnerChanged(true);
    } else {
        slotSetCursorShape();
        // Losing the floor in game mode brings the local pointer back into use, so it is set to
        // the last position the model knows.
        if (m_gameMode) {
            const Point p = m_model->cursorPosition();
            QCursor::setPos(mapToGlobal(QPoint(p.x, p.y)));
        }
        if (m_cursorOverlay->isShown())
            postRenderVirtualCursor();
        else
            setCursor(m_forbiddenCursor);
        if (touch && m_session)
            m_session->floorOwnerChanged(false);
    }
    if (m_highlighted) {
        // The end of setup mode keeps the pointer the change asked for.
        m_cursorBeforeHighlight = cursor();
        m_cursorSetBeforeHighlight = testAttribute(Qt::WA_SetCursor);
    }
    if (hasFocus())
        QCursor::setPos(QCursor::pos());
}

void DisplayView::slotSetCursorPosition()
{
    // Reported on an Ice or stream thread: the zoom calculator and the
    // pointer belong to the GUI thread, which reads the position when it
    // gets there, once however many moves came meanwhile.
    m_mailbox.post(0, static_cast<int>(GuiPost::CursorPosition), [this] { handleCursorPosition(); });
}

void DisplayView::handleCursorPosition()
{
    QMutexLocker lock(&m_model->mutex());
    // The local pointer must not follow the Sender here: without the floor it is not in control,
    // and in game mode its position has no meaning. Only the painted cursor is moved.
    if (!m_model->floorOwner() || m_gameMode) {
        updateRemoteArea(m_cursorOverlay->repaintCursorArea());
        return;
    }
    // Each local move comes back as a cursor report. Reports that match a queued move are such
    // echoes and are ignored; an unmatched one means that the Sender moved the cursor itself, and
    // the local pointer follows.
    if (m_mouseSync) {
        const std::shared_ptr<ZoomCalculator> zoom = zoomCalculator();
        if (zoom) {
            Point mapped = m_model->cursorPosition();
            zoom->mapToLocal(mapped);
            const double s = zoom->scale();
            // Scaling rounds positions, so a match may be off by the scale rounded up: 2 pixels at
            // a scale of 1.5. At exactly 1.0 the points must be equal.
            const int tolerance = static_cast<int>(std::ceil(s));
            bool echo = false;
            for (auto it = m_recentMoves.begin(); it != m_recentMoves.end(); ++it) {
                const bool match = s == 1.0 ? (*it == mapped)
                                            : (std::abs(it->x - mapped.x) <= tolerance &&
                                               std::abs(it->y - mapped.y) <= tolerance);
                if (match) {
                    // Earlier moves go as well, since the Sender has passed them: with (10,10),
                    // (12,10), (15,11) queued, an echo of (12,10) leaves only (15,11).
                    m_recentMoves.erase(m_recentMoves.begin(), it + 1);
                    echo = true;
                    break;
                }
            }
            if (!echo && static_cast<int>(m_recentMoves.size()) < kMaximumRecentMoves) {
                // Target and flag are set before the pointer moves, because moving it causes a
                // mouse event that checkPointerWarp has to recognize.
                m_warpX = mapped.x;
                m_warpY = mapped.y;
                m_warpPending = true;
                QCursor::setPos(mapToGlobal(QPoint(mapped.x, mapped.y)));
            }
        }
    }
    if (m_cursorOverlay->isShown())
        updateRemoteArea(m_cursorOverlay->repaintCursorArea());
}

// Tells whether a mouse move is the result of a jump made by handleCursorPosition. If so, it hands
// out the intended target and forgets the queued moves, which belong to the time before the jump.
// Otherwise the move is queued to await its echo and false is returned.
bool DisplayView::checkPointerWarp(int x, int y, Point& warpTarget)
{
    QMutexLocker lock(&m_model->mutex());
    if (m_warpPending) {
        warpTarget = Point(m_warpX, m_warpY);
        m_warpPending = false;
        m_recentMoves.clear();
        return true;
    }
    if (static_cast<int>(m_recentMoves.size()) >= kMaximumRecentMoves)
        m_recentMoves.pop_front();
    m_recentMoves.push_back(Point(x, y));
    return false;
}

void DisplayView::toggleGameMode(bool on)
{
    // The conditions are checked only when switching on. A refusal turns the wish into "off" and
    // carries on, so the overlay is told the state that really holds.
    if (on && !m_gameMode) {
        if (!m_session || !m_session->hasKeybdMouseSession() || !m_session->isRelativeMouseMoveSupported()) {
            QX_LOG_ERROR("DisplayView::toggleGameMode: game mode not supported on sender");
            on = false;
        } else if (!g_rawMouseInputRegistered) {
            if (m_session->registerRawMouseInput()) {
                g_rawMouseInputRegistered = true;
            } else {
                QX_LOG_ERROR("DisplayView::toggleGameMode: cannot register for raw mouse events");
                on = false;
            }
        }
    }
    {
        // A refused game mode leaves the cursor as it was.
        QMutexLocker lock(&m_model->mutex());
        m_cursorOverlay->setGameMode(on);
    }
    // A refused request ends here too, since the mode was off before: no signal and no change to
    // mouse sync.
    if (on == m_gameMode)
        return;
    // Set before refreshCursor, which picks the pointer by this flag.
    m_gameMode = on;
    if (on) {
        // Game mode works with relative moves, so matching absolute positions is switched off;
        // leaving the mode asks for it again as the settings say.
        askMouseSync(false);
        refreshCursor();
        QX_LOG_DEBUG("DisplayView::toggleGameMode: Game mode on");
    } else {
        refreshCursor();
        applyMouseSyncSetting();
        QX_LOG_DEBUG("DisplayView::toggleGameMode: Game mode off");
    }
    Q_EMIT signalGameModeChanged(on);
}

bool DisplayView::enableGameModeIfAllowed()
{
    if (m_settings && m_settings->boolValue("Hotkeys.IsGameModeEnabled", sessionId()))
        toggleGameMode(true);
    // Returns whether game mode is on now, also when it was on before the call or was refused.
    return m_gameMode;
}

void DisplayView::gameModeSettingChanged(bool enabled)
{
    // Switching the setting on does not start game mode; switching it off ends one that is
    // running.
    if (!enabled && m_gameMode)
        toggleGameMode(false);
}

void DisplayView::setVirtualMouse(bool on)
{
    QMutexLocker lock(&m_model->mutex());
    // The gesture controller is told only of a real change, while pointer and overlay installation
    // are brought up to date on each call.
    if (m_cursorOverlay->isShown() != on) {
        if (m_inputControllers->gesture)
            m_inputControllers->gesture->virtualMouse(on);
        m_cursorOverlay->setVirtualMouse(on);
    }
    if (m_cursorOverlay->isShown())
        setCursor(Qt::BlankCursor);
    else if (m_model->currentCursor())
        setCursor(*m_model->currentCursor());
    if (m_cursorOverlay->updateInstallation())
        updateRemoteArea(m_cursorOverlay->repaintCursorArea());
    update();
}

void DisplayView::centerCursor()
{
    if (!m_model->floorOwner())
        return;
    // The centre of the part that shows, not of the widget, which can be larger than its window.
    const QRect visible = visibleRegion().boundingRect();
    QCursor::setPos(mapToGlobal(visible.center()));
}

// ---- events and input ----

bool DisplayView::event(QEvent* event)
{
    // Reported as not handled, and kept from QWidget.
    if (event->type() == QEvent::HoverEnter)
        return false;
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept(); // shortcuts and Tab arrive as keys
        return true;
    }
    // The input controllers see a key first; only one they leave goes on to QWidget's own
    // handling.
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
        nativeKeyEvent(static_cast<QKeyEvent*>(event)))
        return true;
    if (event->type() == QEvent::TouchBegin || event->type() == QEvent::TouchUpdate ||
        event->type() == QEvent::TouchEnd || event->type() == QEvent::TouchCancel) {
        touchEvent(static_cast<QTouchEvent*>(event));
        return true;
    }
    if (event->type() == QEvent::Gesture) {
        if (m_inputControllers->gesture) {
            const Point p = m_model->cursorPosition();
            m_inputControllers->gesture->gestureEvent(event, p.x, p.y);
        }
        return true;
    }
    return QWidget::event(event);
}

void DisplayView::tabletEvent(QTabletEvent* event)
{
    m_inputControllers->penEvent(event);
    // Left unaccepted although the pen controller has seen it, so Qt may still make mouse events
    // from it.
    event->ignore();
}

bool DisplayView::nativeKeyEvent(QKeyEvent* event)
{
    // Under xcb the native scan code is the X keycode, the native virtual key
    // the keysym.
    const std::optional<MSG> message =
        NativeKeyTranslator::keyMessage(this, event->nativeScanCode(), event->nativeVirtualKey(),
                                        event->type() == QEvent::KeyPress, event->isAutoRepeat(),
                                        event->modifiers().testFlag(Qt::AltModifier));
    if (!message)
        return true; // the release half of an auto-repeat
    // A copy, since winEvent takes a pointer it may write through.
    MSG msg = *message;
    intptr_t result = 0;
    return m_inputControllers->winEvent(&msg, &result);
}

void DisplayView::customEvent(QEvent* event)
{
    if (PaintRequestEvent::isA(event)) {
        const Rectangle area = static_cast<PaintRequestEvent*>(event)->area;
        if (area.right < area.left || area.bottom < area.top) {
            Q_EMIT signalPaintEnd(); // already taken: nothing to paint
        } else {
            updateRemoteArea(area);
            // Only what shows is painted: an update scrolled out of the
            // window, covered, or in a hidden view gets no paint, so it
            // counts as painted now (the end of the image update waits for
            // this report).
            const QRegion shown = visibleRegion();
            // With a full repaint pending any visible pixel is enough for a paint to come;
            // otherwise the changed area itself has to show.
            const bool painting = m_fullRepaintPending
                                      ? !shown.isEmpty()
                                      : shown.intersects(localArea(zoomCalculator().get(), area, rect()));
            if (!painting)
                Q_EMIT signalPaintEnd();
        }
        if (m_fullRepaintPending)
            update();
    } else if (ResizeEvent::isA(event)) {
        const auto* resize = static_cast<ResizeEvent*>(event);
        applyResolution(resize->width, resize->height);
    } else if (UpdateToggleStateEvent::isA(event)) {
        if (!m_session || !m_session->isConnected())
            QX_LOG_DEBUG("DisplayView::customEvent - Session not connected. Will not handle the event.");
    } else if (RenderVirtualCursorEvent::isA(event)) {
        QMutexLocker lock(&m_model->mutex());
        updateRemoteArea(m_cursorOverlay->repaintCursorArea());
    } else if (VirtualMouseEvent::isA(event)) {
        if (m_inputControllers->gesture)
            m_inputControllers->gesture->virtualMouse(static_cast<VirtualMouseEvent*>(event)->on());
    } else if (GeometryUpdateEvent::isA(event)) {
        reportVisibleRect();
    } else if (Utilities::KeyMessageEvent::isA(event)) {
        // A key the hook took: the same path as the view's own keys. The
        // release of a Tab the input controllers leave goes on to the window,
        // as the view's own unhandled keys do (it cycles the session windows);
        // its press does not, since a Tab press would move the focus.
        MSG msg = static_cast<Utilities::KeyMessageEvent*>(event)->message;
        intptr_t result = 0;
        const bool up = msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP;
        if (!m_inputControllers->winEvent(&msg, &result) && up && msg.wParam == VK_TAB && parentWidget()) {
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier);
            QCoreApplication::sendEvent(parentWidget(), &release);
        }
    }
}

QRect DisplayView::visibleRectGlobal() const
{
    // Returns an empty rectangle when nothing shows, so callers need not tell a hidden view from a
    // position on the screen.
    const QRect local = visibleRegion().boundingRect();
    return local.isEmpty() ? QRect() : QRect(mapToGlobal(local.topLeft()), local.size());
}

void DisplayView::reportVisibleRect()
{
    m_reportedVisibleRect = visibleRectGlobal();
}

void DisplayView::reportViewOrigin()
{
    m_reportedViewOrigin = visibleRegion().boundingRect().topLeft();
}

void DisplayView::slotDisplayViewHandleGeometryInfo(int width, int height, int x, int y)
{
    // The arguments come as size then position, the reverse of QRect's order.
    m_reportedHandleRect = QRect(x, y, width, height);
}

void DisplayView::attachPenSystem()
{
    Zindra::ZindraRegistry* registry = Zindra::ZindraRegistry::instance();
    // The pen system is optional: without a registered one the view simply works without it.
    if (!registry->contains<ReceiverPenSystem>())
        return;
    const std::shared_ptr<ReceiverPenSystem> penSystem = registry->get<ReceiverPenSystem>();
    m_penSystem = penSystem;
    penSystem->attachDisplayView(this);
    // Told at once, since attaching may come after the view already received the focus.
    penSystem->viewFocused();
}

bool DisplayView::mouseInputAccepted()
{
    // Without a source filter mouse input is not taken.
    const std::shared_ptr<IViewInputSourceFilter> filter = m_inputControllers->read(m_inputControllers->filter);
    return filter && filter->acceptMouseEvent();
}

void DisplayView::touchEvent(QTouchEvent* event)
{
    // The source filter learns of the touch before the mouse input Qt or the
    // window system may make of it.
    MSG msg;
    msg.hwnd = static_cast<QWidget*>(this);
    msg.message = WM_TOUCH;
    msg.wParam = static_cast<WPARAM>(event->pointCount());
    // An event without points, as a cancelled touch can be, leaves the position fields at their
    // defaults.
    if (event->pointCount() > 0) {
        const QPoint global = event->point(0).globalPosition().toPoint();
        const QPoint local = event->point(0).position().toPoint();
        msg.pt = {global.x(), global.y()};
        msg.lParam = makeLParam(local.x(), local.y());
    }
    intptr_t result = 0;
    m_inputControllers->winEvent(&msg, &result);
    // When gestures are not recognised, the log tells how long the sequence
    // lasted as the view took it and by the events' own times: the two part
    // when the program was held up between its events.
    if (event->type() == QEvent::TouchBegin) {
        m_touchTakenAt = std::chrono::steady_clock::now();
        m_touchBeganTimestamp = event->timestamp();
        m_touchMostPoints = 0;
    }
    // Keeps the highest count of the sequence, because fingers may be lifted one after another
    // before the end is logged.
    m_touchMostPoints = std::max(m_touchMostPoints, event->pointCount());
    if (event->type() == QEvent::TouchEnd || event->type() == QEvent::TouchCancel) {
        const auto taken = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - m_touchTakenAt)
                               .count();
        QX_LOG_DEBUG("DisplayView::touchEvent - " << m_touchMostPoints << " finger(s) "
                                                  << (event->type() == QEvent::TouchEnd ? "lifted" : "cancelled")
                                                  << " after " << taken << " ms ("
                                                  << (event->timestamp() - m_touchBeganTimestamp)
                                                  << " ms by the events' times)");
    }
    // Taken, so that the whole sequence reaches the gesture recognizers and
    // Qt makes no mouse events of it.
    event->accept();
}

bool DisplayView::nativeMouseSwallowed(const MSG& message)
{
    MSG msg = message;
    intptr_t result = 0;
    return m_inputControllers->winEvent(&msg, &result);
}

// Turns the Qt event into a native message with local coordinates, so that native handlers see
// mouse input in the same form as keys and touch.
bool DisplayView::nativeMouseSwallowed(const QMouseEvent* event)
{
    const QPoint local = event->position().toPoint();
    return nativeMouseSwallowed(KvrKeybdMouse::makeMouseMsg(event, static_cast<QWidget*>(this), local.x(), local.y()));
}

void DisplayView::mousePressEvent(QMouseEvent* event)
{
    const std::shared_ptr<IViewMouseController> mouse = m_inputControllers->read(m_inputControllers->mouse);
    // Native handlers come first, and an event they take is marked accepted. What they leave
    // reaches the mouse controller only if the source filter lets mouse input through.
    if (nativeMouseSwallowed(event))
        event->accept();
    else if (mouse && mouseInputAccepted())
        mouse->mouseEvent(event, this);
    // Done whoever took the press: a click into the view brings back a keyboard hook that is off.
    // Hooking comes before setFocus, so focusInEvent finds it hooked and does not do it again.
    if (m_keyboardHook && !m_keyboardHook->isHooked()) {
        m_keyboardHook->hookKeybd(static_cast<HWND>(static_cast<QWidget*>(this)));
        setFocus(Qt::MouseFocusReason);
    }
}

void DisplayView::mouseReleaseEvent(QMouseEvent* event)
{
    const std::shared_ptr<IViewMouseController> mouse = m_inputControllers->read(m_inputControllers->mouse);
    if (nativeMouseSwallowed(event))
        event->accept();
    else if (mouse && mouseInputAccepted())
        mouse->mouseEvent(event, this);
}

void DisplayView::mouseMoveEvent(QMouseEvent* event)
{
    Q_EMIT signalMouseMoveEvent(event);
    // While a button is held, positions outside the widget arrive too. They are held to its edge:
    // in a view 1024 wide, x = 1100 becomes 1023 and x = -5 becomes 0.
    const QPointF position(std::clamp(event->position().x(), 0.0, static_cast<double>(width() - 1)),
                           std::clamp(event->position().y(), 0.0, static_cast<double>(height() - 1)));
    QMouseEvent clamped(event->type(), position, event->globalPosition(), event->button(), event->buttons(),
                        event->modifiers(), event->pointingDevice());
    if (nativeMouseSwallowed(&clamped)) {
        event->accept();
        return;
    }
    const std::shared_ptr<IViewMouseController> mouse = m_inputControllers->read(m_inputControllers->mouse);
    if (m_mouseSync) {
        Point warpTarget;
        // A move caused by the program's own jump is passed on as a synchronisation to the target,
        // not as a move by the user. Other moves are queued in this call and go on below.
        if (checkPointerWarp(static_cast<int>(position.x()), static_cast<int>(position.y()), warpTarget)) {
            if (mouse)
                mouse->syncMouse(warpTarget.x, warpTarget.y);
            return;
        }
    }
    if (mouse && mouseInputAccepted()) {
        mouse->mouseEvent(&clamped, this);
        // Qt looks at the original event, so the controller's decision on the clamped copy is
        // carried over.
        event->setAccepted(clamped.isAccepted());
    }
}

void DisplayView::wheelEvent(QWheelEvent* event)
{
    // Same order as for the buttons: native handlers first, then the mouse controller.
    if (nativeMouseSwallowed(KvrKeybdMouse::makeWheelMsg(event, static_cast<QWidget*>(this)))) {
        event->accept();
        return;
    }
    if (const std::shared_ptr<IViewMouseController> mouse = m_inputControllers->read(m_inputControllers->mouse))
        mouse->wheelEvent(event, this);
}

void DisplayView::focusInEvent(QFocusEvent* event)
{
    // Touch goes to the focused window: the log tells where it went.
    QX_LOG_DEBUG("DisplayView::focusInEvent - reason " << static_cast<int>(event->reason()));
    // The keyboard controller learns of the focus before the signal goes out and before the hook
    // starts to deliver keys.
    if (const auto keyboard = m_inputControllers->read(m_inputControllers->keyboard))
        keyboard->focusInEvent(event);
    Q_EMIT signalFocusIn(this);
    // Hooking twice would wait for the first hook to end.
    if (m_keyboardHook && !m_keyboardHook->isHooked())
        m_keyboardHook->hookKeybd(static_cast<HWND>(static_cast<QWidget*>(this)));
}

void DisplayView::focusOutEvent(QFocusEvent* event)
{
    // Null when the focus went to another program; the log then shows an empty title.
    const QWindow* focused = QGuiApplication::focusWindow();
    QX_LOG_DEBUG("DisplayView::focusOutEvent - reason " << static_cast<int>(event->reason()) << ", to the window \""
                                                        << (focused ? focused->title().toStdString() : std::string())
                                                        << "\"");
    if (const auto keyboard = m_inputControllers->read(m_inputControllers->keyboard))
        keyboard->focusOutEvent(event);
    // Taken off with the focus, so that keys meant for other windows are not caught for the
    // Sender.
    if (m_keyboardHook)
        m_keyboardHook->unhookKeybd();
}

} // namespace Receiver

#include "moc_DisplayView.cpp"
