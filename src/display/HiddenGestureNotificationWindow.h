#pragma once
// The gesture notification window of the program until the window that
// draws the gesture icons exists: a plain widget of the notification's size
// that follows the placement but never shows itself.
#include "display/IGestureNotificationWindow.h"

#include <QString>

#include <memory>

class QWidget;

namespace Receiver {

class HiddenGestureNotificationWindow : public IGestureNotificationWindow
{
public:
    HiddenGestureNotificationWindow();
    ~HiddenGestureNotificationWindow() override;

    void setGestureIcon(const QString& name) override;
    void showIfOwnerActive() override {}
    bool handleOwnerEvent(QEvent*) override { return false; }
    void show() override {}
    void hide() override;
    void move(const QPoint& position) override;
    void raise() override {}
    QSize size() const override;

    const QString& gestureIcon() const { return m_icon; }

private:
    std::unique_ptr<QWidget> m_widget;
    QString m_icon;
};

} // namespace Receiver
