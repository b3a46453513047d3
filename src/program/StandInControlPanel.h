#pragma once
// A plain control panel for the UI director until the real one is in place:
// a status line (each status text is also logged, "Status: <text>") and the
// connection statistics as text.
#include "director/IControlPanel.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>

class QLabel;

namespace Receiver {

class StandInControlPanel : public IControlPanel
{
    Q_OBJECT
public:
    StandInControlPanel();
    ~StandInControlPanel() override;

    QWidget* widget() override { return m_widget.data(); }
    QSize minimumSize() const override;
    QString statusText() const;

    void focusHostField() override {}
    void setConnectingHost(const QString& host) override;
    void resetConnectButton() override {}
    void setConnectedState() override {}
    void setDisconnectedState() override {}
    void setConnectAllEnabled(bool) override {}
    void setDisconnectAllEnabled(bool) override {}
    void enableTimeoutSettingsUi(bool) override {}
    void enableConnectOnReturn(bool) override {}
    void fillUsbSenderList() override {}
    void setConnectionStatistics(double rate, int updateRate, double compressionRatio) override;
    void setNetworkLossStatistics(int lossWithout, int lossWith, int maximum) override;
    void showHotkeySettings() override {}

protected:
    void customEvent(QEvent* event) override;

private:
    QPointer<QWidget> m_widget;
    QPointer<QLabel> m_status;
    QPointer<QLabel> m_statistics;
};

} // namespace Receiver
