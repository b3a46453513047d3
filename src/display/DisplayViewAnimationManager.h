/*
 * Interface of a QObject that ties one display window to its menubar, drag handle, borderless
 * menubar and form, all passed in at construction. Input arrives through plain setters and through
 * slots that take button states, time line frames and mouse events; results leave as signals. The
 * machines, the time line and the opacity effects can be read from outside through accessors,
 * while the layout offsets, saved sizes and margin stay private. Construction and start() are
 * separate steps, so that the window can be configured in between.
 */
#pragma once
// Shows and hides a display window's menubar, drag handle, header and borders
// and animates each change. Two state machines drive it: the menubar machine
// (menubar shown or hidden, in a bordered or a borderless window) and the
// border machine (header buttons shown or hidden). Entering a state assigns
// target values to widget properties; transitions animate towards them. A
// time line resizes the window while the borders go on or off.
#include <QObject>

class CustomWindow;
class QGraphicsOpacityEffect;
class QMouseEvent;
class QPropertyAnimation;
class QSignalTransition;
class QState;
class QStateMachine;
class QTimeLine;
class QWidget;

namespace Receiver {

class DisplayViewHandle;
class DisplayViewMenubar;
class DisplayViewMenubarBorderless;
class DisplayViewWindow;

class DisplayViewAnimationManager : public QObject
{
    Q_OBJECT
public:
    // Argument of canResize: 1 once the borders are hidden, 0 once shown.
    enum ResizeType { BordersShown = 0, BordersHidden = 1 };
    // Registers the enum with the meta-object system, so its values can be printed by name and
    // carried in a QVariant.
    Q_ENUM(ResizeType)

    DisplayViewAnimationManager(DisplayViewWindow* window, DisplayViewMenubar* menubar, DisplayViewHandle* handle,
                                DisplayViewMenubarBorderless* borderless, CustomWindow* form);
    ~DisplayViewAnimationManager() override;

    // Once, after the window's settings (borders, snap, menubar) are applied.
    void start();
    void setMenuEnabled(bool enabled);
    // Stores the flag and nothing more: the call itself assigns no targets and starts no
    // animation.
    void setTouchMode(bool touch) { m_touchMode = touch; }
    void windowResized();
    void refreshHiddenLayout();
    void refreshTargets();
    // A disabled menubar: "IsMenubarEnabled" off while in automation mode.
    static bool isMenubarDisabled();
    void updateMenubarControls(bool shown);
    void updateWindowButtons(bool visible);

    bool started() const { return m_started; }
    bool pinned() const { return m_pinned; }
    bool borderTimeLineArmed() const { return m_borderTimeLineArmed; }
    QTimeLine* borderTimeLine() const { return m_borderTimeLine; }
    QStateMachine* menubarMachine() const { return m_menubarMachine; }
    QStateMachine* borderMachine() const { return m_borderMachine; }
    QState* menubarShownState() const { return m_menubarShownState; }
    QState* menubarHiddenState() const { return m_menubarHiddenState; }
    QState* borderlessMenuShownState() const { return m_borderlessMenuShownState; }
    QState* borderlessMenuHiddenState() const { return m_borderlessMenuHiddenState; }
    QState* bordersShownState() const { return m_bordersShownState; }
    QState* bordersHiddenState() const { return m_bordersHiddenState; }
    QGraphicsOpacityEffect* menubarOpacity() const { return m_menubarOpacity; }
    // The slot order in m_handleEffects is fixed by these three accessors: 0 is the background, 1
    // the up arrow, 2 the down arrow. Code that fills the array has to keep to it.
    QGraphicsOpacityEffect* handleBackgroundOpacity() const { return m_handleEffects[0]; }
    QGraphicsOpacityEffect* handleUpArrowOpacity() const { return m_handleEffects[1]; }
    QGraphicsOpacityEffect* handleDownArrowOpacity() const { return m_handleEffects[2]; }
    // The index goes straight into a three-element array without a check, so i has to be 0, 1 or
    // 2.
    QGraphicsOpacityEffect* headerButtonOpacity(int i) const { return m_headerEffects[i]; }
    QSize targetSize() const;

signals:
    void hideMenu();
    void showMenu();
    void tryToHideHandler();
    void hideBorderlessMenu();
    void showBorderlessMenu();
    void hideHandlerBorderless();
    void showHandlerBorderless();
    void showBorder();
    void hideBorder();
    // The parameter type is spelled with its full scope because moc records it as text, and
    // string-based connects and queued delivery look the type up by that text.
    void canResize(Receiver::DisplayViewAnimationManager::ResizeType type);
    void handleClicked();
    void menubarHidden();
    void menubarShown();

public slots:
    void slotPinPB(bool shown);
    void slotBordersPB(bool bordered);
    void slotHideBorderAssigned();
    void slotPinnedBorderAssigned();
    void slotShowBorderAssigned();
    void slotUnpinnedBorderAssigned();
    void slotShowHandlerBorderless();
    void slotHideHandlerBorderless();
    void slotLeaveMenu();
    void slotBorderFrameChanged(int frame);
    void slotBorderTimeLineFinished();
    void slotMouseMoveEvent(QMouseEvent* event);
    void slotTryToHideHandle();
    void startBorderTimeline();
    void slotHandleClicked();
    void slotGeometryChanged();
    bool animationInProgress() const { return m_animationInProgress; }

private:
    void assignTargets(bool full);
    void assignHeaderButtonOpacities();
    void assignHandlePositions();
    void assignStripAndSizes();
    void assignFrameGeometry();
    void assignHandlePartOpacities();
    void updateBorderTimelineState(bool bordered);
    void recordSavedSize();
    int currentWidth() const;
    int currentHeight() const;
    bool bordersChecked() const;
    void addMenubarAnimations(QSignalTransition* transition);
    void addBorderlessAnimations(QSignalTransition* transition);
    void addHeaderButtonAnimations(QSignalTransition* transition);
    // QPropertyAnimation finds its property by name at run time, so the compiler does not catch a
    // misspelt property string.
    QPropertyAnimation* animation(QObject* target, const char* property);
    void restyleVerticalScrollBar(const char* css);

    DisplayViewMenubar* m_menubar;
    DisplayViewHandle* m_handle;
    DisplayViewMenubarBorderless* m_borderless;
    QWidget* m_headerLayoutWidget;
    DisplayViewWindow* m_window;
    CustomWindow* m_form;
    bool m_started = false;
    QStateMachine* m_menubarMachine;
    QStateMachine* m_borderMachine;
    QState* m_menubarShownState;
    QState* m_menubarHiddenState;
    // These two states have no accessor, unlike the other six, so other classes cannot reach them
    // through this interface.
    QState* m_hidingBordersShownState;
    QState* m_hidingBordersHiddenState;
    QState* m_borderlessMenuShownState;
    QState* m_borderlessMenuHiddenState;
    QState* m_bordersShownState;
    QState* m_bordersHiddenState;
    QTimeLine* m_borderTimeLine;
    QGraphicsOpacityEffect* m_menubarOpacity;
    // A graphics effect can be installed on one widget at a time, and moving it to a second takes
    // it off the first. Hence a separate effect per fading part.
    QGraphicsOpacityEffect* m_headerEffects[3];
    QGraphicsOpacityEffect* m_handleEffects[3];
    int m_hiddenStripOffset = 0;
    int m_layoutXOffset = 0;
    int m_headerHeightTarget = 0;
    int m_targetWidth = -1;
    int m_targetHeight = -1;
    int m_lastMouseX = 0;
    int m_lastMouseY = 0;
    bool m_animationInProgress = false;
    // The saved sizes have no default value here, unlike the targets above, so the constructor has
    // to set them before the first read.
    int m_savedWidth;
    int m_savedHeight;
    bool m_pinned = true;
    bool m_touchMode = false;
    bool m_autoShow = true;
    bool m_borderTimeLineArmed = false;
    // These three heights also lack a default and depend on the constructor.
    int m_hiddenMenubarHeight;
    int m_fullMenubarHeight;
    int m_menubarHeightDifference;
    int m_sideMargin = 10;
};

} // namespace Receiver
