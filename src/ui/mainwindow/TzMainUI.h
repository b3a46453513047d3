#pragma once
// The receiver's main window, its control panel: the connection page of the
// control form wired to the UI director. The user types or picks a Sender
// in the host field and connects (Return or Connect), or, in directory
// mode, connects to and disconnects from every Sender of the directory. The
// window keeps the Connect button in step with the connection state, keeps
// the recently used Senders ("RecentSenders", at most "MaxSenderListSize"),
// shows the status line and opens help and the About dialog. GUI thread
// only; status texts from other threads arrive as posted TzStatusEvents.
//
// Its settings pages are bound to the settings in both directions: each
// editable control is connected to the director's property handler of its
// setting, which writes what the user changes; the handlers show a changed
// setting, or its lock, through the setters and enablers of ISettingsPanel.
// The page's own work is here too: the value bubbles over the quality and
// volume sliders, the volume, the log viewer and Clear Log, the statistics.
//
//   auto* window = new KvMainWindow;
//   auto* panel = new Receiver::TzMainUI(director, window);
//   panel->setConnectingHost("pc1");  // the director, as it connects
#include "director/ISettingsPanel.h"
#include "gestures/ui/IGestureSettingsHost.h"
#include "ui/mainwindow/ControlForm.h"

#include <QHash>
#include <QPointer>
#include <QString>

#include <memory>

class QListWidget;
class QSlider;

namespace Ui {
class QualityTooltip;
class VolumeTooltip;
} // namespace Ui

namespace Utilities {
class HelpViewer;
class QProperty;
} // namespace Utilities

namespace Receiver {

class AboutDialogManager;
class IDirectorySource;
class StatusWidget;
class UIDirector;
class VolumeControl;

class TzMainUI : public ControlForm, public ISettingsPanel, public IGestureSettingsHost
{
    Q_OBJECT
public:
    // director: never owned, may be null (nothing is asked of it then).
    // hostWindow: the frameless top-level window the panel fills (parent).
    // directory: the Sender directory in directory mode; without one
    // Change... does nothing and the host field stays empty.
    // volume: the program's volume control (never owned); the volume slider
    // drives it when the director reports an audio output device.
    TzMainUI(UIDirector* director, QWidget* hostWindow, IDirectorySource* directory = nullptr,
             VolumeControl* volume = nullptr);
    ~TzMainUI() override;

    // The director starts a connection to the host: it becomes the current
    // host and the busy indicator starts.
    void setConnectingHost(const char* host);
    // A session has connected: the connected look, the host heads
    // "RecentSenders".
    void setConnectedState();
    // A connection attempt failed, was refused or ended: the disconnected
    // look, the button's tool tip kept.
    void resetConnectButton();
    // The disconnected look as the program closes (nothing asked of the
    // director, no window shown).
    void setDisconnectedState();
    // Directory mode: the enabled state of Connect All; then, in every mode,
    // that of the connection-sensitive options.
    void setConnectAllEnabled(bool on);
    // Directory mode: the enabled state of Disconnect All. Otherwise false
    // while connected shows a click of the Disconnect button (100 ms), which
    // then disconnects unless a connect has begun or ended since.
    void setDisconnectAllEnabled(bool on);
    // Normal mode only: Return in the host field connects at once to the
    // host typed (true: a session is connected, which the connect replaces)
    // or acts as a click of Connect (false).
    void enableConnectOnReturn(bool on);
    // The connection-sensitive options of the settings form and their tool
    // tips: false holds every one of them disabled while a session is
    // connected; true gives each back the state its setting, its lock and its
    // parent box give it (what it showed before, or was set to meanwhile).
    void enableConnectionOptions(bool on);
    // Starts and shows (true) or stops and hides the preloader animation.
    void setBusyIndicator(bool on);
    void setHeaderButtonsEnabled(bool on) override;

    // ISettingsPanel: setters
    void setAlwaysPromptCredentialsEnabled(bool on) override;
    void setMatchReceiverResolutionEnabled(bool on) override;
    void setMatchReceiverPhysicalDisplaysEnabled(bool on) override;
    void setImageQuality(int quality) override;
    void setBoostEnabled(bool on) override;
    // While disconnected and with "Experience.IsMutable", H.264 on also
    // clears and locks the adaptive quality and locks boost.
    void setReduceBandwidthEnabled(bool on) override;
    void setKvTarvoEnabled(bool on) override;
    void setExperienceMode(const QString& mode) override;
    void setMinImageQuality(int quality) override;
    void setMinUpdateRate(int rate) override;
    void setAudioEnabled(bool muted) override;
    void setAudioInStereo(bool on) override;
    void setAudioFollowsFocusEnabled(bool on) override;
    void setAudioQuality(int index) override;
    void setUsbEnabled(bool on) override;
    void setUsbActiveSession(int index) override;
    // The director's sessions by host name, in lower case, by session number.
    void fillUsbSenderList() override;
    void setTimeoutError(int seconds) override;
    void setTimeoutWarning(int seconds) override;
    void setTimeoutDialog(int seconds) override;
    void setProxyEnabled(bool on) override;
    // The two proxy fields keep their cursor position.
    void setProxyAddress(const QString& address) override;
    void setProxyPort(const QString& port) override;
    void setSetupModeSequence(const QString& sequence) override;
    void setSendCtrlAltEndAsCtrlAltDeleteEnabled(bool on) override;
    void setSendFirstKeyInSequenceEnabled(bool on) override;
    void setKeyRepeatEnabled(bool on) override;
    void setClipboardEnabled(bool on) override;
    void setFileLoggerEnabled(bool on) override;
    // Only a different name changes the field (and its cursor).
    void setLogFilename(const QString& name) override;
    void setLogMaxFileSize(int size) override;
    // An exact entry of the level box; an unknown one is logged as an error
    // and changes nothing.
    void setLogLevel(const QString& level) override;
    void setColorizerEnabled(bool on) override;
    void setBrowserName(const QString& name) override;
    // "--" while the window is not connected.
    void setConnectionStatistics(double bandwidth, int updates, double compressionRatio) override;
    void setNetworkLossStatistics(int loss, int correctedLoss, int peakLoss) override;

    // ISettingsPanel: enablers
    void enableAlwaysPromptCredentialsUi(bool on) override;
    void enableMatchReceiverResolutionUi(bool on) override;
    void enableMatchReceiverPhysicalDisplaysUi(bool on) override;
    void enableImageCodecSettingsUi(bool on) override;
    void enableBoostUi(bool on) override;
    void enableImageQualityUi(bool on) override;
    void enableExperienceModeUi(bool on) override;
    void enableMinImageQualityUi(bool on) override;
    void enableMinUpdateRateUi(bool on) override;
    void enableAudioSettingsUi(bool on) override;
    void enableAudioEnabledUi(bool on) override;
    void enableAudioInStereoUi(bool on) override;
    void enableAudioQualityUi(bool on) override;
    void enableAudioFollowsFocusUi(bool on) override;
    void enableUsbSettingsUi(bool on) override;
    void enableUsbEnabledUi(bool on) override;
    void enableUsbActiveSessionUi(bool on) override;
    void enableTimeoutSettingsUi(bool on) override;
    void enableTimeoutErrorUi(bool on) override;
    void enableTimeoutWarningUi(bool on) override;
    void enableTimeoutDialogUi(bool on) override;
    void enableHotkeySettingsUi(bool on) override;
    void enableKeyRepeatUi(bool on) override;
    void enableSendCtrlAltEndAsCtrlAltDeleteUi(bool on) override;
    void enableSendFirstKeyInSequenceUi(bool on) override;
    void enableSetupModeSequenceUi(bool on) override;
    void enableClipboardSettingsUi(bool on) override;
    void enableClipboardEnabledUi(bool on) override;
    void enableLogSettingsUi(bool on) override;
    void enableFileLoggerUi(bool on) override;
    void enableLogFilenameUi(bool on) override;
    void enableLogLevelUi(bool on) override;
    void enableLogMaxFileSizeUi(bool on) override;
    void enableStatsSettingsUi(bool on) override;
    // Off also hides the colorizer box; on enables it without showing it.
    void enableColorizerUi(bool on) override;

    // ISettingsPanel: queries
    bool isMatchResolutionForced() override;
    bool isAdjustImageQualityEnabled() override;
    void updateExperienceControls() override;

    // The settings form's widgets.
    Ui::OptionsWidget* optionsUi() const { return m_optionsUi; }
    // The value bubbles over the quality and volume sliders.
    QWidget* qualityTooltip() const { return m_qualityTooltip; }
    QWidget* volumeTooltip() const { return m_volumeTooltip; }

    // The settings form's gesture list, for the gesture controller.
    QListWidget* gestureListWidget() const override;
    // The widget that hosts the settings form.
    QWidget* optionsContainer() const;

    bool isConnected() const { return m_connected; }
    QString currentHost() const { return m_currentHost; }
    StatusWidget* statusWidget() const { return m_statusWidget.get(); }
    AboutDialogManager* aboutDialog() const { return m_aboutDialog; }

Q_SIGNALS:
    // The user stored a change of the gesture mappings (relayed from the
    // gesture list's controller).
    void gestureMappingUpdated();

public Q_SLOTS:
    // The disconnected look; the director disconnects every session.
    void slotDisconnectAll();
    // Connects to the trimmed text of the host field.
    void slotConnectToSender();
    // With error dialogs on: the About dialog, built on first use.
    void slotAbout();
    // With error dialogs on: the help in the desktop's browser.
    void slotHelp();
    void slotConnectAll();
    // Connected: disconnect; otherwise connect.
    void connectButtonClicked();
    // Return in the host field: one connect to the host typed.
    void hostFieldReturnPressed();
    // File-directory mode: the directory picks its source, which heads the
    // host field.
    void slotSetDirectoryFile();
    // Setup mode on or off for every connected session.
    void slotCommandModeButtonToggled(bool on);
    // true: the status line moves, with its text, to the settings form's
    // extended status label; false: the footer's text is cleared.
    void slotMoveStatusWidget(bool move);
    // Rebuilds the host field from "RecentSenders", at most
    // "MaxSenderListSize" entries; the argument is not looked at.
    void slotRecentSendersProp(const Utilities::QProperty& property);
    // Opens the gesture tutorial.
    void launchTutorialClicked();

    // The value bubble follows the slider's handle while it is dragged and
    // hides when it is let go.
    void slotQualitySliderMoved(int value);
    void slotQualitySliderReleased();
    void slotVolumeSliderMoved(int value);
    void slotVolumeSliderReleased();
    // The proxy fields follow the proxy check box.
    void slotProxyEnabledToggled(bool on);
    // The default setup-mode sequence into the field and the setting.
    void slotSetDefaultQuasiSequence();
    // Empties the log file in place when "Log.Filename" lies in the user's
    // log folder (other paths are refused and left alone); logging then
    // starts again as configured.
    void slotClearLogFile();
    // The log viewer on the file the log-file field names.
    void slotViewLogFile();
    // The log-file field shows "Log.Filename" again, dropping an edit.
    void slotLogfileInputLostFocus();

protected:
    void customEvent(QEvent* event) override;
    // The panel swallows the key events that reach it.
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    bool isDirectoryMode() const;
    bool isNormalMode() const;
    void setupMode();
    void setupGesturesPage();
    void fillHostField();
    void watchRecentSenders();
    void applyConnectLook(QWidget* templateButton, const QString& text);
    void setConnectionOptionToolTips(bool on);
    void restoreConnectionOptions();
    // Enables a widget of the settings form; a connection-sensitive option
    // held disabled for a session only keeps the state for the release.
    void setOptionEnabled(QWidget* option, bool on);
    void showHostWindowNormal();
    void launchHelp();
    void wireSettingsPages();
    void wireAudioWidgets();
    void wireLoggingWidgets();
    void setupValueBubbles();
    void moveBubble(QWidget* bubble, QSlider* slider, int value);
    bool hasAudioOutputDevice() const;

    UIDirector* m_director;
    QPointer<QWidget> m_hostWindow;
    IDirectorySource* m_directory;
    QString m_currentHost;
    bool m_connected = false;
    bool m_fileDirectoryMode;
    bool m_esDirectoryMode;
    bool m_automationMode;
    bool m_watchingRecentSenders = false;
    bool m_connectOnReturn = false;
    // The Disconnect click of setDisconnectAllEnabled still disconnects when
    // it ends (a connect begun or ended since withdraws it).
    bool m_lastSessionClickWanted = false;
    // The settings form's tool tips of the connection-sensitive options.
    QHash<QString, QString> m_toolTips;
    // While a session holds the connection-sensitive options disabled: the
    // state each of them has without the hold.
    bool m_connectionOptionsHeld = false;
    QHash<QWidget*, bool> m_heldOptionStates;
    std::unique_ptr<StatusWidget> m_statusWidget;
    std::unique_ptr<Utilities::HelpViewer> m_helpViewer;
    AboutDialogManager* m_aboutDialog = nullptr;
    VolumeControl* m_volume;
    std::unique_ptr<Ui::QualityTooltip> m_qualityTooltipUi;
    std::unique_ptr<Ui::VolumeTooltip> m_volumeTooltipUi;
    QWidget* m_qualityTooltip = nullptr;
    QWidget* m_volumeTooltip = nullptr;
};

} // namespace Receiver
