#pragma once
// The control panel of the main window as the UI director drives it (GUI
// thread only). widget() is the parent of error messages and the receiver of
// status events.
#include <QObject>
#include <QSize>
#include <QString>

class QWidget;

namespace Receiver {

class ISettingsPanel;

class IControlPanel : public QObject
{
    Q_OBJECT
public:
    explicit IControlPanel(QObject* parent = nullptr) : QObject(parent) {}
    ~IControlPanel() override = default;

    virtual QWidget* widget() = 0;
    virtual QSize minimumSize() const = 0;
    // The host field takes the keyboard focus.
    virtual void focusHostField() = 0;
    // The host being connected; starts the busy indicator.
    virtual void setConnectingHost(const QString& host) = 0;
    virtual void resetConnectButton() = 0;
    virtual void setConnectedState() = 0;
    virtual void setDisconnectedState() = 0;
    virtual void setConnectAllEnabled(bool on) = 0;
    virtual void setDisconnectAllEnabled(bool on) = 0;
    virtual void enableTimeoutSettingsUi(bool on) = 0;
    virtual void enableConnectOnReturn(bool on) = 0;
    virtual void fillUsbSenderList() = 0;
    virtual void setConnectionStatistics(double rate, int updateRate, double compressionRatio) = 0;
    virtual void setNetworkLossStatistics(int lossWithout, int lossWith, int maximum) = 0;
    virtual void showHotkeySettings() = 0;
    // The settings pages the property handlers drive; null when there are none.
    virtual ISettingsPanel* settingsPanel() { return nullptr; }

Q_SIGNALS:
    void gestureMappingUpdated();
};

} // namespace Receiver
