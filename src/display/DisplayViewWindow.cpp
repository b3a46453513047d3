/*
 * Runs the top-level window that shows one remote session: it hosts the session's view in a scroll
 * area, with a menubar, quality slider, settings panel, handle and gesture notices around it. The
 * constructor builds and connects these parts, and setDisplayView then binds a view and its
 * session, registers the per-session settings and restores the window's size and position. User
 * actions go from the buttons through slots to the director or the view, while changes of picture
 * size arrive as posted events and end in doResolutionModified. The geometry code shares a few
 * flags: resizeEvent lays the children out only when m_geometryChangeAllowed or
 * m_orientationChanged is set, and m_touchMode, m_maximized and the borderless state choose the
 * layout. Position is kept in per-session properties, which moveEvent writes and show reads back.
 */
#include "display/DisplayViewWindow.h"

#include "app/PropertyAccessors.h"
#include "app/ReceiverProgramInfo.h"
#include "app/TouchPreference.h"
#include "app/UserProperties.h"
#include "core/Log.h"
#include "core/QProperty.h"
#include "core/Singleton.h"
#include "core/ZindraRegistry.h"
#include "display/CustomWindow.h"
#include "display/DisplayModel.h"
#include "display/DisplayView.h"
#include "display/DisplayViewMenubar.h"
#include "display/DisplayViewMenubarBorderless.h"
#include "display/DisplayViewSettings.h"
#include "display/GeometryUpdateEvent.h"
#include "display/IDisplayWindowDirector.h"
#include "display/IDisplayWindowSession.h"
#include "display/IMainWindowPanel.h"
#include "display/InputRouter.h"
#include "display/MappedGestureNotification.h"
#include "display/QtScreenGeometry.h"
#include "display/QualitySlider.h"
#include "display/SnapHelper.h"
#include "ui/VirtualMouseTutorial.h"
#include "display/WinDisplayViewHandle.h"
#include "display/handlers/HighlightColorHandler.h"
#include "display/handlers/IsHighlightColorEnabledHandler.h"
#include "display/handlers/IsRemoteDisplayWindowVisibleHandler.h"
#include "display/handlers/LensIsEnabledHandler.h"
#include "display/handlers/RemoteDisplayWindowXHandler.h"
#include "display/handlers/RemoteDisplayWindowYHandler.h"
#include "display/handlers/ScrollBarIsEnabledHandler.h"
#include "display/handlers/ScrollXHandler.h"
#include "display/handlers/ScrollYHandler.h"
#include "ui/KvMessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTimer>

#include <algorithm>
#include <mutex>
#include <shared_mutex>

namespace Receiver {

namespace {

// Smallest size of the window while it has borders; a borderless window is held to the size of the
// picture instead.
const int kMinimumWidth = 825;
const int kMinimumHeight = 500;
// Marks a coordinate that has no stored value yet; initRemoteDisplayWindowPositionPropertyValues
// looks for it and replaces it.
const int kNeverStored = -11335577;

UserProperties* store()
{
    return Utilities::Singleton<UserProperties>::instance();
}

// Registers the handler's setting (with its lock companion) unless present.
template <typename Handler> void registerWindowSetting(const std::unique_ptr<Handler>& handler)
{
    store()->addPropertyIfAbsent(handler->propertyName().toStdString(), Handler::kDefault, Handler::kType);
}

// Changes of the setting reach the handler.
template <typename Handler> void connectWindowSetting(const std::unique_ptr<Handler>& handler)
{
    // A setting that isn't registered gives no property and so no connection, which is why
    // registerWindowSetting has to run first. The handler is the receiver, so resetting it also
    // ends the connection.
    if (Utilities::QProperty* property = store()->getProperty(handler->propertyName().toStdString()))
        QObject::connect(property, &Utilities::QProperty::signalModified, handler.get(),
                         &Handler::slotPropertyHandler);
}

bool readTouchPreference()
{
    const std::shared_ptr<TouchPreference> preference =
        Zindra::ZindraRegistry::instance()->get<TouchPreference>();
    // With no preference object in the registry, touch counts as off.
    return preference && preference->isTouchEnabled();
}

// The pair of a recent-window list that belongs to the session, if present.
bool recentPair(const char* name, int sessionId, int& first, int& second)
{
    // The list is flat, two values per session: session 0 uses entries 0 and 1, session 1 entries
    // 2 and 3, so session 1 needs a list of at least four. On false, first and second keep what
    // the caller put in them, which lets callers preset their defaults.
    const std::vector<int> values = getIntVectorProperty(name);
    if (sessionId < 0 || values.size() < static_cast<size_t>(2 * sessionId + 2))
        return false;
    first = values[static_cast<size_t>(2 * sessionId)];
    second = values[static_cast<size_t>(2 * sessionId + 1)];
    return true;
}

} // namespace

// The order of construction matters here: setupMenubars connects the slider, the settings panel
// and the tutorial, so these come before it, and the animation manager takes the handle and both
// menubars, so it comes after them.
DisplayViewWindow::DisplayViewWindow(IDisplayWindowDirector* director, IMainWindowPanel* mainWindow,
                                     std::shared_ptr<IScreenGeometry> screens)
    : Container(nullptr)
    , m_director(director)
    , m_mainWindow(mainWindow)
{
    m_savedViewCursor = cursor();
    m_savedWindowCursor = cursor();

    m_qualitySlider = new QualitySlider(this);
    m_settingsPopup = new DisplayViewSettings(this);
    m_gestureNotification = new MappedGestureNotification(this, MappedGestureNotification::WindowMaker(), this);
    // The options page belongs to the main window; it is only remembered here and lent to the
    // settings panel while that panel is open.
    if (m_mainWindow && m_mainWindow->optionsPage())
        m_optionsWidget = m_mainWindow->optionsPage();
    m_tutorial = new VirtualMouseTutorial(this);

    setParent(nullptr);
    setObjectName(QStringLiteral("DisplayViewWindow"));
    const QPixmap icon = ReceiverProgramInfo::instance()->getIcon();
    if (!icon.isNull())
        setWindowIcon(QIcon(icon));
    setMouseTracking(true);

    m_handle = new WinDisplayViewHandle(this);

    setupMenubars();

    ui->scrollArea->setFrameStyle(0);
    ui->scrollArea->setMouseTracking(true);
    ui->scrollArea->horizontalScrollBar()->setTracking(true);
    ui->scrollArea->verticalScrollBar()->setTracking(true);

    // A caller may supply its own screen geometry; otherwise Qt's screens are used. The snap
    // helper shares the same object, so snapping and placement work from the same screens.
    m_screenGeometry = screens ? std::move(screens) : std::make_shared<QtScreenGeometry>();
    m_snapHelper = std::make_shared<SnapHelper>(m_screenGeometry, 10);
    setScreenGeometry(m_screenGeometry);

    // Read before setTouchCapabilities at the end of the constructor, which passes the value on to
    // the menubar and the animation manager.
    m_touchMode = readTouchPreference();

    m_animationManager = new DisplayViewAnimationManager(this, m_menubar, m_handle, m_borderlessMenubar, ui);

    connect(m_handle, &DisplayViewHandle::clicked, this, &DisplayViewWindow::slotHandleClicked);
    connect(m_animationManager, &DisplayViewAnimationManager::canResize, this, &DisplayViewWindow::slotCanResize);
    connect(m_animationManager, &DisplayViewAnimationManager::menubarHidden, this,
            &DisplayViewWindow::slotMenubarHidden);
    connect(m_animationManager, &DisplayViewAnimationManager::menubarShown, this,
            &DisplayViewWindow::slotMenubarShown);
    QScrollBar* horizontal = ui->scrollArea->horizontalScrollBar();
    QScrollBar* vertical = ui->scrollArea->verticalScrollBar();
    // Direct connections run the slot inside the scroll bar's own signal, so the new offset has
    // reached the gesture controller before the call that changed the value returns.
    connect(horizontal, &QScrollBar::valueChanged, this, &DisplayViewWindow::slotScrollX, Qt::DirectConnection);
    connect(vertical, &QScrollBar::valueChanged, this, &DisplayViewWindow::slotScrollY, Qt::DirectConnection);
    connect(horizontal, &QScrollBar::sliderMoved, this, &DisplayViewWindow::slotHorizontalSliderChanged,
            Qt::DirectConnection);
    connect(vertical, &QScrollBar::sliderMoved, this, &DisplayViewWindow::slotVerticalSliderChanged,
            Qt::DirectConnection);

    setTouchCapabilities();
}

DisplayViewWindow::~DisplayViewWindow()
{
    // The handlers were given a pointer to this window, so they go first, while the members they
    // may reach through it still exist.
    m_highlightColorHandler.reset();
    m_isHighlightColorEnabledHandler.reset();
    m_isRemoteDisplayWindowVisibleHandler.reset();
    m_scrollBarIsEnabledHandler.reset();
    m_scrollXHandler.reset();
    m_scrollYHandler.reset();
    m_lensIsEnabledHandler.reset();
    m_remoteDisplayWindowXHandler.reset();
    m_remoteDisplayWindowYHandler.reset();
    // The member is cleared before the delete, so an event that reaches the window during the
    // deletion finds a null handle and skips it.
    DisplayViewHandle* handle = m_handle;
    m_handle = nullptr;
    delete handle;
    // Pages still in the panel are its child widgets and would be destroyed with it; giving them
    // back returns them to the main window's form.
    m_settingsPopup->giveBack();
    m_snapHelper.reset();
    m_screenGeometry.reset();
}

// Creates both menubars and connects the controls. It runs once from the constructor and expects
// the quality slider, settings panel and tutorial to exist; the director and the main window may
// be null, and their connections are then left out.
void DisplayViewWindow::setupMenubars()
{
    m_menubar = new DisplayViewMenubar(this);
    m_borderlessMenubar = new DisplayViewMenubarBorderless(this, m_menubar);
    m_borderlessMenubar->setParent(this);
    m_qualitySlider->setParent(this);
    // Needs the slider to exist, since the slider's range decides what counts as a valid quality.
    validateImageQuality();

    connect(m_menubar->ctrlAltDelPB, &QPushButton::clicked, this, &DisplayViewWindow::slotSendCtrlAltDel);
    connect(m_menubar->keyboardPB, &QPushButton::clicked, this, &DisplayViewWindow::slotKeyboardClicked);
    // The string form of connect looks the signal and the slot up by name at run time, so a
    // renamed slot would still compile but no longer be connected.
    if (m_director && m_director->bordersHandler())
        connect(m_menubar->bordersPB, SIGNAL(toggled(bool)), m_director->bordersHandler(),
                SLOT(slotUiHandler(bool)));
    if (m_mainWindow && m_mainWindow->panelObject())
        connect(m_menubar->commandPB, SIGNAL(toggled(bool)), m_mainWindow->panelObject(),
                SLOT(slotCommandModeButtonToggled(bool)));
    connect(m_menubar->imgQualityTL, &QPushButton::clicked, this, &DisplayViewWindow::slotShowSlider);
    connect(m_menubar->settingsPB, &QPushButton::toggled, this, &DisplayViewWindow::slotShowSettings);
    // The menubar has two close and two minimize buttons, and both of a pair lead to the same
    // slot.
    connect(m_menubar->closePB, &QPushButton::clicked, this, &DisplayViewWindow::onCloseButton);
    connect(m_menubar->closePBDesk, &QPushButton::clicked, this, &DisplayViewWindow::onCloseButton);
    connect(m_menubar->minimizePB, &QPushButton::clicked, this, &DisplayViewWindow::onMinimizeButton);
    connect(m_menubar->minimizePBDesk, &QPushButton::clicked, this, &DisplayViewWindow::onMinimizeButton);
    connect(m_settingsPopup, &DisplayViewSettings::focus, this, &DisplayViewWindow::slotShowSettings);
    // A slider move has two receivers: the director's handler, which gets the new quality, and
    // slotSliderValueChanged, which shows the number on the menubar button.
    if (m_director && m_director->imageQualityHandler())
        connect(m_qualitySlider->horizontalSlider, SIGNAL(valueChanged(int)), m_director->imageQualityHandler(),
                SLOT(slotUiHandler(int)));
    connect(m_qualitySlider->horizontalSlider, &QSlider::valueChanged, this,
            &DisplayViewWindow::slotSliderValueChanged);
    if (m_mainWindow) {
        if (QAbstractButton* button = m_mainWindow->closeSettingsButton())
            connect(button, &QAbstractButton::clicked, this, &DisplayViewWindow::closeSettings);
        if (QAbstractButton* button = m_mainWindow->homeButton())
            connect(button, &QAbstractButton::clicked, this, &DisplayViewWindow::closeSettings);
        if (QAbstractButton* button = m_mainWindow->optionsButton())
            connect(button, &QAbstractButton::clicked, this, &DisplayViewWindow::slotOptionClicked);
        if (QObject* panel = m_mainWindow->panelObject()) {
            // This joins a signal to a signal: emitting hideOptionWindow here makes the panel emit
            // its own hideWindow.
            connect(this, SIGNAL(hideOptionWindow()), panel, SIGNAL(hideWindow()));
            connect(panel, SIGNAL(displayViewChanged(QWidget*)), this, SLOT(slotDisplayViewChanged(QWidget*)));
            connect(this, SIGNAL(showHomeWindow()), panel, SLOT(homeTransition()));
        }
    }
    // The toggled signal also fires when code changes the button, so setVirtualMouseChecked and
    // slotVirtualMouseClosed switch the virtual mouse through this same path.
    connect(m_menubar->virtualMousePB, &QPushButton::toggled, this, &DisplayViewWindow::slotVirtualMouseRequested);
    connect(m_tutorial, &VirtualMouseTutorial::signalOkClicked, this, &DisplayViewWindow::slotVirtualMouseActivated);
    connect(m_tutorial, &VirtualMouseTutorial::signalCloseClicked, this, &DisplayViewWindow::slotVirtualMouseClosed);
    // Connected last: each button has acted when this runs.
    for (QPushButton* button : m_menubar->findChildren<QPushButton*>())
        connect(button, &QPushButton::clicked, this, &DisplayViewWindow::slotMenubarButtonActed);

    m_qualitySlider->hide();
    m_settingsPopup->hide();
}

// Makes sure the stored quality lies within the slider's range, both ends included. A value
// outside it is logged and replaced by the default.
void DisplayViewWindow::validateImageQuality()
{
    const int quality = getIntProperty("ImageCodec.Quality");
    const int defaultQuality = getDefaultIntProperty("ImageCodec.Quality");
    const QSlider* slider = m_qualitySlider->horizontalSlider;
    const bool outOfRange = quality < slider->minimum() || quality > slider->maximum();
    if (outOfRange) {
        QX_LOG_ERROR("TzMainUI::validateImageQuality: codec quality setting out of range: " << quality);
        QX_LOG_ERROR("    codec quality is: " << defaultQuality);
    }
    // The property is written in both cases; a valid quality is simply stored again.
    setIntProperty("ImageCodec.Quality", outOfRange ? defaultQuality : quality);
}

int DisplayViewWindow::sessionId() const
{
    // Without a session the id is 0, so session settings then resolve to the keys of session 0.
    return m_session ? m_session->sessionId() : 0;
}

Utilities::QProperty* DisplayViewWindow::sessionProperty(const char* keyTemplate) const
{
    // The result is null when no such property is registered, so callers check it or fall back to
    // a default.
    return store()->getProperty(store()->makeSessionKey(keyTemplate, sessionId()));
}

// Binds the window to a view and its session. The view must not be null, as it is used directly
// below, but it may be some other widget type: then m_displayView and the session stay null and
// the signal connections are skipped. The steps depend on each other, from the session through the
// settings to the geometry.
void DisplayViewWindow::setDisplayView(QWidget* view)
{
    m_displayView = qobject_cast<DisplayView*>(view);
    // Set before createHandlers, because the session id is part of the keys built for the
    // position, size and scroll settings.
    m_session = m_director && m_displayView ? m_director->displaySession(m_displayView) : nullptr;
    ui->scrollArea->setWidgetResizable(true);
    view->setParent(ui->scrollArea->widget());
    // The menubar now lives in the strip's central area and moves with it.
    m_menubar->setParent(m_borderlessMenubar->centralWidget);
    view->stackUnder(m_borderlessMenubar);
    m_savedViewCursor = view->cursor();
    // Keyboard focus given to the window goes on to the view.
    setFocusProxy(view);
    // Comes before the stored position is read: it registers the X and Y settings and replaces the
    // mark for a coordinate never stored, which would otherwise be used as a real position.
    createHandlers();
    initRemoteDisplayWindowSizePropertyValues();
    // The size comes from the call just above, which fills m_preferredSize from the recent sizes
    // or with 800 by 600.
    setGeometry(storedX(), storedY(), m_preferredSize.width(), m_preferredSize.height());
    if (m_displayView) {
        connect(m_displayView, &DisplayView::signalMouseMoveEvent, m_animationManager,
                &DisplayViewAnimationManager::slotMouseMoveEvent, Qt::DirectConnection);
        connect(m_handle, &DisplayViewHandle::displayViewHandleGeometryInfo, m_displayView,
                &DisplayView::slotDisplayViewHandleGeometryInfo);
        connect(m_displayView, &DisplayView::signalRequestDisplayViewHandleInfo, m_handle,
                &DisplayViewHandle::slotDisplayViewHandleInfoRequested);
    }
    // Runs after setGeometry because the check uses the window's current size to find how much of
    // it would be on a screen.
    validatePreferredPosition(QPoint(storedX(), storedY()));
}

// Works in three passes: create the handlers, register their settings, then connect them. A
// setting has to be registered before it can be connected, and the first positions are written
// between these two passes.
void DisplayViewWindow::createHandlers()
{
    m_highlightColorHandler = std::make_unique<HighlightColorHandler>(this);
    m_isHighlightColorEnabledHandler = std::make_unique<IsHighlightColorEnabledHandler>(this);
    m_isRemoteDisplayWindowVisibleHandler = std::make_unique<IsRemoteDisplayWindowVisibleHandler>(this);
    m_scrollBarIsEnabledHandler = std::make_unique<ScrollBarIsEnabledHandler>(this);
    m_scrollXHandler = std::make_unique<ScrollXHandler>(this);
    m_scrollYHandler = std::make_unique<ScrollYHandler>(this);
    m_lensIsEnabledHandler = std::make_unique<LensIsEnabledHandler>(this);
    m_remoteDisplayWindowXHandler = std::make_unique<RemoteDisplayWindowXHandler>(this);
    m_remoteDisplayWindowYHandler = std::make_unique<RemoteDisplayWindowYHandler>(this);

    registerWindowSetting(m_highlightColorHandler);
    registerWindowSetting(m_isHighlightColorEnabledHandler);
    registerWindowSetting(m_isRemoteDisplayWindowVisibleHandler);
    registerWindowSetting(m_scrollBarIsEnabledHandler);
    registerWindowSetting(m_scrollXHandler);
    registerWindowSetting(m_scrollYHandler);
    registerWindowSetting(m_lensIsEnabledHandler);
    registerWindowSetting(m_remoteDisplayWindowXHandler);
    registerWindowSetting(m_remoteDisplayWindowYHandler);
    // Done before the handlers are connected, so writing the initial position doesn't call them.
    initRemoteDisplayWindowPositionPropertyValues();

    connectWindowSetting(m_highlightColorHandler);
    connectWindowSetting(m_isHighlightColorEnabledHandler);
    connectWindowSetting(m_isRemoteDisplayWindowVisibleHandler);
    connectWindowSetting(m_scrollBarIsEnabledHandler);
    connectWindowSetting(m_scrollXHandler);
    connectWindowSetting(m_scrollYHandler);
    connectWindowSetting(m_lensIsEnabledHandler);
    connectWindowSetting(m_remoteDisplayWindowXHandler);
    connectWindowSetting(m_remoteDisplayWindowYHandler);
    const QList<QScreen*> screens = QGuiApplication::screens();
    // The index is captured by value, so each connection keeps the number its screen has in the
    // list at this moment.
    for (int i = 0; i < screens.size(); ++i)
        connect(screens[i], &QScreen::geometryChanged, this, [this, i] { slotOrientationChanged(i); });
}

bool DisplayViewWindow::isSizeAcceptable(int width, int height)
{
    return height >= kMinimumHeight + m_borderlessMenubar->height() || width >= kMinimumWidth;
}

void DisplayViewWindow::resetMinimumSize()
{
    setMinimumSize(kMinimumWidth, kMinimumHeight);
}

void DisplayViewWindow::setMoveResizeActive(bool active)
{
    if (m_handle)
        m_handle->setMoveResizeActive(active);
}

// What the borders add to the picture's size: 5 pixels on the left and right, the menubar above
// and 5 pixels below. With the full menubar of 51 that is 10 by 56, with the low one of 25 it is
// 10 by 30.
QSize DisplayViewWindow::decorationExtent()
{
    if (isBorderless())
        return QSize(0, 0);
    return QSize(10, m_menubar->menubarHeight() + 5);
}

// ---- Operations called by the director -------------------------------------

void DisplayViewWindow::setSenderName(const QString& name)
{
    m_menubar->workstationTL->setText(name);
    m_menubar->workstationTL->setToolTip(name.toLower());
    // Set before the window is shown, so the resize events that showing causes lay out the
    // children.
    m_geometryChangeAllowed = true;
    showNormal();
    raise();
    // This is the class's own show, which reads the session's visibility setting and can hide the
    // window again.
    show();
}

void DisplayViewWindow::setBordersButtonEnabled(bool enabled)
{
    m_menubar->bordersPB->setEnabled(enabled);
}

void DisplayViewWindow::setMenubarEnabled(bool enabled)
{
    // The flag and the animation manager are changed together; toggleMenubarEnabled works from the
    // flag, so it must match what the manager was last told.
    m_menubarEnabled = enabled;
    m_animationManager->setMenuEnabled(enabled);
}

void DisplayViewWindow::toggleMenubarEnabled()
{
    m_menubarEnabled = !m_menubarEnabled;
    m_animationManager->setMenuEnabled(m_menubarEnabled);
}

void DisplayViewWindow::setQualitySliderEnabled(bool enabled)
{
    m_qualitySlider->setEnabled(enabled);
}

void DisplayViewWindow::toggleSettingsButton()
{
    // Toggling emits the button's signal, which runs slotShowSettings and so opens or closes the
    // panel.
    m_menubar->settingsPB->toggle();
}

void DisplayViewWindow::setVirtualMouseChecked(bool checked)
{
    m_menubar->virtualMousePB->setChecked(checked);
}

void DisplayViewWindow::startAnimations()
{
    m_animationManager->start();
}

// Shows the current quality on the controls. With a lossless codec the slider is left where it was
// and the quality is passed on unclamped; otherwise the value is first brought into the slider's
// range.
void DisplayViewWindow::updateImageQuality(int quality)
{
    const bool lossless = m_session && m_session->isCodecLossless();
    QSlider* slider = m_qualitySlider->horizontalSlider;
    if (!lossless) {
        quality = std::clamp(quality, slider->minimum(), slider->maximum());
        // Qt emits valueChanged only when the value differs, so setting the same quality again
        // doesn't reach the image quality handler.
        slider->setValue(quality);
    }
    m_menubar->updateCodecControls(lossless, quality, slider->toolTip());
}

void DisplayViewWindow::setKvTarvoIndicatorEnabled(bool enabled)
{
    if (enabled) {
        m_menubar->lbKvTarvoStatus->setStyleSheet(QStringLiteral("QLabel { color:#1d83ae; }"));
        m_menubar->lbKvTarvoIndicator->setStyleSheet(
            QStringLiteral("QLabel { background:#1d83ae; border:1px solid #0096d6; }"));
    } else {
        m_menubar->lbKvTarvoStatus->setStyleSheet(QStringLiteral("QLabel { color:#cccccc; }"));
        m_menubar->lbKvTarvoIndicator->setStyleSheet(
            QStringLiteral("QLabel { background:#cccccc; border:1px solid #a3a3a3; }"));
    }
}

void DisplayViewWindow::setKvTarvoIndicatorActive(bool active)
{
    // Active shows green. Not active falls back to the blue of the enabled state, not to the grey
    // of the disabled one.
    if (active) {
        m_menubar->lbKvTarvoStatus->setStyleSheet(QStringLiteral("QLabel { color:#01b906; }"));
        m_menubar->lbKvTarvoIndicator->setStyleSheet(
            QStringLiteral("QLabel { background:#01b906; border:1px solid #028606; }"));
    } else {
        setKvTarvoIndicatorEnabled(true);
    }
}

// Decides whether the session may be closed. With the warning switched off the answer is yes at
// once; otherwise m_disconnectQuestion is asked if one is set, and only without it is the message
// box shown. closeEvent acts on the result.
bool DisplayViewWindow::confirmDisconnect()
{
    // Starts as yes; the box's signals reach the slots below while it is open, and the member is
    // read once it has closed.
    m_closeAccepted = true;
    if (!getBoolProperty("IsDisconnectWarningEnabled"))
        return true;
    if (m_disconnectQuestion) {
        m_closeAccepted = m_disconnectQuestion();
        return m_closeAccepted;
    }
    auto* box = new KvMessageBox(nullptr, QApplication::applicationDisplayName(), QString(), KvMessageBox::Information);
    box->setPlainMessage(
        tr("You have chosen to disconnect your QXS session. You will stay logged in to your account on "
           "the remote system.\n\nTo log out of your remote account instead, select 'Cancel' and log "
           "out of your account directly.\n\nTo finish disconnecting QXS, select 'Ok'."));
    box->setCancelButtonVisible(true);
    // The title-bar close counts as Cancel.
    connect(box, &KvMessageBox::signalReject, this, &DisplayViewWindow::rejectClose, Qt::DirectConnection);
    // The title-bar button is connected separately from the box's reject signal, so both ways out
    // end in rejectClose.
    connect(box->closePB, &QPushButton::clicked, this, &DisplayViewWindow::rejectClose, Qt::DirectConnection);
    connect(box, &KvMessageBox::signalAccept, this, &DisplayViewWindow::acceptClose, Qt::DirectConnection);
    box->raise();
    // Returns once the box has been closed and is gone.
    box->execCentered();
    return m_closeAccepted;
}

void DisplayViewWindow::showGestureNotification(int id)
{
    QX_LOG_DEBUG("void DisplayViewWindow::showGestureNotification:" << id);
    m_gestureNotification->showGestureNotification(id);
}

void DisplayViewWindow::showStickyGestureNotification(int id)
{
    QX_LOG_DEBUG("void DisplayViewWindow::showStickyGestureNotification:" << id);
    m_gestureNotification->showStickyGestureNotification(id);
}

void DisplayViewWindow::hideStickyGestureNotification(int id)
{
    QX_LOG_DEBUG("void DisplayViewWindow::hideStickyGestureNotification:");
    m_gestureNotification->hideStickyGestureNotification(id);
}

// ---- Settings handlers ------------------------------------------------------

int DisplayViewWindow::storedX() const
{
    // A missing property reads as 0, the same value used for a session without a remembered
    // position.
    Utilities::QProperty* property = sessionProperty("Session.#.RemoteDisplayWindow.X");
    return property ? property->slotGetValueAsInt() : 0;
}

int DisplayViewWindow::storedY() const
{
    Utilities::QProperty* property = sessionProperty("Session.#.RemoteDisplayWindow.Y");
    return property ? property->slotGetValueAsInt() : 0;
}

// Writes the position to the session's settings, from which show and applyStoredPosition read it
// back.
void DisplayViewWindow::storePosition(const QPoint& position)
{
    // A widget with a parent has a position relative to that parent, which would be wrong as a
    // place on the desktop, so nothing is stored then.
    if (parentWidget())
        return;
    if (Utilities::QProperty* x = sessionProperty("Session.#.RemoteDisplayWindow.X"))
        x->slotSetValueAsInt(position.x());
    if (Utilities::QProperty* y = sessionProperty("Session.#.RemoteDisplayWindow.Y"))
        y->slotSetValueAsInt(position.y());
}

// Brings the window to the position in the settings. If it is already there nothing happens, so no
// second move and no signal follow.
void DisplayViewWindow::applyStoredPosition()
{
    const QPoint stored(storedX(), storedY());
    if (pos() == stored)
        return;
    if (isVisible()) {
        // Validation may store a corrected position, and show then reads the settings again and
        // moves the window there. A hidden window isn't moved now; it picks the position up when
        // it is next shown.
        validatePreferredPosition(stored);
        show();
    }
    Q_EMIT signalMoveEvent();
}

// Scrolls by the distance between the stored scroll position and where the view is now. The lens
// origin is subtracted if the lens is enabled in the settings and active in the session. With a
// stored x of -100, a lens origin of 30 and the view at -40, the scroll is -100 - 30 + 40 = -90.
void DisplayViewWindow::scrollToStoredPosition()
{
    if (!m_displayView)
        return;
    Utilities::QProperty* sx = sessionProperty("Session.#.RemoteDisplayWindow.ScrollX");
    Utilities::QProperty* sy = sessionProperty("Session.#.RemoteDisplayWindow.ScrollY");
    Utilities::QProperty* lens = sessionProperty("Session.#.RemoteDisplayWindow.Lens.IsEnabled");
    const int x = sx ? sx->slotGetValueAsInt() : 0;
    const int y = sy ? sy->slotGetValueAsInt() : 0;
    int lx = 0, ly = 0;
    if (lens && lens->slotGetValueAsBool() && m_session && m_session->isLensActive())
        m_session->lensOrigin(lx, ly);
    ui->scrollArea->viewport()->scroll(x - lx - m_displayView->x(), y - ly - m_displayView->y());
    m_displayView->reportViewOrigin();
}

// ---- Accessors --------------------------------------------------------------

QScrollBar* DisplayViewWindow::horizontalScrollBar() const
{
    return ui->scrollArea->horizontalScrollBar();
}

QScrollBar* DisplayViewWindow::verticalScrollBar() const
{
    return ui->scrollArea->verticalScrollBar();
}

QWidget* DisplayViewWindow::viewport() const
{
    return ui->scrollArea->viewport();
}

void DisplayViewWindow::setHorizontalScrollBarPolicy(Qt::ScrollBarPolicy policy)
{
    ui->scrollArea->setHorizontalScrollBarPolicy(policy);
}

void DisplayViewWindow::setVerticalScrollBarPolicy(Qt::ScrollBarPolicy policy)
{
    ui->scrollArea->setVerticalScrollBarPolicy(policy);
}

void DisplayViewWindow::setBothScrollBarsOff()
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void DisplayViewWindow::repaintHeaderButtons()
{
    ui->closePB->repaint();
    ui->maximizePB->repaint();
    ui->minimizePB->repaint();
}

QRect DisplayViewWindow::handleGeometry() const
{
    return m_handle ? m_handle->geometry() : QRect();
}

QRect DisplayViewWindow::borderlessMenubarGeometry() const
{
    return m_borderlessMenubar->geometry();
}

QSize DisplayViewWindow::frameBufferSize() const
{
    // Without a view or model the result is QSize(), which Qt treats as invalid, not as a size of
    // zero.
    if (!m_displayView || !m_displayView->model())
        return QSize();
    return QSize(m_displayView->model()->width(), m_displayView->model()->height());
}

bool DisplayViewWindow::isViewTallerThanScrollArea() const
{
    return m_displayView && m_displayView->height() > ui->scrollArea->height();
}

// The widest the window may get without empty space beside the picture. With the vertical bar
// visible it is m_maximumWidth, which includes the bar; without it, the picture plus borders. A
// picture 1280 wide gives 1290, or 1307 with a bar of 17. Call computeMaximumSize first if the
// picture has changed, since the member isn't refreshed here.
int DisplayViewWindow::effectiveMaximumWidth() const
{
    const int viewWidth = m_displayView ? m_displayView->width() : 0;
    const int decoration = isBorderless() ? 0 : 10;
    return ui->scrollArea->verticalScrollBar()->isVisible() ? m_maximumWidth : viewWidth + decoration;
}

int DisplayViewWindow::effectiveMaximumHeight() const
{
    const int viewHeight = m_displayView ? m_displayView->height() : 0;
    // Same arithmetic as decorationExtent: the height depends on whether the menubar is at its
    // full or its low height at the moment of the call.
    const int decoration = isBorderless() ? 0 : m_menubar->menubarHeight() + 5;
    return ui->scrollArea->horizontalScrollBar()->isVisible() ? m_maximumHeight : viewHeight + decoration;
}

void DisplayViewWindow::applyViewSizeConstraints()
{
    // In touch mode applyTouchLayout fixes the window to the desktop's size, so limits taken from
    // the picture would undo that.
    if (!m_touchMode && m_displayView)
        applySizeConstraints(m_displayView->width(), m_displayView->height());
}

void DisplayViewWindow::updateScrollBarPoliciesUnlessAnimating()
{
    // While the menubar slides, the scroll area's height is in motion and would give a bar that
    // the final layout doesn't need.
    if (!m_animationManager->animationInProgress())
        updateScrollBarPolicies();
}

QSize DisplayViewWindow::desktopSize() const
{
    return m_screenGeometry->virtualGeometry().size();
}

// ---- Slots ------------------------------------------------------------------

void DisplayViewWindow::slotDisconnect()
{
    if (m_handle)
        m_handle->hideHandle();
    m_gestureNotification->hideWindows();
    if (m_director)
        m_director->disconnectSession(this);
}

// Follows the command mode on the menubar. Turning it on closes the settings and the slider;
// turning it off ends a running drag. It does nothing in touch mode.
void DisplayViewWindow::slotQuasiMode(bool on)
{
    if (m_touchMode)
        return;
    m_menubar->commandPB->setChecked(on);
    m_menubar->commandPB->setVisible(true);
    if (on) {
        m_menubar->settingsPB->setChecked(false);
        m_settingsPopup->hide();
        m_qualitySlider->hide();
    } else if (m_dragging) {
        // The picture counts as a drag area only while the command button is checked, so a drag
        // begun over it ends with the mode and the saved cursors come back.
        endDrag();
    }
}

void DisplayViewWindow::slotDisconnected()
{
    if (m_handle)
        m_handle->hideHandle();
    m_gestureNotification->hideWindows();
    // The size at disconnect becomes the preferred size, which growBackTowardPreferredSize later
    // aims for.
    m_preferredSize = size();
    hide();
}

void DisplayViewWindow::slotResolutionModified(int width, int height)
{
    // Posting returns at once and leaves the work to customEvent in the window's own thread, so
    // the caller doesn't wait for the new layout. Qt's event queue owns the event and deletes it.
    QCoreApplication::postEvent(this, new ResolutionModifiedEvent(width, height));
}

void DisplayViewWindow::slotShowMenubar(bool)
{
    QX_LOG_DEBUG("void DisplayViewWindow::slotShowMenubar() m_isMenuEnabled: " << m_menubarEnabled);
    // The signal's argument is ignored; the setting itself is read, and it replaces whatever
    // toggleMenubarEnabled left in the flag.
    m_menubarEnabled = getBoolProperty("IsMenubarEnabled");
    m_animationManager->setMenuEnabled(m_menubarEnabled);
}

void DisplayViewWindow::slotSetBandwidth(const QString& text)
{
    m_menubar->lbBandwidth->setText(text);
}

void DisplayViewWindow::slotSetNumUpdates(const QString& text)
{
    m_menubar->lbUpdates->setText(text);
}

void DisplayViewWindow::slotSendCtrlAltDel()
{
    if (m_director)
        m_director->sendCtrlAltDel(this);
    m_settingsPopup->hide();
    m_qualitySlider->hide();
}

// Shows the window, or hides it with its handle and notices, as the session's visibility setting
// says; a missing setting counts as visible. QWidget::show isn't virtual, so a call through a
// QWidget pointer skips this check.
void DisplayViewWindow::show()
{
    Utilities::QProperty* visible = sessionProperty("Session.#.RemoteDisplayWindow.IsVisible");
    if (!visible || visible->slotGetValueAsBool()) {
        showAtStoredPosition();
    } else {
        m_showing = false;
        hide();
        if (m_handle)
            m_handle->hideHandle();
        m_gestureNotification->hideWindows();
    }
}

void DisplayViewWindow::showAtStoredPosition()
{
    move(storedX(), storedY());
    // Set before QWidget::show, because the resize event sent while the window appears lays the
    // children out only if this is on.
    m_geometryChangeAllowed = true;
    // Borders can't be changed until this is armed again; setBorders returns early while it is
    // off.
    m_borderChangeArmed = false;
    m_showing = true;
    if (m_touchMode)
        applyTouchLayout();
    QWidget::show();
    // If the virtual mouse was on, this emits toggled and slotVirtualMouseRequested switches it
    // off in the view as well.
    m_menubar->virtualMousePB->setChecked(false);
    if (m_handle) {
        m_handle->setMenuOffset(m_menubar->height());
        m_handle->resetPosition();
    }
    m_menubar->resetButtons();
    updateScrollBarPoliciesUnlessAnimating();
    m_gestureNotification->initialize();
}

void DisplayViewWindow::slotLensModified()
{
    scrollToStoredPosition();
}

void DisplayViewWindow::passScrollOffset()
{
    if (!m_displayView)
        return;
    std::shared_ptr<InputRouter> controllers = m_displayView->inputControllers();
    std::shared_ptr<IViewGestureController> gesture;
    if (controllers) {
        // The controller is copied under the shared lock and called after the lock is released.
        // The copy keeps it alive during the call, and code that needs the lock exclusively isn't
        // held up by the scrolling.
        std::shared_lock<std::shared_mutex> lock(controllers->lock);
        gesture = controllers->gesture;
    }
    if (gesture)
        gesture->scrollOffset(horizontalScrollBar()->value(), verticalScrollBar()->value());
    m_displayView->update();
}

void DisplayViewWindow::slotScrollX(int)
{
    passScrollOffset();
    Q_EMIT signalOnScrollX();
}

void DisplayViewWindow::slotScrollY(int)
{
    passScrollOffset();
    Q_EMIT signalOnScrollY();
}

void DisplayViewWindow::slotCodecChanged()
{
    // The quality is read again from the settings, and updateImageQuality checks whether the codec
    // is now lossless.
    updateImageQuality(getIntProperty("ImageCodec.Quality"));
}

void DisplayViewWindow::slotMouseMoveEvent(QMouseEvent*)
{
    QX_LOG_DEBUG("void DisplayViewWindow::slotMouseMoveEvent");
}

void DisplayViewWindow::slotShowSlider()
{
    // The same button opens and closes the slider: a click while it is visible hides it and
    // returns the keyboard to the view.
    if (m_qualitySlider->isVisible()) {
        m_qualitySlider->hide();
        if (m_displayView)
            m_displayView->takeFocusAndRepaint();
        return;
    }
    m_borderlessMenubar->stackUnder(m_qualitySlider);
    m_qualitySlider->move(0, 40);
    m_qualitySlider->show();
    m_qualitySlider->raise();
    m_qualitySlider->setFocus();
    m_settingsPopup->hide();
    m_menubar->settingsPB->setChecked(false);
}

void DisplayViewWindow::slotSliderValueChanged(int value)
{
    m_menubar->imgQualityTL->setText(QString::number(value));
}

// Opens or closes the settings panel. Both the settings button and the panel's focus signal lead
// here, so the button may not yet match the request and is set in both branches. Setting a button
// to the state it already has emits nothing, which ends the repeated call.
void DisplayViewWindow::slotShowSettings(bool on)
{
    if (!on) {
        // The pages go back to the main window's form on closing, so that they can be shown there
        // again.
        m_settingsPopup->giveBack();
        m_settingsPopup->hide();
        m_menubar->settingsPB->setChecked(false);
        if (m_displayView) {
            m_displayView->takeFocusAndRepaint();
            m_displayView->update();
        }
        return;
    }
    m_menubar->settingsPB->setChecked(true);
    // If the main window is on its home page, it is asked to go through its home transition;
    // otherwise it is asked to hide.
    if (m_mainWindow && m_mainWindow->homeButton() && m_mainWindow->homeButton()->isChecked())
        Q_EMIT showHomeWindow();
    else
        Q_EMIT hideOptionWindow();
    // The pages start below the band the window's handle covers at the
    // panel's top edge.
    if (m_optionsWidget)
        m_settingsPopup->hold(m_optionsWidget, m_handle ? m_handle->height() : 0);
    // The panel's top edge meets the menubar's lower edge, for example at y = 51 when the menubar
    // has its full height.
    m_settingsPopup->move(0, m_menubar->height());
    m_settingsPopup->show();
    m_settingsPopup->raise();
    m_settingsPopup->setFocus();
    m_qualitySlider->hide();
}

void DisplayViewWindow::closeSettings()
{
    // If the button was checked, this runs slotShowSettings, which gives the pages back. The hide
    // below also covers a panel that is open while the button is already unchecked.
    m_menubar->settingsPB->setChecked(false);
    m_settingsPopup->hide();
}

void DisplayViewWindow::slotOptionClicked()
{
    // The options button belongs to the main window and can be clicked while this window shows no
    // panel; such clicks change nothing here.
    if (isVisible() && m_settingsPopup->isVisible()) {
        m_menubar->settingsPB->setChecked(false);
        m_settingsPopup->hide();
    }
}

void DisplayViewWindow::slotDisplayViewChanged(QWidget* widget)
{
    // The button is checked exactly when the widget now showing the pages is this window, so a
    // change to another display window closes the panel here.
    m_menubar->settingsPB->setChecked(widget == this);
}

void DisplayViewWindow::slotKeyboardClicked()
{
    if (m_keyboardLauncher)
        m_keyboardLauncher();
    // The button is released 50 milliseconds after the click. The window is the timer's context,
    // so nothing runs if it is gone by then.
    QTimer::singleShot(50, this, &DisplayViewWindow::slotUncheckKeyboardButton);
}

void DisplayViewWindow::slotUncheckKeyboardButton()
{
    m_menubar->keyboardPB->setChecked(false);
}

// The menubar's buttons take no focus, but a click on one gives it to the
// menubar, where typed keys reach nothing: once the button has acted, the
// view has the keyboard again, unless the button opened the settings panel,
// the quality slider or the virtual mouse's tutorial, which take the keys.
void DisplayViewWindow::slotMenubarButtonActed()
{
    if (!m_displayView || !isVisible())
        return;
    if (m_settingsPopup->isVisible() || m_qualitySlider->isVisible() || m_tutorial->isVisible())
        return;
    // Focus that is already somewhere outside the menubar is left alone. With focus on nothing, on
    // the menubar or on a widget inside it, the view takes it.
    QWidget* focused = QApplication::focusWidget();
    if (focused && focused != m_menubar && !m_menubar->isAncestorOf(focused))
        return;
    m_displayView->takeFocusAndRepaint();
}

// Runs when the virtual mouse button changes. The tutorial appears only if it is enabled and the
// mouse is being switched on; in the other cases, including switching on without a tutorial, the
// menubar gets its controls back. The view is told the new state in all of them.
void DisplayViewWindow::slotVirtualMouseRequested(bool on)
{
    if (getBoolProperty("Gestures.VirtualMouse.IsTutorialEnabled") && on) {
        m_menubar->enterVirtualMouseMode();
        // Centres the tutorial in the window: a tutorial 400 wide in a window of 1280 starts at x
        // = 440.
        m_tutorial->move((width() - m_tutorial->width()) / 2, (height() - m_tutorial->height()) / 2);
        m_tutorial->show();
        m_tutorial->raise();
    } else {
        m_menubar->restoreControls();
        if (m_displayView)
            m_displayView->update();
        m_tutorial->hide();
    }
    if (m_displayView)
        m_displayView->setVirtualMouse(on);
}

void DisplayViewWindow::slotVirtualMouseClosed()
{
    // Closing the tutorial cancels the virtual mouse: unchecking the button emits toggled, and
    // slotVirtualMouseRequested then turns it off in the view.
    m_menubar->virtualMousePB->setChecked(false);
    m_menubar->restoreControls();
    if (m_displayView)
        m_displayView->update();
}

// Confirming the tutorial leaves the button checked, so the virtual mouse set earlier in
// slotVirtualMouseRequested stays on; only the menubar's controls return.
void DisplayViewWindow::slotVirtualMouseActivated()
{
    m_menubar->restoreControls();
    if (m_displayView)
        m_displayView->update();
}

void DisplayViewWindow::slotHandleClicked()
{
    m_settingsPopup->hide();
    m_qualitySlider->hide();
    // The notices are hidden here and shown again by slotMenubarHidden or slotMenubarShown, at a
    // place that suits the menubar's new state.
    m_gestureNotification->hideWindows();
    m_gestureNotification->reposition();
}

void DisplayViewWindow::slotMenubarHidden()
{
    // The animation manager reports the end of the slide; the menubar is hidden here and not at
    // its start.
    m_menubar->hide();
    m_gestureNotification->showWindows();
    m_gestureNotification->reposition();
    if (m_displayView)
        m_displayView->update();
}

void DisplayViewWindow::slotMenubarShown()
{
    m_menubar->show();
    m_gestureNotification->showWindows();
    m_gestureNotification->reposition();
}

void DisplayViewWindow::slotHorizontalSliderChanged(int)
{
    if (m_displayView)
        m_displayView->update();
}

void DisplayViewWindow::slotVerticalSliderChanged(int)
{
    if (m_displayView)
        m_displayView->update();
}

// Handles both close buttons. It ends in close, so closeEvent still asks the user and may keep the
// window open.
void DisplayViewWindow::onCloseButton()
{
    if (m_displayView)
        m_displayView->leaveHighlight(false);
    if (m_handle)
        m_handle->hideHandle();
    m_gestureNotification->hideWindows();
    close();
}

// ---- Events -------------------------------------------------------------------

void DisplayViewWindow::postGeometryUpdate()
{
    // Posting defers the update until the current geometry change is finished. customEvent then
    // passes it on to the view and the handle.
    QCoreApplication::postEvent(this, new GeometryUpdateEvent);
}

// Forwards the window's events to the handle and the gesture notices after the normal handling.
// Creating child widgets in the constructor already sends events here, which is why both pointers
// are tested.
bool DisplayViewWindow::event(QEvent* event)
{
    // A change of window state may alter the size, so in touch mode the window is fixed to the
    // desktop again, except when it has just been minimized.
    if (event->type() == QEvent::WindowStateChange && !isMinimized() && m_touchMode)
        applyTouchLayout();
    const bool handled = QWidget::event(event);
    if (m_handle) {
        if (isVisible())
            m_handle->handleWindowEvent(event);
        else if (m_handle->isVisible())
            m_handle->hideHandle();
    }
    if (m_gestureNotification)
        m_gestureNotification->ownerEvent(event);
    return handled;
}

void DisplayViewWindow::customEvent(QEvent* event)
{
    if (ResolutionModifiedEvent::isA(event)) {
        const auto* resolution = static_cast<ResolutionModifiedEvent*>(event);
        doResolutionModified(resolution->width, resolution->height);
    } else if (GeometryUpdateEvent::isA(event)) {
        // Two new events are created because a posted event belongs to the queue and is deleted
        // after delivery, so one object can't go to two receivers.
        if (m_displayView)
            QCoreApplication::postEvent(m_displayView, new GeometryUpdateEvent);
        if (m_handle)
            QCoreApplication::postEvent(m_handle, new GeometryUpdateEvent);
    }
}

void DisplayViewWindow::keyReleaseEvent(QKeyEvent* event)
{
    // Releasing Tab or Shift+Tab asks for the next session window. Other keys are marked as
    // ignored, so Qt offers them to the parent.
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) {
        Q_EMIT signalCycleSessionWindows();
        return;
    }
    event->ignore();
}

// Asks first, then takes the extras down and ends the session through the director. A refusal
// ignores the event, and Qt keeps the window open.
void DisplayViewWindow::closeEvent(QCloseEvent* event)
{
    if (!confirmDisconnect()) {
        event->ignore();
        return;
    }
    // The pointer is hidden while the session ends. Override cursors form a stack, so this needs
    // the matching restore at the end; the refusal returns earlier, before anything is pushed.
    QApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
    m_menubar->settingsPB->setChecked(false);
    m_settingsPopup->hide();
    if (m_handle)
        m_handle->hideHandle();
    m_gestureNotification->hideWindows();
    if (m_director)
        m_director->disconnectSession(this);
    QWidget::closeEvent(event);
    if (m_displayView) {
        // The pointer is put where the view says it belongs, after the session has ended and
        // before it becomes visible again.
        const Utilities::Pixel::Point p = m_displayView->disconnectCursorPosition();
        QCursor::setPos(p.x, p.y);
    }
    QApplication::restoreOverrideCursor();
}

void DisplayViewWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    Q_EMIT signalOnShow();
    if (m_displayView)
        m_displayView->takeFocusAndRepaint();
}

void DisplayViewWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    Q_EMIT signalOnHide();
}

// ---- Geometry -----------------------------------------------------------------

bool DisplayViewWindow::setBorderPolicy()
{
    if (m_session && m_session->isResolutionChangedBySender() && m_touchMode) {
        QX_LOG_DEBUG("DisplayViewWindow::setBorderPolicy( ) hasSenderResolutionChanged: "
                     << m_session->isResolutionChangedBySender());
        // What the Sender announced with its change: the GUI thread never
        // waits for the Sender.
        int senderWidth = 0, senderHeight = 0;
        m_session->senderDisplaySize(senderWidth, senderHeight);
        const QSize desktop = desktopSize();
        return desktop.width() >= senderWidth && desktop.height() >= senderHeight;
    }
    return m_displayView && m_displayView->resolutionMatched() && m_touchMode;
}

void DisplayViewWindow::setTouchCapabilities()
{
    m_menubar->setTouchMode(m_touchMode);
    m_animationManager->setTouchMode(m_touchMode);
    if (m_touchMode)
        move(0, 0);
    QX_LOG_DEBUG("DisplayViewWindow::setTouchCapabilities( ) Touch enabled: " << m_touchMode);
}

// Fits the menubar to the window. In touch mode it also renews m_movable, on which the mouse
// handlers and setBorders depend, and gives the menubar the result; a borderless window otherwise
// just gets a menubar of its own width.
void DisplayViewWindow::refreshTouchMenubarLayout()
{
    if (m_touchMode) {
        m_movable = setBorderPolicy();
        m_menubar->setFixedWidth(width());
        m_menubar->adjustForTouch(m_movable);
        move(0, 0);
    } else if (isBorderless()) {
        m_menubar->resize(width(), ui->header->height());
    }
}

// Fixes the window, header and menubar strip to the desktop's size at the origin. It has no effect
// outside touch mode.
void DisplayViewWindow::applyTouchLayout()
{
    if (!m_touchMode)
        return;
    // On during the calls below so that their resize events lay out the children, and off
    // afterwards so that later ones don't, unless the orientation has changed.
    m_geometryChangeAllowed = true;
    const QSize desktop = desktopSize();
    move(0, 0);
    setFixedSize(desktop);
    setGeometry(0, 0, desktop.width(), desktop.height());
    ui->header->setFixedWidth(desktop.width());
    m_borderlessMenubar->setFixedWidth(desktop.width());
    m_geometryChangeAllowed = false;
}

void DisplayViewWindow::slotOrientationChanged(int)
{
    QX_LOG_DEBUG("void DisplayViewWindow::slotOrientationChanged");
    if (m_touchMode) {
        if (isVisible()) {
            applyTouchLayout();
            updateScrollBarPolicies();
            refreshTouchMenubarLayout();
        } else {
            // A hidden window gets just its new size; showAtStoredPosition applies the full touch
            // layout when it is shown.
            setFixedSize(desktopSize());
        }
    }
    // Lets the next resizeEvent lay out the children even while geometry changes are otherwise
    // blocked; that event clears it.
    m_orientationChanged = true;
}

void DisplayViewWindow::initRemoteDisplayWindowSizePropertyValues()
{
    // These defaults stand when the recent sizes hold no pair for the session, since recentPair
    // then leaves them unchanged.
    int width = 800, height = 600;
    recentPair("RecentWindowSize", sessionId(), width, height);
    m_preferredSize = QSize(width, height);
    QX_LOG_DEBUG("DisplayViewWindow::initRemoteDisplayWindowSizePropertyValues width: " << width
                                                                                        << ",height: " << height);
}

void DisplayViewWindow::initRemoteDisplayWindowPositionPropertyValues()
{
    Utilities::QProperty* x = sessionProperty("Session.#.RemoteDisplayWindow.X");
    Utilities::QProperty* y = sessionProperty("Session.#.RemoteDisplayWindow.Y");
    if (!x || !y)
        return;
    // Both coordinates must have been stored for them to be kept. If just one is missing, the pair
    // is replaced as a whole, so an old x is never combined with a new y.
    if (x->slotGetValueAsInt() != kNeverStored && y->slotGetValueAsInt() != kNeverStored)
        return;
    int storedX = 0, storedY = 0;
    if (!recentPair("RecentWindowPositions", sessionId(), storedX, storedY))
        storedX = storedY = 0;
    x->slotSetValueAsInt(storedX);
    y->slotSetValueAsInt(storedY);
}

// Checks that enough of the window would be visible at the position and stores either it or a
// replacement. It changes the settings and doesn't move the window itself.
void DisplayViewWindow::validatePreferredPosition(QPoint position)
{
    QX_LOG_DEBUG("DisplayViewWindow::validatePreferredPosition - Current Position(" << position.x() << ","
                                                                                    << position.y() << ") current size("
                                                                                    << width() << "," << height()
                                                                                    << ");");
    const QRect candidate(position, size());
    bool onScreen = false;
    const int screens = m_screenGeometry->numScreens();
    for (int i = 0; i < screens && !onScreen; ++i) {
        const QRect screen = m_screenGeometry->screenGeometry(i);
        QX_LOG_DEBUG("DisplayViewWindow::validatePreferredPosition  - Monitor:"
                     << i << " x:" << screen.x() << " y:" << screen.y() << " width:" << screen.width()
                     << " height:" << screen.height());
        const QRect overlap = screen.intersected(candidate);
        // More than 40 pixels must overlap one screen both ways. On a screen 1920 wide, a window
        // 800 wide at x = 1890 shows 30 and fails, while at x = 1870 it shows 50 and passes the
        // width test.
        onScreen = overlap.width() > 40 && overlap.height() > 40;
    }
    QX_LOG_DEBUG("DisplayViewWindow::validatePreferredPosition  - PreferredSize:"
                 << " width:" << m_preferredSize.width() << " height:" << m_preferredSize.height());
    if (!onScreen) {
        // The replacement is the top left corner of the first screen's available area, or the
        // origin when there is no screen or no such area.
        const QRect area = screens > 0 ? m_screenGeometry->availableGeometryAt(
                                             m_screenGeometry->screenGeometry(0).topLeft())
                                       : QRect();
        position = area.isNull() ? QPoint(0, 0) : area.topLeft();
    }
    storePosition(position);
}

// Works out the largest useful size with both scroll bars counted in. A picture of 1280 by 1024
// with the full menubar and bars of 17 gives 1280 + 10 + 17 = 1307 by 1024 + 56 + 17 = 1097.
void DisplayViewWindow::computeMaximumSize()
{
    const QSize decoration = decorationExtent();
    const int viewWidth = m_displayView ? m_displayView->width() : 0;
    const int viewHeight = m_displayView ? m_displayView->height() : 0;
    m_maximumWidth = viewWidth + decoration.width() + ui->scrollArea->verticalScrollBar()->width();
    m_maximumHeight = viewHeight + decoration.height() + ui->scrollArea->horizontalScrollBar()->height();
}

void DisplayViewWindow::applySizeConstraints(int width, int height)
{
    if (!isVisible())
        return;
    // A borderless window has no room for anything but the picture, so minimum and maximum are the
    // same and the user can't resize it.
    if (isBorderless()) {
        setMinimumSize(width, height);
        setMaximumSize(width, height);
        return;
    }
    // Refreshes the members the two effective limits read on the next line when a scroll bar is
    // visible.
    computeMaximumSize();
    setMaximumSize(effectiveMaximumWidth(), effectiveMaximumHeight());
    setMinimumSize(kMinimumWidth, kMinimumHeight);
}

void DisplayViewWindow::updateScrollBarPolicies()
{
    if (!m_displayView)
        return;
    const QSize view = m_displayView->size();
    QScrollBar* horizontal = ui->scrollArea->horizontalScrollBar();
    QScrollBar* vertical = ui->scrollArea->verticalScrollBar();
    // One bar takes room from the other direction, hence two passes. Take an area of 1000 by 600
    // and a picture of 990 by 700: the first pass turns the vertical bar on and leaves the
    // horizontal one off; in the second, a vertical bar of 17 raises the needed width to 1007, so
    // the horizontal bar comes on as well.
    for (int pass = 0; pass < 2; ++pass) {
        if (m_animationManager->animationInProgress())
            continue;
        // Without borders the window matches the picture, and in touch mode it fills the desktop,
        // so neither shows bars.
        const bool off = isBorderless() || m_touchMode;
        const int extraHeight = pass == 1 && horizontal->isVisible() ? horizontal->height() : 0;
        const int extraWidth = pass == 1 && vertical->isVisible() ? vertical->width() : 0;
        setVerticalScrollBarPolicy(off || ui->scrollArea->height() >= view.height() + extraHeight
                                       ? Qt::ScrollBarAlwaysOff
                                       : Qt::ScrollBarAlwaysOn);
        setHorizontalScrollBarPolicy(off || ui->scrollArea->width() >= view.width() + extraWidth
                                         ? Qt::ScrollBarAlwaysOff
                                         : Qt::ScrollBarAlwaysOn);
    }
}

// Places the children by hand, since their geometry depends on borders and touch mode. Without
// permission from the flags, or with an empty size, the layout is skipped and just the geometry
// update is posted.
void DisplayViewWindow::resizeEvent(QResizeEvent* event)
{
    const int w = event->size().width();
    const int h = event->size().height();
    if ((m_geometryChangeAllowed || m_orientationChanged) && w > 0 && h > 0) {
        ui->background->setGeometry(0, 0, w, h);
        ui->header->setGeometry(5, 0, w - 10, ui->header->height());
        ui->headerLayoutWidget->resize(ui->header->size());
        if (!isBorderless()) {
            // The window's own header buttons share this row, so the menubar stops short of them.
            m_menubar->resize(ui->header->width() - headerButtonsWidth(), ui->header->height());
            m_borderlessMenubar->resize(w, m_borderlessMenubar->height());
        } else if (m_touchMode) {
            ui->header->setFixedSize(w - 10, ui->header->height());
            m_borderlessMenubar->setFixedSize(w, m_borderlessMenubar->height());
            m_menubar->setFixedSize(w, ui->header->height());
            ui->scrollArea->move(0, 0);
            ui->scrollArea->setFixedSize(desktopSize());
        } else {
            m_menubar->resize(w, ui->header->height());
            m_borderlessMenubar->resize(w, m_borderlessMenubar->height());
            ui->scrollArea->setGeometry(0, 0, w, h);
        }
        if (m_touchMode) {
            ui->scrollArea->resize(desktopSize());
            ui->scrollArea->move(geometry().topLeft());
        } else if (!isBorderless()) {
            // Leaves the 5-pixel borders and the header free: a window of 1000 by 700 with a
            // header of 51 has a scroll area of 990 by 644 at (5, 51).
            ui->scrollArea->setGeometry(5, ui->header->height(), w - 10, h - 5 - ui->header->height());
        }
        m_gestureNotification->reposition();
        if (m_handle)
            m_handle->updatePosition();
        m_menubar->settingsPB->setChecked(false);
        // Follows the placement above, because the manager has to work from the children's new
        // geometry.
        m_animationManager->refreshHiddenLayout();
        m_animationManager->windowResized();
        m_orientationChanged = false;
        updateScrollBarPolicies();
        if (!m_maximized && isVisible()) {
            // The members are first computed with both bars and then reduced to what the visible
            // bars need. The order matters, as the effective values read these same members.
            computeMaximumSize();
            m_maximumWidth = effectiveMaximumWidth();
            m_maximumHeight = effectiveMaximumHeight();
        }
        update();
        if (m_displayView)
            m_displayView->repaint(0, 0, w, h);
    }
    postGeometryUpdate();
}

// Called by the animation manager. Once the borders are shown, resizes may lay the children out
// again; once they are hidden, resizeEvent leaves the children alone.
void DisplayViewWindow::slotCanResize(DisplayViewAnimationManager::ResizeType type)
{
    if (type == DisplayViewAnimationManager::BordersShown) {
        updateScrollBarPoliciesUnlessAnimating();
        m_geometryChangeAllowed = true;
    } else if (type == DisplayViewAnimationManager::BordersHidden) {
        m_geometryChangeAllowed = false;
    }
}

// Applies a change of borders to the buttons and panels. It acts once for each arming of
// m_borderChangeArmed; a call while that is off just closes the settings.
void DisplayViewWindow::setBorders(bool show)
{
    m_menubar->settingsPB->setChecked(false);
    if (!m_borderChangeArmed)
        return;
    // In touch mode with a picture that fits the screen, borders stay off even if they are asked
    // for.
    const bool shown = show && !(m_movable && m_touchMode);
    // Disarmed first: checking the button reaches the director's handler,
    // which calls back here.
    m_borderChangeArmed = false;
    m_menubar->bordersPB->setChecked(shown);
    m_resizeDisabled = !shown;
    m_settingsPopup->hide();
    m_qualitySlider->hide();
    if (m_menubar->bordersPB->isEnabled())
        m_menubar->bordersPB->setToolTip(shown ? tr("Removes window borders") : tr("Adds window borders"));
    postGeometryUpdate();
}

// Switches between maximized and normal size; mouseMoveEvent and mouseDoubleClickEvent use it too.
// The limits and bars are settled first, and the handle and the animation targets follow from the
// final geometry.
void DisplayViewWindow::onMaximizeButton()
{
    const bool wasMaximized = m_maximized;
    m_maximized = !m_maximized;
    if (wasMaximized) {
        if (m_handle)
            m_handle->setWindowPosition(x(), y());
        // maximizeTo fixed the window's size, so the limits must be opened before the resize, or
        // Qt would hold the window at the maximized size.
        setMinimumSize(kMinimumWidth, kMinimumHeight);
        // A picture smaller than the minimum would give a maximum below it, so the larger of the
        // two is taken.
        setMaximumSize(std::max(m_maximumWidth, kMinimumWidth), std::max(m_maximumHeight, kMinimumHeight));
        resize(m_normalSize);
        // When a drag triggered the restore, the window isn't sent back to its old place, as the
        // pointer now decides where it goes.
        if (!m_restoreDragPending)
            move(m_normalPosition);
    } else {
        maximize();
        updateScrollBarPolicies();
        m_borderlessMenubar->resize(width(), m_borderlessMenubar->height());
    }
    updateScrollBarPolicies();
    updateMaximizeButton();
    if (m_handle)
        m_handle->followWindow();
    m_animationManager->refreshTargets();
    if (m_displayView)
        m_displayView->takeFocusAndRepaint();
    postGeometryUpdate();
}

void DisplayViewWindow::maximize()
{
    m_normalPosition = pos();
    m_normalSize = size();
    const QSize decoration = decorationExtent();
    const int viewWidth = m_displayView ? m_displayView->width() : 0;
    const int viewHeight = m_displayView ? m_displayView->height() : 0;
    // The size is set twice because the bars depend on it. The first try assumes no bars; after
    // the policies are updated, the second adds the room that visible bars need. A picture 1600
    // wide but too tall for the screen first gives a width of 1610, then 1627 with a bar of 17.
    maximizeTo(viewWidth + decoration.width(), viewHeight + decoration.height());
    updateScrollBarPolicies();
    maximizeTo(effectiveMaximumWidth(), effectiveMaximumHeight());
}

void DisplayViewWindow::maximizeTo(int w, int h)
{
    // The centre of the window picks the screen, so a window lying across two screens is maximized
    // on the one that holds its middle.
    const QPoint centre = pos() + QPoint(width() / 2, height() / 2);
    const QRect area = m_screenGeometry->availableGeometryAt(centre);
    const int fixedWidth = std::min(area.width(), w);
    const int fixedHeight = std::min(area.height(), h);
    // Fixing the size keeps the user from resizing a maximized window. It is never larger than the
    // available area, nor larger than the picture needs.
    setFixedSize(fixedWidth, fixedHeight);
    resize(area.size().boundedTo(QSize(fixedWidth, fixedHeight)));
    move(area.topLeft());
    m_maximizedWidth = fixedWidth;
    m_maximizedHeight = fixedHeight;
    const QSize maximized(fixedWidth, fixedHeight);
    const int difference = DisplayViewMenubar::heightDifference();
    // Keeps the window sizes for both menubar heights, which differ by 26. With the full menubar
    // and a height of 1040, the second size is 1014 high; with the low one, 1040 is the second
    // size and the first becomes 1066, with the maximum raised to match.
    if (m_menubar->isFullHeight()) {
        m_firstMaximizedLayoutSize = maximized;
        m_secondMaximizedLayoutSize = QSize(fixedWidth, fixedHeight - difference);
    } else {
        m_secondMaximizedLayoutSize = maximized;
        m_firstMaximizedLayoutSize = QSize(m_firstMaximizedLayoutSize.width(), fixedHeight + difference);
        setMaximumSize(m_firstMaximizedLayoutSize.width(), fixedHeight + difference);
    }
}

// Fits the window to a new picture size. It runs from customEvent, after the change was posted by
// slotResolutionModified.
void DisplayViewWindow::doResolutionModified(int w, int h)
{
    const QSize decoration = decorationExtent();
    // The maximum already equals the picture plus borders, so the window was fitted to this size
    // before.
    if (QSize(w + decoration.width(), h + decoration.height()) == maximumSize())
        return;
    m_geometryChangeAllowed = true;
    // The size the window had and the most the last picture size let it have.
    const QSize before = size();
    const QSize heldTo = maximumSize();
    // The scroll area's content can't shrink below the picture, so a smaller window scrolls over
    // it and doesn't squeeze it.
    ui->scrollArea->widget()->setMinimumSize(w, h);
    if (m_touchMode) {
        const QRect screen(0, 0, m_screenGeometry->screenWidth(0), m_screenGeometry->screenHeight(0));
        ui->background->setGeometry(screen);
        ui->scrollArea->setGeometry(screen);
        m_borderlessMenubar->resize(screen.width(), m_borderlessMenubar->height());
        m_moving = false;
        m_maximized = false;
    } else {
        // Sets the new limits before the window grows, since growBackTowardPreferredSize reads the
        // new maximum.
        applySizeConstraints(w, h);
        growBackTowardPreferredSize(before, heldTo);
    }
    if (m_maximized)
        maximize();
    // Comes after the limits were set to the same size, so Qt doesn't cut it down to the old
    // picture.
    if (isBorderless())
        setGeometry(x(), y(), w, h);
    // The window's size may have changed, so a position that was acceptable before can now leave
    // too little of it on a screen.
    validatePreferredPosition(QPoint(storedX(), storedY()));
    const QSize logged = m_touchMode ? QSize(w, h) : isBorderless() ? maximumSize() : m_preferredSize;
    QX_LOG_DEBUG("DisplayViewWindow::doResolutionModified newSize.width( ): "
                 << logged.width() << " newSize.height( ): " << logged.height());
    QX_LOG_DEBUG("DisplayViewWindow::doResolutionModified width: " << w << " height: " << h);
    refreshTouchMenubarLayout();
    updateScrollBarPoliciesUnlessAnimating();
    m_gestureNotification->reposition();
    if (!m_touchMode)
        applyViewSizeConstraints();
    update();
    computeMaximumSize();
    postGeometryUpdate();
}

// A side of the window that the last picture size held below the size the
// window was opened at (a stream gives a size of its own before its first
// frame) grows back toward that size, as far as the new picture size lets
// it; a side the user made smaller stays.
void DisplayViewWindow::growBackTowardPreferredSize(const QSize& before, const QSize& heldTo)
{
    if (!isVisible() || m_maximized || isBorderless())
        return;
    // Works on one side at a time. A side of 800 held to 800, with 1200 preferred and 1100
    // allowed, becomes 1100. A side of 700 under the same hold was made smaller by the user and
    // stays 700. The outer max keeps this step from shrinking a side.
    const auto grown = [](int side, int held, int preferred, int most) {
        return side >= held && preferred > side ? std::max(side, std::min(preferred, most)) : side;
    };
    const QSize wanted(grown(before.width(), heldTo.width(), m_preferredSize.width(), maximumWidth()),
                       grown(before.height(), heldTo.height(), m_preferredSize.height(), maximumHeight()));
    if (wanted != before)
        resize(wanted);
}

// ---- Moving by mouse ------------------------------------------------------------

bool DisplayViewWindow::inDragArea(const QPoint& position) const
{
    // The picture can be dragged only in command mode; in normal use presses on it are meant for
    // the session. The menubar can be dragged in either case.
    const bool overView = m_displayView && m_menubar->commandPB->isChecked()
                          && QRect(0, 0, m_displayView->width(), m_displayView->height()).contains(position);
    const bool overMenubar = QRect(0, 0, m_menubar->width(), m_menubar->height()).contains(position);
    return overView || overMenubar;
}

// Ends the drag and puts back the two cursors that mousePressEvent saved, the view's and the
// window's.
void DisplayViewWindow::endDrag()
{
    m_dragging = false;
    if (m_displayView)
        m_displayView->setCursor(m_savedViewCursor);
    setCursor(m_savedWindowCursor);
}

void DisplayViewWindow::mousePressEvent(QMouseEvent* event)
{
    if (!m_movable)
        return;
    // Moving or resizing by mouse follows, and its resize events need permission to lay out the
    // children.
    m_geometryChangeAllowed = true;
    if (!isBorderless()) {
        setMoveResizeActive(true);
        // The base class sees the press first. If m_moving or m_resizing is set after that, the
        // window's own drag below doesn't start as well.
        Container::mousePressEvent(event);
    }
    const QPoint position = event->position().toPoint();
    if (!inDragArea(position) || m_touchMode || m_dragging || m_moving || m_resizing)
        return;
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_dragging = true;
    if (m_displayView) {
        m_savedViewCursor = m_displayView->cursor();
        m_displayView->setCursor(Qt::SizeAllCursor);
    }
    m_savedWindowCursor = cursor();
    setCursor(Qt::SizeAllCursor);
    // Screen coordinates are kept because the window moves under the pointer, so positions
    // relative to it would shift during the drag.
    m_dragStartCursor = event->globalPosition().toPoint();
    m_dragStartPosition = pos();
}

void DisplayViewWindow::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint position = event->position().toPoint();
    // Moving a maximized window first returns it to its normal size. The flag set here tells
    // onMaximizeButton to leave the position alone.
    if (m_maximized && m_moving && !m_touchMode && inDragArea(position)) {
        m_restoreDragPending = true;
        onMaximizeButton();
    }
    if (!m_movable)
        return;
    if (!isBorderless()) {
        Container::mouseMoveEvent(event);
        if (m_handle)
            m_handle->followWindow();
        m_gestureNotification->reposition();
    }
    if (m_touchMode || !m_dragging || m_moving || m_resizing) {
        event->ignore();
        return;
    }
    if (isBorderless())
        setMoveResizeActive(true);
    // The target is counted from the start of the drag, not from the last event, so rounding and
    // snapping don't add up. A window from (100, 100), with the pointer gone from (500, 110) to
    // (530, 130), goes to (130, 120).
    QPoint target = m_dragStartPosition + (event->globalPosition().toPoint() - m_dragStartCursor);
    if (m_snapEnabled) {
        // Both edges of each direction are passed, with the frame included, so either side of the
        // window can snap.
        target.setX(m_snapHelper->snapX(target.x(), target.x() + frameGeometry().width()));
        target.setY(m_snapHelper->snapY(target.y(), target.y() + frameGeometry().height()));
        const QPoint corner = m_screenGeometry->virtualGeometry().topLeft();
        // Keeps the window from leaving the desktop at the left or top. The corner may be negative
        // when a screen lies left of or above the main one.
        target.setX(std::max(target.x(), corner.x()));
        target.setY(std::max(target.y(), corner.y()));
    }
    move(target);
    if (m_handle)
        m_handle->followWindow();
    m_gestureNotification->reposition();
}

void DisplayViewWindow::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_movable)
        return;
    if (!isBorderless()) {
        setMoveResizeActive(false);
        Container::mouseReleaseEvent(event);
    }
    if (m_dragging)
        endDrag();
    else
        event->ignore();
    // The size is recorded before the signal, so a receiver finds the size at release in the
    // member.
    m_releasedSize = size();
    Q_EMIT signalOnResize();
}

void DisplayViewWindow::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click maximizes or restores only a window with borders, outside touch mode and in
    // the drag area; other double clicks are passed on as ignored.
    if (m_touchMode || isBorderless() || !inDragArea(event->position().toPoint())) {
        event->ignore();
        return;
    }
    m_maximizeByDoubleClick = true;
    onMaximizeButton();
    m_maximizeByDoubleClick = false;
}

void DisplayViewWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // Moves of a hidden window aren't stored, so placing the window before it is shown doesn't
    // overwrite the remembered position.
    if (isVisible())
        storePosition(pos());
    Q_EMIT signalMoveEvent();
    postGeometryUpdate();
}

} // namespace Receiver

#include "moc_DisplayViewWindow.cpp"
