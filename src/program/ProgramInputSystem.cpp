/*
 * Passes the director's input commands for one display view on to the input facade. It shares
 * ownership of the facade but holds the view weakly, as the view may go first. The arrival of the
 * keyboard and mouse device is the one state kept here: keybdMouseAttached() records it, and
 * sendCtrlAltDel() refuses until then.
 */
#include "program/ProgramInputSystem.h"

#include "display/DisplayView.h"
#include "input/InputSystemFacade.h"

namespace Receiver {

ProgramInputSystem::ProgramInputSystem(std::shared_ptr<InputSystemFacade> facade, DisplayView* view)
    : m_facade(std::move(facade)), m_view(view)
{
}

void ProgramInputSystem::keybdMouseAttached()
{
    // Set before the view is looked at, so Ctrl-Alt-Del is passed on from here even when the view
    // is already gone.
    m_keybdMouseAttached = true;
    DisplayView* view = m_view.data();
    if (!view)
        return;
    view->keybdMouseAttached();
    // A focus-in after this sends them itself.
    if (view->hasFocus())
        m_facade->transportJoinedFocusedView();
}

ProgramInputSystem::~ProgramInputSystem() = default;

void ProgramInputSystem::handleConnectionOk()
{
    m_facade->handleConnectionOk();
}

void ProgramInputSystem::handleConnectionWarning()
{
    m_facade->handleConnectionWarning();
}

void ProgramInputSystem::handleDisconnected()
{
    m_facade->handleDisconnected();
}

void ProgramInputSystem::reloadGestureMapping()
{
    m_facade->reloadGestureMappings();
}

void ProgramInputSystem::enterSetupMode()
{
    m_facade->enterSetupMode();
}

void ProgramInputSystem::leaveSetupMode()
{
    m_facade->leaveSetupMode();
}

void ProgramInputSystem::releaseHeldKeys()
{
    // Keys and buttons go up before sticky keys are suspended; restoreHeldKeys() resumes sticky
    // keys first and then brings the lock keys into step.
    m_facade->releaseKeysAndButtons();
    m_facade->suspendStickyKeys();
}

void ProgramInputSystem::restoreHeldKeys()
{
    m_facade->resumeStickyKeys();
    m_facade->synchronizeLockKeys();
}

bool ProgramInputSystem::sendCtrlAltDel()
{
    // False means nothing was sent because no device is attached yet; true means only that the
    // facade was asked.
    if (!m_keybdMouseAttached)
        return false;
    m_facade->sendCtrlAltDelete();
    return true;
}

void ProgramInputSystem::enableKeyRepeat()
{
    m_facade->enableKeyRepeat();
}

void ProgramInputSystem::disableKeyRepeat()
{
    m_facade->disableKeyRepeat();
}

void ProgramInputSystem::enableSendFirstKey()
{
    m_facade->enableSendFirstKeyInSequence();
}

void ProgramInputSystem::disableSendFirstKey()
{
    m_facade->disableSendFirstKeyInSequence();
}

void ProgramInputSystem::addSpecialKeySequence(const std::string& text, int id)
{
    m_facade->addSpecialKeySequence(text, id);
}

void ProgramInputSystem::removeSpecialKeySequence(int id)
{
    m_facade->removeSpecialKeySequence(id);
}

} // namespace Receiver
