#pragma once
// The one controller of the receiver's user interface, registered as
// "UIDirector". It lives on the GUI thread: it creates the sessions with their
// display windows, turns connect and disconnect requests into session
// commands, answers every session signal, starts a connected session's device
// sub-sessions, and owns the parent-process monitor, the plug-in controller
// thread and the statistics timer.
//
// Session signals are connected directly, so the session slots run on the
// emitting session thread. They never touch widgets there: the widget,
// handler, window and view work of each slot is queued to the GUI thread as
// one functor, in step order, and the session thread does not wait for it
// (except the credential prompts and the password-change messages, which
// wait for the user by design).
//
//   auto director = UIDirector::createInstance(2, nullptr, application, true, parts);
//   director->connectAll();
#include "app/IAutomationDirector.h"
#include "app/IUiDirector.h"
#include "core/ActiveObj.h"
#include "core/CSignal.h"
#include "core/GuiMailbox.h"
#include "core/ZindraObjectT.h"
#include "director/IControlPanel.h"
#include "director/IMainWindow.h"
#include "director/IWindowSelector.h"
#include "director/PluginControllerThread.h"
#include "director/UIDirectorParts.h"
#include "input/IGestureNotificationDirector.h"
#include "input/IInputSystemDirector.h"
#include "video/IDisplayMessage.h"

#include <QObject>
#include <QPointer>
#include <QSplashScreen>
#include <QString>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class QCloseEvent;
class QEvent;
class QSplashScreen;
class QTimer;
class QWidget;

namespace Utilities {
class ConnectionStatisticsAccumulator;
class QProperty;
} // namespace Utilities

namespace Receiver {

class IAudioSubSession;
class DirectorPropertyHandlers;
class ISettingsPanel;
class IsAlwaysPromptCredentialsEnabledHandler;
class IsGlobalImageUpdateEnabledHandler;
class IsMatchReceiverResolutionEnabledHandler;
class IsMatchReceiverPhysicalDisplaysEnabledHandler;
class ExperienceIsMutableHandler;
class IsReduceBandwidthHandler;
class IsKvTarvoHandler;
class ExperienceModeHandler;
class ExperienceMinImageQualityHandler;
class ExperienceMinUpdateRateHandler;
class AudioIsMutableHandler;
class AudioIsEnabledHandler;
class AudioIsInStereoHandler;
class AudioIsFollowsFocusEnabledHandler;
class AudioQualityHandler;
class UsbIsEnabledHandler;
class UsbActiveSessionHandler;
class NetworkTimeoutIsMutableHandler;
class NetworkTimeoutErrorHandler;
class NetworkTimeoutWarningHandler;
class NetworkTimeoutDialogHandler;
class NetworkProxyAddressHandler;
class NetworkProxyPortHandler;
class NetworkProxyEnabledHandler;
class HotkeysIsMutableHandler;
class HotkeysIsKeyRepeatEnabledHandler;
class HotkeysIsSendFirstKeyInSequenceEnabledHandler;
class HotkeysIsSendCtrlAltEndAsCtrlAltDeleteEnabledHandler;
class HotkeysSetupModeSequenceHandler;
class ClipboardIsMutableHandler;
class ClipboardIsEnabledHandler;
class LogIsFileLoggerEnabledHandler;
class LogFilenameHandler;
class LogMaxFileSizeHandler;
class LogLevelHandler;
class StatsIsMutableHandler;
class StatsIsColorizerEnabledHandler;
class BordersHandler;
class SnapHandler;
class ImageCodecQualityHandler;
class ImageCodecIsMutableHandler;
class ImageCodecIsBoostEnabledHandler;
class AuthenticatorIdHandler;
class ClipboardFilterStringHandler;
class IClipboardSubSession;
class IControlPanel;
class IDisplayViewWindow;
class IErrorReporter;
class IInputSystem;
class IMainWindow;
class IReceiverApplication;
class IReceiverSession;
class IWindowSelector;
class ParentProcessMonitorThread;
class PluginControllerThread;
struct PamMessage;

class UIDirector : public QObject,
                   public IUiDirector,
                   public IAutomationDirector,
                   public Utilities::ActiveObj,
                   public Utilities::IDisplayMessage,
                   public IInputSystemDirector,
                   public IGestureNotificationDirector,
                   public Zindra::ZindraObjectT<UIDirector>
{
    Q_OBJECT
public:
    ZINDRA_NAME("UIDirector")

    // Builds the director and registers it as "UIDirector"; a second one
    // throws Zindra::RegistryNotFoundException.
    static std::shared_ptr<UIDirector> createInstance(int sessionCount, QObject* parent,
                                                      IReceiverApplication* application, bool showSplash,
                                                      const UIDirectorParts& parts);
    ~UIDirector() override;

    // Emitted with each new session's id.
    KvrUtils::CSignal<int> m_sessionCreated;

    // IUiDirector (start-up and shutdown)
    void startPluginController() override;
    void setHostnames(const std::vector<std::string>& hostnames) override;
    void connectAll() override;
    void disconnectAll() override;
    void retireSessions() override;
    void showMainWindow() override;
    void activate() override;
    void deactivate() override;

    // Sessions and their windows
    IReceiverSession* createSession() override;
    // IAutomationDirector: removeSession for an automation client.
    void destroySession(IReceiverSession* session) override;
    void addSession(IReceiverSession* session);
    void removeSession(IReceiverSession* session);
    IReceiverSession* getSession(int id);
    std::vector<IReceiverSession*> getSessions();
    IDisplayViewWindow* getDisplayViewWindow(int id);
    std::vector<QWidget*> getDisplayViews();
    QString getHostname(int id);
    QString hostnameOf(int id);
    int connectedSessionCount();
    int connectingSessionCount();
    int sessionCount();
    bool isAnySessionConnected();
    bool isDisplayViewConnected(QWidget* view);
    IDisplayViewWindow* getFocusedDisplayViewWindow();
    void setDisplayWindowsChecked(bool on);
    // IInputSystemDirector: the virtual-mouse button of every window.
    void setVirtualMouseChecked(bool on) override;
    void setDisplayWindowsFlag(bool on);
    void showWindowForKey(int key);
    // IGestureNotificationDirector: the focused display window's notices.
    void showGestureNotification(int id) override;
    void showStickyGestureNotification(int id) override;
    void hideStickyGestureNotification(int id) override;

    // Connecting and disconnecting (GUI thread)
    void connectToSender(IReceiverSession* session, const std::string& host) override;
    void disconnectDisplayWindow(IDisplayViewWindow* window);
    void sendCtrlAltDel(IDisplayViewWindow* window);
    void releaseSessionHeldKeys(int id);
    void restoreSessionHeldKeys(int id);
    void setQuasiMode(bool on);
    // The session's input system; null when it has none (GUI thread).

    // Control panel, error dialogs (any thread)
    void showControlPanel() override;
    void hideControlPanel() override;
    void showErrorDialogs() override;
    void hideErrorDialogs() override;
    void stopApplication();

    // Utilities::IDisplayMessage: a Sender's notification (any thread); a
    // session's notifications share one message box.
    void show(int code, const std::string& text) override;
    void showForSession(int32_t sessionId, int code, const std::string& text) override;

    // The audio and clipboard sub-sessions, for the handlers (any thread).
    std::shared_ptr<IAudioSubSession> audioSession(int id);
    // Every audio sub-session, in ascending session id.
    std::vector<std::shared_ptr<IAudioSubSession>> audioSessions();
    // The session of the display window that holds the audio focus; -1 when
    // no window holds it.
    int audioFocusSessionId();
    // Every display window, in ascending session id.
    std::vector<IDisplayViewWindow*> getDisplayViewWindows();
    // Every session's input system and clipboard sub-session, in ascending
    // session id (GUI thread).
    std::vector<std::shared_ptr<IInputSystem>> inputSystems();
    std::vector<std::shared_ptr<IClipboardSubSession>> clipboardSessions();
    // Availability of the device redirections (false without device sub-sessions).
    bool isAudioOutputDeviceAvailable() const;
    bool isUsbSupported() const;
    bool isClipboardSupported() const;
    // Clears the global credentials once no session is connecting any more;
    // the property handlers connect it when the director is activated.
    QTimer* credentialsTimer() const { return m_credentialsTimer; }
    std::shared_ptr<IClipboardSubSession> clipboardSession(int id);

    IMainWindow* mainWindow() const { return m_mainWindow; }
    // The reporter the director shows its errors with (null when none).
    IErrorReporter* errorReporter() const { return m_parts.errors.get(); }
    IControlPanel* controlPanel() const { return m_controlPanel; }
    // The settings pages of the main window, for the property handlers (null
    // without a control panel or when it has no settings pages).
    ISettingsPanel* settingsPanel() const;
    IDeviceSubSessions* deviceSubSessions() const { return m_parts.devices.get(); }
    ISessionServices* sessionServices() const { return m_parts.sessions.get(); }
    // The property handlers, when the director was built with its own set
    // (null with a handler double).
    DirectorPropertyHandlers* propertyHandlers() const;
    // What the sessions' threads have posted to the GUI thread and is still
    // waiting, for tests to look at.
    const Utilities::GuiMailbox& mailbox() const { return m_mailbox; }
    // The sessions whose status texts wait for the GUI thread (tests).
    size_t sessionsWithStatusTexts() const;
    // The handlers other parts connect their widgets to; not owned, null
    // without the director's own handler set.
    IsAlwaysPromptCredentialsEnabledHandler* getIsAlwaysPromptCredentialsEnabledHandler() const;
    IsGlobalImageUpdateEnabledHandler* getIsGlobalImageUpdateEnabledHandler() const;
    IsMatchReceiverResolutionEnabledHandler* getIsMatchReceiverResolutionEnabledHandler() const;
    IsMatchReceiverPhysicalDisplaysEnabledHandler* getIsMatchReceiverPhysicalDisplaysEnabledHandler() const;
    ExperienceIsMutableHandler* getExperienceIsMutableHandler() const;
    IsReduceBandwidthHandler* getIsReduceBandwidthHandler() const;
    IsKvTarvoHandler* getIsKvTarvoHandler() const;
    ExperienceModeHandler* getExperienceModeHandler() const;
    ExperienceMinImageQualityHandler* getExperienceMinImageQualityHandler() const;
    ExperienceMinUpdateRateHandler* getExperienceMinUpdateRateHandler() const;
    AudioIsMutableHandler* getAudioIsMutableHandler() const;
    AudioIsEnabledHandler* getAudioIsEnabledHandler() const;
    AudioIsInStereoHandler* getAudioIsInStereoHandler() const;
    AudioIsFollowsFocusEnabledHandler* getAudioIsFollowsFocusEnabledHandler() const;
    AudioQualityHandler* getAudioQualityHandler() const;
    UsbIsEnabledHandler* getUsbIsEnabledHandler() const;
    UsbActiveSessionHandler* getUsbActiveSessionHandler() const;
    NetworkTimeoutIsMutableHandler* getNetworkTimeoutIsMutableHandler() const;
    NetworkTimeoutErrorHandler* getNetworkTimeoutErrorHandler() const;
    NetworkTimeoutWarningHandler* getNetworkTimeoutWarningHandler() const;
    NetworkTimeoutDialogHandler* getNetworkTimeoutDialogHandler() const;
    NetworkProxyAddressHandler* getNetworkProxyAddressHandler() const;
    NetworkProxyPortHandler* getNetworkProxyPortHandler() const;
    NetworkProxyEnabledHandler* getNetworkProxyEnabledHandler() const;
    HotkeysIsMutableHandler* getHotkeysIsMutableHandler() const;
    HotkeysIsKeyRepeatEnabledHandler* getHotkeysIsKeyRepeatEnabledHandler() const;
    HotkeysIsSendFirstKeyInSequenceEnabledHandler* getHotkeysIsSendFirstKeyInSequenceEnabledHandler() const;
    HotkeysIsSendCtrlAltEndAsCtrlAltDeleteEnabledHandler* getHotkeysIsSendCtrlAltEndAsCtrlAltDeleteEnabledHandler() const;
    HotkeysSetupModeSequenceHandler* getHotkeysSetupModeSequenceHandler() const;
    ClipboardIsMutableHandler* getClipboardIsMutableHandler() const;
    ClipboardIsEnabledHandler* getClipboardIsEnabledHandler() const;
    LogIsFileLoggerEnabledHandler* getLogIsFileLoggerEnabledHandler() const;
    LogFilenameHandler* getLogFilenameHandler() const;
    LogMaxFileSizeHandler* getLogMaxFileSizeHandler() const;
    LogLevelHandler* getLogLevelHandler() const;
    StatsIsMutableHandler* getStatsIsMutableHandler() const;
    StatsIsColorizerEnabledHandler* getStatsIsColorizerEnabledHandler() const;
    BordersHandler* getBordersHandler() const;
    SnapHandler* getSnapHandler() const;
    ImageCodecQualityHandler* getImageCodecQualityHandler() const;
    ImageCodecIsMutableHandler* getImageCodecIsMutableHandler() const;
    ImageCodecIsBoostEnabledHandler* getImageCodecIsBoostEnabledHandler() const;
    AuthenticatorIdHandler* getAuthenticatorIdHandler() const;
    ClipboardFilterStringHandler* getClipboardFilterStringHandler() const;
    QSplashScreen* splashScreen() const { return m_splash; }
    bool isQuasiMode() const { return m_quasiMode; }
    // Watches "ParentProcessId"; its handler sets the id and starts it.
    ParentProcessMonitorThread* parentProcessMonitor() const { return m_parentProcessMonitor.get(); }
    // "0.5" Mbit/s gives "500 kbit/s", 1.234 gives "1.23 Mbit/s".
    static QString formatTraffic(double megabitsPerSecond);

public Q_SLOTS:
    void slotConnectToSender(const std::string& host);
    void slotQuasiMode(bool on) override;
    void slotQuasiKey(int key) override;
    void slotSaveDisplayViewWindowPositions();
    void slotSaveDisplayViewWindowSize();
    void slotConnected(Receiver::IReceiverSession& session);
    void slotReconnected(Receiver::IReceiverSession& session);
    void slotConnectionError(Receiver::IReceiverSession& session);
    void slotDisconnectBySender(Receiver::IReceiverSession& session);
    void slotReconnect(Receiver::IReceiverSession& session, const std::string& cookie);
    void slotDisconnecting(Receiver::IReceiverSession& session);
    void slotDisconnected(Receiver::IReceiverSession& session);
    void slotNotAuthenticatedException(Receiver::IReceiverSession& session);
    void slotNotAuthorizedException(Receiver::IReceiverSession& session);
    void slotAuthenticationCancelled(Receiver::IReceiverSession& session);
    void slotUnableToConnect(Receiver::IReceiverSession& session);
    void slotVantorConsoleEnabledException(Receiver::IReceiverSession& session);
    void slotGetPamResponse(Receiver::IReceiverSession& session, const Receiver::PamMessage& message,
                            std::string& response);
    void slotGetUsernamePassword(Receiver::IReceiverSession& session, bool& result, std::string& username,
                                 std::string& password);
    void slotGetUsernamePassword(Receiver::IReceiverSession& session, bool& result);
    void slotAuthorizing(Receiver::IReceiverSession& session);
    void slotAuthenticating(Receiver::IReceiverSession& session);
    void slotDnsLookupFailed(Receiver::IReceiverSession& session);
    void slotConnectTimeout(Receiver::IReceiverSession& session);
    void slotConnectionClosedBySender(Receiver::IReceiverSession& session);
    void destroySplashScreen();
    void displaySplashScreen(const QPixmap& pixmap);
    void slotUpdateStats();
    void slotCycleSessionWindows();
    void slotSelectWindow(QWidget* view);
    void slotFocusIn(QWidget* view);
    void slotConnectionWarning(Receiver::IReceiverSession& session);
    void slotConnectionOk(Receiver::IReceiverSession& session);
    void onGestureMappingUpdated();

    void slotGetNewPassword(Receiver::IReceiverSession& session, std::string text, bool& result,
                            std::string& username, std::string& oldPassword, std::string& newPassword);
    void slotPasswordChangeRequired(Receiver::IReceiverSession& session);
    void slotPasswordChangeFailure(Receiver::IReceiverSession& session);
    void slotOldPasswordInvalid(Receiver::IReceiverSession& session);
    void slotNewPasswordTooShort(Receiver::IReceiverSession& session);
    void slotConnectionWarningColorProp(const Utilities::QProperty& property);
    void slotDisableGlobalUsernamePassword();
    void slotCodecChanged(Receiver::IReceiverSession& session);
    void slotExperienceModeSupportChanged(Receiver::IReceiverSession& session);
    void slotClosed(QCloseEvent* event);
    void acceptClose();
    void rejectClose();

Q_SIGNALS:
    void signalSessionDisconnected();

protected:
    void customEvent(QEvent* event) override;
    void onActivate() override;
    void onDeactivate() override;

private:
    UIDirector(int sessionCount, QObject* parent, IReceiverApplication* application, bool showSplash,
               const UIDirectorParts& parts);

    struct Credentials
    {
        std::string username;
        std::string password;
    };

    // What the sessions' threads and the Sender's calls hand to the GUI
    // thread, each kind at most once waiting per session (the latest post):
    // m_mailbox. A disconnect and the like are kinds of their own, so that no
    // other notice replaces them.
    enum class GuiPost
    {
        Status,            // the status line's text
        ConnectButton,     // the connect button back after a failure
        Connected,         // the connect's GUI steps
        DeviceSessions,    // the input systems take the device sub-sessions
        UsbSettings,       // the USB settings once its session is there
        ClipboardSettings, // the clipboard settings once its session is there
        ConnectionState,   // connection OK or warning, to the input system
        InputDisconnected, // the disconnect, to the input system
        GestureMapping,    // the input system reloads the gesture mapping
        Lens,              // lens on, off or moved, to the window
        Codec,             // the codec changed, to the window and the settings
        ExperienceMode,    // the experience mode's support changed
        Disconnecting,
        Disconnected,
        ConnectionError,
        DisconnectBySender,
        Reconnect,
        ControlPanel, // shown or hidden (kDirectorPosts)
        Count
    };
    // The mailbox's key for what belongs to no session.
    static constexpr int kDirectorPosts = -1;
    void postControlPanelShown(bool shown);
    // Drops what the director keeps for a session that has gone, and what
    // waits for the GUI thread for it.
    void forgetSessionEntries(int id);

    void initUI();
    // The status line's text from the session, posted to the GUI thread (each
    // text shown in turn).
    void postStatus(int id, const QString& text, int busy);
    void postStatusWithHost(int id, const char* shortText, const char* longText, const QString& host, int busy);
    // Runs the work at once on the GUI thread; from another thread posts it
    // to the mailbox in place of the session's waiting post of the kind.
    void onGuiThread(int id, GuiPost kind, std::function<void()> work);
    // The same with the session's display window and the session, both
    // looked up on the GUI thread; nothing runs once either has gone.
    void onSessionWindow(int id, GuiPost kind, std::function<void(IDisplayViewWindow&, IReceiverSession&)> work);
    // Posts the session's event to the mailbox under its kind; the GUI thread
    // handles it as it would a posted one (customEvent).
    template <class Event, class... Arguments> void postSessionEvent(int id, GuiPost kind, Arguments... arguments);
    void connectSessionSignals(IReceiverSession* session, IDisplayViewWindow* window, QWidget* view);
    void reportFailure(IReceiverSession& session, const char* status, int code);
    void connectedSteps(IReceiverSession& session, bool isConnect);
    void connectedGuiSteps(int id, bool isConnect);
    // The session's device sub-sessions are made (GUI thread, after the
    // connect's GUI step): the input systems take them, and the audio
    // follows the focus again.
    void attachDeviceSessions(int id);
    void reloadGestureMapping(int id);
    // Runs the operation on the session's input system on the GUI thread.
    void onInputSystem(int id, GuiPost kind, void (IInputSystem::*operation)());
    bool anySessionUsesKeloUdp();
    std::shared_ptr<IInputSystem> inputSystem(int id);
    // null for an unknown id
    IReceiverSession* sessionOf(int id);
    QWidget* viewOf(int id);
    IDisplayViewWindow* windowOf(int id);
    int sessionIdOfWindow(IDisplayViewWindow* window);
    void dispatchDisconnect(IReceiverSession& session, int reason);

    // Device sub-sessions (session thread)
    void createAudioSession(IReceiverSession& session);
    void createKeybdMouseSession(IReceiverSession& session);
    void createPenSession(IReceiverSession& session);
    void createSmartcardSession(IReceiverSession& session);
    void slotCreateUsbSession(IReceiverSession& session);
    void createClipboardSession(IReceiverSession& session);

    // Credentials (session threads)
    bool storedCredentials(IReceiverSession& session, std::string& username, std::string& password);
    void promptUserDomainPassword(IReceiverSession& session, std::string& username, std::string& password,
                                  bool& result);
    void clearCredentials(int id);
    // A password change's outcome, shown before the authentication goes on.
    void reportPasswordChange(IReceiverSession& session, int code);

    // Statistics (GUI thread)
    void updateConnectionStatistics();
    void updateTransportStatistics();

    // Events (GUI thread)
    void handleDisconnectedEvent(int id, const QString& host);

    static unsigned parseWarningColor(const QString& text, bool* ok);

    IReceiverApplication* m_application;
    UIDirectorParts m_parts;
    QPointer<IMainWindow> m_mainWindow;
    QPointer<IControlPanel> m_controlPanel;

    // The maps below change on the GUI thread and are read by session threads.
    mutable std::recursive_mutex m_mapsMutex;
    std::map<int, IDisplayViewWindow*> m_displayWindows;
    std::map<IDisplayViewWindow*, int> m_windowSessions;
    std::map<QWidget*, IDisplayViewWindow*> m_viewWindows;
    std::map<int, QWidget*> m_displayViews;
    std::map<int, IReceiverSession*> m_sessions;
    std::map<int, std::shared_ptr<IInputSystem>> m_inputSystems;
    std::map<int, QString> m_hostnames;
    std::map<int, std::shared_ptr<Utilities::ConnectionStatisticsAccumulator>> m_statistics;

    // The posts of the sessions' threads and the Sender's calls to the GUI
    // thread, one waiting per session and kind at most, however many notices
    // come meanwhile.
    Utilities::GuiMailbox m_mailbox{static_cast<int>(GuiPost::Count)};
    // The status texts (text, busy) of each session waiting for the GUI
    // thread, in order, at most kMaximumWaitingStatusTexts (postStatus).
    static constexpr size_t kMaximumWaitingStatusTexts = 8;
    mutable std::mutex m_statusTextsMutex; // leaf
    std::map<int, std::deque<std::pair<std::string, int>>> m_statusTexts;

    std::mutex m_subSessionsMutex;
    std::map<int, std::shared_ptr<IAudioSubSession>> m_audioSessions;
    std::map<int, std::shared_ptr<IClipboardSubSession>> m_clipboardSessions;

    std::vector<QPointer<QObject>> m_statusReceivers;
    QPointer<QSplashScreen> m_splash;
    int m_sessionCount = 0;
    int64_t m_statsClockStart = 0;
    QTimer* m_statsTimer = nullptr;
    QTimer* m_credentialsTimer = nullptr;
    bool m_quasiMode = false;
    IDisplayViewWindow* m_audioFocusWindow = nullptr;
    QPointer<IWindowSelector> m_windowSelector;
    unsigned m_connectionWarningColor = 0;
    QCloseEvent* m_closeEvent = nullptr;
    QWidget* m_errorParent = nullptr;

    // Per-session credentials of the current authentication.
    std::mutex m_credentialsMutex;
    std::map<int, Credentials> m_credentials;

    std::mutex m_windowGeometryLock;
    std::shared_ptr<ParentProcessMonitorThread> m_parentProcessMonitor;
    IceUtil::Handle<PluginControllerThread> m_pluginController;
};

} // namespace Receiver
