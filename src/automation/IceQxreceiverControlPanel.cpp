/*
 * Turns the remote calls on a control panel into calls on the UI director, made on the dispatch
 * thread through one accessor that fails the call when there is no director.
 */
#include "automation/IceQxreceiverControlPanel.h"

#include "app/IAutomationDirector.h"
#include "core/Log.h"

#include <Ice/LocalException.h>
#include <Ice/ObjectAdapter.h>

namespace KvrQxreceiver {

IceQxreceiverControlPanel::IceQxreceiverControlPanel(Receiver::IAutomationDirector* director)
    : m_uiDirector(director)
{
}

IceQxreceiverControlPanel::~IceQxreceiverControlPanel() = default;

Receiver::IAutomationDirector& IceQxreceiverControlPanel::director() const
{
    // The director may be null, as the constructor does not check it; the client then gets
    // IIceFailedException.
    if (!m_uiDirector)
        throw IIceFailedException();
    return *m_uiDirector;
}

void IceQxreceiverControlPanel::Destroy(const Ice::Current& current)
{
    // Removes only the adapter's hold on the servant. If two Destroy calls overlap, the later
    // remove finds no such identity, and its Ice exception becomes IIceFailedException.
    try {
        current.adapter->remove(current.id);
    } catch (const Ice::Exception& e) {
        QX_LOG_DEBUG("IceQxreceiverControlPanel::Destroy: " << e);
        throw IIceFailedException();
    } catch (...) {
        QX_LOG_DEBUG("IceQxreceiverControlPanel::Destroy: Unspecified exception!");
        throw IIceFailedException();
    }
}

void IceQxreceiverControlPanel::Show(const Ice::Current&)
{
    director().showControlPanel();
}

void IceQxreceiverControlPanel::Hide(const Ice::Current&)
{
    director().hideControlPanel();
}

void IceQxreceiverControlPanel::ShowErrorDialogs(const Ice::Current&)
{
    director().showErrorDialogs();
}

void IceQxreceiverControlPanel::HideErrorDialogs(const Ice::Current&)
{
    director().hideErrorDialogs();
}

} // namespace KvrQxreceiver
