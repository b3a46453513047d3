/*
 * Animates the menu bar and the window borders of a remote display window between bordered and
 * borderless layouts. Two state machines hold the layouts: the menubar machine tracks bar shown or
 * hidden in both modes, and the border machine tracks the header buttons. Target geometry is
 * stored in the states by assignTargets, and the transitions animate towards it, so targets have
 * to be current before a signal such as showMenu is emitted. A change of borders first runs a time
 * line that resizes the window; its end emits showBorder or hideBorder, which drives the machines.
 * The flag m_animationInProgress is shared by these paths and keeps half-animated sizes out of the
 * targets.
 */
#include "display/DisplayViewAnimationManager.h"

#include "app/PropertyAccessors.h"
#include "app/StartupOptions.h"
#include "core/Log.h"
#include "display/CustomWindow.h"
#include "display/DisplayViewHandle.h"
#include "display/DisplayViewMenubar.h"
#include "display/DisplayViewMenubarBorderless.h"
#include "display/DisplayViewWindow.h"
#include "display/GeometryUpdateEvent.h"

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalTransition>
#include <QState>
#include <QStateMachine>
#include <QStyle>
#include <QTimeLine>
#include <QTimer>

namespace Receiver {

namespace {

// Installs a fully opaque effect on the widget. The widget owns its effect and holds one at a
// time, so setting another graphics effect later would delete this one and leave the stored
// pointer dangling.
QGraphicsOpacityEffect* opacityOn(QWidget* widget)
{
    auto* effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(1.0);
    widget->setGraphicsEffect(effect);
    return effect;
}

} // namespace

// The window, the form and the child widgets passed in must already exist, because the initializer
// list and the body read sizes and buttons from them. The window becomes the parent and so owns
// this object.
DisplayViewAnimationManager::DisplayViewAnimationManager(DisplayViewWindow* window, DisplayViewMenubar* menubar,
                                                         DisplayViewHandle* handle,
                                                         DisplayViewMenubarBorderless* borderless, CustomWindow* form)
    : QObject(window)
    , m_menubar(menubar)
    , m_handle(handle)
    , m_borderless(borderless)
    , m_headerLayoutWidget(form->headerLayoutWidget)
    , m_window(window)
    , m_form(form)
    , m_menubarMachine(new QStateMachine(this))
    , m_borderMachine(new QStateMachine(this))
    , m_borderTimeLine(new QTimeLine(300, this))
    , m_savedWidth(window->width())
    , m_savedHeight(window->height())
    , m_hiddenMenubarHeight(DisplayViewMenubar::hiddenHeight())
    , m_fullMenubarHeight(DisplayViewMenubar::fullHeight())
    , m_menubarHeightDifference(DisplayViewMenubar::heightDifference())
{
    // The two hidingBorders states are waiting states used while the borders disappear. There is
    // one for each menu position, so the machine still knows on the other side whether the menu
    // was shown or hidden.
    m_menubarShownState = new QState(m_menubarMachine);
    m_menubarHiddenState = new QState(m_menubarMachine);
    m_hidingBordersShownState = new QState(m_menubarMachine);
    m_hidingBordersHiddenState = new QState(m_menubarMachine);
    m_borderlessMenuShownState = new QState(m_menubarMachine);
    m_borderlessMenuHiddenState = new QState(m_menubarMachine);
    m_bordersShownState = new QState(m_borderMachine);
    m_bordersHiddenState = new QState(m_borderMachine);
    for (QState* state : {m_menubarShownState, m_menubarHiddenState, m_hidingBordersShownState,
                          m_hidingBordersHiddenState, m_borderlessMenuShownState, m_borderlessMenuHiddenState})
        state->setParent(m_menubarMachine);

    // Frames are read as percentages by slotBorderFrameChanged, so the range has to stay 0 to 100
    // unless the division there changes too.
    m_borderTimeLine->setFrameRange(0, 100);
    m_borderTimeLine->setEasingCurve(QEasingCurve::OutQuart);

    // The effects are created before assignTargets, which stores them as property targets in the
    // states. The order inside the handle array matters: background, up arrow, down arrow, as
    // assignHandlePartOpacities addresses them by index.
    m_menubarOpacity = opacityOn(m_menubar);
    m_headerEffects[0] = opacityOn(form->closePB);
    m_headerEffects[1] = opacityOn(form->minimizePB);
    m_headerEffects[2] = opacityOn(form->maximizePB);
    m_handleEffects[0] = opacityOn(m_handle->bg);
    m_handleEffects[1] = opacityOn(m_handle->handlerArrowUp);
    m_handleEffects[2] = opacityOn(m_handle->handlerArrowDown);

    // The reduced form leaves out the opacities of the header buttons; start() adds them with a
    // full assignment before the machines run.
    assignTargets(false);

    addMenubarAnimations(m_menubarShownState->addTransition(this, &DisplayViewAnimationManager::hideMenu,
                                                            m_menubarHiddenState));
    addMenubarAnimations(m_menubarHiddenState->addTransition(this, &DisplayViewAnimationManager::showMenu,
                                                             m_menubarShownState));
    // These transitions carry no animations, so the strip position of the waiting state is applied
    // at once.
    m_menubarShownState->addTransition(this, &DisplayViewAnimationManager::hideBorder, m_hidingBordersShownState);
    m_menubarHiddenState->addTransition(this, &DisplayViewAnimationManager::hideBorder,
                                        m_hidingBordersHiddenState);
    // The menubar machine moves on only when the border machine reports that its hidden state has
    // all its values, that is after the header buttons have faded out. This signal is what keeps
    // the two machines in step.
    m_hidingBordersShownState->addTransition(m_bordersHiddenState, &QState::propertiesAssigned,
                                             m_borderlessMenuShownState);
    m_hidingBordersHiddenState->addTransition(m_bordersHiddenState, &QState::propertiesAssigned,
                                              m_borderlessMenuHiddenState);
    // The way back needs no waiting state: the borderless states listen directly for the end of
    // the header button fade-in and return to the bordered state with the same menu position.
    m_borderlessMenuShownState->addTransition(m_bordersShownState, &QState::propertiesAssigned,
                                              m_menubarShownState);
    m_borderlessMenuHiddenState->addTransition(m_bordersShownState, &QState::propertiesAssigned,
                                               m_menubarHiddenState);
    addBorderlessAnimations(m_borderlessMenuShownState->addTransition(
        this, &DisplayViewAnimationManager::hideBorderlessMenu, m_borderlessMenuHiddenState));
    addBorderlessAnimations(m_borderlessMenuHiddenState->addTransition(
        this, &DisplayViewAnimationManager::showBorderlessMenu, m_borderlessMenuShownState));
    addHeaderButtonAnimations(
        m_bordersShownState->addTransition(this, &DisplayViewAnimationManager::hideBorder, m_bordersHiddenState));
    addHeaderButtonAnimations(
        m_bordersHiddenState->addTransition(this, &DisplayViewAnimationManager::showBorder, m_bordersShownState));

    // Slots run in the order they are connected, so the animation flag is already cleared and the
    // geometry released when menubarShown reaches its listeners.
    connect(m_menubarShownState, &QState::propertiesAssigned, this,
            &DisplayViewAnimationManager::slotPinnedBorderAssigned);
    connect(m_menubarShownState, &QState::propertiesAssigned, this, &DisplayViewAnimationManager::menubarShown);
    connect(m_menubarHiddenState, &QState::propertiesAssigned, this,
            &DisplayViewAnimationManager::slotUnpinnedBorderAssigned);
    connect(m_menubarHiddenState, &QState::propertiesAssigned, this, &DisplayViewAnimationManager::menubarHidden);
    connect(m_bordersShownState, &QState::propertiesAssigned, this,
            &DisplayViewAnimationManager::slotShowBorderAssigned);
    connect(m_bordersHiddenState, &QState::propertiesAssigned, this,
            &DisplayViewAnimationManager::slotHideBorderAssigned);
    // For the borderless states slotGeometryChanged is connected last, so the animation flag is
    // still set while the first two signals are handled.
    connect(m_borderlessMenuShownState, &QState::propertiesAssigned, this,
            &DisplayViewAnimationManager::showHandlerBorderless);
    connect(m_borderlessMenuShownState, &QState::propertiesAssigned, this,
            &DisplayViewAnimationManager::menubarShown);
    connect(m_borderlessMenuShownState, &QState::propertiesAssigned, this,
            &DisplayViewAnimationManager::slotGeometryChanged);
    connect(m_borderlessMenuHiddenState, &QState::propertiesAssigned, this,
            &DisplayViewAnimationManager::hideHandlerBorderless);
    connect(m_borderlessMenuHiddenState, &QState::propertiesAssigned, this,
            &DisplayViewAnimationManager::menubarHidden);
    connect(m_borderlessMenuHiddenState, &QState::propertiesAssigned, this,
            &DisplayViewAnimationManager::slotGeometryChanged);

    connect(m_handle, &DisplayViewHandle::clicked, this, &DisplayViewAnimationManager::slotHandleClicked);
    connect(m_menubar->bordersPB, &QPushButton::toggled, this, &DisplayViewAnimationManager::slotBordersPB);
    // The button on the strip is only forwarded as this object's own handleClicked signal; it does
    // not go through slotHandleClicked here.
    connect(m_borderless->showMenuButton, &QPushButton::clicked, this, &DisplayViewAnimationManager::handleClicked);
    connect(this, &DisplayViewAnimationManager::tryToHideHandler, this,
            &DisplayViewAnimationManager::slotTryToHideHandle);
    connect(m_menubar, &DisplayViewMenubar::leaveMenu, this, &DisplayViewAnimationManager::slotLeaveMenu);
    connect(m_menubar, &DisplayViewMenubar::leaveMenu, this, &DisplayViewAnimationManager::handleClicked);
    connect(this, &DisplayViewAnimationManager::showHandlerBorderless, this,
            &DisplayViewAnimationManager::slotShowHandlerBorderless);
    connect(this, &DisplayViewAnimationManager::hideHandlerBorderless, this,
            &DisplayViewAnimationManager::slotHideHandlerBorderless);
    connect(m_borderTimeLine, &QTimeLine::frameChanged, this, &DisplayViewAnimationManager::slotBorderFrameChanged);
    connect(m_borderTimeLine, &QTimeLine::finished, this, &DisplayViewAnimationManager::slotBorderTimeLineFinished);
}

// The machines and the time line are children of this object and are deleted by the QObject base
// destructor, after this body has run. Stopping the time line here ends its frames before that.
DisplayViewAnimationManager::~DisplayViewAnimationManager()
{
    m_menubarMachine->stop();
    m_borderMachine->stop();
    m_borderTimeLine->stop();
}

// No start or end value is set: the state machine takes the end from the value assigned in the
// entered state and starts from the current one. A transition does not own its animations, so this
// object is made the parent.
QPropertyAnimation* DisplayViewAnimationManager::animation(QObject* target, const char* property)
{
    return new QPropertyAnimation(target, property, this);
}

// An animation takes effect only if the entered state assigns the same property of the same
// object; an assigned property without an animation here would jump to its value. Each call
// creates new animation objects, so showing and hiding do not share any.
void DisplayViewAnimationManager::addMenubarAnimations(QSignalTransition* transition)
{
    transition->addAnimation(animation(m_menubarOpacity, "opacity"));
    transition->addAnimation(animation(m_borderless, "pos"));
    transition->addAnimation(animation(m_form->header, "size"));
    transition->addAnimation(animation(m_headerLayoutWidget, "geometry"));
    transition->addAnimation(animation(m_form->scrollArea, "geometry"));
    transition->addAnimation(animation(m_window, "size"));
    transition->addAnimation(animation(m_menubar, "size"));
    transition->addAnimation(animation(m_handle, "pos"));
    for (QGraphicsOpacityEffect* effect : m_handleEffects)
        transition->addAnimation(animation(effect, "opacity"));
}

// Without borders the strip slides over the view, so neither the window size nor the scroll area
// is animated, only the strip and the handle.
void DisplayViewAnimationManager::addBorderlessAnimations(QSignalTransition* transition)
{
    transition->addAnimation(animation(m_borderless, "pos"));
    transition->addAnimation(animation(m_handle, "pos"));
    for (QGraphicsOpacityEffect* effect : m_handleEffects)
        transition->addAnimation(animation(effect, "opacity"));
}

void DisplayViewAnimationManager::addHeaderButtonAnimations(QSignalTransition* transition)
{
    for (QGraphicsOpacityEffect* effect : m_headerEffects)
        transition->addAnimation(animation(effect, "opacity"));
}

// Both conditions are needed: with the property off but no automation mode the result is false and
// the menu bar stays available.
bool DisplayViewAnimationManager::isMenubarDisabled()
{
    return !getBoolProperty("IsMenubarEnabled") && StartupOptions::instance().automationMode;
}

bool DisplayViewAnimationManager::bordersChecked() const
{
    return m_menubar->bordersPB->isChecked();
}

// During an animation the live width is an intermediate value, so the width last stored by
// recordSavedSize is used. Targets built from the live value would drift with each recalculation.
int DisplayViewAnimationManager::currentWidth() const
{
    return m_animationInProgress ? m_savedWidth : m_window->width();
}

int DisplayViewAnimationManager::currentHeight() const
{
    return m_animationInProgress ? m_savedHeight : m_window->height();
}

void DisplayViewAnimationManager::recordSavedSize()
{
    m_savedWidth = m_window->width();
    m_savedHeight = m_window->height();
}

QSize DisplayViewAnimationManager::targetSize() const
{
    return QSize(m_targetWidth, m_targetHeight);
}

// ---- Targets ------------------------------------------------------------------

void DisplayViewAnimationManager::assignTargets(bool full)
{
    // Callers that pass true do so once the widgets have their real sizes; the constructor passes
    // false.
    if (full) {
        m_hiddenStripOffset = -m_borderless->height();
        assignHeaderButtonOpacities();
    }
    assignHandlePositions();
    assignStripAndSizes();
    assignFrameGeometry();
    assignHandlePartOpacities();
    m_menubarShownState->assignProperty(m_menubarOpacity, "opacity", 1.0);
    m_menubarHiddenState->assignProperty(m_menubarOpacity, "opacity", 0.0);
    assignFrameGeometry();
}

// Skipped during an animation, because several targets are derived from current widget sizes that
// are then still moving. Paths that end an animation clear the flag and recompute the targets
// themselves.
void DisplayViewAnimationManager::refreshTargets()
{
    if (!m_animationInProgress)
        assignTargets(true);
}

void DisplayViewAnimationManager::assignHeaderButtonOpacities()
{
    for (QGraphicsOpacityEffect* effect : m_headerEffects) {
        m_bordersShownState->assignProperty(effect, "opacity", 1.0);
        m_bordersHiddenState->assignProperty(effect, "opacity", 0.0);
    }
}

// Only the vertical position is meant to change, so the current x is stored with each target. If
// the handle has moved sideways since the last assignment, the targets must be recomputed or the
// next transition pulls it back to the old x.
void DisplayViewAnimationManager::assignHandlePositions()
{
    const int x = m_handle->x();
    m_menubarShownState->assignProperty(m_handle, "pos", QPoint(x, m_handle->mapY(m_fullMenubarHeight)));
    m_menubarHiddenState->assignProperty(m_handle, "pos", QPoint(x, m_handle->mapY(m_hiddenMenubarHeight)));
    // Uses the nominal height of the bar, which slotPinPB updates before it recomputes the
    // targets, and not the height of the widget.
    m_borderlessMenuShownState->assignProperty(m_handle, "pos",
                                               QPoint(x, m_handle->mapY(m_menubar->menubarHeight() - 1)));
    m_borderlessMenuHiddenState->assignProperty(m_handle, "pos", QPoint(x, m_handle->mapY(0)));
}

void DisplayViewAnimationManager::assignStripAndSizes()
{
    const int w = currentWidth();
    const int hb = m_borderless->height();
    const int sy = m_form->scrollArea->verticalScrollBar()->y();
    // With borders the strip is parked with its lower edge at the top of the scroll bar. For a
    // scroll bar at y 0 and a strip 40 high this gives y -40, just out of view.
    m_menubarShownState->assignProperty(m_borderless, "pos", QPoint(0, sy - hb));
    m_menubarHiddenState->assignProperty(m_borderless, "pos", QPoint(0, sy - hb));
    m_hidingBordersShownState->assignProperty(m_borderless, "pos", QPoint(0, -hb));
    m_hidingBordersHiddenState->assignProperty(m_borderless, "pos", QPoint(0, 0));
    m_borderlessMenuShownState->assignProperty(m_borderless, "pos", QPoint(0, 0));
    m_borderlessMenuHiddenState->assignProperty(m_borderless, "pos", QPoint(0, -hb));
    // The 10 pixels are the margin of 5 on each side that the scroll area geometry uses as well: a
    // window 800 wide gets a header 790 wide.
    m_menubarShownState->assignProperty(m_form->header, "size", QSize(w - 10, m_fullMenubarHeight));
    m_menubarHiddenState->assignProperty(m_form->header, "size", QSize(w - 10, m_hiddenMenubarHeight));
    m_menubarShownState->assignProperty(m_menubar, "size", QSize(m_menubar->width(), m_fullMenubarHeight));
    // Leaves room for four buttons of the close button's width: at 800 wide with buttons of 30 the
    // bar becomes 680 wide.
    m_menubarHiddenState->assignProperty(m_menubar, "size",
                                         QSize(w - 4 * m_form->closePB->width(), m_hiddenMenubarHeight));
}

void DisplayViewAnimationManager::assignFrameGeometry()
{
    const int w = currentWidth();
    const int h = currentHeight();
    const int s = m_form->scrollArea->height();
    QScrollArea* scrollArea = m_form->scrollArea;
    // A maximized window has its two sizes given by the window itself, while a normal window grows
    // and shrinks by the height difference of the menu bar.
    if (m_window->maximized()) {
        const QSize shown = m_window->firstMaximizedLayoutSize();
        const QSize hidden = m_window->secondMaximizedLayoutSize();
        int shownHeight, hiddenHeight;
        if (scrollArea->verticalScrollBar()->isVisible()) {
            shownHeight = shown.height() - 56;
            hiddenHeight = shown.height() - 30;
        } else {
            shownHeight = s + m_menubarHeightDifference;
            hiddenHeight = m_pinned ? s - m_menubarHeightDifference : s;
            // Qt does not shrink a widget below its minimum height, so the minimum is lowered
            // first; otherwise the window could not reach the hidden layout.
            if (hidden.height() < m_window->minimumHeight())
                m_window->setMinimumHeight(hidden.height());
        }
        m_menubarShownState->assignProperty(m_window, "size", shown);
        m_menubarHiddenState->assignProperty(m_window, "size", hidden);
        m_menubarShownState->assignProperty(scrollArea, "geometry",
                                            QRect(5, m_fullMenubarHeight, w - 10, shownHeight));
        m_menubarHiddenState->assignProperty(scrollArea, "geometry",
                                             QRect(5, m_hiddenMenubarHeight, w - 10, hiddenHeight));
        const int headerWidth = m_form->header->width();
        m_menubarShownState->assignProperty(m_headerLayoutWidget, "geometry",
                                            QRect(0, 0, headerWidth, m_fullMenubarHeight));
        m_menubarHiddenState->assignProperty(m_headerLayoutWidget, "geometry",
                                             QRect(0, 0, headerWidth, m_hiddenMenubarHeight));
        return;
    }
    // The scroll area keeps its height s and only moves down; the window grows by the difference
    // instead, so showing the menu does not cover or shrink the remote picture.
    m_menubarShownState->assignProperty(scrollArea, "geometry", QRect(5, m_fullMenubarHeight, w - 10, s));
    m_menubarShownState->assignProperty(m_headerLayoutWidget, "geometry", QRect(0, 0, w - 10, m_fullMenubarHeight));
    m_menubarShownState->assignProperty(m_window, "size", QSize(w, h + m_menubarHeightDifference));
    // The widget's own height: slotPinPB has already set the bar's nominal
    // height when the targets are recomputed, the widget animates later.
    const int hiddenWindowHeight = m_menubar->height() == m_fullMenubarHeight ? h - m_menubarHeightDifference : h;
    // If the wanted height falls below the minimum, the window stops at the minimum and the scroll
    // area is made taller to take up the spare room. For example, with a minimum of 300 and a
    // wanted 290, a hidden bar height of 10 turns s = 250 into 260.
    const int hiddenScrollHeight = hiddenWindowHeight < m_window->minimumHeight() ? s + m_hiddenMenubarHeight : s;
    m_menubarHiddenState->assignProperty(m_window, "size", QSize(w, hiddenWindowHeight));
    m_menubarHiddenState->assignProperty(scrollArea, "geometry",
                                         QRect(5, m_hiddenMenubarHeight, w - 10, hiddenScrollHeight));
    m_menubarHiddenState->assignProperty(m_headerLayoutWidget, "geometry",
                                         QRect(0, 0, w - 10, m_hiddenMenubarHeight));
}

// A shown menu gets an opaque handle with the up arrow, a hidden one a half transparent handle
// with the down arrow. If the menu bar is disabled, all parts get opacity 0 in every state, so no
// transition can bring the handle back into view.
void DisplayViewAnimationManager::assignHandlePartOpacities()
{
    const bool disabled = isMenubarDisabled();
    auto assign = [this, disabled](QState* state, double background, double up, double down) {
        state->assignProperty(m_handleEffects[0], "opacity", disabled ? 0.0 : background);
        state->assignProperty(m_handleEffects[1], "opacity", disabled ? 0.0 : up);
        state->assignProperty(m_handleEffects[2], "opacity", disabled ? 0.0 : down);
    };
    assign(m_menubarShownState, 1.0, 1.0, 0.0);
    assign(m_menubarHiddenState, 0.5, 0.0, 0.5);
    assign(m_borderlessMenuShownState, 1.0, 1.0, 0.0);
    assign(m_borderlessMenuHiddenState, 0.5, 0.0, 0.5);
}

// ---- Operations for the window ---------------------------------------------------

void DisplayViewAnimationManager::start()
{
    // The values must be assigned before the machines start, because a state applies its
    // properties when it is entered. Later changes to the active state's assignments have no
    // effect until it is entered again.
    if (!m_animationInProgress) {
        m_hiddenStripOffset = -m_borderless->height();
        assignTargets(true);
    }
    const bool bordered = bordersChecked();
    if (bordered)
        m_menubarMachine->setInitialState(m_pinned ? m_menubarShownState : m_menubarHiddenState);
    else
        m_menubarMachine->setInitialState(m_pinned ? m_borderlessMenuShownState : m_borderlessMenuHiddenState);
    m_borderMachine->setInitialState(bordered ? m_bordersShownState : m_bordersHiddenState);
    // QStateMachine::start() enters the initial state only when control returns to the event loop,
    // so the calls below still run before that.
    m_borderMachine->start();
    m_menubarMachine->start();
    // Has to be set before the two calls that follow, since slotPinPB returns at once and
    // slotBordersPB skips its layout work while it is false.
    m_started = true;
    slotPinPB(m_pinned);
    slotBordersPB(bordered);
}

// A disabled menu bar overrides the request. Before start() this only stores the flags and updates
// the controls and the handle; start() later picks its initial states from m_pinned.
void DisplayViewAnimationManager::setMenuEnabled(bool enabled)
{
    const bool effective = isMenubarDisabled() ? false : enabled;
    m_pinned = effective;
    m_autoShow = effective;
    slotPinPB(effective);
    updateMenubarControls(effective);
    m_handle->setMenuEnabled(effective);
    if (effective)
        m_handle->showHandle();
    else
        m_handle->hideHandle();
}

// The size is recorded even during an animation, while the targets are left alone until it has
// ended.
void DisplayViewAnimationManager::windowResized()
{
    recordSavedSize();
    if (!m_animationInProgress)
        assignTargets(true);
}

void DisplayViewAnimationManager::refreshHiddenLayout()
{
    if (!m_pinned && !m_animationInProgress) {
        m_hiddenStripOffset = -m_borderless->height();
        assignTargets(true);
    }
}

// In touch mode the border and command buttons give way to the keyboard and virtual mouse buttons,
// and these two stay visible even when shown is false. The targets are recomputed here only
// outside an animation.
void DisplayViewAnimationManager::updateMenubarControls(bool shown)
{
    for (QWidget* w : std::initializer_list<QWidget*>{m_menubar->ctrlAltDelPB, m_menubar->lbBandwidth,
                                                      m_menubar->lbUpdates, m_menubar->imgQualityTL,
                                                      m_menubar->settingsPB})
        w->setVisible(shown);
    m_menubar->workstationTL->hide();
    m_menubar->spc07->hide();
    if (m_touchMode) {
        m_menubar->bordersPB->hide();
        m_menubar->commandPB->hide();
        m_menubar->keyboardPB->show();
        m_menubar->virtualMousePB->show();
    } else {
        m_menubar->bordersPB->setVisible(shown);
        m_menubar->commandPB->setVisible(shown);
        m_menubar->keyboardPB->hide();
        m_menubar->virtualMousePB->hide();
    }
    if (!m_animationInProgress)
        assignTargets(true);
}

// Touch and desktop mode use separate pairs of close and minimize buttons. Only the pair of the
// current mode is changed, so the other pair keeps its visibility.
void DisplayViewAnimationManager::updateWindowButtons(bool visible)
{
    if (m_touchMode) {
        m_menubar->closePB->setVisible(visible);
        m_menubar->minimizePB->setVisible(visible);
        m_menubar->spc05->setVisible(visible);
        m_menubar->spc06->setVisible(visible);
    } else {
        m_menubar->closePBDesk->setVisible(visible);
        m_menubar->minimizePBDesk->setVisible(visible);
        m_menubar->spc05->hide();
        m_menubar->spc06->hide();
    }
}

// ---- Menubar and handle -------------------------------------------------------------

void DisplayViewAnimationManager::slotMouseMoveEvent(QMouseEvent* event)
{
    const QPoint position = event->position().toPoint();
    m_lastMouseX = position.x();
    m_lastMouseY = position.y();
    // Subtracting the scroll position turns the position in the scrolled content into one relative
    // to the visible top. At y 510 and a scroll position of 500 the result is 10, which is over a
    // handle 30 high and shows it.
    const int top = m_lastMouseY - m_window->verticalScrollBar()->sliderPosition();
    const int hh = m_handle->height();
    if (isMenubarDisabled())
        m_handle->hideHandle();
    else if (top < hh && m_autoShow)
        m_handle->showHandle();
    else if (!m_pinned)
        QTimer::singleShot(1000, this, &DisplayViewAnimationManager::tryToHideHandler);
}

// Decides by the state at the time the timer fires: if the mouse has gone back to the top, the
// menu has been pinned or touch mode is on, the handle stays.
void DisplayViewAnimationManager::slotTryToHideHandle()
{
    const int top = m_lastMouseY - m_window->verticalScrollBar()->sliderPosition();
    if (top >= m_handle->height() && !m_pinned && !m_touchMode)
        m_handle->hideHandle();
}

void DisplayViewAnimationManager::slotHandleClicked()
{
    m_pinned = !m_pinned;
    m_handle->setHandleImage(m_pinned || bordersChecked());
    slotPinPB(m_pinned);
}

// Order matters here: the flag is cleared so that targets come from live sizes, the bar gets its
// nominal height, the targets are assigned, and only then is the signal emitted that starts the
// transition.
void DisplayViewAnimationManager::slotPinPB(bool shown)
{
    if (!m_started)
        return;
    m_animationInProgress = false;
    m_window->allowGeometryChange();
    m_menubar->setMenuShown(shown);
    assignTargets(true);
    const bool bordered = bordersChecked();
    // From here on currentWidth and currentHeight return the saved size, which is why the bordered
    // branches record it before emitting. The flag is cleared again when the entered state reports
    // its properties assigned.
    m_animationInProgress = true;
    if (shown) {
        if (bordered) {
            recordSavedSize();
            Q_EMIT showMenu();
        } else {
            Q_EMIT showBorderlessMenu();
        }
    } else {
        m_borderless->repaint();
        if (bordered) {
            recordSavedSize();
            m_borderless->show();
            Q_EMIT hideMenu();
        } else {
            Q_EMIT hideBorderlessMenu();
        }
    }
    m_window->applyViewSizeConstraints();
    m_handle->setMenuShown(shown);
    updateMenubarControls(shown);
    m_menubar->settingsPB->setChecked(false);
}

// Emitting when the menu is already hidden moves no state, since only the shown states have a
// transition for these signals. The pinned flag is left as it is.
void DisplayViewAnimationManager::slotLeaveMenu()
{
    if (bordersChecked())
        Q_EMIT hideMenu();
    else
        Q_EMIT hideBorderlessMenu();
}

// ---- Borders ----------------------------------------------------------------------

void DisplayViewAnimationManager::slotBordersPB(bool bordered)
{
    QX_LOG_DEBUG("DisplayViewAnimationManager::slotBordersPB");
    // Before start() a toggle does nothing but arm the time line.
    if (m_started) {
        if (bordered) {
            updateWindowButtons(m_touchMode);
        } else {
            recordSavedSize();
            m_form->scrollArea->setStyleSheet(QStringLiteral("border-width:0px;"));
            m_window->setBothScrollBarsOff();
        }
        // Must come before the flag is set below, as must updateBorderTimelineState, which makes
        // the same check.
        if (!m_animationInProgress)
            assignTargets(true);
        m_window->allowGeometryChange();
        updateBorderTimelineState(bordered);
        m_handle->setBordered(bordered);
        m_animationInProgress = true;
        // The first call only prepares direction and target size, because the window already has
        // its initial layout; the time line runs from the second call on.
        if (m_borderTimeLineArmed)
            startBorderTimeline();
        updateMenubarControls(m_touchMode);
        m_window->setBorderChangeArmed(true);
    }
    m_borderTimeLineArmed = true;
}

// Prepares the end values for the time line. Going to borders, the bar moves back into the header
// right away; going borderless, that move waits for slotHideBorderAssigned so the header stays
// complete while it is still visible.
void DisplayViewAnimationManager::updateBorderTimelineState(bool bordered)
{
    QX_LOG_DEBUG("DisplayViewAnimationManager::updateBorderTimelineState");
    if (!m_animationInProgress)
        assignTargets(true);
    if (bordered) {
        m_menubar->setParent(m_headerLayoutWidget);
        m_menubar->setTopBorder(true);
        // Changing the parent of a widget hides it, so the bar has to be shown again.
        m_menubar->show();
        m_form->header->show();
        m_borderless->repaint();
        m_borderless->move(0, -m_borderless->height());
        const QSize target = m_window->maximized() ? m_window->maximizedSize() : m_window->releasedSize();
        m_targetWidth = target.width();
        m_targetHeight = target.height();
        m_layoutXOffset = 5;
        m_headerHeightTarget = m_form->header->height();
    } else {
        m_borderless->repaint();
        const QSize target = m_window->frameBufferSize();
        m_targetWidth = target.width();
        m_targetHeight = target.height();
        m_headerHeightTarget = 0;
        m_layoutXOffset = 0;
    }
    // Backward means the frames fall from 100 to 0, so offsets scaled by the frame shrink to 0
    // when the borders go away.
    m_borderTimeLine->setDirection(bordered ? QTimeLine::Forward : QTimeLine::Backward);
}

// Stopping a time line does not emit finished, so an interrupted run never reaches
// slotBorderTimeLineFinished and only the last one completes the change.
void DisplayViewAnimationManager::startBorderTimeline()
{
    QX_LOG_DEBUG("DisplayViewAnimationManager::startBorderTimeline");
    // A change of the borders while the time line still runs restarts it
    // towards the new target (a running time line ignores start()).
    if (m_borderTimeLine->state() == QTimeLine::Running)
        m_borderTimeLine->stop();
    m_borderTimeLine->start();
}

void DisplayViewAnimationManager::slotBorderFrameChanged(int frame)
{
    const double f = frame / 100.0;
    const int w = m_window->width();
    const int h = m_window->height();
    // A released size of -1 (no release yet) keeps the current size.
    const int targetWidth = m_targetWidth > 0 ? m_targetWidth : w;
    const int targetHeight = m_targetHeight > 0 ? m_targetHeight : h;
    // The step starts from the live size, not from the size at the beginning, so it converges
    // faster than the frame suggests. From 800 to 1000, frame 50 gives 900 and a following frame
    // 75 gives 975; frame 100 gives exactly 1000. Running backward, the early high frames cover
    // most of the distance.
    const int newWidth = static_cast<int>(w + (targetWidth - w) * f);
    const int newHeight = static_cast<int>(h + (targetHeight - h) * f);
    QWidget* header = m_form->header;
    QRect scrollRect;
    if (bordersChecked()) {
        // The header slides between x 0 and its margin of 5: at frame 40 it is at x 2.
        header->setGeometry(static_cast<int>(5 * f), 0, w - 10, header->height());
        m_menubar->resize(header->width() - m_window->headerButtonsWidth(), header->height());
        scrollRect = QRect(5, static_cast<int>(f * m_headerHeightTarget), newWidth - 10,
                           newHeight - header->height() - 5);
    } else {
        header->setGeometry(static_cast<int>(5 * f), 0, w, header->height());
        m_menubar->resize(header->width() - 5, header->height());
        const int y0 = m_form->scrollArea->y();
        // The factor is 1 - f because the frames fall in this direction. With y0 = 40 and a target
        // of 0, frame 50 gives 20; y0 is read anew each time, so a following frame 25 gives 5, and
        // frame 0 ends at the target.
        scrollRect = QRect(m_layoutXOffset, static_cast<int>(y0 + (m_headerHeightTarget - y0) * (1 - f)), w, h);
    }
    m_window->applyViewSizeConstraints();
    m_window->resize(newWidth, newHeight);
    if (m_window->isVisible())
        m_handle->clampToParent();
    m_form->scrollArea->setGeometry(scrollRect);
    m_headerLayoutWidget->resize(header->size());
    // Read after the resize above, so the strip spans the new window width.
    m_borderless->resize(m_window->width(), m_borderless->height());
}

void DisplayViewAnimationManager::slotBorderTimeLineFinished()
{
    m_animationInProgress = false;
    // The window now has its final size, so the targets are rebuilt before the signals below start
    // transitions that use them.
    assignTargets(true);
    if (bordersChecked()) {
        m_form->scrollArea->setStyleSheet(QStringLiteral("border-width:1px;"));
        m_window->updateScrollBarPoliciesUnlessAnimating();
        m_window->applyViewSizeConstraints();
        // Only the border machine reacts to this directly; the menubar machine follows once the
        // header buttons have faded in.
        Q_EMIT showBorder();
    } else {
        // Both machines react: the border machine fades the header buttons out while the menubar
        // machine goes to its waiting state.
        Q_EMIT hideBorder();
    }
    // The event is posted, so it is handled after the current slot returns. The event queue takes
    // ownership, hence the allocation with new.
    QCoreApplication::postEvent(m_handle, new GeometryUpdateEvent);
}

// ---- State slots ------------------------------------------------------------------------

void DisplayViewAnimationManager::slotPinnedBorderAssigned()
{
    m_animationInProgress = false;
    m_window->allowGeometryChange();
    m_window->applyViewSizeConstraints();
    m_window->updateScrollBarPoliciesUnlessAnimating();
    QCoreApplication::postEvent(m_window, new GeometryUpdateEvent);
}

// Does the same cleanup as for the shown menu first, so the flag is already cleared and the
// targets can be computed from the settled, smaller window.
void DisplayViewAnimationManager::slotUnpinnedBorderAssigned()
{
    slotPinnedBorderAssigned();
    updateWindowButtons(m_touchMode);
    updateMenubarControls(false);
    assignTargets(true);
    QTimer::singleShot(1000, this, &DisplayViewAnimationManager::tryToHideHandler);
}

void DisplayViewAnimationManager::slotShowBorderAssigned()
{
    updateMenubarControls(true);
    m_window->update();
    Q_EMIT canResize(BordersShown);
}

// Runs when the header buttons have faded out. The bar moves into the strip before the header is
// hidden, and since changing the parent hides it, it is shown explicitly. The bar's own window
// buttons then replace those of the hidden header.
void DisplayViewAnimationManager::slotHideBorderAssigned()
{
    m_menubar->setParent(m_borderless->centralWidget);
    m_menubar->setTopBorder(false);
    m_borderless->show();
    m_form->header->hide();
    m_menubar->show();
    updateMenubarControls(true);
    Q_EMIT canResize(BordersHidden);
    updateWindowButtons(true);
}

// Ends the animation for the borderless states; the bordered ones do this in
// slotPinnedBorderAssigned.
void DisplayViewAnimationManager::slotGeometryChanged()
{
    m_animationInProgress = false;
    QCoreApplication::postEvent(m_window, new GeometryUpdateEvent);
}

// Style sheet rules that depend on a dynamic property are not evaluated again when the property
// changes, so the style has to be reapplied with unpolish and polish. Outside touch mode the
// scroll bar keeps its style.
void DisplayViewAnimationManager::restyleVerticalScrollBar(const char* css)
{
    if (!m_touchMode)
        return;
    QScrollBar* bar = m_form->scrollArea->verticalScrollBar();
    bar->setProperty("css", QString::fromLatin1(css));
    bar->setStyleSheet(bar->styleSheet());
    bar->style()->unpolish(bar);
    bar->style()->polish(bar);
}

void DisplayViewAnimationManager::slotShowHandlerBorderless()
{
    // The timer hides the handle only if the menu is no longer pinned when it fires.
    QTimer::singleShot(1000, this, &DisplayViewAnimationManager::tryToHideHandler);
    m_borderless->repaint();
    restyleVerticalScrollBar("scrollbar-bordeless-pinned");
}

void DisplayViewAnimationManager::slotHideHandlerBorderless()
{
    m_borderless->repaint();
    restyleVerticalScrollBar("scrollbar-bordeless-unpinned");
}

} // namespace Receiver

#include "moc_DisplayViewAnimationManager.cpp"
