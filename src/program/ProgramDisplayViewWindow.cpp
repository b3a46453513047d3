/*
 * Forwards the director's calls to one DisplayViewWindow and relays three of that window's signals
 * as its own. Calls go through m_window, a guarded pointer that turns null when the widget is
 * destroyed, so each forwarding call tests it first: commands then do nothing and queries give a
 * neutral answer. Size changes arrive by two routes, the director's slotResolutionModified and the
 * connection made in setDisplayView, and both end in the same window slot.
 */
#include "program/ProgramDisplayViewWindow.h"

#include "display/DisplayModel.h"
#include "display/DisplayView.h"
#include "display/DisplayViewWindow.h"
#include "input/keybd/Win32KeyboardProcess.h"


namespace Receiver {

// ProgramDisplayWindows records the window only after this constructor returns, so a disconnect or
// Ctrl+Alt+Delete request made while the window is being built finds no adapter and does nothing.
ProgramDisplayViewWindow::ProgramDisplayViewWindow(IDisplayWindowDirector* director,
                                                   std::shared_ptr<IScreenGeometry> screens,
                                                   IMainWindowPanel* mainWindow)
    : m_window(new DisplayViewWindow(director, mainWindow, std::move(screens)))
{
    // The launcher captures nothing and looks up the shared keyboard process on each call, so it
    // does not depend on this object's lifetime.
    m_window->setKeyboardLauncher([] { Utilities::Win32KeyboardProcess::shared().launch(); });
    // These connect signal to signal: the window's signal re-emits this object's, so a listener
    // can connect to the adapter without knowing the widget.
    connect(m_window, &DisplayViewWindow::signalMoveEvent, this, &IDisplayViewWindow::signalMoveEvent);
    connect(m_window, &DisplayViewWindow::signalOnResize, this, &IDisplayViewWindow::signalOnResize);
    connect(m_window, &DisplayViewWindow::signalCycleSessionWindows, this,
            &IDisplayViewWindow::signalCycleSessionWindows);
}

ProgramDisplayViewWindow::~ProgramDisplayViewWindow()
{
    // Deleting null does nothing, so a widget already destroyed elsewhere needs no test. The
    // widget goes before this object's QObject base emits destroyed; ProgramDisplayWindows, which
    // erases its map entry then, may use the window's address as a key but must not dereference
    // it.
    delete m_window.data();
}

void ProgramDisplayViewWindow::setDisplayView(QWidget* view)
{
    if (!m_window)
        return;
    // Any widget is passed on, but only a DisplayView gets the connection below. With the window
    // as receiver, Qt drops that connection when either end is destroyed.
    m_window->setDisplayView(view);
    // The model changes size on whichever thread learns the new size (a
    // video worker among them); the view takes the latest size on the GUI
    // thread, however many changes came meanwhile, and tells the window
    // there, so a window being destroyed is never called from another thread.
    if (auto* displayView = qobject_cast<DisplayView*>(view))
        connect(displayView, &DisplayView::signalResolutionApplied, m_window.data(),
                &DisplayViewWindow::slotResolutionModified);
}

QWidget* ProgramDisplayViewWindow::displayView() const
{
    return m_window ? m_window->displayView() : nullptr;
}

void ProgramDisplayViewWindow::show()
{
    if (m_window)
        m_window->show();
}

void ProgramDisplayViewWindow::hide()
{
    if (m_window)
        m_window->hide();
}

void ProgramDisplayViewWindow::showNormal()
{
    if (m_window)
        m_window->showNormal();
}

void ProgramDisplayViewWindow::showMinimized()
{
    if (m_window)
        m_window->showMinimized();
}

void ProgramDisplayViewWindow::raise()
{
    if (m_window)
        m_window->raise();
}

void ProgramDisplayViewWindow::activateWindow()
{
    if (m_window)
        m_window->activateWindow();
}

bool ProgramDisplayViewWindow::isActiveWindow() const
{
    return m_window && m_window->isActiveWindow();
}

void ProgramDisplayViewWindow::setWindowTitle(const QString& title)
{
    if (m_window)
        m_window->setWindowTitle(title);
}

int ProgramDisplayViewWindow::width() const
{
    // Zero stands for a window that is gone, so a caller that divides by the size has to test for
    // it.
    return m_window ? m_window->width() : 0;
}

int ProgramDisplayViewWindow::height() const
{
    return m_window ? m_window->height() : 0;
}

// The director calls these on the GUI thread (as every operation here), at
// most once for each time its mailbox is delivered however many notices came;
// the window reads the session's state then.
void ProgramDisplayViewWindow::slotLensModified(IReceiverSession&)
{
    if (m_window)
        m_window->slotLensModified();
}

void ProgramDisplayViewWindow::slotCodecChanged(IReceiverSession&)
{
    if (m_window)
        m_window->slotCodecChanged();
}

void ProgramDisplayViewWindow::slotDisconnected()
{
    if (m_window)
        m_window->slotDisconnected();
}

void ProgramDisplayViewWindow::slotSetBandwidth(const QString& text)
{
    if (m_window)
        m_window->slotSetBandwidth(text);
}

void ProgramDisplayViewWindow::slotSetNumUpdates(const QString& text)
{
    if (m_window)
        m_window->slotSetNumUpdates(text);
}

void ProgramDisplayViewWindow::slotResolutionModified(int width, int height)
{
    if (m_window)
        m_window->slotResolutionModified(width, height);
}

void ProgramDisplayViewWindow::slotQuasiMode(bool on)
{
    if (m_window)
        m_window->slotQuasiMode(on);
}

void ProgramDisplayViewWindow::setSenderName(const QString& text)
{
    if (m_window)
        m_window->setSenderName(text);
}

void ProgramDisplayViewWindow::setTransportIndicator(bool keloUdp)
{
    // The transport sets whether the indicator is enabled, while setLossIndicator sets the active
    // state of the same indicator. Neither call checks the other, so a loss state is passed on
    // whatever the transport is.
    if (m_window)
        m_window->setKvTarvoIndicatorEnabled(keloUdp);
}

void ProgramDisplayViewWindow::setLossIndicator(bool correctingLoss)
{
    if (m_window)
        m_window->setKvTarvoIndicatorActive(correctingLoss);
}

void ProgramDisplayViewWindow::setMenubarEnabled(bool on)
{
    if (m_window)
        m_window->setMenubarEnabled(on);
}

void ProgramDisplayViewWindow::toggleMenubarEnabled()
{
    if (m_window)
        m_window->toggleMenubarEnabled();
}

void ProgramDisplayViewWindow::toggleSettingsButton()
{
    if (m_window)
        m_window->toggleSettingsButton();
}

void ProgramDisplayViewWindow::setToggleButtonChecked(bool on)
{
    // The interface's toggle button is the window's virtual mouse button.
    if (m_window)
        m_window->setVirtualMouseChecked(on);
}

bool ProgramDisplayViewWindow::confirmDisconnect()
{
    // With no window there is nothing left to ask, so the answer is true and the disconnect is not
    // held up; otherwise the window's own answer is returned.
    return !m_window || m_window->confirmDisconnect();
}

void ProgramDisplayViewWindow::showGestureNotification(int id)
{
    if (m_window)
        m_window->showGestureNotification(id);
}

void ProgramDisplayViewWindow::showStickyGestureNotification(int id)
{
    if (m_window)
        m_window->showStickyGestureNotification(id);
}

void ProgramDisplayViewWindow::hideStickyGestureNotification(int id)
{
    if (m_window)
        m_window->hideStickyGestureNotification(id);
}

void ProgramDisplayViewWindow::setBorders(bool show)
{
    if (m_window)
        m_window->setBorders(show);
}

void ProgramDisplayViewWindow::setBordersButtonEnabled(bool enabled)
{
    if (m_window)
        m_window->setBordersButtonEnabled(enabled);
}

void ProgramDisplayViewWindow::setSnapEnabled(bool enabled)
{
    if (m_window)
        m_window->setSnapEnabled(enabled);
}

void ProgramDisplayViewWindow::updateImageQuality(int quality)
{
    // The value is passed on as it comes, with no range check here.
    if (m_window)
        m_window->updateImageQuality(quality);
}

void ProgramDisplayViewWindow::setQualitySliderEnabled(bool enabled)
{
    if (m_window)
        m_window->setQualitySliderEnabled(enabled);
}

void ProgramDisplayViewWindow::startAnimations()
{
    if (m_window)
        m_window->startAnimations();
}

} // namespace Receiver

#include "moc_ProgramDisplayViewWindow.cpp"
