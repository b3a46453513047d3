#pragma once
// The widget that fills the receiver's main window: the connection page of
// the form ControlFormWidget (a header with home, settings, about and help
// buttons; the host field with Connect, Change..., Connect All and
// Disconnect All; the status line with its busy animation; the tutorial
// bar), and below the header three secondary windows that open one at a
// time: the settings window (the form OptionsWidget), the about window and
// the help window. While one is open the host window is 600 pixels high and
// the breadcrumb shows; otherwise it is 373 high. The main window derives
// from it and gives the remaining buttons their work. GUI thread only.
#include "ui_ControlFormWidget.h"

#include <QHash>
#include <QStateMachine>
#include <QString>
#include <QWidget>

class DialogPrivate;
class QMovie;
class QSignalMapper;
class QState;

namespace Receiver {
class QuasiLineEditReceiver;
} // namespace Receiver

namespace Ui {
class AboutWindow;
class HelpWindow;
class OptionsWidget;
} // namespace Ui

class ControlForm : public QWidget, public Ui::ControlFormWidget
{
    Q_OBJECT
public:
    // parent: the host window, which the form fills and whose size the
    // secondary windows drive.
    explicit ControlForm(QWidget* parent, Qt::WindowFlags flags = Qt::WindowFlags());
    ~ControlForm() override;

    // Enables or disables the header buttons homePB, helpPB, aboutPB and
    // optionsPB together.
    virtual void setHeaderButtonsEnabled(bool on) = 0;

    void setFooterMessage(const QString& text);
    // Selects the Hotkeys page of the settings window (as a click of its
    // menu entry) without opening the window.
    void showHotkeySettings();
    // A new busy animation for the preloader label; earlier ones stay
    // children of the form.
    void initPreloader();
    void hideTutorialBar();

    QWidget* hostWindow() const { return m_hostWindow; }
    QMovie* preloaderMovie() const { return m_preloaderMovie; }
    // The settings window (the container of the settings form).
    QWidget* optionsWindow() const { return m_optionsWindow; }
    QWidget* aboutWindow() const { return m_aboutWindow; }
    QWidget* helpWindow() const { return m_helpWindow; }
    // The setup-mode key-sequence field of the Hotkeys page.
    Receiver::QuasiLineEditReceiver* quasiSequenceEdit() const { return m_quasiSequenceEdit; }
    // The open secondary window; null when none is open.
    QWidget* currentWindow() const { return m_currentWindow; }

Q_SIGNALS:
    void showWindow();
    void hideWindow();
    // For listeners; the form itself emits neither.
    void displayViewChanged(QWidget* view);
    void cancelAuthentication();

private Q_SLOTS:
    void onOptionMenuClicked(const QString& optionName);
    void onAboutMenuClicked(const QString& optionName);
    void aboutClicked();
    void helpClicked();
    void optionsClicked();

public Q_SLOTS:
    void onAuthenticationRequested();
    // Only emits hideWindow().
    void hideWindowDV();
    // Closes the open secondary window.
    void homeClicked();
    // Hides the open secondary window at once and returns to the 373-pixel
    // state.
    void homeTransition();
    void slotHideSecondaryWindowsAssigned();
    void slotShowSecondaryWindowsAssigned();

protected:
    Ui::OptionsWidget* m_optionsUi = nullptr;
    Ui::AboutWindow* m_aboutUi = nullptr;
    Ui::HelpWindow* m_helpUi = nullptr;

private:
    void initQuasiSequenceField();
    void initOptionsMenu();
    void initAboutWindow();
    void initHelpWindow();
    void initStateMachine();
    // Takes the settings window back from a display window that borrowed it
    // and lets the host window grow.
    void prepareSecondaryArea();
    void toggleSecondaryWindow(QWidget* window);
    void refreshHeaderButtons();
    int headerHeight() const;
    QWidget* secondaryWindowBase() const;

    QWidget* m_hostWindow;
    QWidget* m_optionsWindow = nullptr;
    QWidget* m_aboutWindow = nullptr;
    QWidget* m_helpWindow = nullptr;
    Receiver::QuasiLineEditReceiver* m_quasiSequenceEdit = nullptr;
    // Nothing installs an authentication page.
    QWidget* m_authenticationWindow = nullptr;
    QWidget* m_currentWindow = nullptr;
    QStateMachine m_stateMachine;
    QState* m_shownState = nullptr;
    QState* m_hiddenState = nullptr;
    QHash<int, QString> m_optionNames;
    QSignalMapper* m_optionsMapper = nullptr;
    QString m_currentOption;
    // The host window's size while no secondary window is open.
    QSize m_closedSize;
    QMovie* m_preloaderMovie = nullptr;
    DialogPrivate* m_private = nullptr;
};
