#pragma once
// The top-level window of one session's remote display: a frameless container
// holding the session's display view in its scroll area, with the menubar and
// its borderless strip, the drag handle, the quality slider, the settings
// pop-up, the gesture notice and the virtual-mouse tutorial around it. It
// binds the session's window settings to itself, follows the remote
// resolution, the lens and the codec, sizes and places itself (borders,
// maximising, the touch layout, dragging with snapping, the remembered
// position and size) and confirms a disconnect with the user.
//
// All of it runs on the GUI thread; the session's signals that may come from
// other threads (resolution, lens, codec) only post events to the window.
#include "core/CustomEvent.h"
#include "display/Container.h"
#include "display/DisplayViewAnimationManager.h"

#include <QCursor>
#include <QPoint>
#include <QSize>

#include <functional>
#include <memory>

class QScrollBar;

namespace Utilities {
class QProperty;
}

namespace Receiver {

class DisplayView;
class DisplayViewHandle;
class DisplayViewMenubar;
class DisplayViewMenubarBorderless;
class DisplayViewSettings;
class HighlightColorHandler;
class IsHighlightColorEnabledHandler;
class IsRemoteDisplayWindowVisibleHandler;
class LensIsEnabledHandler;
class RemoteDisplayWindowXHandler;
class RemoteDisplayWindowYHandler;
class ScrollBarIsEnabledHandler;
class ScrollXHandler;
class ScrollYHandler;
class IDisplayWindowDirector;
class IDisplayWindowSession;
class IMainWindowPanel;
class IScreenGeometry;
class MappedGestureNotification;
class QualitySlider;
class SnapHelper;
class VirtualMouseTutorial;

class DisplayViewWindow : public Container
{
    Q_OBJECT
public:
    class ResolutionModifiedEvent : public Utilities::CustomEvent<ResolutionModifiedEvent>
    {
    public:
        ResolutionModifiedEvent(int w, int h) : width(w), height(h) {}
        int width, height;
    };

    // Asks the user whether to disconnect; answers true to go on.
    typedef std::function<bool()> DisconnectQuestion;

    // The screens default to Qt's; touch mode is read from the registry's
    // touch preference (RegistryNotFoundException when there is none).
    DisplayViewWindow(IDisplayWindowDirector* director, IMainWindowPanel* mainWindow,
                      std::shared_ptr<IScreenGeometry> screens = nullptr);
    ~DisplayViewWindow() override;

    // Called once by the director: puts the view into the scroll area, binds
    // the session's settings and places the window.
    void setDisplayView(QWidget* view);

    // Container.
    bool isSizeAcceptable(int width, int height) override;
    void resetMinimumSize() override;
    void setMoveResizeActive(bool active) override;
    QSize decorationExtent() override;

    // The nine handlers of the session's window settings (null until
    // setDisplayView).
    HighlightColorHandler* highlightColorHandler() const { return m_highlightColorHandler.get(); }
    IsHighlightColorEnabledHandler* isHighlightColorEnabledHandler() const
    {
        return m_isHighlightColorEnabledHandler.get();
    }
    IsRemoteDisplayWindowVisibleHandler* isRemoteDisplayWindowVisibleHandler() const
    {
        return m_isRemoteDisplayWindowVisibleHandler.get();
    }
    ScrollBarIsEnabledHandler* scrollBarIsEnabledHandler() const { return m_scrollBarIsEnabledHandler.get(); }
    ScrollXHandler* scrollXHandler() const { return m_scrollXHandler.get(); }
    ScrollYHandler* scrollYHandler() const { return m_scrollYHandler.get(); }
    LensIsEnabledHandler* lensIsEnabledHandler() const { return m_lensIsEnabledHandler.get(); }
    RemoteDisplayWindowXHandler* remoteDisplayWindowXHandler() const
    {
        return m_remoteDisplayWindowXHandler.get();
    }
    RemoteDisplayWindowYHandler* remoteDisplayWindowYHandler() const
    {
        return m_remoteDisplayWindowYHandler.get();
    }
    // True exactly while the window has no borders.
    bool isBorderless() const { return m_resizeDisabled; }

    // Called by the director and its property handlers.
    void setSenderName(const QString& name);
    void setBorders(bool show);
    void setBordersButtonEnabled(bool enabled);
    void setMenubarEnabled(bool enabled);
    void toggleMenubarEnabled();
    void setQualitySliderEnabled(bool enabled);
    void setSnapEnabled(bool enabled) { m_snapEnabled = enabled; }
    void toggleSettingsButton();
    void setVirtualMouseChecked(bool checked);
    void startAnimations();
    void updateImageQuality(int quality);
    void setKvTarvoIndicatorEnabled(bool enabled);
    void setKvTarvoIndicatorActive(bool active);
    bool confirmDisconnect();
    void showGestureNotification(int id);
    void showStickyGestureNotification(int id);
    void hideStickyGestureNotification(int id);
    void setDisconnectQuestion(DisconnectQuestion question) { m_disconnectQuestion = std::move(question); }
    // Starts the on-screen keyboard (the keyboard button).
    void setKeyboardLauncher(std::function<void()> launcher) { m_keyboardLauncher = std::move(launcher); }

    // Called by the settings handlers.
    // Moves the window to the stored position and shows it, whatever the
    // session's visibility setting says (show() honours it).
    void showAtStoredPosition();
    // When the window is visible and away from the stored position: moves it
    // there; signalMoveEvent when the position differs.
    void applyStoredPosition();
    // Scrolls to the stored scroll position, less the lens origin while the
    // lens is on.
    void scrollToStoredPosition();

    // For the animation manager, the gesture windows and the director.
    DisplayView* displayView() const { return m_displayView; }
    IDisplayWindowSession* session() const { return m_session; }
    QScrollBar* horizontalScrollBar() const;
    QScrollBar* verticalScrollBar() const;
    QWidget* viewport() const;
    void setHorizontalScrollBarPolicy(Qt::ScrollBarPolicy policy);
    void setVerticalScrollBarPolicy(Qt::ScrollBarPolicy policy);
    void setBothScrollBarsOff();
    void allowGeometryChange() { m_geometryChangeAllowed = true; }
    void setBorderChangeArmed(bool armed) { m_borderChangeArmed = armed; }
    void repaintHeaderButtons();
    QRect handleGeometry() const;
    QRect borderlessMenubarGeometry() const;
    QSize releasedSize() const { return m_releasedSize; }
    QSize maximizedSize() const { return QSize(m_maximizedWidth, m_maximizedHeight); }
    QSize firstMaximizedLayoutSize() const { return m_firstMaximizedLayoutSize; }
    QSize secondMaximizedLayoutSize() const { return m_secondMaximizedLayoutSize; }
    int effectiveMaximumWidth() const;
    int effectiveMaximumHeight() const;
    QSize frameBufferSize() const;
    bool isViewTallerThanScrollArea() const;
    int storedX() const;
    int storedY() const;
    void applyViewSizeConstraints();
    void updateScrollBarPoliciesUnlessAnimating();
    bool touchMode() const { return m_touchMode; }
    bool isMovable() const { return m_movable; }
    bool menubarEnabled() const { return m_menubarEnabled; }
    bool closeAccepted() const { return m_closeAccepted; }
    bool dragging() const { return m_dragging; }
    QSize preferredSize() const { return m_preferredSize; }
    bool geometryChangeAllowed() const { return m_geometryChangeAllowed; }

    DisplayViewMenubar* menubar() const { return m_menubar; }
    DisplayViewMenubarBorderless* borderlessMenubar() const { return m_borderlessMenubar; }
    DisplayViewHandle* handle() const { return m_handle; }
    QualitySlider* qualitySlider() const { return m_qualitySlider; }
    DisplayViewSettings* settingsPopup() const { return m_settingsPopup; }
    DisplayViewAnimationManager* animationManager() const { return m_animationManager; }
    MappedGestureNotification* gestureNotification() const { return m_gestureNotification; }
    VirtualMouseTutorial* tutorial() const { return m_tutorial; }
    CustomWindow* form() const { return ui; }

    // Geometry (see the class comment).
    bool setBorderPolicy();
    void setTouchCapabilities();
    void doResolutionModified(int width, int height);
    void initRemoteDisplayWindowSizePropertyValues();
    void initRemoteDisplayWindowPositionPropertyValues();
    void validatePreferredPosition(QPoint position);
    void applySizeConstraints(int width, int height);
    void growBackTowardPreferredSize(const QSize& before, const QSize& heldTo);
    void updateScrollBarPolicies();
    void maximize();
    void maximizeTo(int width, int height);
    void applyTouchLayout();
    void storePosition(const QPoint& position);

public slots:
    void slotDisconnect();
    void slotQuasiMode(bool on);
    void slotDisconnected();
    void slotResolutionModified(int width, int height);
    void slotShowMenubar(bool);
    void slotSetBandwidth(const QString& text);
    void slotSetNumUpdates(const QString& text);
    void slotSendCtrlAltDel();
    void show();
    void slotLensModified();
    void slotScrollX(int value);
    void slotScrollY(int value);
    void slotCodecChanged();
    void slotMouseMoveEvent(QMouseEvent* event);
    void slotShowSlider();
    void slotSliderValueChanged(int value);
    void slotShowSettings(bool on);
    void closeSettings();
    void slotOptionClicked();
    void slotCanResize(Receiver::DisplayViewAnimationManager::ResizeType type);
    void slotDisplayViewChanged(QWidget* widget);
    void slotKeyboardClicked();
    void slotVirtualMouseRequested(bool on);
    void slotVirtualMouseClosed();
    void slotVirtualMouseActivated();
    void slotOrientationChanged(int screen);
    void slotHandleClicked();
    void slotMenubarHidden();
    void slotMenubarShown();
    void slotHorizontalSliderChanged(int);
    void slotVerticalSliderChanged(int);
    void onCloseButton() override;
    void onMaximizeButton() override;
    void rejectClose() { m_closeAccepted = false; }
    void acceptClose() { m_closeAccepted = true; }
    void slotUncheckKeyboardButton();
    void slotMenubarButtonActed();

signals:
    void signalMoveEvent();
    void signalCycleSessionWindows();
    void signalOnShow();
    void signalOnHide();
    void signalOnResize();
    void signalOnScrollX();
    void signalOnScrollY();
    void hideOptionWindow();
    void showHomeWindow();

protected:
    bool event(QEvent* event) override;
    void customEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setupMenubars();
    void validateImageQuality();
    void createHandlers();
    void refreshTouchMenubarLayout();
    void computeMaximumSize();
    bool inDragArea(const QPoint& position) const;
    void endDrag();
    void postGeometryUpdate();
    void passScrollOffset();
    int sessionId() const;
    Utilities::QProperty* sessionProperty(const char* keyTemplate) const;
    QSize desktopSize() const;

    QSize m_releasedSize{-1, -1};
    DisplayView* m_displayView = nullptr;
    DisplayViewMenubar* m_menubar = nullptr;
    DisplayViewMenubarBorderless* m_borderlessMenubar = nullptr;
    DisplayViewHandle* m_handle = nullptr;
    bool m_dragging = false;
    QPoint m_dragStartCursor;
    QPoint m_dragStartPosition;
    bool m_snapEnabled = true;
    IDisplayWindowDirector* m_director;
    QCursor m_savedViewCursor;
    QCursor m_savedWindowCursor;
    bool m_touchMode = false;
    bool m_menubarEnabled = true;
    bool m_movable = true;
    bool m_orientationChanged = false;
    QSize m_firstMaximizedLayoutSize{-1, -1};
    QSize m_secondMaximizedLayoutSize{-1, -1};
    IMainWindowPanel* m_mainWindow;
    QualitySlider* m_qualitySlider = nullptr;
    DisplayViewSettings* m_settingsPopup = nullptr;
    DisplayViewAnimationManager* m_animationManager = nullptr;
    MappedGestureNotification* m_gestureNotification = nullptr;
    QWidget* m_optionsWidget = nullptr;
    VirtualMouseTutorial* m_tutorial = nullptr;
    bool m_geometryChangeAllowed = true;
    bool m_borderChangeArmed = true;
    bool m_closeAccepted = false;
    std::shared_ptr<IScreenGeometry> m_screenGeometry;
    std::shared_ptr<SnapHelper> m_snapHelper;
    std::unique_ptr<HighlightColorHandler> m_highlightColorHandler;
    std::unique_ptr<IsHighlightColorEnabledHandler> m_isHighlightColorEnabledHandler;
    std::unique_ptr<IsRemoteDisplayWindowVisibleHandler> m_isRemoteDisplayWindowVisibleHandler;
    std::unique_ptr<ScrollBarIsEnabledHandler> m_scrollBarIsEnabledHandler;
    std::unique_ptr<ScrollXHandler> m_scrollXHandler;
    std::unique_ptr<ScrollYHandler> m_scrollYHandler;
    std::unique_ptr<LensIsEnabledHandler> m_lensIsEnabledHandler;
    std::unique_ptr<RemoteDisplayWindowXHandler> m_remoteDisplayWindowXHandler;
    std::unique_ptr<RemoteDisplayWindowYHandler> m_remoteDisplayWindowYHandler;
    int m_maximumWidth = 0;
    int m_maximumHeight = 0;
    bool m_maximizeByDoubleClick = false;
    IDisplayWindowSession* m_session = nullptr;
    DisconnectQuestion m_disconnectQuestion;
    std::function<void()> m_keyboardLauncher;
};

} // namespace Receiver
