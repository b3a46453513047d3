/*
 * Runs the receiver's sessions and ties them to the user interface. Sessions, windows, views and
 * input systems sit in maps keyed by session number under one recursive mutex; sub-sessions,
 * waiting status texts and credentials have mutexes of their own. Session signals arrive directly
 * on the session's own threads, and the slots hand window work to the GUI thread through a
 * mailbox, where the objects are looked up again by number because the session may have been
 * removed meanwhile. When two locks are needed, the maps mutex is taken first.
 */
#include "director/UIDirector.h"

#include "director/DirectorPropertyHandlers.h"

#include "app/ConnectionFailureException.h"
#include "app/IReceiverApplication.h"
#include "app/PropertyAccessors.h"
#include "app/ReceiverProgramInfo.h"
#include "app/StartupOptions.h"
#include "app/UserProperties.h"
#include "core/EncryptDecryptDataFactory.h"
#include "core/Exception.h"
#include "core/IEncryptDecryptData.h"
#include "core/Log.h"
#include "core/PeerText.h"
#include "core/QProperty.h"
#include "core/Singleton.h"
#include "director/CodecChangedEvent.h"
#include "director/ConnectionErrorEvent.h"
#include "director/DisconnectBySenderEvent.h"
#include "director/DisconnectedEvent.h"
#include "director/DisconnectingEvent.h"
#include "director/ExperienceModeNotSupportedEvent.h"
#include "director/IAudioSubSession.h"
#include "director/IClipboardSubSession.h"
#include "director/IControlPanel.h"
#include "director/ICredentialPrompts.h"
#include "director/IDeviceSubSessions.h"
#include "director/IDirectorCommandFactory.h"
#include "director/IDirectorHandlers.h"
#include "director/IDirectorUi.h"
#include "director/IDisplayViewWindow.h"
#include "director/IDisplayViewWindowFactory.h"
#include "director/IErrorReporter.h"
#include "director/IInputSystem.h"
#include "director/IInputSystems.h"
#include "director/IMainWindow.h"
#include "director/ISessionServices.h"
#include "director/IWindowSelector.h"
#include "director/ParentProcessMonitorThread.h"
#include "director/ReconnectEvent.h"
#include "director/TzStatusEvent.h"
#include "session/ConnectionStatisticsAccumulator.h"
#include "session/IConnectionStatisticsProvider.h"
#include "session/IReceiverSession.h"
#include "session/KeloUdpStatisticsAccumulator.h"
#include "session/KeloUdpStatisticsProvider.h"
#include "session/ReceiverSecurityContext.h"
#include "session/ReceiverSessionException.h"

#include <KvrCore/SessionIceIntf.h>
#include <Receiver/IReceiverIntf.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMetaObject>
#include <QSplashScreen>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <sstream>

namespace Receiver {

namespace {

// "Session.#.Hostname" and 3 give "Session.3.Hostname".
std::string sessionKey(const char* keyTemplate, int id)
{
    std::string key(keyTemplate);
    const std::string::size_type hash = key.find('#');
    // The first hash alone is replaced, and a template without one comes back unchanged, so a
    // plain property name can be passed too.
    if (hash != std::string::npos)
        key.replace(hash, 1, std::to_string(id));
    return key;
}

// True in the modes where several sessions count. Outside them connectedSessionCount and
// connectingSessionCount look at the first session alone, and connectAll does nothing.
bool isMultiSessionMode()
{
    const StartupOptions& options = StartupOptions::instance();
    return options.useDirectoryFile || options.useEnterpriseDirectory || options.automationMode;
}

// Decides who answers a credential question: the automation client does when it has installed a
// handler and the authentication dialogs are hidden. With the dialogs shown the user is asked,
// handler or not.
bool isAutomationPrompted(IReceiverSession& session)
{
    return session.isEventHandlerInstalled() && !session.areAuthenticationDialogsShown();
}

// Default for the statistics clock. The steady clock does not jump when the system time is set, so
// differences between two readings are never negative; a single reading has no meaning as a time
// of day.
int64_t steadyMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Read when a session is added and again when one is removed, to enable or lock the follow-focus
// setting.
const char* const kFollowsFocusLock = "Audio.IsFollowsFocusEnabled.IsMutable";

// The value under key, or missing when there is none.
template <typename Map>
typename Map::mapped_type valueOr(const Map& map, const typename Map::key_type& key,
                                  typename Map::mapped_type missing)
{
    // Uses find and not the index operator, so that asking for an unknown key does not insert an
    // empty entry into the map. The value is returned as a copy, which for a shared pointer keeps
    // the object alive after the caller's lock is gone.
    auto entry = map.find(key);
    return entry == map.end() ? missing : entry->second;
}

// Copies the values in key order. Callers take the copy under their lock and walk it afterwards
// without the lock, so a session may be added or removed during the walk without upsetting the
// iteration.
template <typename Map>
std::vector<typename Map::mapped_type> valuesOf(const Map& map)
{
    std::vector<typename Map::mapped_type> values;
    for (auto& entry : map)
        values.push_back(entry.second);
    return values;
}

} // namespace

// ---------------------------------------------------------------------------
// Creation and destruction

std::shared_ptr<UIDirector> UIDirector::createInstance(int sessionCount, QObject* parent,
                                                       IReceiverApplication* application, bool showSplash,
                                                       const UIDirectorParts& parts)
{
    return Zindra::ZindraObjectT<UIDirector>::create(
        new UIDirector(sessionCount, parent, application, showSplash, parts));
}

// The order of the steps matters: the handlers, the user interface and the warning colour must be
// in place before the first session is created, because addSession uses all three and may already
// connect.
UIDirector::UIDirector(int sessionCount, QObject* parent, IReceiverApplication* application, bool showSplash,
                       const UIDirectorParts& parts)
    : QObject(parent), m_application(application), m_parts(parts)
{
    // The factory receives a director that is still being built: at this point there is no timer,
    // window, control panel or session, so the handlers may keep the reference but must not expect
    // those yet.
    if (!m_parts.handlers && m_parts.makeHandlers)
        m_parts.handlers = m_parts.makeHandlers(*this);
    // The clock and the two UDP statistics objects are filled in here when the caller has not
    // supplied them, so the statistics code below can use them without null checks.
    if (!m_parts.statsClock)
        m_parts.statsClock = steadyMilliseconds;
    if (!m_parts.udpStatisticsProvider)
        m_parts.udpStatisticsProvider = std::make_shared<Utilities::KeloUdpStatisticsProvider>();
    if (!m_parts.udpStatisticsAccumulator)
        m_parts.udpStatisticsAccumulator = std::make_shared<Utilities::KeloUdpStatisticsAccumulator>();

    // Connected with the property handlers when the director is activated.
    m_credentialsTimer = new QTimer(this);

    // Under automation no splash screen appears, whatever the caller asked for.
    if (showSplash && !StartupOptions::instance().automationMode)
        displaySplashScreen(ReceiverProgramInfo::instance()->getSplashPixmap());

    // Must come before the sessions: addSession passes the control panel made here to the window
    // factory.
    initUI();

    bool ok = true;
    const QString colorText = getQStringProperty("ConnectionWarningColor");
    // Parsed ahead of the sessions because addSession gives the colour to each new view. A text
    // that cannot be parsed yields 0, which addSession takes as no colour set.
    m_connectionWarningColor = parseWarningColor(colorText, &ok);

    for (int i = 0; i < sessionCount; ++i)
        createSession();
    if (m_parts.handlers)
        m_parts.handlers->enableUi("UsbActiveSessionHandler", getBoolProperty("Usb.ActiveSession.IsMutable"));

    m_statsTimer = new QTimer(this);
    // Single shot, with slotUpdateStats starting it again when it has finished, so a slow pass
    // delays the next tick instead of letting ticks pile up.
    m_statsTimer->setSingleShot(true);
    connect(m_statsTimer, &QTimer::timeout, this, &UIDirector::slotUpdateStats);
    m_statsTimer->start(1000);
    // Start of the first interval; updateConnectionStatistics divides the traffic by the time
    // passed since this reading.
    m_statsClockStart = m_parts.statsClock();

    // The callback holds a bare pointer to the director, so the monitor must not call it once the
    // director is gone; the destructor drops the monitor before it deletes the windows of the user
    // interface.
    m_parentProcessMonitor = std::make_shared<ParentProcessMonitorThread>([this] { stopApplication(); });
}

// Tears down from the outside in: first the plug-in thread, then the sessions' threads, then
// windows, then the sessions, and at last the main window. Changing the order would let a running
// thread or a view reach an object already deleted.
UIDirector::~UIDirector()
{
    // Stopping or joining the plug-in thread may throw, and an exception leaving a destructor
    // would end the program, so it is swallowed and the rest of the teardown goes on.
    try {
        if (m_pluginController) {
            m_pluginController->stop();
            m_pluginController->getThreadControl().join();
            // The plug-in objects that live on this thread and that the plug-in
            // thread let go of while stopping: the event loop that would have
            // deleted them is usually over by now.
            if (QThread::currentThread() == thread())
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    } catch (...) {
    }

    // The windows and sessions are moved into local maps under the lock and deleted without it.
    // Lookups from other threads then find nothing, and code run by the deletions can take the
    // maps mutex from elsewhere without a deadlock.
    std::map<int, IDisplayViewWindow*> windows;
    std::map<int, IReceiverSession*> sessions;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mapsMutex);
        windows.swap(m_displayWindows);
        m_windowSessions.clear();
        m_viewWindows.clear();
        m_displayViews.clear();
    }
    // The window it points to is about to be deleted.
    m_audioFocusWindow = nullptr;
    // Every session's gate closes and its threads end before any window or
    // view goes: a Sender's call or a session thread still running would
    // reach them. The sessions themselves go last, after the views that
    // call into them.
    {
        std::lock_guard<std::recursive_mutex> lock(m_mapsMutex);
        sessions.swap(m_sessions);
    }
    for (auto& entry : sessions)
        entry.second->retire();
    for (auto& entry : windows)
        delete entry.second;
    // Only weak pointers are dropped here; the receivers themselves belong to the user interface
    // and go with it below.
    m_statusReceivers.clear();
    for (auto& entry : sessions)
        delete entry.second;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mapsMutex);
        m_inputSystems.clear();
    }
    {
        // These maps hold shared references. They are cleared under their own mutex, the same one
        // the device-call threads use to add entries.
        std::lock_guard<std::mutex> lock(m_subSessionsMutex);
        m_audioSessions.clear();
        m_clipboardSessions.clear();
    }
    m_pluginController = nullptr;
    m_parentProcessMonitor.reset();
    {
        std::lock_guard<std::mutex> lock(m_credentialsMutex);
        m_credentials.clear();
    }
    // These are guarded pointers: if one of the widgets was already deleted along with its parent,
    // its pointer reads as null and the delete does nothing. The control panel goes ahead of the
    // main window that shows it.
    delete m_windowSelector.data();
    delete m_controlPanel.data();
    delete m_mainWindow.data();
    delete m_splash.data();
}

void UIDirector::activate()
{
    Utilities::ActiveObj::activate();
}

void UIDirector::deactivate()
{
    Utilities::ActiveObj::deactivate();
}

// Binding is kept apart from construction: the constructor makes the handlers, and they are tied
// to their properties here. onDeactivate undoes it.
void UIDirector::onActivate()
{
    if (m_parts.handlers)
        m_parts.handlers->bindPropertyHandlers();
}

void UIDirector::onDeactivate()
{
    if (m_parts.handlers)
        m_parts.handlers->unbindPropertyHandlers();
}

// May be called again: a controller from an earlier call is stopped and joined before the new one
// takes its place, so two plug-in threads do not run side by side on the same plug-ins.
void UIDirector::startPluginController()
{
    // The controller gets a raw pointer to the plug-ins, which m_parts goes on owning; they must
    // outlive the thread, and that is why the destructor joins it first.
    PluginControllerThreadPtr thread = new PluginControllerThread(this, m_parts.plugins.get());
    if (thread != m_pluginController) {
        if (m_pluginController) {
            try {
                // A failure to stop the old controller is ignored so that the new one still
                // starts.
                m_pluginController->stop();
                m_pluginController->getThreadControl().join();
            } catch (...) {
            }
        }
        m_pluginController = thread;
    }
    m_pluginController->start(0);
}

void UIDirector::displaySplashScreen(const QPixmap& pixmap)
{
    QX_LOG_DEBUG("UIDirector::displaySplashScreen");
    // A splash screen from an earlier call is removed first, so at most one is held.
    delete m_splash.data();
    m_splash = new QSplashScreen(pixmap);
    m_splash->show();
    // The upper limit for the splash screen. It goes earlier if the main window is shown first,
    // since initUI connects that signal to destroySplashScreen as well.
    QTimer::singleShot(3000, this, &UIDirector::destroySplashScreen);
}

void UIDirector::destroySplashScreen()
{
    QX_LOG_DEBUG("UIDirector::destroySplashScreen");
    // Reached from both the timer and the main window's show signal, so the second call normally
    // finds nothing left to do.
    if (m_splash) {
        delete m_splash.data();
        m_splash = nullptr;
    }
}

void UIDirector::initUI()
{
    QX_LOG_DEBUG("UIDirector::initUI");
    // Without a user interface part the main window, control panel and error parent stay null.
    // This is why the rest of the director tests them before use.
    if (!m_parts.ui)
        return;
    m_mainWindow = m_parts.ui->createMainWindow();
    m_controlPanel = m_parts.ui->createControlPanel(this, m_mainWindow);
    if (m_mainWindow && m_controlPanel) {
        // The control panel's minimum size becomes the upper limit of the window's content, so the
        // size has to be read from the panel before it is put in as the content.
        m_mainWindow->setMaximumContentSize(m_controlPanel->minimumSize());
        m_mainWindow->setTitle(ReceiverProgramInfo::instance()->getName());
        m_mainWindow->setContent(m_controlPanel->widget());
        m_mainWindow->setMinimizeButtonShown(true);
    }
    if (m_controlPanel) {
        m_controlPanel->focusHostField();
        // The parent handed to the error reporter for its messages; it stays null when there is no
        // control panel.
        m_errorParent = m_controlPanel->widget();
        connect(m_controlPanel, &IControlPanel::gestureMappingUpdated, this, &UIDirector::onGestureMappingUpdated);
        // Held as a guarded pointer, so a status text delivered after the panel is gone skips it.
        // This list is what postStatus delivers to.
        m_statusReceivers.push_back(QPointer<QObject>(m_controlPanel.data()));
    }
    if (m_mainWindow) {
        connect(m_mainWindow, &IMainWindow::closed, this, &UIDirector::slotClosed);
        // Once the main window is up the splash screen has no further use, even if its three
        // seconds are not over.
        connect(m_mainWindow, &IMainWindow::onShow, this, &UIDirector::destroySplashScreen);
    }
}

// The way from session threads to the widgets. Work is filed under the session number and its
// kind, and a flood of one kind leaves a single post waiting. The work should therefore read the
// current state when it runs and not carry values that every post would need to deliver.
void UIDirector::onGuiThread(int id, GuiPost kind, std::function<void()> work)
{
    m_mailbox.run(id, static_cast<int>(kind), std::move(work));
}

// Captures the number and not the pointers: window and session are looked up when the work runs,
// and if either has been removed by then the work is dropped.
void UIDirector::onSessionWindow(int id, GuiPost kind, std::function<void(IDisplayViewWindow&, IReceiverSession&)> work)
{
    onGuiThread(id, kind, [this, id, work = std::move(work)] {
        IDisplayViewWindow* window = windowOf(id);
        IReceiverSession* session = sessionOf(id);
        if (window && session)
            work(*window, *session);
    });
}

// ---------------------------------------------------------------------------
// Sessions and their display windows

IReceiverSession* UIDirector::createSession()
{
    IReceiverSession* session = m_parts.sessions->createSession();
    // Set before addSession, because a session marked to connect on startup already connects in
    // there.
    session->setAuthenticatorId(getQStringProperty("AuthenticatorId"));
    addSession(session);
    // Emitted after the session is in the maps, so a listener can look it up by the number it
    // receives.
    m_sessionCreated.emit(session->getSessionNumber());
    return session;
}

// Builds everything around a session in a fixed order: window and view, default properties, maps,
// signals, settings, and last the optional connect on startup, which needs all of the others.
// Widgets are created here, so it belongs on the GUI thread.
void UIDirector::addSession(IReceiverSession* session)
{
    IDisplayViewWindow* window = m_parts.windows->createDisplayViewWindow(this, m_controlPanel);
    // Emitted on the thread of the Sender's call: the window is looked up,
    // and called, on the GUI thread only, where it may have gone. A flood of
    // notices leaves one post waiting; the window reads the state then.
    const int number = session->getSessionNumber();
    // The lambda keeps the number by value because the session it was called for may be gone when
    // the posted work runs.
    connect(
        session, &IReceiverSession::signalLensModified, this,
        [this, number](IReceiverSession&) {
            onSessionWindow(number, GuiPost::Lens,
                            [](IDisplayViewWindow& w, IReceiverSession& s) { w.slotLensModified(s); });
        },
        Qt::DirectConnection);
    // Direct, so the slot runs on the emitting thread; slotCodecChanged does its own posting to
    // the GUI thread.
    connect(session, &IReceiverSession::signalCodecChanged, this, &UIDirector::slotCodecChanged,
            Qt::DirectConnection);
    connect(session, &IReceiverSession::signalExperienceModeNotSupported, this,
            &UIDirector::slotExperienceModeSupportChanged, Qt::DirectConnection);
    connect(session, &IReceiverSession::signalExperienceModeSupportChanged, this,
            &UIDirector::slotExperienceModeSupportChanged, Qt::DirectConnection);

    // The view may be null, hence the test before it is shown; the window belongs to the director
    // while the view comes from the session services.
    QWidget* view = m_parts.sessions->displayView(*session);
    auto statistics = std::make_shared<Utilities::ConnectionStatisticsAccumulator>();
    const int id = session->getSessionNumber();
    std::shared_ptr<IInputSystem> input = m_parts.input ? m_parts.input->createInputSystem(id, view) : nullptr;

    // Defaults for the session's own keys. The readers below and the credential code ask for these
    // keys, so they are put in before the first read; a value configured beforehand is kept
    // because only absent keys are added.
    UserProperties* store = Utilities::Singleton<UserProperties>::instance();
    store->addSessionPropertyIfAbsent("Session.#.VirtualDisplay.PreferredResolutionWidth", "0", id, 1);
    store->addSessionPropertyIfAbsent("Session.#.VirtualDisplay.PreferredResolutionHeight", "0", id, 1);
    store->addSessionPropertyIfAbsent("Session.#.VirtualDisplay.IsPreferredResolutionEnabled", "0", id, 0);
    store->addSessionPropertyIfAbsent("Session.#.RemoteDisplayWindow.Caption", "", id, 2);
    store->addSessionPropertyIfAbsent("Session.#.Clipboard.IsEnabled", "1", id, 0);
    store->addSessionPropertyIfAbsent("Session.#.IsConnectOnStartup", "0", id, 0);
    store->addSessionPropertyIfAbsent("Session.#.Hostname", "", id, 2);
    store->addSessionPropertyIfAbsent("Session.#.Username", "", id, 2);
    store->addSessionPropertyIfAbsent("Session.#.Password", "", id, 2);
    store->addSessionPropertyIfAbsent("Session.#.PasswordFormat", "Encrypted", id, 2);

    {
        // All maps are filled under one lock, so another thread sees the session with its window,
        // view, input system and statistics, or does not see it at all.
        std::lock_guard<std::recursive_mutex> lock(m_mapsMutex);
        m_statistics[id] = statistics;
        m_sessions[id] = session;
        m_displayWindows[id] = window;
        m_windowSessions[window] = id;
        m_viewWindows[view] = window;
        m_displayViews[id] = view;
        m_inputSystems[id] = input;
    }

    // The view is made visible inside a window that stays hidden for now; showing the window later
    // then shows the view with it.
    window->setDisplayView(view);
    if (view)
        view->show();
    window->hide();

    // Comes after the maps are filled, since the slots find the window and input system by number,
    // and before the connect on startup below, whose signals would otherwise be lost.
    connectSessionSignals(session, window, view);

    const QString caption = getQStringProperty(sessionKey("Session.#.RemoteDisplayWindow.Caption", id));
    // A configured caption wins; without one the title is the host name in lower case.
    window->setWindowTitle(caption.isEmpty() ? session->getHostName().toLower() : caption);

    const QString colorText = getQStringProperty("ConnectionWarningColor");
    // Zero stands for no colour here, so the view keeps its own default. A later change of the
    // property is passed on to the views even when it is zero, see slotConnectionWarningColorProp.
    if (m_connectionWarningColor) {
        QX_LOG_DEBUG("ConnectionWarningColor set: " << colorText.toStdString());
        m_parts.sessions->setViewConnectionWarningColor(view, m_connectionWarningColor);
    } else {
        QX_LOG_DEBUG("ConnectionWarningColor set to 0; input string: " << colorText.toStdString());
    }

    session->setErrorTimeout(getIntProperty("Network.Timeout.Error"));
    session->setWarningTimeout(getIntProperty("Network.Timeout.Warning"));

    if (m_parts.handlers)
        m_parts.handlers->applyDisplayViewWindowSettings(window);

    // Counted after the session is in the maps. connectedGuiSteps compares the number of connected
    // sessions with this count to tell whether all are connected.
    ++m_sessionCount;
    setIntProperty("Session.NumSessions", m_sessionCount);

    if (m_parts.handlers) {
        // The settings that depend on how many sessions there are get applied again, now that
        // Session.NumSessions has its new value.
        m_parts.handlers->applyValue("UsbActiveSessionHandler", "Usb.ActiveSession");
        m_parts.handlers->enableUi("AudioIsFollowsFocusEnabledHandler", getBoolProperty(kFollowsFocusLock));
        m_parts.handlers->applyValue("IsGlobalImageUpdateEnabledHandler", "IsGlobalImageUpdateEnabled");
        m_parts.handlers->applyValue("IsMatchReceiverResolutionEnabledHandler", "IsMatchReceiverResolutionEnabled");
        m_parts.handlers->applyValue("IsMatchReceiverPhysicalDisplaysEnabledHandler",
                                     "IsMatchReceiverPhysicalDisplaysEnabled");
    }

    const StartupOptions& options = StartupOptions::instance();
    // With a directory in use the hosts come from there and connectAll does the connecting, so the
    // startup flag of the single session is left out of account.
    if (!options.useDirectoryFile && !options.useEnterpriseDirectory &&
        getBoolProperty(sessionKey("Session.#.IsConnectOnStartup", id))) {
        const std::string host = getQStringProperty(sessionKey("Session.#.Hostname", id)).toStdString();
        try {
            connectToSender(session, host);
        } catch (const Utilities::ConnectionFailureException& e) {
            // One Sender that cannot be reached must not end the program.
            QX_LOG_WARN("UIDirector::addSession: " << e.what());
        }
    }

    // The input part gets the complete list of views again and not just the new one; removeSession
    // does the same after taking one out.
    if (m_parts.input)
        m_parts.input->setDisplayViews(getDisplayViews());
}

// Session signals are connected directly, so each slot runs on the thread that emits. The
// credential signals depend on this: their slots write the answer through references, and the
// session reads it as soon as the emit returns. A queued call would come too late and could not
// carry the references.
void UIDirector::connectSessionSignals(IReceiverSession* session, IDisplayViewWindow* window, QWidget* view)
{
    const Qt::ConnectionType direct = Qt::DirectConnection;
    using S = IReceiverSession;
    connect(session, &S::signalConnectionError, this, &UIDirector::slotConnectionError, direct);
    connect(session, &S::signalDisconnectBySender, this, &UIDirector::slotDisconnectBySender, direct);
    connect(session, &S::signalReconnect, this, &UIDirector::slotReconnect, direct);
    connect(session, &S::signalDisconnecting, this, &UIDirector::slotDisconnecting, direct);
    connect(session, &S::signalDisconnected, this, &UIDirector::slotDisconnected, direct);
    connect(session, &S::signalNotAuthenticatedException, this, &UIDirector::slotNotAuthenticatedException, direct);
    connect(session, &S::signalNotAuthorizedException, this, &UIDirector::slotNotAuthorizedException, direct);
    connect(session, &S::signalAuthenticationCancelled, this, &UIDirector::slotAuthenticationCancelled, direct);
    connect(session, &S::signalUnableToConnect, this, &UIDirector::slotUnableToConnect, direct);
    connect(session, &S::signalVantorConsoleEnabledException, this,
            &UIDirector::slotVantorConsoleEnabledException, direct);
    connect(session, &S::signalConnected, this, &UIDirector::slotConnected, direct);
    connect(session, &S::signalReconnected, this, &UIDirector::slotReconnected, direct);
    connect(session, &S::signalAuthorizing, this, &UIDirector::slotAuthorizing, direct);
    connect(session, &S::signalAuthenticating, this, &UIDirector::slotAuthenticating, direct);
    connect(session, &S::signalGetPamResponse, this, &UIDirector::slotGetPamResponse, direct);
    // Two signals and two slots share this name, so the overloads are picked by signature: this
    // one only reports a result, the next also hands back the name and password.
    connect(session, qOverload<S&, bool&>(&S::signalGetUsernamePassword), this,
            qOverload<S&, bool&>(&UIDirector::slotGetUsernamePassword), direct);
    connect(session, qOverload<S&, bool&, std::string&, std::string&>(&S::signalGetUsernamePassword), this,
            qOverload<S&, bool&, std::string&, std::string&>(&UIDirector::slotGetUsernamePassword), direct);
    connect(session, &S::signalGetNewPassword, this, &UIDirector::slotGetNewPassword, direct);
    connect(session, &S::signalPasswordChangeRequired, this, &UIDirector::slotPasswordChangeRequired, direct);
    connect(session, &S::signalPasswordChangeFailure, this, &UIDirector::slotPasswordChangeFailure, direct);
    connect(session, &S::signalOldPasswordInvalid, this, &UIDirector::slotOldPasswordInvalid, direct);
    connect(session, &S::signalNewPasswordTooShort, this, &UIDirector::slotNewPasswordTooShort, direct);
    connect(session, &S::signalConnectTimeout, this, &UIDirector::slotConnectTimeout, direct);
    connect(session, &S::signalConnectionClosedBySender, this, &UIDirector::slotConnectionClosedBySender, direct);
    connect(session, &S::signalDnsLookupFailed, this, &UIDirector::slotDnsLookupFailed, direct);
    m_parts.sessions->connectViewSignals(*session, view);
    connect(session, &S::signalConnectionOk, this, &UIDirector::slotConnectionOk, direct);
    connect(session, &S::signalConnectionWarning, this, &UIDirector::slotConnectionWarning, direct);
    // The window's signals use the default connection type, since sender and receiver both live on
    // the GUI thread.
    connect(window, &IDisplayViewWindow::signalMoveEvent, this, &UIDirector::slotSaveDisplayViewWindowPositions);
    connect(window, &IDisplayViewWindow::signalOnResize, this, &UIDirector::slotSaveDisplayViewWindowSize);
    connect(window, &IDisplayViewWindow::signalCycleSessionWindows, this, &UIDirector::slotCycleSessionWindows);
}

void UIDirector::destroySession(IReceiverSession* session)
{
    removeSession(session);
}

// Takes the session out of the director and deletes its window, but does not delete the session.
// The steps run from lookup to destruction: out of the maps first, so no thread can find it, then
// its threads end, then the window goes, and last the entries those threads could still have
// written.
void UIDirector::removeSession(IReceiverSession* session)
{
    if (!session)
        return;
    const int id = session->getSessionNumber();
    if (m_parts.input)
        m_parts.input->removeTransportAdapter(id);

    // Remembered while the maps are cleaned and deleted later, outside the lock.
    IDisplayViewWindow* window = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mapsMutex);
        m_inputSystems.erase(id);
        QWidget* view = nullptr;
        // The view has to be read from here before its entry goes, because it is the key of the
        // entry in m_viewWindows.
        auto viewEntry = m_displayViews.find(id);
        if (viewEntry != m_displayViews.end()) {
            view = viewEntry->second;
            m_displayViews.erase(viewEntry);
        }
        m_viewWindows.erase(view);
        auto windowEntry = m_displayWindows.find(id);
        if (windowEntry != m_displayWindows.end()) {
            window = windowEntry->second;
            m_displayWindows.erase(windowEntry);
        }
        m_windowSessions.erase(window);
        m_sessions.erase(id);
        m_statistics.erase(id);
    }
    {
        // Done after the session has left the maps. A device call still under way checks for the
        // session under both locks before it stores a sub-session, so nothing can be added again
        // behind this.
        std::lock_guard<std::mutex> lock(m_subSessionsMutex);
        m_audioSessions.erase(id);
        m_clipboardSessions.erase(id);
    }
    clearCredentials(id);
    // Compared before the window is deleted. slotFocusIn would otherwise use a pointer to a
    // deleted window when it silences the previous one.
    if (window == m_audioFocusWindow)
        m_audioFocusWindow = nullptr;
    // The session lives on with its automation client, but nothing off the
    // GUI thread reaches it, or the window through it, once the window goes.
    session->retire();
    delete window;
    // Has to follow the retiring of the session: while its threads run they could still put in
    // status texts or posts.
    forgetSessionEntries(id);

    // The count and the property follow the maps, and the handlers below then see the new number
    // of sessions.
    --m_sessionCount;
    setIntProperty("Session.NumSessions", m_sessionCount);
    if (m_parts.handlers) {
        m_parts.handlers->applyValue("UsbActiveSessionHandler", "Usb.ActiveSession");
        m_parts.handlers->enableUi("AudioIsFollowsFocusEnabledHandler", getBoolProperty(kFollowsFocusLock));
    }
    if (m_parts.input)
        m_parts.input->setDisplayViews(getDisplayViews());
}

void UIDirector::forgetSessionEntries(int id)
{
    // The session's threads have ended and it is out of the maps: nothing
    // posts for it any more.
    std::lock_guard<std::recursive_mutex> maps(m_mapsMutex);
    m_hostnames.erase(id);
    {
        // Maps mutex first, then the status texts, the same order as in postStatus; the reverse
        // order in one place could deadlock.
        std::lock_guard<std::mutex> lock(m_statusTextsMutex);
        m_statusTexts.erase(id);
    }
    m_mailbox.forget(id);
}

// Counts the sessions with texts not yet delivered. An entry goes when its texts are handed over
// or the session is removed, so the number falls back to zero once the GUI thread has caught up.
size_t UIDirector::sessionsWithStatusTexts() const
{
    std::lock_guard<std::mutex> lock(m_statusTextsMutex);
    return m_statusTexts.size();
}

// For callers to whom a missing session is an error: it throws. Code that expects the session may
// be gone uses sessionOf, which returns null.
IReceiverSession* UIDirector::getSession(int id)
{
    if (IReceiverSession* session = sessionOf(id))
        return session;
    throw Utilities::Exception("UIDirector::getSession: Session not found.");
}

// A snapshot in ascending session number. Sessions added or removed afterwards do not show up in
// it.
std::vector<IReceiverSession*> UIDirector::getSessions()
{
    std::lock_guard<std::recursive_mutex> lock(m_mapsMutex);
    return valuesOf(m_sessions);
}

// Throws for an unknown number, where windowOf returns null.
IDisplayViewWindow* UIDirector::getDisplayViewWindow(int id)
{
    if (IDisplayViewWindow* window = windowOf(id))
        return window;
    throw Utilities::Exception("UIDirector::getDisplayViewWindow: Display view window not found.");
}

std::vector<QWidget*> UIDirector::getDisplayViews()
{
    std::lock_guard<std::recursive_mutex> lock(m_mapsMutex);
    return valuesOf(m_displayViews);
}

// The lock covers the lookup and not the use of the session behind the pointer. The mutex is
// recursive, so this can be called with it already held, as createAudioSession does.
IReceiverSession* UIDirector::sessionOf(int id)
{
    std::lock_guard<std::recursive_mutex> lock(m_mapsMutex);
    return valueOr(m_sessions, id, nullptr);
}

QWidget* UIDirector::viewOf(int id)
{
    std::lock_guard<std::recursive_mutex> lock(m_mapsMutex);
    return valueOr(m_displayViews, id, nullptr);
}

IDisplayViewWindow* UIDirector::windowOf(int id)
{
    std::lock_guard<std::recursive_mutex> lock(m_mapsMutex);
    return valueOr(m_displayWindows, id, nullptr);
}

// Gives -1 for a window that is not in the map. Passed on to sessionOf, that number finds no
// session, so callers can chain the two without a test in between.
int UIDirector::sessionIdOfWindow(IDisplayViewWindow* window)
{
    std::lock_guard<std::recursive_mutex> lock(m_mapsMutex);
    return valueOr(m_windowSessions, window, -1);
}

// The returned reference keeps the input system alive for the caller's call even if removeSession
// erases the entry meanwhile.
std::shared_ptr<IInputSystem> UIDirector::inputSystem(int id)
{
    std::lock_guard<std::recursive_mutex> lock(m_mapsMutex);
    return valueOr(m_inputSystems, id, nullptr);
}

// Deals the names out to the sessions in ascending number. With sessions 0, 1 and 2 and two names,
// sessions 0 and 1 get them and session 2 keeps what it had; surplus names are ignored.
void UIDirector::setHostnames(const std::vector<std::string>& hostnames)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_mapsMutex);
        std::size_t i = 0;
        for (auto& entry : m_sessions) {
            if (i >= hostnames.size())
                break;
            m_hostnames[entry.first] = QString::fromLatin1(hostnames[i++].c_str());
        }
    }
    // Called without the lock, because the panel may ask the director for the names just set.
    if (m_controlPanel)
        m_controlPanel->fillUsbSenderList();
}

QString UIDirector::getHostname(int id)
{
    std::lock_guard<std::recursive_mutex> lock(m_mapsMutex);
    // An unknown session gives a text fit for display, while a session without a host gives an
    // empty string. hostnameOf returns an empty string in both cases and is the one used for
    // decisions.
    if (m_sessions.find(id) == m_sessions.end())
        return QStringLiteral("Invalid session");
    return m_hostnames[id];
}

QString UIDirector::hostnameOf(int id)
{
    std::lock_guard<std::recursive_mutex> lock(m_mapsMutex);
    return valueOr(m_hostnames, id, QString());
}

// In single-session mode this is 0 or 1 whatever the other sessions do: with three sessions
// connected and no directory or automation in use, it returns 1.
int UIDirector::connectedSessionCount()
{
    const std::vector<IReceiverSession*> sessions = getSessions();
    if (!isMultiSessionMode())
        return !sessions.empty() && sessions.front()->isConnected() ? 1 : 0;
    int count = 0;
    for (IReceiverSession* session : sessions)
        count += session->isConnected() ? 1 : 0;
    return count;
}

// Counts like connectedSessionCount, by the same rule for the mode.
// slotDisableGlobalUsernamePassword waits for it to reach zero.
int UIDirector::connectingSessionCount()
{
    const std::vector<IReceiverSession*> sessions = getSessions();
    if (!isMultiSessionMode())
        return !sessions.empty() && sessions.front()->isConnecting() ? 1 : 0;
    int count = 0;
    for (IReceiverSession* session : sessions)
        count += session->isConnecting() ? 1 : 0;
    return count;
}

// The number of sessions present, connected or not, as kept by addSession and removeSession.
int UIDirector::sessionCount()
{
    return m_sessionCount;
}

// Looks at all sessions in every mode, unlike connectedSessionCount, which may stop at the first.
bool UIDirector::isAnySessionConnected()
{
    for (IReceiverSession* session : getSessions())
        if (session->isConnected())
            return true;
    return false;
}

bool UIDirector::anySessionUsesKeloUdp()
{
    for (IReceiverSession* session : getSessions())
        if (session->isUdpTransport())
            return true;
    return false;
}

// Follows the maps from view to window to number to session under one lock. A link missing
// anywhere means the view belongs to no session here, and the answer is false.
bool UIDirector::isDisplayViewConnected(QWidget* view)
{
    std::lock_guard<std::recursive_mutex> lock(m_mapsMutex);
    auto window = m_viewWindows.find(view);
    if (window == m_viewWindows.end())
        return false;
    auto id = m_windowSessions.find(window->second);
    if (id == m_windowSessions.end())
        return false;
    auto session = m_sessions.find(id->second);
    return session != m_sessions.end() && session->second->isConnected();
}

// Null when the focus is elsewhere, for example in the control panel or another program.
IDisplayViewWindow* UIDirector::getFocusedDisplayViewWindow()
{
    std::lock_guard<std::recursive_mutex> lock(m_mapsMutex);
    for (auto& entry : m_displayWindows)
        if (entry.second->isActiveWindow())
            return entry.second;
    return nullptr;
}

// Holds the maps mutex while the windows are called, so none of them can be taken out during the
// loop; the mutex is recursive, so a window may ask the director something in return.
void UIDirector::setDisplayWindowsChecked(bool on)
{
    std::lock_guard<std::recursive_mutex> lock(m_mapsMutex);
    for (auto& entry : m_displayWindows)
        entry.second->setToggleButtonChecked(on);
}

void UIDirector::setVirtualMouseChecked(bool on)
{
    setDisplayWindowsChecked(on);
}

void UIDirector::setDisplayWindowsFlag(bool on)
{
    std::lock_guard<std::recursive_mutex> lock(m_mapsMutex);
    for (auto& entry : m_displayWindows)
        entry.second->setMenubarEnabled(on);
}

// The digit keys count from one and the sessions from zero: '1' shows session 0 and '3' shows
// session 2. Other keys are ignored, and so is a session that is not connected, whose window would
// have nothing to show.
void UIDirector::showWindowForKey(int key)
{
    if (key < '1' || key > '9')
        return;
    const int id = key - '1';
    IReceiverSession* session = sessionOf(id);
    IDisplayViewWindow* window = windowOf(id);
    if (session && window && session->isConnected()) {
        window->showNormal();
        window->raise();
        window->activateWindow();
    }
}

// A notification goes to the window with the focus and is dropped when none has it.
void UIDirector::showGestureNotification(int id)
{
    if (IDisplayViewWindow* window = getFocusedDisplayViewWindow())
        window->showGestureNotification(id);
}

void UIDirector::showStickyGestureNotification(int id)
{
    if (IDisplayViewWindow* window = getFocusedDisplayViewWindow())
        window->showStickyGestureNotification(id);
}

void UIDirector::hideStickyGestureNotification(int id)
{
    if (IDisplayViewWindow* window = getFocusedDisplayViewWindow())
        window->hideStickyGestureNotification(id);
}

// ---------------------------------------------------------------------------
// Connecting and disconnecting

void UIDirector::postStatus(int id, const QString& text, int busy)
{
    // The status line shows each text in turn: the session's texts wait in
    // order, the oldest dropped beyond kMaximumWaitingStatusTexts, and one
    // post hands those waiting over. The receivers live on the GUI thread and
    // are looked at there only.
    // Only a session still here has texts waiting (removeSession forgets
    // them under the same lock).
    std::lock_guard<std::recursive_mutex> maps(m_mapsMutex);
    // The check and the post below are made under the same lock that forgetSessionEntries takes,
    // so a removal cannot slip in between and leave texts behind for a session that is gone.
    if (!m_sessions.count(id))
        return;
    {
        std::lock_guard<std::mutex> lock(m_statusTextsMutex);
        std::deque<std::pair<std::string, int>>& texts = m_statusTexts[id];
        texts.emplace_back(text.toStdString(), busy);
        // One text comes in per call, so dropping one is enough to stay within the limit.
        if (texts.size() > kMaximumWaitingStatusTexts)
            texts.pop_front();
    }
    m_mailbox.post(id, static_cast<int>(GuiPost::Status), [this, id] {
        std::deque<std::pair<std::string, int>> texts;
        {
            std::lock_guard<std::mutex> lock(m_statusTextsMutex);
            auto waiting = m_statusTexts.find(id);
            // An earlier post may already have delivered the texts, in which case there is nothing
            // to do.
            if (waiting == m_statusTexts.end())
                return;
            // The texts are taken out under the lock and delivered without it. A receiver may thus
            // cause another postStatus, which then starts a new list.
            texts.swap(waiting->second);
            m_statusTexts.erase(waiting);
        }
        for (const std::pair<std::string, int>& text : texts)
            for (const QPointer<QObject>& receiver : m_statusReceivers)
                if (receiver) {
                    // Sent and not posted, so the receiver has dealt with it when sendEvent
                    // returns, and the event can live on the stack.
                    TzStatusEvent status(text.first, text.second);
                    QCoreApplication::sendEvent(receiver.data(), &status);
                }
    });
}

void UIDirector::postStatusWithHost(int id, const char* shortText, const char* longText, const QString& host,
                                    int busy)
{
    // With host alpha the long text "Connecting to" gives "Connecting to alpha"; without a host
    // the short text "Connecting" is used. The text is translated first and the host added after,
    // so the host name is not part of what gets translated.
    if (host.isEmpty())
        postStatus(id, tr(shortText), busy);
    else
        postStatus(id, tr(longText) + QStringLiteral(" ") + host, busy);
}

template <class Event, class... Arguments>
void UIDirector::postSessionEvent(int id, GuiPost kind, Arguments... arguments)
{
    m_mailbox.post(id, static_cast<int>(kind), [this, arguments...] {
        // The event is made when the work runs on the GUI thread and goes straight to customEvent.
        // The arguments were copied at the time of the signal, so the event does not need the
        // session that sent it.
        Event event(arguments...);
        QCoreApplication::sendEvent(this, &event);
    });
}

// The reason tells the command why: the director passes 3 when it disconnects on request or to
// change hosts, 4 when the Sender ended the session, and 5 after a connection error.
void UIDirector::dispatchDisconnect(IReceiverSession& session, int reason)
{
    m_parts.commands->createDisconnectCommand(session, reason)->dispatch();
}

// Starts a connect and returns without effect if the session is already connected to that host.
// Throws ConnectionFailureException when a connect is already under way or the command fails, so
// callers have to catch it.
void UIDirector::connectToSender(IReceiverSession* session, const std::string& host)
{
    QX_LOG_DEBUG("UIDirector::connectToSender");
    // Once the program is ending a new connection would only hold up the shutdown; this is treated
    // as nothing to do and not as a failure.
    if (m_application && m_application->isStopRequested()) {
        QX_LOG_DEBUG("UIDirector::connectToSender: the program is ending, no connect");
        return;
    }
    const int id = session->getSessionNumber();
    if (session->isConnecting())
        throw Utilities::ConnectionFailureException();
    const QString qhost = QString::fromLatin1(host.c_str());
    // Connected to the same host already, so the request is met. A session connected to another
    // host is disconnected first, below.
    if (qhost == hostnameOf(id) && session->isConnected())
        return;
    if (session->isConnected())
        dispatchDisconnect(*session, 3);
    {
        // Stored before the command is dispatched, so that the name is there for whatever the
        // connect sets off, and for the comparison above at the next call.
        std::lock_guard<std::recursive_mutex> lock(m_mapsMutex);
        m_hostnames[id] = qhost;
    }
    if (m_controlPanel)
        m_controlPanel->setConnectingHost(qhost);
    postStatusWithHost(id, "Connecting", "Connecting to", qhost, 1);

    // A caption from the settings wins over the host name, as in addSession; the host is used here
    // as typed, not in lower case.
    if (IDisplayViewWindow* window = windowOf(id)) {
        const QString caption = getQStringProperty(sessionKey("Session.#.RemoteDisplayWindow.Caption", id));
        window->setWindowTitle(caption.isEmpty() ? qhost : caption);
    }

    QX_LOG_DEBUG("UIDirector::connectToSender - creating ConnectCommand");
    std::shared_ptr<ICommand> command = m_parts.commands->createConnectCommand(*session, host);
    QX_LOG_DEBUG("UIDirector::connectToSender - dispatching connectCommand");
    try {
        command->dispatch();
    } catch (const std::string& error) {
        QX_LOG_ERROR("UIDirector::connectToSender - Unable to connect to Sender. Error: " << error);
        // The signal leads to slotUnableToConnect, which resets the connect button and reports the
        // error, while the exception tells the caller. The command's own error is a plain string,
        // which callers do not catch.
        session->triggerSignalUnableToConnect();
        throw Utilities::ConnectionFailureException();
    }
}

// Connects the session with the lowest number. A failed connect is logged here and goes no
// further, since the signal that called this slot has no use for the exception.
void UIDirector::slotConnectToSender(const std::string& host)
{
    const std::vector<IReceiverSession*> sessions = getSessions();
    if (sessions.empty()) {
        QX_LOG_ERROR("UIDirector::connectToSender: no sessions exist, cannot connect");
        return;
    }
    try {
        connectToSender(sessions.front(), host);
    } catch (const Utilities::ConnectionFailureException& e) {
        QX_LOG_WARN("UIDirector::slotConnectToSender: " << e.what());
    }
}

// Connects the sessions not yet connected, in the directory and automation modes; otherwise it
// returns at once. The hosts are those given by setHostnames or by an earlier connect.
void UIDirector::connectAll()
{
    const StartupOptions& options = StartupOptions::instance();
    if (options.useEnterpriseDirectory) {
        // Without global credentials the enterprise login is renewed first. If that throws, no
        // session is connected.
        if (!SecurityNS::ReceiverSecurityContext::hasGlobalCredentials()) {
            try {
                if (m_parts.renewEnterpriseSession)
                    m_parts.renewEnterpriseSession();
            } catch (...) {
                return;
            }
        }
    } else if (!options.useDirectoryFile && !options.automationMode) {
        return;
    }
    for (IReceiverSession* session : getSessions()) {
        if (session->isConnected())
            continue;
        try {
            connectToSender(session, hostnameOf(session->getSessionNumber()).toStdString());
        } catch (const Utilities::ConnectionFailureException& e) {
            // One failing Sender is logged and the loop goes on with the next session.
            QX_LOG_WARN("UIDirector::connectAll: " << e.what());
        }
    }
    // The global credentials are needed until the connects are through.
    // slotDisableGlobalUsernamePassword clears them once no session is connecting, and stops this
    // timer.
    if (options.useEnterpriseDirectory)
        m_credentialsTimer->start(100);
}

// The command is dispatched for every session, including those not connected at the moment.
void UIDirector::disconnectAll()
{
    for (IReceiverSession* session : getSessions())
        dispatchDisconnect(*session, 3);
}

// Ends the sessions' threads but leaves sessions and windows in the maps; removing them is left to
// removeSession and the destructor.
void UIDirector::retireSessions()
{
    for (IReceiverSession* session : getSessions())
        session->retire();
}

void UIDirector::disconnectDisplayWindow(IDisplayViewWindow* window)
{
    if (!window)
        return;
    // A window no longer known gives the number -1 and with it no session, so nothing is
    // dispatched.
    if (IReceiverSession* session = sessionOf(sessionIdOfWindow(window)))
        dispatchDisconnect(*session, 3);
}

// ---------------------------------------------------------------------------
// Director events

void UIDirector::showControlPanel()
{
    postControlPanelShown(true);
}

void UIDirector::hideControlPanel()
{
    postControlPanelShown(false);
}

void UIDirector::postControlPanelShown(bool shown)
{
    // An automation client may repeat these at will: one waits, the last.
    m_mailbox.post(kDirectorPosts, static_cast<int>(GuiPost::ControlPanel), [this, shown] {
        // The control panel sits inside the main window: show that.
        StartupOptions::instance().controlPanelShown.store(shown);
        // The flag is stored even when there is no main window, since slotQuasiKey reads it to
        // decide whether the hotkey settings may be opened.
        if (!m_mainWindow)
            return;
        if (shown) {
            // showNormal also brings back a minimised window; raising and activating then put it
            // in front.
            m_mainWindow->showNormal();
            m_mainWindow->raise();
            m_mainWindow->activateWindow();
        } else {
            m_mainWindow->lower();
            m_mainWindow->hide();
        }
    });
}

void UIDirector::showErrorDialogs()
{
    StartupOptions::instance().errorDialogsShown.store(true);
}

void UIDirector::hideErrorDialogs()
{
    StartupOptions::instance().errorDialogsShown.store(false);
}

// Asks the application to stop, after which connectToSender and the reconnect event refuse to
// start anything new. Leaving the event loop is a separate step, taken in slotClosed.
void UIDirector::stopApplication()
{
    if (m_application)
        m_application->stop();
}

// Receives on the GUI thread the events that postSessionEvent and slotCodecChanged send. They
// carry the session's number and not a pointer, so each command first checks that the session is
// still there.
void UIDirector::customEvent(QEvent* event)
{
    // A command that fails here is logged; it must not unwind into the event loop.
    try {
        if (DisconnectBySenderEvent::isA(event)) {
            auto* e = static_cast<DisconnectBySenderEvent*>(event);
            IReceiverSession* session = sessionOf(e->sessionId);
            if (!session) {
                QX_LOG_DEBUG("UIDirector::handleDisconnectBySenderEvent: Session not found!");
                return;
            }
            dispatchDisconnect(*session, 4);
        } else if (ReconnectEvent::isA(event)) {
            auto* e = static_cast<ReconnectEvent*>(event);
            QX_LOG_DEBUG("UIDirector::handleReconnectEvent - at top");
            IReceiverSession* session = sessionOf(e->sessionId);
            if (!session) {
                QX_LOG_DEBUG("UIDirector::handleReconnectEvent: Session not found!");
                return;
            }
            // The session may have asked for the reconnect before the stop was requested, so this
            // is checked at the time the command would run.
            if (m_application && m_application->isStopRequested()) {
                QX_LOG_DEBUG("UIDirector::handleReconnectEvent: the program is ending, no reconnect");
                return;
            }
            m_parts.commands->createReconnectCommand(*session, e->text.toStdString())->dispatch();
        } else if (DisconnectingEvent::isA(event)) {
            auto* e = static_cast<DisconnectingEvent*>(event);
            std::lock_guard<std::recursive_mutex> lock(m_mapsMutex);
            if (m_sessions.count(e->sessionId))
                postStatusWithHost(e->sessionId, "Disconnecting", "Disconnecting from", e->text, 0);
        } else if (DisconnectedEvent::isA(event)) {
            auto* e = static_cast<DisconnectedEvent*>(event);
            handleDisconnectedEvent(e->sessionId, e->text);
        } else if (ConnectionErrorEvent::isA(event)) {
            auto* e = static_cast<ConnectionErrorEvent*>(event);
            IReceiverSession* session = sessionOf(e->sessionId);
            if (!session) {
                QX_LOG_DEBUG("UIDirector::handleConnectionErrorEvent: Session not found!");
                return;
            }
            // Disconnects before the error is reported, so the session is already being closed
            // while the user reads the message.
            dispatchDisconnect(*session, 5);
            m_parts.errors->reportError(0, m_errorParent, true);
        } else if (CodecChangedEvent::isA(event)) {
            if (m_parts.handlers) {
                // A changed codec can change what the experience mode allows, so the value is
                // applied again and its setting enabled or locked anew.
                m_parts.handlers->applyValue("ExperienceModeHandler", "Experience.Mode");
                m_parts.handlers->enableUi("ExperienceIsMutableHandler", getBoolProperty("Experience.IsMutable"));
            }
        } else if (ExperienceModeNotSupportedEvent::isA(event)) {
            if (m_parts.handlers)
                m_parts.handlers->enableUi("ExperienceModeHandler", getBoolProperty("Experience.Mode.IsMutable"));
        }
    } catch (const std::string& error) {
        // Commands may throw a plain string, as connectToSender also expects, and that is not
        // caught by the handler for standard exceptions.
        QX_LOG_ERROR("UIDirector::customEvent: " << error);
    } catch (const std::exception& e) {
        QX_LOG_ERROR("UIDirector::customEvent: " << e.what());
    }
}

// Brings window, view, input and settings back to the disconnected state. Window and view are
// fetched in one go under the lock and used after it is released; the session itself stays in the
// maps, ready for the next connect.
void UIDirector::handleDisconnectedEvent(int id, const QString& host)
{
    IDisplayViewWindow* window = nullptr;
    QWidget* view = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mapsMutex);
        if (!m_sessions.count(id))
            return;
        window = windowOf(id);
        view = viewOf(id);
    }
    postStatusWithHost(id, "Disconnected ", "Disconnected from", host, 0);
    // The next session's failing transport statistics are logged again.
    m_parts.udpStatisticsProvider->rearmFailureLog();
    if (window)
        window->slotDisconnected();
    m_parts.sessions->viewDisconnected(view);
    if (std::shared_ptr<IInputSystem> input = inputSystem(id))
        input->handleDisconnected();
    // Forgetting the window lets the next focus on it count as a change. slotFocusIn would
    // otherwise return early after a reconnect and leave the audio as it was.
    if (window && window == m_audioFocusWindow)
        m_audioFocusWindow = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_subSessionsMutex);
        // The sub-sessions belong to the ended connection; connectedSteps has new ones made for
        // the next.
        m_audioSessions.erase(id);
        m_clipboardSessions.erase(id);
    }
    // As soon as one session is without a connection, connecting all makes sense again.
    if (m_controlPanel && connectedSessionCount() != sessionCount())
        m_controlPanel->setConnectAllEnabled(true);
    // These settings are shared by all sessions, so they become available again only when the last
    // connection has ended.
    if (!isAnySessionConnected()) {
        if (m_controlPanel) {
            m_controlPanel->setDisconnectAllEnabled(false);
            m_controlPanel->enableTimeoutSettingsUi(getBoolProperty("Network.Timeout.IsMutable"));
        }
        if (m_parts.handlers) {
            m_parts.handlers->enableUi("UsbIsMutableHandler", getBoolProperty("Usb.IsMutable"));
            m_parts.handlers->enableUi("UsbIsEnabledHandler", getBoolProperty("Usb.IsEnabled.IsMutable"));
            m_parts.handlers->enableUi("UsbActiveSessionHandler", getBoolProperty("Usb.ActiveSession.IsMutable"));
        }
    }
    if (m_controlPanel)
        m_controlPanel->enableConnectOnReturn(false);
    if (m_parts.handlers) {
        m_parts.handlers->enableUi("ExperienceIsMutableHandler", getBoolProperty("Experience.IsMutable"));
        m_parts.handlers->enableUi("ExperienceModeHandler", getBoolProperty("Experience.Mode.IsMutable"));
    }
    if (m_parts.input)
        m_parts.input->hideStickyGestureNotifications();
}

// ---------------------------------------------------------------------------
// Reactions to session signals (session threads)

void UIDirector::reportFailure(IReceiverSession& session, const char* status, int code)
{
    const int id = session.getSessionNumber();
    // The answers given for this attempt are wiped, so a new attempt has to ask again and cannot
    // reuse rejected ones.
    clearCredentials(id);
    // This runs on a session thread, so the button is reset through the mailbox. The work uses the
    // control panel alone and does not need the session to exist any longer.
    onGuiThread(id, GuiPost::ConnectButton, [this] {
        if (m_controlPanel)
            m_controlPanel->resetConnectButton();
    });
    // Goes through the mailbox as well; the busy flag 0 ends the busy state that the connecting
    // and authenticating texts set with 1.
    postStatus(id, tr(status), 0);
    m_parts.errors->reportError(code, m_errorParent, true);
}

void UIDirector::slotUnableToConnect(IReceiverSession& session)
{
    reportFailure(session, "Unable to Connect to Sender", 1);
}

void UIDirector::slotNotAuthenticatedException(IReceiverSession& session)
{
    reportFailure(session, "Authentication Failed", 2);
}

void UIDirector::slotNotAuthorizedException(IReceiverSession& session)
{
    reportFailure(session, "Authorization Failed", 6);
}

void UIDirector::slotVantorConsoleEnabledException(IReceiverSession& session)
{
    reportFailure(session, "Unable to Connect to Sender (Vantor Console Enabled)", 24);
}

void UIDirector::slotDnsLookupFailed(IReceiverSession& session)
{
    reportFailure(session, "Unable to Connect to Sender (DNS Lookup of Hostname Failed)", 29);
}

void UIDirector::slotConnectTimeout(IReceiverSession& session)
{
    reportFailure(session, "Unable to Connect to Sender (Connect Timeout)", 30);
}

// Uses the same error code as slotUnableToConnect; just the status text tells the two cases apart.
void UIDirector::slotConnectionClosedBySender(IReceiverSession& session)
{
    reportFailure(session, "Unable to Connect to Sender (Connection Closed by Sender)", 1);
}

void UIDirector::slotAuthenticating(IReceiverSession& session)
{
    postStatus(session.getSessionNumber(), tr("Authenticating"), 1);
}

void UIDirector::slotAuthorizing(IReceiverSession& session)
{
    postStatus(session.getSessionNumber(), tr("Authorizing"), 1);
}

// Cleans up like a failure, but reports no error, since the user or the program chose to cancel.
// The empty text clears the status line.
void UIDirector::slotAuthenticationCancelled(IReceiverSession& session)
{
    const int id = session.getSessionNumber();
    clearCredentials(id);
    onGuiThread(id, GuiPost::ConnectButton, [this] {
        if (m_controlPanel)
            m_controlPanel->resetConnectButton();
    });
    postStatus(id, QString(), 0);
}

void UIDirector::slotConnected(IReceiverSession& session)
{
    connectedSteps(session, true);
}

void UIDirector::slotReconnected(IReceiverSession& session)
{
    connectedSteps(session, false);
}

// Shared by connect and reconnect. The device sub-sessions are made on the session's own call
// thread, the image updates are started right here, and the widgets follow on the GUI thread. A
// reconnect skips what the first connect already set up, such as the gesture mapping.
void UIDirector::connectedSteps(IReceiverSession& session, bool isConnect)
{
    const int id = session.getSessionNumber();
    clearCredentials(id); // authentication is over

    // The device sub-sessions ask the Sender for their device sessions: on
    // the session's Sender-call thread, ahead of the calls below. The input
    // systems attach on the GUI thread once they exist.
    IReceiverSession* const asked = &session;
    // The pointer stays good because the call runs on the session's own thread, and retiring the
    // session ends that thread before the session is deleted.
    session.postDeviceCall(IReceiverSession::DeviceCall::Create, [this, asked, id] {
        createAudioSession(*asked);
        createKeybdMouseSession(*asked);
        createPenSession(*asked);
        createSmartcardSession(*asked);
        slotCreateUsbSession(*asked);
        createClipboardSession(*asked);
        // Posted after the last sub-session has been tried. The functions above catch their own
        // errors, so a device that fails does not keep the others from being made or attached.
        onGuiThread(id, GuiPost::DeviceSessions, [this, id] { attachDeviceSessions(id); });
    });
    if (isConnect)
        reloadGestureMapping(id);
    // The limit has to be set before the updates start, or the first requests would go out without
    // it.
    session.setMaxImageUpdateRequests(getIntProperty("MaxImageUpdateRequests"));
    session.startImageUpdates();

    onGuiThread(id, GuiPost::Connected, [this, id, isConnect] { connectedGuiSteps(id, isConnect); });
}

void UIDirector::attachDeviceSessions(int id)
{
    // The session may have been removed between the post and this call.
    IReceiverSession* session = sessionOf(id);
    if (!session)
        return;
    // The audio of the window with the focus only, now that this session's
    // audio is there.
    if (IDirectorHandlers* handlers = m_parts.handlers.get())
        handlers->applyValue("AudioIsFollowsFocusEnabledHandler", "Audio.IsFollowsFocusEnabled");
    if (m_parts.input) {
        // The two failing cases are logged and nothing more: the session stays connected and shows
        // its picture, but takes no input.
        switch (m_parts.input->attachDeviceSessions(*session)) {
        case IInputSystems::AttachResult::Attached:
            break;
        case IInputSystems::AttachResult::NoKeybdMouseSession:
            // The keyboard/mouse device is not available: no input goes out.
            QX_LOG_DEBUG("UIDirector::slotConnected: session " << id
                                                               << " has no keyboard/mouse session; nothing attached");
            break;
        case IInputSystems::AttachResult::NoTransportAdapter:
            QX_LOG_ERROR("UIDirector::slotConnected: session " << id
                                                               << " has no input transport; nothing attached");
            break;
        }
    }
}

// The part of connecting that touches widgets. With isConnect false the status text, transport
// indicator and experience values are left as they are, because a reconnect keeps them.
void UIDirector::connectedGuiSteps(int id, bool isConnect)
{
    IReceiverSession* session = sessionOf(id);
    if (!session)
        return;
    IDisplayViewWindow* window = windowOf(id);
    m_parts.sessions->viewConnected(viewOf(id));
    const QString host = session->getSenderName();
    if (window) {
        window->setSenderName(host);
        if (isConnect)
            window->setTransportIndicator(session->isUdpTransport());
    }
    if (isConnect) {
        postStatusWithHost(id, "Connected ", "Connected to", host, 0);
        if (m_controlPanel)
            m_controlPanel->setConnectedState();
    }
    IDirectorHandlers* handlers = m_parts.handlers.get();
    if (handlers) {
        // Enabling and applying are separate calls: the value is passed on to the session, while
        // the IsMutable property decides whether the user may change it.
        handlers->enableUi("ImageCodecIsMutableHandler", getBoolProperty("ImageCodec.IsMutable"));
        handlers->applyValue("ImageCodecQualityHandler", "ImageCodec.Quality");
        handlers->enableUi("ImageCodecQualityHandler", getBoolProperty("ImageCodec.Quality.IsMutable"));
        handlers->applyValue("ImageCodecIsBoostEnabledHandler", "ImageCodec.IsBoostEnabled");
        handlers->enableUi("ImageCodecIsBoostEnabledHandler", getBoolProperty("ImageCodec.IsBoostEnabled.IsMutable"));
        handlers->applyValue("IsReduceBandwidthHandler", "ImageCodec.IsH264Enabled");
        handlers->enableUi("IsReduceBandwidthHandler", getBoolProperty("ImageCodec.IsH264Enabled.IsMutable"));
        handlers->applyValue("IsKvTarvoHandler", "Network.KvTarvo.Enabled");
        handlers->enableUi("IsKvTarvoHandler", getBoolProperty("Network.KvTarvo.Enabled.IsMutable"));
        if (isConnect) {
            handlers->applyValue("ExperienceMinImageQualityHandler", "Experience.MinImageQuality");
            handlers->applyValue("ExperienceMinUpdateRateHandler", "Experience.MinUpdateRate");
            handlers->applyValue("ExperienceModeHandler", "Experience.Mode");
        }
    }
    if (m_controlPanel) {
        // With two of three sessions connected, disconnecting all becomes possible and connecting
        // all stays available; at three of three the latter is switched off.
        // handleDisconnectedEvent reverses both.
        const int connected = connectedSessionCount();
        if (connected > 0)
            m_controlPanel->setDisconnectAllEnabled(true);
        if (connected == m_sessionCount)
            m_controlPanel->setConnectAllEnabled(false);
        // The timeouts are handed to a session when it is added, so they are locked while a
        // connection is up; the last disconnect opens them again if the settings permit.
        m_controlPanel->enableTimeoutSettingsUi(false);
        m_controlPanel->enableConnectOnReturn(true);
    }
    if (handlers) {
        // The audio follows the focus once the device sub-sessions are there
        // (attachDeviceSessions).
        handlers->enableUi("UsbActiveSessionHandler", getBoolProperty("Usb.ActiveSession.IsMutable"));
        if (isConnect)
            handlers->enableUi("ExperienceIsMutableHandler", getBoolProperty("Experience.IsMutable"));
    }
}

void UIDirector::slotDisconnected(IReceiverSession& session)
{
    const int id = session.getSessionNumber();
    clearCredentials(id);
    // The Sender's name is read now and travels with the event, so the status text does not depend
    // on what the session holds when the event is handled.
    postSessionEvent<DisconnectedEvent>(id, GuiPost::Disconnected, id, session.getSenderName());
    Q_EMIT signalSessionDisconnected();
    // handleDisconnectedEvent calls the same operation when its event runs, so the input system
    // can be told twice about one disconnect and has to bear it.
    onInputSystem(id, GuiPost::InputDisconnected, &IInputSystem::handleDisconnected);
    // Asks whether some session uses the UDP transport at this moment, not whether the one that
    // ended did.
    if (anySessionUsesKeloUdp())
        m_parts.udpStatisticsProvider->logAllStats();
}

void UIDirector::slotConnectionError(IReceiverSession& session)
{
    const int id = session.getSessionNumber();
    postSessionEvent<ConnectionErrorEvent>(id, GuiPost::ConnectionError, id, session.getSenderName());
}

void UIDirector::slotDisconnectBySender(IReceiverSession& session)
{
    const int id = session.getSessionNumber();
    postSessionEvent<DisconnectBySenderEvent>(id, GuiPost::DisconnectBySender, id, session.getSenderName());
}

void UIDirector::slotDisconnecting(IReceiverSession& session)
{
    const int id = session.getSessionNumber();
    postSessionEvent<DisconnectingEvent>(id, GuiPost::Disconnecting, id, session.getSenderName());
}

void UIDirector::slotReconnect(IReceiverSession& session, const std::string& cookie)
{
    const int id = session.getSessionNumber();
    postSessionEvent<ReconnectEvent>(id, GuiPost::Reconnect, id, QString::fromLatin1(cookie.c_str()));
}

void UIDirector::slotCodecChanged(IReceiverSession& session)
{
    // A flood of notices leaves one post waiting; the window and the
    // experience-mode settings read the codec when it runs.
    const int id = session.getSessionNumber();
    m_mailbox.post(id, static_cast<int>(GuiPost::Codec), [this, id] {
        IDisplayViewWindow* window = windowOf(id);
        IReceiverSession* current = sessionOf(id);
        // The window is told first and the shared settings after it, within one post. The event is
        // sent even when this session is gone, since the experience settings do not belong to it
        // alone.
        if (window && current)
            window->slotCodecChanged(*current);
        CodecChangedEvent event(id);
        QCoreApplication::sendEvent(this, &event);
    });
}

// Serves two signals, one for a mode not supported and one for changed support. Both lead to the
// same step, which reads the setting anew, so a single kind of post is enough.
void UIDirector::slotExperienceModeSupportChanged(IReceiverSession& session)
{
    const int id = session.getSessionNumber();
    postSessionEvent<ExperienceModeNotSupportedEvent>(id, GuiPost::ExperienceMode, id);
}

void UIDirector::slotConnectionOk(IReceiverSession& session)
{
    onInputSystem(session.getSessionNumber(), GuiPost::ConnectionState, &IInputSystem::handleConnectionOk);
}

// Shares its kind with slotConnectionOk, so the two states of one session take a single place in
// the mailbox.
void UIDirector::slotConnectionWarning(IReceiverSession& session)
{
    onInputSystem(session.getSessionNumber(), GuiPost::ConnectionState, &IInputSystem::handleConnectionWarning);
}

unsigned UIDirector::parseWarningColor(const QString& text, bool* ok)
{
    std::istringstream stream(text.toStdString());
    unsigned value = 0;
    // Reads hexadecimal digits, with or without a 0x prefix: "ff8000" gives 16744448. A leading
    // hash sign, a text with no digits or a number too large for the type fails and gives 0. Text
    // after the digits is not looked at.
    stream >> std::hex >> value;
    *ok = !stream.fail();
    if (!*ok) {
        QX_LOG_DEBUG("ConnectionWarningColor conversion failed for string: " << text.toStdString());
        return 0;
    }
    return value;
}

// Passes the new colour to the views that exist, and keeps it for those addSession makes later.
// Zero is passed on here too, so a colour set before can be taken back.
void UIDirector::slotConnectionWarningColorProp(const Utilities::QProperty& property)
{
    bool ok = true;
    m_connectionWarningColor = parseWarningColor(QString::fromStdString(property.getValue()), &ok);
    for (QWidget* view : getDisplayViews())
        m_parts.sessions->setViewConnectionWarningColor(view, m_connectionWarningColor);
}

// The mapping is shared, so the input system of every session loads it again.
void UIDirector::onGestureMappingUpdated()
{
    std::vector<int> ids;
    for (IReceiverSession* session : getSessions())
        ids.push_back(session->getSessionNumber());
    for (int id : ids)
        reloadGestureMapping(id);
}

void UIDirector::reloadGestureMapping(int id)
{
    onInputSystem(id, GuiPost::GestureMapping, &IInputSystem::reloadGestureMapping);
}

void UIDirector::onInputSystem(int id, GuiPost kind, void (IInputSystem::*operation)())
{
    // The input system switches controllers and gesture recognizers of its
    // view: the session threads that report connection changes hand the
    // call to the GUI thread, which finds the session's input system then.
    onGuiThread(id, kind, [this, id, operation] {
        // Held in a local reference for the length of the call; a session removed in the meantime
        // has no input system, and the call is dropped.
        if (std::shared_ptr<IInputSystem> input = inputSystem(id))
            ((*input).*operation)();
    });
}

void UIDirector::show(int code, const std::string& text)
{
    // The number -1 marks a message that belongs to no session.
    showForSession(-1, code, text);
}

void UIDirector::showForSession(int32_t sessionId, int code, const std::string& text)
{
    // The text may come from the other side of the connection, so it enters the log through
    // PeerText and not as it is.
    QX_LOG_DEBUG("UIDirector::show : (" << code << ") " << Utilities::PeerText(text));
    m_parts.errors->postMessage(sessionId, code, text, m_errorParent);
}

// Moves the audio to the window that gets the focus. It works only between windows known here; a
// view without an entry changes nothing.
void UIDirector::slotFocusIn(QWidget* view)
{
    IDisplayViewWindow* window = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mapsMutex);
        auto entry = m_viewWindows.find(view);
        if (entry == m_viewWindows.end())
            return;
        window = entry->second;
    }
    // Focus can return to the same window many times, for example after a dialog, and then there
    // is nothing to switch.
    if (window == m_audioFocusWindow)
        return;
    if (getBoolProperty("Audio.IsFollowsFocusEnabled") && getBoolProperty("Audio.IsEnabled")) {
        // A connected session may still have no audio, either because the device was not available
        // or because it has not been made yet, so both are looked up and tested at the time of the
        // switch.
        auto switchAudio = [this](IDisplayViewWindow* w, bool on) {
            const int id = sessionIdOfWindow(w);
            IReceiverSession* session = sessionOf(id);
            std::shared_ptr<IAudioSubSession> audio = audioSession(id);
            if (session && audio && session->isConnected())
                audio->setEnabled(on);
        };
        // The old window falls silent before the new one is switched on, so the two are not heard
        // together.
        if (m_audioFocusWindow)
            switchAudio(m_audioFocusWindow, false);
        switchAudio(window, true);
    }
    // Remembered even when the audio does not follow the focus, so that audioFocusSessionId knows
    // the right window once the setting is turned on.
    m_audioFocusWindow = window;
}

// ---------------------------------------------------------------------------
// Device sub-sessions (session thread)

std::shared_ptr<IAudioSubSession> UIDirector::audioSession(int id)
{
    std::lock_guard<std::mutex> lock(m_subSessionsMutex);
    return valueOr(m_audioSessions, id, nullptr);
}

std::vector<std::shared_ptr<IAudioSubSession>> UIDirector::audioSessions()
{
    std::lock_guard<std::mutex> lock(m_subSessionsMutex);
    return valuesOf(m_audioSessions);
}

// Returns -1 until a window has had the focus, and again after that window was disconnected or
// removed.
int UIDirector::audioFocusSessionId()
{
    return m_audioFocusWindow ? sessionIdOfWindow(m_audioFocusWindow) : -1;
}

std::vector<IDisplayViewWindow*> UIDirector::getDisplayViewWindows()
{
    std::lock_guard<std::recursive_mutex> lock(m_mapsMutex);
    return valuesOf(m_displayWindows);
}

// Without a device part the three queries from here on answer false, and the settings can treat
// the feature as absent.
bool UIDirector::isAudioOutputDeviceAvailable() const
{
    return m_parts.devices && m_parts.devices->isAudioOutputDeviceAvailable();
}

bool UIDirector::isUsbSupported() const
{
    return m_parts.devices && m_parts.devices->isUsbSupported();
}

bool UIDirector::isClipboardSupported() const
{
    return m_parts.devices && m_parts.devices->isClipboardSupported();
}

std::vector<std::shared_ptr<IInputSystem>> UIDirector::inputSystems()
{
    std::lock_guard<std::recursive_mutex> lock(m_mapsMutex);
    return valuesOf(m_inputSystems);
}

std::vector<std::shared_ptr<IClipboardSubSession>> UIDirector::clipboardSessions()
{
    std::lock_guard<std::mutex> lock(m_subSessionsMutex);
    return valuesOf(m_clipboardSessions);
}

std::shared_ptr<IClipboardSubSession> UIDirector::clipboardSession(int id)
{
    std::lock_guard<std::mutex> lock(m_subSessionsMutex);
    return valueOr(m_clipboardSessions, id, nullptr);
}

void UIDirector::createAudioSession(IReceiverSession& session)
{
    IDeviceSubSessions* devices = m_parts.devices.get();
    if (!devices || !devices->isAudioOutputDeviceAvailable())
        return;
    // Skipped only if audio is both switched off and locked. Switched off but changeable, the
    // sub-session is made all the same and stays silent, so that the user can turn it on during
    // the session.
    if (!getBoolProperty("Audio.IsMutable") && !getBoolProperty("Audio.IsEnabled"))
        return;
    try {
        std::shared_ptr<IAudioSubSession> audio = devices->createAudioSession(session);
        if (audio) {
            // Set up before it goes into the map, so another thread that finds it there finds it
            // with its settings.
            audio->setEnabled(getBoolProperty("Audio.IsEnabled"));
            audio->setStereo(getBoolProperty("Audio.IsInStereo"));
            audio->setQuality(getIntProperty("Audio.Quality"));
            // Made on the session's Sender-call thread, which the session's
            // removal joins only after it has forgotten the session's
            // sub-sessions: one made for a session the director no longer
            // has is dropped, never kept past the session.
            const int id = session.getSessionNumber();
            std::lock_guard<std::recursive_mutex> maps(m_mapsMutex);
            std::lock_guard<std::mutex> lock(m_subSessionsMutex);
            // Compares the session itself and not just the number. Both locks are held over test
            // and store, so removeSession either sees the entry and erases it or has already taken
            // the session out.
            if (sessionOf(id) == &session)
                m_audioSessions[id] = audio;
        }
    } catch (const KvrCore::ReceiverSessionException& e) {
        QX_LOG_ERROR("UIDirector::createAudioSession: " << e.what());
    } catch (...) {
        QX_LOG_ERROR("UIDirector::slotCreateAudioSession: unable to create audio session.");
    }
}

void UIDirector::createKeybdMouseSession(IReceiverSession& session)
{
    if (!m_parts.devices)
        return;
    try {
        // Nothing is stored here: the device part keeps the sub-session, and attachDeviceSessions
        // picks it up through the input part. A null result means the device is not offered, which
        // is no error.
        if (!m_parts.devices->createKeybdMouseSession(session))
            QX_LOG_DEBUG("UIDirector::createKeybdMouseSession: keyboard/mouse session not available");
    } catch (...) {
        QX_LOG_ERROR("UIDirector::slotCreateKeybdMouseSession: Unable to create keybdMouse Session.");
    }
}

void UIDirector::createPenSession(IReceiverSession& session)
{
    if (!m_parts.devices)
        return;
    try {
        if (!m_parts.devices->createPenSession(session))
            QX_LOG_DEBUG("UIDirector::createPenSession: pen session not available");
    } catch (...) {
        QX_LOG_ERROR("UIDirector::createPenSession: unable to create pen Session.");
    }
}

void UIDirector::createSmartcardSession(IReceiverSession& session)
{
    if (!m_parts.devices || !m_parts.devices->isSmartcardSupported())
        return;
    try {
        // A Sender that does not permit smartcards is an ordinary case and logged as such; other
        // exceptions are logged as errors. Neither ends the connection.
        if (!m_parts.devices->createSmartcardSession(session))
            QX_LOG_DEBUG("UIDirector::createSmartcardSession: smartcard session not available");
    } catch (const KvrCore::SessionAuthorizeException&) {
        QX_LOG_DEBUG("UIDirector::createSmartcardSession: smartcard session not authorized");
    } catch (...) {
        QX_LOG_ERROR("UIDirector::createSmartcardSession: Unable to create smartcard session");
    }
}

void UIDirector::slotCreateUsbSession(IReceiverSession& session)
{
    if (!m_parts.devices)
        return;
    if (!m_parts.devices->isUsbSupported()) {
        QX_LOG_DEBUG("UIDirector::slotCreateUsbSession: USB is not supported: no USB redirection driver");
        return;
    }
    // The same rule as for audio: left out only when USB is off and the user cannot switch it on.
    if (!getBoolProperty("Usb.IsMutable") && !getBoolProperty("Usb.IsEnabled"))
        return;
    try {
        if (m_parts.devices->createUsbSession(session)) {
            // The handlers change widgets, so this goes to the GUI thread although the session was
            // made on the call thread. The value is applied after the sub-session exists, since
            // before that there was nothing to apply it to.
            onGuiThread(session.getSessionNumber(), GuiPost::UsbSettings, [this] {
                IDirectorHandlers* handlers = m_parts.handlers.get();
                if (!handlers)
                    return;
                handlers->enableUi("UsbIsMutableHandler", getBoolProperty("Usb.IsMutable"));
                handlers->enableUi("UsbIsEnabledHandler", getBoolProperty("Usb.IsEnabled.IsMutable"));
                handlers->applyValue("UsbIsEnabledHandler", "Usb.IsEnabled");
                handlers->enableUi("UsbActiveSessionHandler", getBoolProperty("Usb.ActiveSession.IsMutable"));
                handlers->applyValue("UsbActiveSessionHandler", "Usb.ActiveSession");
            });
        }
    } catch (const KvrCore::SessionAuthorizeException&) {
        QX_LOG_DEBUG("UIDirector::slotCreateUsbSession: USB session not authorized!");
    } catch (...) {
        QX_LOG_ERROR("UIDirector::slotCreateUsbSession: Unable to create Usb Session.");
    }
}

void UIDirector::createClipboardSession(IReceiverSession& session)
{
    if (!m_parts.devices || !m_parts.devices->isClipboardSupported())
        return;
    if (!getBoolProperty("Clipboard.IsMutable") && !getBoolProperty("Clipboard.IsEnabled"))
        return;
    const int id = session.getSessionNumber();
    // The session's own switch comes on top of the general one; addSession gives it the default 1,
    // so it matters when a configuration turns the clipboard off for a single session.
    if (!getBoolProperty(sessionKey("Session.#.Clipboard.IsEnabled", id)))
        return;
    try {
        std::shared_ptr<IClipboardSubSession> clipboard = m_parts.devices->createClipboardSession(session);
        if (clipboard) {
            {
                // Kept only while the director has the session (see
                // createAudioSession).
                std::lock_guard<std::recursive_mutex> maps(m_mapsMutex);
                std::lock_guard<std::mutex> lock(m_subSessionsMutex);
                // Leaves before the settings are posted as well, since they would be for a session
                // that is no longer here. The inner block then releases both locks ahead of the
                // post.
                if (sessionOf(id) != &session)
                    return;
                m_clipboardSessions[id] = clipboard;
            }
            onGuiThread(id, GuiPost::ClipboardSettings, [this] {
                IDirectorHandlers* handlers = m_parts.handlers.get();
                if (!handlers)
                    return;
                handlers->enableUi("ClipboardIsMutableHandler", getBoolProperty("Clipboard.IsMutable"));
                handlers->applyValue("ClipboardIsEnabledHandler", "Clipboard.IsEnabled");
                handlers->enableUi("ClipboardIsEnabledHandler", getBoolProperty("Clipboard.IsEnabled.IsMutable"));
                // The filter is applied after the enabled state, so both are in force for the
                // sub-session just stored.
                handlers->applyValue("ClipboardFilterStringHandler", "Clipboard.FilterString");
                handlers->enableUi("ClipboardFilterStringHandler",
                                   getBoolProperty("Clipboard.FilterString.IsMutable"));
            });
        }
    } catch (const KvrCore::ReceiverSessionException& e) {
        QX_LOG_ERROR("UIDirector::createClipboardSession: Unable to create clipboard " << e.what());
    } catch (const KvrCore::SessionAuthorizeException&) {
        QX_LOG_DEBUG("UIDirector::createClipboardSession: Clipboard session not authorized!");
    } catch (...) {
        QX_LOG_ERROR("UIDirector::createClipboardSession: Unable to create Clipboard Session.");
    }
}

// ---------------------------------------------------------------------------
// Credentials (session authentication threads)

void UIDirector::clearCredentials(int id)
{
    // Called when authentication has ended, well or badly, and when the session is removed. The
    // mutex is needed because the answers are stored and read on the session's authentication
    // threads. Calling it for a session without an entry does nothing.
    std::lock_guard<std::mutex> lock(m_credentialsMutex);
    auto entry = m_credentials.find(id);
    if (entry != m_credentials.end()) {
        // The characters are overwritten in place before the entry is freed.
        std::fill(entry->second.password.begin(), entry->second.password.end(), '\0');
        m_credentials.erase(entry);
    }
}

// Fills in name and password from the settings and returns true, or returns false and leaves both
// untouched, so that the caller goes on to ask.
bool UIDirector::storedCredentials(IReceiverSession& session, std::string& username, std::string& password)
{
    const int id = session.getSessionNumber();
    // Stored values serve the first connect of a session that connects on startup. On later
    // connects the question goes to the automation client or the user, so a stored password that
    // was refused is not tried over and over.
    if (!m_parts.sessions->isInitialConnect(session) ||
        !getBoolProperty(sessionKey("Session.#.IsConnectOnStartup", id)))
        return false;
    const std::string user = getQStringProperty(sessionKey("Session.#.Username", id)).toStdString();
    const std::string stored = getQStringProperty(sessionKey("Session.#.Password", id)).toStdString();
    const std::string format = getQStringProperty(sessionKey("Session.#.PasswordFormat", id)).toStdString();
    if (user.empty() && stored.empty() && format.empty())
        return false;
    try {
        if (format == "Clear") {
            QX_LOG_WARN("UIDirector::slotGetUsernamePassword: session " << id
                                                                        << " has a password stored in clear text");
            username = user;
            password = stored;
            return true;
        }
        // Both forms are stored as hexadecimal text and differ in the method that decodes them, so
        // one path serves for both.
        if (format == "Encrypted" || format == "XOR") {
            // The legacy XOR form is read (its reader warns) but never written.
            std::unique_ptr<Utilities::IEncryptDecryptData> protector =
                Utilities::createEncryptDecryptData(format == "XOR" ? L"XOR" : L"CryptProtectData");
            // Decoded into a local first. If the text is damaged and this throws, the caller's
            // name and password have not been changed.
            const std::string decoded = protector->decryptToString(protector->unhexString(stored));
            username = user;
            password = decoded;
            return true;
        }
        QX_LOG_ERROR("UIDirector::slotGetUsernamePassword: PasswordFormat not supported.");
    } catch (const Utilities::Exception& e) {
        QX_LOG_ERROR("UIDirector::slotGetUsernamePassword: " << e.what());
    } catch (const std::exception& e) {
        // A password that cannot be decoded is logged and the function returns false, so the
        // connect continues with a question in place of the stored value.
        QX_LOG_ERROR("UIDirector::slotGetUsernamePassword: " << e.what());
    }
    return false;
}

void UIDirector::slotGetUsernamePassword(IReceiverSession& session, bool& result, std::string& username,
                                         std::string& password)
{
    // The order of the sources: stored values, then the automation client, then the dialog. The
    // first that applies gives the answer.
    if (storedCredentials(session, username, password)) {
        result = true;
        return;
    }
    if (isAutomationPrompted(session)) {
        session.m_onGetUsernamePassword.emit(&result, &username, &password);
        return;
    }
    promptUserDomainPassword(session, username, password, result);
}

// For a login whose questions come one at a time: both answers are collected here in advance and
// kept under the session's number, and slotGetPamResponse hands them out as the questions arrive.
// Stored credentials are not consulted.
void UIDirector::slotGetUsernamePassword(IReceiverSession& session, bool& result)
{
    Credentials credentials;
    if (isAutomationPrompted(session))
        session.m_onGetUsernamePassword.emit(&result, &credentials.username, &credentials.password);
    else
        promptUserDomainPassword(session, credentials.username, credentials.password, result);
    // Locked after the question has been answered. Holding the mutex while a user types would
    // block clearCredentials for every other session.
    std::lock_guard<std::mutex> lock(m_credentialsMutex);
    m_credentials[session.getSessionNumber()] = std::move(credentials);
}

void UIDirector::promptUserDomainPassword(IReceiverSession& session, std::string& username, std::string& password,
                                          bool& result)
{
    // Start from a refusal: without a prompt part the caller gets an empty password and a false
    // result. The name is left as it was passed in.
    password.clear();
    result = false;
    if (!m_parts.prompts)
        return;
    // The last argument lets the prompt find out that the authentication was cancelled while it is
    // waiting for the user.
    m_parts.prompts->promptUserDomainPassword(session.getSenderName(), result, username, password,
                                              [&session] { return session.isAuthenticationCancelled(); });
}

void UIDirector::slotGetPamResponse(IReceiverSession& session, const PamMessage& message, std::string& response)
{
    // An automation client answers the question itself and sees the message, so the kept
    // credentials are not used.
    if (isAutomationPrompted(session)) {
        session.m_onGetPamResponse.emit(message, &response);
        return;
    }
    std::lock_guard<std::mutex> lock(m_credentialsMutex);
    auto entry = m_credentials.find(session.getSessionNumber());
    if (entry == m_credentials.end())
        return; // only this session's own answers are ever used
    // A question whose answer is not to be echoed is taken to ask for the password, other
    // questions for the name. An empty password leaves the response as it came in.
    if (message.style == PromptEchoOff) {
        if (!entry->second.password.empty())
            response = entry->second.password;
    } else {
        response = entry->second.username;
    }
}

void UIDirector::slotGetNewPassword(IReceiverSession& session, std::string text, bool& result, std::string& username,
                                    std::string& oldPassword, std::string& newPassword)
{
    result = false;
    if (!m_parts.prompts)
        return;
    // The prompt works on copies. If the user cancels, the caller's old password keeps its value
    // and the new one is not set.
    std::string enteredOld = oldPassword;
    std::string enteredNew;
    m_parts.prompts->promptNewPassword(QString::fromStdString(text), username, result, enteredOld, enteredNew,
                                       m_errorParent, [&session] { return session.isAuthenticationCancelled(); });
    if (result) {
        newPassword = enteredNew;
        oldPassword = enteredOld;
    }
}

void UIDirector::reportPasswordChange(IReceiverSession& session, int code)
{
    // The authentication goes on once the user has closed the message, or
    // once it is cancelled: the session's end waits for its thread, on the
    // GUI thread too, and the message stays.
    m_parts.errors->reportErrorUnless(code, m_errorParent,
                                      [&session] { return session.isAuthenticationCancelled(); });
}

// This slot and the three after it differ only in the code of the message; each returns to the
// authentication when the message is closed or the login cancelled.
void UIDirector::slotNewPasswordTooShort(IReceiverSession& session)
{
    reportPasswordChange(session, 32);
}

void UIDirector::slotPasswordChangeRequired(IReceiverSession& session)
{
    reportPasswordChange(session, 33);
}

void UIDirector::slotOldPasswordInvalid(IReceiverSession& session)
{
    reportPasswordChange(session, 34);
}

void UIDirector::slotPasswordChangeFailure(IReceiverSession& session)
{
    reportPasswordChange(session, 35);
}

void UIDirector::slotDisableGlobalUsernamePassword()
{
    // Until the last connect attempt is over the credentials are still needed, so the call returns
    // and leaves the timer running for another try.
    if (connectingSessionCount() != 0)
        return;
    SecurityNS::ReceiverSecurityContext::clearGlobalCredentials();
    m_credentialsTimer->stop();
}

// ---------------------------------------------------------------------------
// Control panel, windows and their positions (GUI thread)

void UIDirector::showMainWindow()
{
    if (m_mainWindow)
        m_mainWindow->showWindow();
}

// Decides whether the main window may close. Without a connection it closes at once; otherwise the
// user is asked. Accepting stops the application, and the event loop is left only after the event
// has been dealt with.
void UIDirector::slotClosed(QCloseEvent* event)
{
    if (!event)
        return;
    // Kept for acceptClose and rejectClose, which take no argument. The event is valid for this
    // call alone, so the member is set back to null before returning.
    m_closeEvent = event;
    const int connected = connectedSessionCount();
    if (connected == 0) {
        acceptClose();
    } else {
        QString text;
        QString question;
        if (connected == 1) {
            text = tr("There is one active QXS session.");
            question = tr("Do you want to disconnect the session?");
        } else {
            text = tr("There are %1 active QXS sessions.").arg(connected, 0, 10);
            question = tr("Do you want to disconnect the sessions?");
        }
        text += QStringLiteral("\n\n") + tr("Your programs will continue to run even though you will be disconnected.") +
                QStringLiteral("\n\n") + question;
        // With no user interface to ask, the close is refused while sessions are connected.
        if (m_parts.ui && m_parts.ui->askCloseQuestion(text))
            acceptClose();
        else
            rejectClose();
    }
    m_closeEvent = nullptr;
    // Reads the event itself for the outcome, because acceptClose and rejectClose return nothing.
    if (event->isAccepted() && m_application)
        m_application->exit();
}

void UIDirector::acceptClose()
{
    if (m_controlPanel)
        m_controlPanel->setDisconnectedState();
    stopApplication();
    // The test allows a call from outside slotClosed, which then stops the application without a
    // window event to answer.
    if (m_closeEvent)
        m_closeEvent->accept();
}

void UIDirector::rejectClose()
{
    if (m_closeEvent)
        m_closeEvent->ignore();
}

// Writes one flat list with two numbers per session in ascending session number: session 0 at
// 10,20 and session 1 at 30,40 give 10, 20, 30, 40. The positions are read from the sessions'
// properties, while the sizes below come from the windows.
void UIDirector::slotSaveDisplayViewWindowPositions()
{
    std::vector<int> numbers;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mapsMutex);
        for (auto& entry : m_displayWindows) {
            numbers.push_back(getIntProperty(sessionKey("Session.#.RemoteDisplayWindow.X", entry.first)));
            numbers.push_back(getIntProperty(sessionKey("Session.#.RemoteDisplayWindow.Y", entry.first)));
        }
    }
    // Set after the maps mutex is released, since a changed property can call handlers that look
    // up sessions from other places.
    if (Utilities::QProperty* property = getQProperty("RecentWindowPositions"))
        property->slotSetValueAsIntVector(numbers);
}

void UIDirector::slotSaveDisplayViewWindowSize()
{
    // Held until the property is set, so that two calls store their lists in the order in which
    // they read the sizes. The maps mutex is held just for the reading.
    std::lock_guard<std::mutex> geometryLock(m_windowGeometryLock);
    std::vector<int> numbers;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mapsMutex);
        for (auto& entry : m_displayWindows) {
            numbers.push_back(entry.second->width());
            numbers.push_back(entry.second->height());
        }
    }
    if (Utilities::QProperty* property = getQProperty("RecentWindowSize"))
        property->slotSetValueAsIntVector(numbers);
}

// Lets go of the keys the session's Sender believes to be down; restoreSessionHeldKeys is the
// counterpart. Neither does anything for a session without an input system.
void UIDirector::releaseSessionHeldKeys(int id)
{
    if (std::shared_ptr<IInputSystem> input = inputSystem(id))
        input->releaseHeldKeys();
}

void UIDirector::restoreSessionHeldKeys(int id)
{
    if (std::shared_ptr<IInputSystem> input = inputSystem(id))
        input->restoreHeldKeys();
}

void UIDirector::sendCtrlAltDel(IDisplayViewWindow* window)
{
    if (!window)
        return;
    const int id = sessionIdOfWindow(window);
    std::shared_ptr<IInputSystem> input = inputSystem(id);
    // A missing input system and one that could not send are treated alike: the keys are not sent
    // and a warning is logged.
    if (!input || !input->sendCtrlAltDel())
        QX_LOG_WARN("UIDirector::sendCtrlAltDel: session " << id
                                                           << " has no keyboard/mouse device session; nothing sent");
    // The command is usually chosen from a menu or button, which takes the focus, so it is given
    // back to the view.
    if (QWidget* view = viewOf(id))
        view->activateWindow();
}

void UIDirector::slotCycleSessionWindows()
{
    // With fewer than two sessions there is nothing to choose between.
    if (m_sessionCount <= 1 || !m_parts.ui)
        return;
    // A selector still open from an earlier call is replaced. It may be the one whose handler led
    // here, so its deletion is left to the event loop.
    if (m_windowSelector)
        m_windowSelector->deleteLater();
    m_windowSelector = m_parts.ui->createWindowSelector(this, getDisplayViews());
    if (!m_windowSelector)
        return;
    connect(m_windowSelector, &IWindowSelector::signalWindowSelected, this, &UIDirector::slotSelectWindow);
    m_windowSelector->activateAndShow();
}

void UIDirector::slotSelectWindow(QWidget* view)
{
    if (m_windowSelector) {
        // The widget may still be inside its own handler: delete it later.
        m_windowSelector->deleteLater();
        m_windowSelector = nullptr;
    }
    if (!view) {
        QX_LOG_WARN("UIDirector::slotSelectWindow: no DisplayView specified");
        return;
    }
    IDisplayViewWindow* window = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mapsMutex);
        auto entry = m_viewWindows.find(view);
        // The session may have been removed while the selector was open; its view is then unknown
        // and must not be used.
        if (entry == m_viewWindows.end())
            return;
        window = entry->second;
    }
    window->showNormal();
    window->raise();
    window->activateWindow();
}

void UIDirector::slotQuasiMode(bool on)
{
    if (on != m_quasiMode)
        setQuasiMode(on);
}

// Switches the setup mode for connected sessions: input system, view and window each get the new
// state. Sessions that are not connected are passed over, and one that connects later is not
// caught up here.
void UIDirector::setQuasiMode(bool on)
{
    if (on == m_quasiMode)
        return;
    // Stored before the sessions are told, so a call with the same value coming back from one of
    // them ends at the test above.
    m_quasiMode = on;
    for (IReceiverSession* session : getSessions()) {
        if (!session->isConnected())
            continue;
        const int id = session->getSessionNumber();
        if (std::shared_ptr<IInputSystem> input = inputSystem(id)) {
            if (on)
                input->enterSetupMode();
            else
                input->leaveSetupMode();
        }
        m_parts.sessions->setViewSetupModeHighlight(viewOf(id), on);
        if (IDisplayViewWindow* window = windowOf(id))
            window->slotQuasiMode(on);
    }
}

// Carries out the key pressed in setup mode. Letters work in either case: C disconnects, H toggles
// the menu bars, M opens the hotkey settings and N minimises. Other keys go to showWindowForKey,
// which accepts the digits 1 to 9.
void UIDirector::slotQuasiKey(int key)
{
    switch (key) {
    case 'C':
    case 'c': {
        // A copy, because confirmDisconnect may wait for the user and the maps mutex must not be
        // held for that long; session threads would stand still.
        std::vector<IDisplayViewWindow*> windows;
        {
            std::lock_guard<std::recursive_mutex> lock(m_mapsMutex);
            for (auto& entry : m_displayWindows)
                windows.push_back(entry.second);
        }
        for (IDisplayViewWindow* window : windows) {
            // The question is asked for the active window alone. After a confirmed disconnect the
            // loop ends, as the list may no longer match the windows.
            if (window->isActiveWindow() && window->confirmDisconnect()) {
                disconnectDisplayWindow(window);
                break;
            }
        }
        break;
    }
    case 'H':
    case 'h': {
        std::lock_guard<std::recursive_mutex> lock(m_mapsMutex);
        for (auto& entry : m_displayWindows)
            entry.second->toggleMenubarEnabled();
        break;
    }
    case 'M':
    case 'm':
        // When an automation client has hidden the control panel, its settings stay out of reach
        // by hotkey too.
        if (StartupOptions::instance().controlPanelShown.load()) {
            IDisplayViewWindow* window = getFocusedDisplayViewWindow();
            if (window)
                window->toggleSettingsButton();
            if (m_controlPanel)
                m_controlPanel->showHotkeySettings();
            // Ends the display of the mode in this window, since the user now works in the
            // settings. The pointer was fetched before the panel was shown, because showing the
            // panel takes the focus away from the window.
            if (window)
                window->slotQuasiMode(false);
        }
        break;
    case 'N':
    case 'n':
        if (IDisplayViewWindow* window = getFocusedDisplayViewWindow())
            window->showMinimized();
        break;
    default:
        showWindowForKey(key);
        break;
    }
}

// ---------------------------------------------------------------------------
// Statistics (GUI thread)

QString UIDirector::formatTraffic(double rate)
{
    // The rate is in Mbit/s and changes unit below one: 2.5 gives "2.50 Mbit/s" and 0.25 gives
    // "250 kbit/s".
    if (rate >= 1.0)
        return QString::number(rate, 'f', 2) + QStringLiteral(" Mbit/s");
    return QString::number(rate * 1000.0, 'f', 0) + QStringLiteral(" kbit/s");
}

void UIDirector::slotUpdateStats()
{
    m_statsTimer->setSingleShot(true);
    // Nothing is read while no session is connected, but the timer keeps running, so the figures
    // start by themselves after the next connect.
    if (connectedSessionCount() != 0) {
        updateConnectionStatistics();
        updateTransportStatistics();
        // Taken after the reading, as the start of the next interval.
        m_statsClockStart = m_parts.statsClock();
    }
    m_statsTimer->start(1000);
}

// Turns the counters of each connection into rates for its window and adds them up for the control
// panel. The counters only grow, so an accumulator per session gives the difference since the last
// tick, and that is divided by the time really passed and not by the nominal second.
void UIDirector::updateConnectionStatistics()
{
    const int64_t elapsed = m_parts.statsClock() - m_statsClockStart;
    if (elapsed < 1)
        return; // no interval to divide by
    const double seconds = static_cast<double>(elapsed) / 1000.0;
    double totalRate = 0;
    int totalUpdateRate = 0;
    // Stays at -1 when no window supplies a ratio in this tick, which tells the control panel that
    // there is none to show.
    double compressionRatio = -1;

    // What is needed for one session, copied out of the maps so that the reading below needs no
    // lock. The shared reference keeps the accumulator alive.
    struct Row
    {
        IReceiverSession* session;
        IDisplayViewWindow* window;
        std::shared_ptr<Utilities::ConnectionStatisticsAccumulator> statistics;
    };
    std::vector<Row> rows;
    std::size_t windowCount = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mapsMutex);
        windowCount = m_displayWindows.size();
        for (auto& entry : m_sessions)
            rows.push_back({entry.second, windowOf(entry.first), m_statistics[entry.first]});
    }
    for (Row& row : rows) {
        // The index operator above yields a null entry for a session without an accumulator; it is
        // left out of the sums too.
        if (!row.statistics)
            continue;
        std::shared_ptr<Utilities::IConnectionStatisticsProvider> provider =
            row.session->getConnectionStatisticsProvider();
        // A negative reading counts as zero, because converting it to the unsigned type would turn
        // it into a huge number.
        auto reading = [](int64_t value) { return value < 0 ? uint64_t(0) : static_cast<uint64_t>(value); };
        // A session without a provider still feeds zeros, so its accumulator takes part in the
        // tick.
        row.statistics->update1(provider ? reading(provider->getBytesReceived()) : 0);
        row.statistics->update0(provider ? reading(provider->getBytesSent()) : 0);
        const uint64_t received = row.statistics->getDelta1();
        // One Mbit is 125000 bytes. 400000 bytes received and 100000 sent in 2 seconds give 500000
        // / 125000 / 2 = 2.0 Mbit/s.
        const double rate =
            static_cast<double>(received + row.statistics->getDelta0()) / 125000.0 / seconds;
        row.statistics->update2(provider ? reading(provider->getFrames()) : 0);
        // Cut off and not rounded: 59 frames in 2 seconds show as 29 fps.
        const int updateRate = static_cast<int>(static_cast<double>(row.statistics->getDelta2()) / seconds);
        row.statistics->update3(provider ? reading(provider->getUncompressedBytes()) : 0);
        if (row.window) {
            row.window->slotSetBandwidth(formatTraffic(rate));
            row.window->slotSetNumUpdates(QString::number(updateRate) + QStringLiteral(" fps"));
            // There is one ratio for the whole panel, taken from the active window or from the
            // only one there is. 10000000 uncompressed bytes against 500000 received give 20.
            // Without received bytes it is skipped, as there is nothing to divide by.
            if ((row.window->isActiveWindow() || windowCount == 1) && received > 0)
                compressionRatio = static_cast<double>(row.statistics->getDelta3()) / static_cast<double>(received);
        }
        // Added outside the test for the window, so a session without one still counts in the
        // totals.
        totalRate += rate;
        totalUpdateRate += updateRate;
    }
    if (m_controlPanel)
        m_controlPanel->setConnectionStatistics(totalRate, totalUpdateRate, compressionRatio);
}

void UIDirector::updateTransportStatistics()
{
    // Only a session over the UDP transport has figures to read; the
    // transport library is asked once per tick for both.
    if (!anySessionUsesKeloUdp())
        return;
    Utilities::IKeloUdpStatisticsProvider& provider = *m_parts.udpStatisticsProvider;
    Utilities::IKeloUdpStatisticsAccumulator& accumulator = *m_parts.udpStatisticsAccumulator;
    uint16_t lossWithout = 0;
    uint16_t lossWith = 0;
    provider.getNetworkLoss(lossWithout, lossWith);
    // Added before the maximum is read, so that the maximum includes this tick's sample.
    accumulator.addSample(lossWithout, lossWith);
    const uint16_t maximum = accumulator.getMaxLoss();
    // The indicator in the windows changes only when the accumulator says it has enough to go by,
    // while the panel's figures below are refreshed on every tick with a UDP session.
    if (accumulator.isReadyToUpdateStatus()) {
        const bool correcting = accumulator.isKeloUdpCorrectingLoss();
        for (IReceiverSession* session : getSessions())
            if (session->isUdpTransport())
                if (IDisplayViewWindow* window = windowOf(session->getSessionNumber()))
                    window->setLossIndicator(correcting);
    }
    if (m_controlPanel)
        m_controlPanel->setNetworkLossStatistics(lossWithout, lossWith, maximum);
}

// Null when the director runs without a control panel, so callers have to test the result.
ISettingsPanel* UIDirector::settingsPanel() const
{
    return m_controlPanel ? m_controlPanel->settingsPanel() : nullptr;
}

// The director itself needs no more than the handler interface. The getters below need the
// concrete set, and with another implementation, or none, the cast gives null.
DirectorPropertyHandlers* UIDirector::propertyHandlers() const
{
    return dynamic_cast<DirectorPropertyHandlers*>(m_parts.handlers.get());
}

// This getter and those after it follow one pattern: they return the handler owned by the concrete
// set, or null when that set is not in use. The pointer must not be deleted by the caller.
IsAlwaysPromptCredentialsEnabledHandler* UIDirector::getIsAlwaysPromptCredentialsEnabledHandler() const
{
    DirectorPropertyHandlers* set = propertyHandlers();
    return set ? set->getIsAlwaysPromptCredentialsEnabledHandler() : nullptr;
}

IsGlobalImageUpdateEnabledHandler* UIDirector::getIsGlobalImageUpdateEnabledHandler() const
{
    DirectorPropertyHandlers* set = propertyHandlers();
    return set ? set->getIsGlobalImageUpdateEnabledHandler() : nullptr;
}

IsMatchReceiverResolutionEnabledHandler* UIDirector::getIsMatchReceiverResolutionEnabledHandler() const
{
    DirectorPropertyHandlers* set = propertyHandlers();
    return set ? set->getIsMatchReceiverResolutionEnabledHandler() : nullptr;
}

IsMatchReceiverPhysicalDisplaysEnabledHandler* UIDirector::getIsMatchReceiverPhysicalDisplaysEnabledHandler() const
{
    DirectorPropertyHandlers* set = propertyHandlers();
    return set ? set->getIsMatchReceiverPhysicalDisplaysEnabledHandler() : nullptr;
}

ExperienceIsMutableHandler* UIDirector::getExperienceIsMutableHandler() const
{
    DirectorPropertyHandlers* set = propertyHandlers();
    return set ? set->getExperienceIsMutableHandler() : nullptr;
}

// The property behind this handler has another name: connectedGuiSteps applies
// ImageCodec.IsH264Enabled to it.
IsReduceBandwidthHandler* UIDirector::getIsReduceBandwidthHandler() const
{
    DirectorPropertyHandlers* set = propertyHandlers();
    return set ? set->getIsReduceBandwidthHandler() : nullptr;
}

IsKvTarvoHandler* UIDirector::getIsKvTarvoHandler() const
{
    DirectorPropertyHandlers* set = propertyHandlers();
    return set ? set->getIsKvTarvoHandler() : nullptr;
}

// The value of this handler is applied on a first connect and again when the codec changes; a
// notice about mode support only enables or locks it.
ExperienceModeHandler* UIDirector::getExperienceModeHandler() const
{
    DirectorPropertyHandlers* set = propertyHandlers();
    return set ? set->getExperienceModeHandler() : nullptr;
}

ExperienceMinImageQualityHandler* UIDirector::getExperienceMinImageQualityHandler() const
{
    DirectorPropertyHandlers* set = propertyHandlers();
    return set ? set->getExperienceMinImageQualityHandler() : nullptr;
}

ExperienceMinUpdateRateHandler* UIDirector::getExperienceMinUpdateRateHandler() const
{
    DirectorPropertyHandlers* set = propertyHandlers();
    return set ? set->getExperienceMinUpdateRateHandler() : nullptr;
}

AudioIsMutableHandler* UIDirector::getAudioIsMutableHandler() const
{
    DirectorPropertyHandlers* set = propertyHandlers();
    return set ? set->getAudioIsMutableHandler() : nullptr;
}

AudioIsEnabledHandler* UIDirector::getAudioIsEnabledHandler() const
{
    DirectorPropertyHandlers* set = propertyHandlers();
    return set ? set->getAudioIsEnabledHandler() : nullptr;
}

AudioIsInStereoHandler* UIDirector::getAudioIsInStereoHandler() const
{
    DirectorPropertyHandlers* set = propertyHandlers();
    return set ? set->getAudioIsInStereoHandler() : nullptr;
}

// Its value is applied in attachDeviceSessions and not earlier, because the audio sub-session has
// to exist before it can follow the focus.
AudioIsFollowsFocusEnabledHandler* UIDirector::getAudioIsFollowsFocusEnabledHandler() const
{
    DirectorPropertyHandlers* set = propertyHandlers();
    return set ? set->getAudioIsFollowsFocusEnabledHandler() : nullptr;
}

AudioQualityHandler* UIDirector::getAudioQualityHandler() const
{
    DirectorPropertyHandlers* set = propertyHandlers();
    return set ? set->getAudioQualityHandler() : nullptr;
}

UsbIsEnabledHandler* UIDirector::getUsbIsEnabledHandler() const
{
    DirectorPropertyHandlers* set = propertyHandlers();
    return set ? set->getUsbIsEnabledHandler() : nullptr;
}

// Applied again whenever a session is added or removed, since the choice of the active session
// depends on which sessions there are.
UsbActiveSessionHandler* UIDirector::getUsbActiveSessionHandler() const
{
    DirectorPropertyHandlers* set = propertyHandlers();
    return set ? set->getUsbActiveSessionHandler() : nullptr;
}

// While connections come and go the director locks and opens the timeout settings through the
// control panel and not through this handler.
NetworkTimeoutIsMutableHandler* UIDirector::getNetworkTimeoutIsMutableHandler() const
{
    DirectorPropertyHandlers* set = propertyHandlers();
    return set ? set->getNetworkTimeoutIsMutableHandler() : nullptr;
}

NetworkTimeoutErrorHandler* UIDirector::getNetworkTimeoutErrorHandler() const
{
    DirectorPropertyHandlers* set = propertyHandlers();
    return set ? set->getNetworkTimeoutErrorHandler() : nullptr;
}

NetworkTimeoutWarningHandler* UIDirector::getNetworkTimeoutWarningHandler() const
{
    DirectorPropertyHandlers* set = propertyHandlers();
    return set ? set->getNetworkTimeoutWarningHandler() : nullptr;
}

NetworkTimeoutDialogHandler* UIDirector::getNetworkTimeoutDialogHandler() const
{
    DirectorPropertyHandlers* set = propertyHandlers();
    return set ? set->getNetworkTimeoutDialogHandler() : nullptr;
}

NetworkProxyAddressHandler* UIDirector::getNetworkProxyAddressHandler() const
{
    DirectorPropertyHandlers* set = propertyHandlers();
    return set ? set->getNetworkProxyAddressHandler() : nullptr;
}

NetworkProxyPortHandler* UIDirector::getNetworkProxyPortHandler() const
{
    DirectorPropertyHandlers* set = propertyHandlers();
    return set ? set->getNetworkProxyPortHandler() : nullptr;
}

NetworkProxyEnabledHandler* UIDirector::getNetworkProxyEnabledHandler() const
{
    DirectorPropertyHandlers* set = propertyHandlers();
    return set ? set->getNetworkProxyEnabledHandler() : nullptr;
}

HotkeysIsMutableHandler* UIDirector::getHotkeysIsMutableHandler() const
{
    DirectorPropertyHandlers* set = propertyHandlers();
    return set ? set->getHotkeysIsMutableHandler() : nullptr;
}

HotkeysIsKeyRepeatEnabledHandler* UIDirector::getHotkeysIsKeyRepeatEnabledHandler() const
{
    DirectorPropertyHandlers* set = propertyHandlers();
    return set ? set->getHotkeysIsKeyRepeatEnabledHandler() : nullptr;
}

HotkeysIsSendFirstKeyInSequenceEnabledHandler* UIDirector::getHotkeysIsSendFirstKeyInSequenceEnabledHandler() const
{
    DirectorPropertyHandlers* set = propertyHandlers();
    return set ? set->getHotkeysIsSendFirstKeyInSequenceEnabledHandler() : nullptr;
}

HotkeysIsSendCtrlAltEndAsCtrlAltDeleteEnabledHandler* UIDirector::getHotkeysIsSendCtrlAltEndAsCtrlAltDeleteEnabledHandler() const
{
    DirectorPropertyHandlers* set = propertyHandlers();
    return set ? set->getHotkeysIsSendCtrlAltEndAsCtrlAltDeleteEnabledHandler() : nullptr;
}

HotkeysSetupModeSequenceHandler* UIDirector::getHotkeysSetupModeSequenceHandler() const
{
    DirectorPropertyHandlers* set = propertyHandlers();
    return set ? set->getHotkeysSetupModeSequenceHandler() : nullptr;
}

ClipboardIsMutableHandler* UIDirector::getClipboardIsMutableHandler() const
{
    DirectorPropertyHandlers* set = propertyHandlers();
    return set ? set->getClipboardIsMutableHandler() : nullptr;
}

ClipboardIsEnabledHandler* UIDirector::getClipboardIsEnabledHandler() const
{
    DirectorPropertyHandlers* set = propertyHandlers();
    return set ? set->getClipboardIsEnabledHandler() : nullptr;
}

LogIsFileLoggerEnabledHandler* UIDirector::getLogIsFileLoggerEnabledHandler() const
{
    DirectorPropertyHandlers* set = propertyHandlers();
    return set ? set->getLogIsFileLoggerEnabledHandler() : nullptr;
}

LogFilenameHandler* UIDirector::getLogFilenameHandler() const
{
    DirectorPropertyHandlers* set = propertyHandlers();
    return set ? set->getLogFilenameHandler() : nullptr;
}

LogMaxFileSizeHandler* UIDirector::getLogMaxFileSizeHandler() const
{
    DirectorPropertyHandlers* set = propertyHandlers();
    return set ? set->getLogMaxFileSizeHandler() : nullptr;
}

LogLevelHandler* UIDirector::getLogLevelHandler() const
{
    DirectorPropertyHandlers* set = propertyHandlers();
    return set ? set->getLogLevelHandler() : nullptr;
}

StatsIsMutableHandler* UIDirector::getStatsIsMutableHandler() const
{
    DirectorPropertyHandlers* set = propertyHandlers();
    return set ? set->getStatsIsMutableHandler() : nullptr;
}

StatsIsColorizerEnabledHandler* UIDirector::getStatsIsColorizerEnabledHandler() const
{
    DirectorPropertyHandlers* set = propertyHandlers();
    return set ? set->getStatsIsColorizerEnabledHandler() : nullptr;
}

BordersHandler* UIDirector::getBordersHandler() const
{
    DirectorPropertyHandlers* set = propertyHandlers();
    return set ? set->getBordersHandler() : nullptr;
}

SnapHandler* UIDirector::getSnapHandler() const
{
    DirectorPropertyHandlers* set = propertyHandlers();
    return set ? set->getSnapHandler() : nullptr;
}

ImageCodecQualityHandler* UIDirector::getImageCodecQualityHandler() const
{
    DirectorPropertyHandlers* set = propertyHandlers();
    return set ? set->getImageCodecQualityHandler() : nullptr;
}

ImageCodecIsMutableHandler* UIDirector::getImageCodecIsMutableHandler() const
{
    DirectorPropertyHandlers* set = propertyHandlers();
    return set ? set->getImageCodecIsMutableHandler() : nullptr;
}

ImageCodecIsBoostEnabledHandler* UIDirector::getImageCodecIsBoostEnabledHandler() const
{
    DirectorPropertyHandlers* set = propertyHandlers();
    return set ? set->getImageCodecIsBoostEnabledHandler() : nullptr;
}

AuthenticatorIdHandler* UIDirector::getAuthenticatorIdHandler() const
{
    DirectorPropertyHandlers* set = propertyHandlers();
    return set ? set->getAuthenticatorIdHandler() : nullptr;
}

// The filter is applied through this handler each time createClipboardSession has stored a new
// sub-session.
ClipboardFilterStringHandler* UIDirector::getClipboardFilterStringHandler() const
{
    DirectorPropertyHandlers* set = propertyHandlers();
    return set ? set->getClipboardFilterStringHandler() : nullptr;
}

} // namespace Receiver

#include "moc_UIDirector.cpp"
#include "moc_IControlPanel.cpp"
#include "moc_IDisplayViewWindow.cpp"
#include "moc_IMainWindow.cpp"
#include "moc_IWindowSelector.cpp"
