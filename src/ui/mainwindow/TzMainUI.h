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
//   auto* window = new KvMainWindow;
//   auto* panel = new Receiver::TzMainUI(director, window);
//   panel->setConnectingHost("pc1");  // the director, as it connects
#include "ui/mainwindow/ControlForm.h"

#include <QHash>
#include <QPointer>
#include <QString>

#include <memory>

class QListWidget;

namespace Utilities {
class HelpViewer;
class QProperty;
} // namespace Utilities

namespace Receiver {

class AboutDialogManager;
class IDirectorySource;
class StatusWidget;
class UIDirector;

class TzMainUI : public ControlForm
{
    Q_OBJECT
public:
    // director: never owned, may be null (nothing is asked of it then).
    // hostWindow: the frameless top-level window the panel fills (parent).
    // directory: the Sender directory in directory mode; without one
    // Change... does nothing and the host field stays empty.
    TzMainUI(UIDirector* director, QWidget* hostWindow, IDirectorySource* directory = nullptr);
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
    // while connected clicks the Disconnect button (100 ms).
    void setDisconnectAllEnabled(bool on);
    // Normal mode only: Return in the host field connects (true) or not.
    void enableConnectOnReturn(bool on);
    // The connection-sensitive options of the settings form and their tool
    // tips.
    void enableConnectionOptions(bool on);
    // Starts and shows (true) or stops and hides the preloader animation.
    void setBusyIndicator(bool on);
    void setHeaderButtonsEnabled(bool on) override;

    // The settings form's gesture list, for the gesture controller.
    QListWidget* gestureListWidget() const;
    // The widget that hosts the settings form.
    QWidget* optionsContainer() const;

    bool isConnected() const { return m_connected; }
    QString currentHost() const { return m_currentHost; }
    StatusWidget* statusWidget() const { return m_statusWidget.get(); }
    AboutDialogManager* aboutDialog() const { return m_aboutDialog; }

Q_SIGNALS:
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
    // File-directory mode: the directory picks its source, which heads the
    // host field.
    void slotSetDirectoryFile();
    // Setup mode on or off for every connected session.
    void slotCommandModeButtonToggled(bool on);
    // Rebuilds the host field from "RecentSenders", at most
    // "MaxSenderListSize" entries; the argument is not looked at.
    void slotRecentSendersProp(const Utilities::QProperty& property);
    // Opens the gesture tutorial.
    void launchTutorialClicked();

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
    void showHostWindowNormal();
    void launchHelp();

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
    // The settings form's tool tips of the connection-sensitive options.
    QHash<QString, QString> m_toolTips;
    std::unique_ptr<StatusWidget> m_statusWidget;
    std::unique_ptr<Utilities::HelpViewer> m_helpViewer;
    AboutDialogManager* m_aboutDialog = nullptr;
};

} // namespace Receiver
