#pragma once
// The program's control panel for the UI director: the main window's
// connection page (TzMainUI) in the main window. widget() is the page: the
// parent of error messages and the receiver of status events. For the display
// windows it is also the main window's panel: the settings window they borrow
// and the header buttons they listen to. The settings operations go to the
// page's settings form, which is also the director's settings panel. The
// page's volume slider drives the program's one volume control. With
// "-directory" the page's host field shows the directory file and its
// Change... button picks another.
#include "director/IControlPanel.h"
#include "display/IMainWindowPanel.h"
#include "ui/mainwindow/TzMainUI.h"

#include <QPointer>

#include <memory>

namespace Receiver {

class ProgramDirectory;
class UIDirector;
class VolumeControl;

class ProgramControlPanel : public IControlPanel, public IMainWindowPanel
{
    Q_OBJECT
public:
    // hostWindow: the main window's top-level widget (the page's parent).
    ProgramControlPanel(UIDirector* director, QWidget* hostWindow);
    ~ProgramControlPanel() override;

    TzMainUI* mainUi() const { return m_ui.data(); }

    QWidget* widget() override;
    QSize minimumSize() const override;
    void focusHostField() override;
    void setConnectingHost(const QString& host) override;
    void resetConnectButton() override;
    void setConnectedState() override;
    void setDisconnectedState() override;
    void setConnectAllEnabled(bool on) override;
    void setDisconnectAllEnabled(bool on) override;
    void enableTimeoutSettingsUi(bool on) override;
    void enableConnectOnReturn(bool on) override;
    void fillUsbSenderList() override;
    void setConnectionStatistics(double rate, int updateRate, double compressionRatio) override;
    void setNetworkLossStatistics(int lossWithout, int lossWith, int maximum) override;
    void showHotkeySettings() override;
    // The page (null once it is gone).
    ISettingsPanel* settingsPanel() override;

    // The program's volume control, made on the first call.
    static VolumeControl* volumeControl();

    QObject* panelObject() override;
    QWidget* optionsPage() override;
    QAbstractButton* homeButton() override;
    QAbstractButton* optionsButton() override;
    // The main window has no close-settings button: null.
    QAbstractButton* closeSettingsButton() override;

protected:
    // The director posts its status events here; the page shows them.
    void customEvent(QEvent* event) override;

private:
    // Before the page, which keeps a pointer to it.
    std::shared_ptr<ProgramDirectory> m_directory;
    QPointer<TzMainUI> m_ui;
};

} // namespace Receiver
