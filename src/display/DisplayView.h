#pragma once
// The widget that shows one session's remote desktop. It paints the frame
// buffer through the decoration chain in paintEvent, keeps the decorator set
// in step with the session's state, presents the remote cursor and hands
// local input to the input controllers.
//
// The model's signals reach the view's slots on the writers' threads (direct
// connections). postPaintEvent takes the model's changed area there and posts
// it to the view; on the GUI thread the area becomes an update() of its local
// rectangle, and paintEvent draws it with the model's mutex held. The zoom
// calculator and the widget are touched on the GUI thread only: resolution
// changes and remote cursor moves are handed over by posted events.
#include "core/CustomEvent.h"
#include "core/GuiMailbox.h"
#include "display/IViewKeyboardHook.h"
#include "gestures/Point.h"
#include "gestures/Rectangle.h"
#include "platform/WinMessage.h"

#include <QCursor>
#include <QRegion>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QTouchEvent;

namespace Receiver {

class AlphaDecorator;
class Colorizer;
class CursorOverlay;
class DecorationManager;
class DisplayModel;
struct DisplayResolutionAnswer;
class IDisplayViewSession;
class IDisplayViewSettings;
class IScreenGeometry;
class InputRouter;
class LetterboxDecorator;
class ReceiverPenSystem;
class UpdateDecorator;
class ZoomCalculator;

class DisplayView : public QWidget
{
    Q_OBJECT
public:
    class ResizeEvent : public Utilities::CustomEvent<ResizeEvent>
    {
    public:
        ResizeEvent(int w, int h) : width(w), height(h) {}
        int width, height;
    };
    class UpdateToggleStateEvent : public Utilities::CustomEvent<UpdateToggleStateEvent>
    {
    };
    class RenderVirtualCursorEvent : public Utilities::CustomEvent<RenderVirtualCursorEvent>
    {
    };
    // A changed remote area taken from the model, to be repainted.
    class PaintRequestEvent : public Utilities::CustomEvent<PaintRequestEvent>
    {
    public:
        explicit PaintRequestEvent(Utilities::Pixel::Rectangle a) : area(a) {}
        Utilities::Pixel::Rectangle area;
    };

    DisplayView(IDisplayViewSession* session, QWidget* parent, const char* name, DisplayModel* model,
                IDisplayViewSettings* settings, IScreenGeometry* screens);
    ~DisplayView() override;

    // Connects the model's signals, which session threads emit, to this
    // view's slots, called on the emitting thread. A call that comes while
    // the view is being destroyed is dropped: the destructor closes the
    // calls first, under the model's lock, which every call holds.
    void connectModelSignals();

    // Session life. The session's keyboard/mouse device session comes after
    // the connect's GUI step, which calls connected(): the view applies its
    // mouse sync setting to it once it is there.
    void connected();
    void keybdMouseAttached();
    void disconnected();
    // GUI thread, at connect and reconnect: sizes the frame buffer to width
    // x height (the Sender's size, which it holds on return) and, with a
    // preferred resolution or resolution matching, asks the Sender for
    // another size without waiting: resolutionAnswered applies the answer.
    void setup(int& width, int& height);
    // Asks the session for the size (see setup); reportFailure: a refusal
    // is reported as error 31.
    void handleResolutionUpdateRequested(int x, int y, int height, int width, bool reportFailure);
    // GUI thread: the Sender's answer to the latest request. A match sizes
    // the frame to the requested size; a refusal or another size puts the
    // frame back to the size setup gave it. An answer to an earlier request
    // is dropped.
    void resolutionAnswered(const DisplayResolutionAnswer& answer);
    void forcePlacement(int x, int y);
    // The top-left corners of the Sender's displays.
    void updateMinXY(const std::vector<Utilities::Pixel::Point>& displayOrigins);

    void setDisconnectCursorPosition(int x, int y);
    Utilities::Pixel::Point disconnectCursorPosition() const;
    int sessionId() const;
    bool resolutionMatched() const { return m_resolutionMatched; }
    int minX() const { return m_minX; }
    int minY() const { return m_minY; }
    std::shared_ptr<InputRouter> inputControllers() const { return m_inputControllers; }
    // The keyboard hook: taken on focus-in and on a press without a hook,
    // released on focus-out and at destruction. None by default.
    void setKeyboardHook(std::unique_ptr<IViewKeyboardHook> hook);
    IViewKeyboardHook* keyboardHook() const { return m_keyboardHook.get(); }
    DecorationManager& decorationManager() const { return *m_decorationManager; }

    // Painting.
    void takeFocusAndRepaint();
    void repaintAll();

    // Decorator set (GUI thread).
    void setColorizerEnabled(bool on);
    void applyLetterbox();
    void applyHighlightDecorator();
    void applyUpdateVisualizer();
    void rebuildDecorations();
    void setHighlightColor(double alpha, int red, int green, int blue);
    double highlightAlpha() const { return m_highlightAlpha; }
    int highlightRed() const { return m_highlightRed; }
    int highlightGreen() const { return m_highlightGreen; }
    int highlightBlue() const { return m_highlightBlue; }
    void setHighlightShown(bool on);
    void enterHighlight();
    void leaveHighlight(bool refreshCursorFirst);
    bool warningShown() const { return m_warningShown; }
    bool highlighted() const { return m_highlighted; }

    // Remote cursor presentation.
    void refreshCursor();
    void postRenderVirtualCursor();
    // Game mode on or off; the view refuses it when the Sender has no
    // relative moves or raw mouse input cannot be had. Every change is
    // signalled (signalGameModeChanged).
    void toggleGameMode(bool on);
    // On when the setting allows it; answers whether game mode is on.
    bool enableGameModeIfAllowed();
    void gameModeSettingChanged(bool enabled);
    void setVirtualMouse(bool on);
    void centerCursor();
    bool gameMode() const { return m_gameMode; }
    // Mouse synchronisation as the Sender last accepted it: off at once when
    // the view turns it off, on once the Sender's answer to the last ask
    // came (GUI thread).
    bool mouseSync() const { return m_mouseSync; }
    // Local move under mouse synchronisation: answers true (with the warp
    // target) when the move is the result of a pointer warp.
    bool checkPointerWarp(int x, int y, Utilities::Pixel::Point& warpTarget);
    const QCursor& forbiddenCursor() const { return m_forbiddenCursor; }

    // The frame buffer model the view paints.
    DisplayModel* model() const { return m_model; }
    // Geometry reports for the pen system: the visible part of the view in
    // desktop coordinates, the top-left of the visible part in view
    // coordinates, and the window's drag handle. The last values given are
    // kept until a pen system takes them.
    QRect visibleRectGlobal() const;
    void reportVisibleRect();
    void reportViewOrigin();
    QRect reportedVisibleRect() const { return m_reportedVisibleRect; }
    QPoint reportedViewOrigin() const { return m_reportedViewOrigin; }
    QRect reportedHandleRect() const { return m_reportedHandleRect; }
    // Attaches this view to the registered pen system and tells it the view
    // has the focus; without a registered pen system nothing happens.
    void attachPenSystem();
    std::shared_ptr<ReceiverPenSystem> penSystem() const { return m_penSystem.lock(); }

public Q_SLOTS:
    void postPaintEvent();
    void slotEnd();
    void slotCopy(int x, int y, int width, int height);
    void slotModify(int x, int y, int width, int height);
    void slotResolutionModified(int width, int height);
    void slotSetCursorShape();
    void slotSetCursorPosition();
    void slotFloorOwnerChanged();
    void slotConnectionOk();
    void slotConnectionWarning();
    void slotSetConnectionWarningColor(uint argb);
    void slotWindowMinimized();
    void slotWindowRestored();
    void slotDisplayViewHandleGeometryInfo(int width, int height, int x, int y);

Q_SIGNALS:
    void signalFocusIn(Receiver::DisplayView* view);
    // The view's game mode went on or off.
    void signalGameModeChanged(bool on);
    void signalMouseMoveEvent(QMouseEvent* event);
    void signalPaintEnd();
    // GUI thread: the view took the picture's new size (the latest of the
    // changes that came meanwhile).
    void signalResolutionApplied(int width, int height);
    void signalRequestDisplayViewHandleInfo();

protected:
    bool event(QEvent* event) override;
    void customEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // Pen input is not forwarded: the event stays unaccepted, so Qt delivers
    // the pen as a mouse.
    void tabletEvent(QTabletEvent* event) override;

private:
    std::shared_ptr<ZoomCalculator> zoomCalculator() const;
    void renderPending(QPainter& painter);
    // Schedules an update of the local image of a remote area.
    void updateRemoteArea(const Utilities::Pixel::Rectangle& area);
    void applyResolution(int width, int height);
    void handleCursorPosition();
    void applyMouseSyncSetting();
    // Asks the session for mouse synchronisation; only the answer to the
    // last ask counts (mouseSyncAnswered, on the GUI thread).
    void askMouseSync(bool on);
    void mouseSyncAnswered(unsigned ask, bool accepted);
    // Whether the source filter lets Qt mouse input through to the mouse
    // controller (never without a filter).
    bool mouseInputAccepted();
    // Runs a touch as a WM_TOUCH message through the input controllers.
    void touchEvent(QTouchEvent* event);
    // Runs the native mouse message of a Qt mouse or wheel event through the
    // input controllers first; true when one of them swallowed it, and the
    // event is then dropped.
    bool nativeMouseSwallowed(const MSG& message);
    bool nativeMouseSwallowed(const QMouseEvent* event);
    // Hands a key press or release to the input controllers as a native key
    // message; true when it was consumed.
    bool nativeKeyEvent(QKeyEvent* event);

    // What the model's calls on other threads hand to the GUI thread, one
    // waiting of each kind at most (the view's session is the mailbox's one
    // session, 0).
    enum class GuiPost
    {
        CursorPosition, // the remote cursor moved; mouse synchronisation follows
        Paint,          // the picture changed: a paint request for m_waitingPaint
        Resolution,     // the picture's size changed: the latest size is applied
        Count
    };
    Utilities::GuiMailbox m_mailbox{static_cast<int>(GuiPost::Count)};
    // The changed area the waiting paint request covers (empty: right <
    // left); under the model's lock.
    Utilities::Pixel::Rectangle m_waitingPaint{1, 1, 0, 0};
    DisplayModel* m_model;
    // Open until destruction begins; read and written under the model's lock.
    std::shared_ptr<bool> m_modelCallsOpen = std::make_shared<bool>(true);
    IDisplayViewSession* m_session;
    IDisplayViewSettings* m_settings;
    IScreenGeometry* m_screens;
    QCursor m_forbiddenCursor;
    std::unique_ptr<DecorationManager> m_decorationManager;
    bool m_warningShown = false;
    bool m_fullRepaintPending = false;
    bool m_highlighted = false;
    // The pointer before setup mode (and whether one had been set), put back
    // at its end.
    QCursor m_cursorBeforeHighlight;
    bool m_cursorSetBeforeHighlight = false;
    std::atomic<bool> m_resolutionMatched{false};
    uint32_t m_connectionWarningColour = 0x80B40000u;
    std::atomic<int> m_minX{0};
    std::atomic<int> m_minY{0};
    std::shared_ptr<InputRouter> m_inputControllers;
    // The touch sequence under way, for the log line at its end: when the
    // view took its begin, the begin's own event time, and the most fingers.
    std::chrono::steady_clock::time_point m_touchTakenAt;
    quint64 m_touchBeganTimestamp = 0;
    qsizetype m_touchMostPoints = 0;
    std::unique_ptr<IViewKeyboardHook> m_keyboardHook;
    std::shared_ptr<LetterboxDecorator> m_letterboxDecorator;
    std::shared_ptr<UpdateDecorator> m_updateDecorator;
    std::shared_ptr<AlphaDecorator> m_dimDecorator;
    std::shared_ptr<CursorOverlay> m_cursorOverlay;
    double m_highlightAlpha = 0.5;
    int m_highlightRed = 128;
    int m_highlightGreen = 128;
    int m_highlightBlue = 128;
    std::atomic<bool> m_mouseSync{false};
    unsigned m_mouseSyncAsks = 0; // GUI thread; a disconnect counts too
    // Lives as long as the view: an answer that comes later finds it gone.
    const std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
    std::deque<Utilities::Pixel::Point> m_recentMoves; // under the model's mutex
    bool m_warpPending = false;
    int m_warpX = 0;
    int m_warpY = 0;
    std::atomic<int> m_disconnectCursorX{0};
    std::atomic<int> m_disconnectCursorY{0};
    bool m_colorizerOn = false; // under the model's mutex
    std::shared_ptr<Colorizer> m_colorizer;
    bool m_colorizerFrameEnded = false;
    bool m_gameMode = false;
    // The display size asked of the Sender and not yet answered, and the size
    // the frame goes back to on a refusal (GUI thread).
    struct ResolutionRequest
    {
        bool pending = false;
        int width = 0, height = 0;
        bool reportFailure = false;
        int fallbackWidth = 0, fallbackHeight = 0;
    };
    ResolutionRequest m_resolutionRequest;
    // Remote areas posted for painting and their local region (GUI thread).
    std::vector<Utilities::Pixel::Rectangle> m_pendingAreas;
    QRegion m_pendingRegion;
    QRect m_reportedVisibleRect;
    QPoint m_reportedViewOrigin;
    QRect m_reportedHandleRect;
    std::weak_ptr<ReceiverPenSystem> m_penSystem;
};

} // namespace Receiver
