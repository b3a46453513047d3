/*
 * Passes the UI director's calls on to the connection page, which the panel creates but the host
 * window may delete first. The page is held in a QPointer that turns null at that moment, so after
 * it commands do nothing and getters return null or an invalid size. Signals go the other way: the
 * page's gestureMappingUpdated is re-emitted as the panel's own.
 */
#include "program/ProgramControlPanel.h"

#include "app/StartupOptions.h"
#include "devices/VolumeControl.h"
#include "program/ProgramDirectory.h"
#include "ui/mainwindow/TzMainUI.h"

#include <QCoreApplication>

namespace Receiver {

// The directory view is made only when one of the two directory options is set; otherwise the page
// gets a null directory. The page receives a raw pointer, so m_directory has to be initialised
// before m_ui and keep the view alive.
ProgramControlPanel::ProgramControlPanel(UIDirector* director, QWidget* hostWindow)
    : m_directory(StartupOptions::instance().useDirectoryFile ||
                          StartupOptions::instance().useEnterpriseDirectory
                      ? ProgramDirectory::view()
                      : nullptr),
      m_ui(new TzMainUI(director, hostWindow, m_directory.get(), volumeControl()))
{
    connect(m_ui.data(), &TzMainUI::gestureMappingUpdated, this, &IControlPanel::gestureMappingUpdated);
}

ProgramControlPanel::~ProgramControlPanel()
{
    // Deleted with the main window when that goes first.
    delete m_ui.data();
}

QWidget* ProgramControlPanel::widget()
{
    return m_ui.data();
}

QSize ProgramControlPanel::minimumSize() const
{
    // QSize() is invalid (-1 by -1), which a caller can tell from a real minimum of 0 by 0.
    return m_ui ? m_ui->minimumSize() : QSize();
}

void ProgramControlPanel::focusHostField()
{
    if (m_ui)
        m_ui->inputComboBox->setFocus();
}

void ProgramControlPanel::setConnectingHost(const QString& host)
{
    // The UTF-8 buffer is a temporary that lasts until this call returns, so the page must not
    // keep the pointer.
    if (m_ui)
        m_ui->setConnectingHost(host.toUtf8().constData());
}

void ProgramControlPanel::resetConnectButton()
{
    if (m_ui)
        m_ui->resetConnectButton();
}

void ProgramControlPanel::setConnectedState()
{
    if (m_ui)
        m_ui->setConnectedState();
}

void ProgramControlPanel::setDisconnectedState()
{
    if (m_ui)
        m_ui->setDisconnectedState();
}

void ProgramControlPanel::setConnectAllEnabled(bool on)
{
    if (m_ui)
        m_ui->setConnectAllEnabled(on);
}

void ProgramControlPanel::setDisconnectAllEnabled(bool on)
{
    if (m_ui)
        m_ui->setDisconnectAllEnabled(on);
}

void ProgramControlPanel::enableConnectOnReturn(bool on)
{
    if (m_ui)
        m_ui->enableConnectOnReturn(on);
}

// Every panel shares this one object, made on first use; nothing deletes it, so a page may hold
// the pointer for its whole life.
VolumeControl* ProgramControlPanel::volumeControl()
{
    // Lives until the program ends, as the system volume it stands for.
    static VolumeControl* const volume = new VolumeControl;
    return volume;
}

ISettingsPanel* ProgramControlPanel::settingsPanel()
{
    return m_ui.data();
}

void ProgramControlPanel::enableTimeoutSettingsUi(bool on)
{
    if (m_ui)
        m_ui->enableTimeoutSettingsUi(on);
}

void ProgramControlPanel::fillUsbSenderList()
{
    if (m_ui)
        m_ui->fillUsbSenderList();
}

void ProgramControlPanel::setConnectionStatistics(double rate, int updateRate, double compressionRatio)
{
    if (m_ui)
        m_ui->setConnectionStatistics(rate, updateRate, compressionRatio);
}

void ProgramControlPanel::setNetworkLossStatistics(int lossWithout, int lossWith, int maximum)
{
    if (m_ui)
        m_ui->setNetworkLossStatistics(lossWithout, lossWith, maximum);
}

void ProgramControlPanel::customEvent(QEvent* event)
{
    // sendEvent delivers at once and does not take ownership, which suits an event that Qt still
    // owns and deletes after this handler; postEvent would lead to a double delete.
    if (m_ui)
        QCoreApplication::sendEvent(m_ui.data(), event);
}

void ProgramControlPanel::showHotkeySettings()
{
    if (m_ui)
        m_ui->showHotkeySettings();
}

QObject* ProgramControlPanel::panelObject()
{
    return m_ui.data();
}

QWidget* ProgramControlPanel::optionsPage()
{
    return m_ui ? m_ui->optionsWindow() : nullptr;
}

QAbstractButton* ProgramControlPanel::homeButton()
{
    // The button belongs to the page, so the pointer is good only as long as the page is.
    return m_ui ? m_ui->homePB : nullptr;
}

QAbstractButton* ProgramControlPanel::optionsButton()
{
    return m_ui ? m_ui->optionsPB : nullptr;
}

QAbstractButton* ProgramControlPanel::closeSettingsButton()
{
    return nullptr;
}

} // namespace Receiver

#include "moc_ProgramControlPanel.cpp"
