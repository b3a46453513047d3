#pragma once
// The frameless main window that holds the control panel, as the UI director
// drives it (GUI thread only).
#include <QObject>
#include <QSize>
#include <QString>

class QCloseEvent;
class QWidget;

namespace Receiver {

class IMainWindow : public QObject
{
    Q_OBJECT
public:
    explicit IMainWindow(QObject* parent = nullptr) : QObject(parent) {}
    ~IMainWindow() override = default;

    virtual void setMaximumContentSize(const QSize& size) = 0;
    virtual void setTitle(const QString& title) = 0;
    // The widget becomes the content of the window's scroll area.
    virtual void setContent(QWidget* content) = 0;
    virtual void setMinimizeButtonShown(bool on) = 0;
    virtual void showWindow() = 0;
    virtual void showNormal() = 0;
    virtual void raise() = 0;
    virtual void activateWindow() = 0;
    virtual void lower() = 0;
    virtual void hide() = 0;

Q_SIGNALS:
    // The user asked to close the window; the receiver decides on the event.
    void closed(QCloseEvent* event);
    void onShow();
};

} // namespace Receiver
