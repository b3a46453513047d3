#pragma once
// A session's top-level display window as the UI director drives it. The
// display window class implements it; tests hand in a recording double.
// Every operation runs on the GUI thread.
#include <QObject>
#include <QString>

class QWidget;

namespace Receiver {

class IReceiverSession;

class IDisplayViewWindow : public QObject
{
    Q_OBJECT
public:
    explicit IDisplayViewWindow(QObject* parent = nullptr) : QObject(parent) {}
    ~IDisplayViewWindow() override = default;

    // The view widget shown inside the window.
    virtual void setDisplayView(QWidget* view) = 0;
    virtual QWidget* displayView() const = 0;
    // Shows the window at its preferred geometry.
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void showNormal() = 0;
    virtual void showMinimized() = 0;
    virtual void raise() = 0;
    virtual void activateWindow() = 0;
    virtual bool isActiveWindow() const = 0;
    virtual void setWindowTitle(const QString& title) = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;

    virtual void slotLensModified(IReceiverSession& session) = 0;
    virtual void slotCodecChanged(IReceiverSession& session) = 0;
    virtual void slotDisconnected() = 0;
    virtual void slotSetBandwidth(const QString& text) = 0;
    virtual void slotSetNumUpdates(const QString& text) = 0;
    // May run on any thread (the display model's).
    virtual void slotResolutionModified(int width, int height) = 0;
    virtual void slotQuasiMode(bool on) = 0;

    // The menubar label shows the text (its tool tip in lower case); the
    // window comes up normal and raised.
    virtual void setSenderName(const QString& text) = 0;
    // Transport indicator: UDP style when true, TCP style otherwise.
    virtual void setTransportIndicator(bool keloUdp) = 0;
    // Loss indicator of the UDP transport.
    virtual void setLossIndicator(bool correctingLoss) = 0;
    virtual void setMenubarEnabled(bool on) = 0;
    virtual void toggleMenubarEnabled() = 0;
    virtual void toggleSettingsButton() = 0;
    // Checks or unchecks the toggle button.
    virtual void setToggleButtonChecked(bool on) = 0;
    // True when confirmed or when no question is asked.
    virtual bool confirmDisconnect() = 0;
    virtual void showGestureNotification(int id) = 0;
    virtual void showStickyGestureNotification(int id) = 0;
    virtual void hideStickyGestureNotification(int id) = 0;

    // Window-level settings the director's property handlers apply.
    // Shows or hides the window frame and checks the borders button to match.
    virtual void setBorders(bool show) = 0;
    virtual void setBordersButtonEnabled(bool enabled) = 0;
    // Whether the window snaps to the screen edges while it moves.
    virtual void setSnapEnabled(bool enabled) = 0;
    // The quality slider's value (0-100), without a change of its own.
    virtual void updateImageQuality(int quality) = 0;
    virtual void setQualitySliderEnabled(bool enabled) = 0;
    // Starts the menubar's show/hide animations.
    virtual void startAnimations() = 0;

Q_SIGNALS:
    void signalMoveEvent();
    void signalOnResize();
    void signalCycleSessionWindows();
};

} // namespace Receiver
