#pragma once
// The small frameless, translucent tool window that shows one gesture icon
// over a display window. It follows its owner (the display window): it shows
// itself only while the owner is the active window, and hides when the owner
// loses the focus or is minimised.
#include "display/IGestureNotificationWindow.h"

#include <QPointer>
#include <QWidget>

class QEvent;
class QPoint;
class QString;

namespace Receiver {

class GestureNotificationWindow : public QWidget, public IGestureNotificationWindow
{
public:
    explicit GestureNotificationWindow(QWidget* owner);
    ~GestureNotificationWindow() override;

    // The icon ":gestures/<name>" over the half-transparent background.
    void setGestureIcon(const QString& name) override;
    void showIfOwnerActive() override;
    // Focus in and activation change show the window while the owner is
    // active, focus out hides it, a window state change hides it while the
    // owner is minimised and otherwise shows it while the owner is active.
    bool handleOwnerEvent(QEvent* event) override;

    void show() override;
    void hide() override;
    using QWidget::move;
    void move(const QPoint& position) override;
    void raise() override;
    QSize size() const override;

    QWidget* owner() const { return m_owner; }
    // The icon's widget ("gestureIcon").
    QWidget* iconWidget() const { return m_icon; }

private:
    bool ownerIsActive() const;
    void showRaised();

    QPointer<QWidget> m_owner;
    QWidget* m_icon = nullptr;
};

} // namespace Receiver
