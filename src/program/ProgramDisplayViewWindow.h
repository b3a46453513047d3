/*
 * Presents a display window widget to the director through IDisplayViewWindow, so the director can
 * drive it without the widget's class. ProgramDisplayWindows creates these objects and keeps a map
 * from widget to adapter, which lets a request that starts in the widget, such as a disconnect,
 * reach the director with the right adapter. Deleting this object deletes the widget, but the
 * widget may also go first and leave this object answering with defaults.
 */
#pragma once
// A session's display window as the UI director drives it: the display
// window widget, which this object owns and deletes with itself.
#include "director/IDisplayViewWindow.h"
#include "display/DisplayViewWindow.h"

#include <QPointer>

#include <memory>

namespace Receiver {

class DisplayViewWindow;
class IDisplayWindowDirector;
class IMainWindowPanel;
class IScreenGeometry;

class ProgramDisplayViewWindow : public IDisplayViewWindow
{
    Q_OBJECT
public:
    // mainWindow: the main window's panel, which the window borrows the
    // settings window from; may be null.
    ProgramDisplayViewWindow(IDisplayWindowDirector* director, std::shared_ptr<IScreenGeometry> screens,
                             IMainWindowPanel* mainWindow = nullptr);
    ~ProgramDisplayViewWindow() override;

    // A borrowed pointer, null once the widget is gone. ProgramDisplayWindows keys its map by this
    // address to find the adapter again.
    DisplayViewWindow* window() const { return m_window.data(); }

    void setDisplayView(QWidget* view) override;
    QWidget* displayView() const override;
    void show() override;
    void hide() override;
    void showNormal() override;
    void showMinimized() override;
    void raise() override;
    void activateWindow() override;
    bool isActiveWindow() const override;
    void setWindowTitle(const QString& title) override;
    int width() const override;
    int height() const override;

    void slotLensModified(IReceiverSession& session) override;
    void slotCodecChanged(IReceiverSession& session) override;
    void slotDisconnected() override;
    void slotSetBandwidth(const QString& text) override;
    void slotSetNumUpdates(const QString& text) override;
    void slotResolutionModified(int width, int height) override;
    void slotQuasiMode(bool on) override;

    void setSenderName(const QString& text) override;
    void setTransportIndicator(bool keloUdp) override;
    void setLossIndicator(bool correctingLoss) override;
    void setMenubarEnabled(bool on) override;
    void toggleMenubarEnabled() override;
    void toggleSettingsButton() override;
    void setToggleButtonChecked(bool on) override;
    bool confirmDisconnect() override;
    void showGestureNotification(int id) override;
    void showStickyGestureNotification(int id) override;
    void hideStickyGestureNotification(int id) override;
    void setBorders(bool show) override;
    void setBordersButtonEnabled(bool enabled) override;
    void setSnapEnabled(bool enabled) override;
    void updateImageQuality(int quality) override;
    void setQualitySliderEnabled(bool enabled) override;
    void startAnimations() override;

private:
    // Guarded because Qt can destroy the widget by another path, such as the destruction of a
    // parent; a plain pointer would then dangle, and the destructor would delete the widget a
    // second time.
    QPointer<DisplayViewWindow> m_window;
};

} // namespace Receiver
