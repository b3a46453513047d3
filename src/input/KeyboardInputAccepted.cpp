/*
 * Passes each native message through the sequence filter and acts on its verdict: forward it to
 * the facade, hold it, replay the held ones, or throw them away. The filter also signals when a
 * sequence starts or ends and for single keys, and the slots turn those signals into setup mode,
 * Ctrl+Alt+Delete or a game mode switch. Losing focus clears the filter and the held messages,
 * while m_quasiMode survives so that regaining focus can restore the filter's mode.
 */
#include "input/KeyboardInputAccepted.h"

#include "app/PropertyAccessors.h"
#include "core/Log.h"
#include "input/InputSystemFacade.h"

#include <QString>

namespace Receiver {

namespace {

constexpr unsigned short gameModeKey = 0x47; // G

} // namespace

KeyboardInputAccepted::KeyboardInputAccepted(std::shared_ptr<InputSystemFacade> facade)
    : QObject(nullptr), KeyboardController(std::move(facade)), m_filter(std::make_unique<WinSpecialKeySequenceFilter>())
{
    connect(m_filter.get(), &SpecialKeySequenceFilter::signalQuasiSequenceActivated, this,
            &KeyboardInputAccepted::slotQuasiSequenceActivated);
    connect(m_filter.get(), &SpecialKeySequenceFilter::signalQuasiSequenceDeactivated, this,
            &KeyboardInputAccepted::slotQuasiSequenceDeactivated);
    connect(m_filter.get(), &SpecialKeySequenceFilter::signalQuasiKey, this, &KeyboardInputAccepted::slotQuasiKey);
}

KeyboardInputAccepted::~KeyboardInputAccepted() = default;

bool KeyboardInputAccepted::forward(const MSG& msg)
{
    return facade()->handleMsg(msg);
}

void KeyboardInputAccepted::replayHeld()
{
    // The list is emptied before the first forward, so a message held during the replay would join
    // a fresh list instead of changing the one being walked.
    const std::vector<MSG> held = std::move(m_heldMessages);
    m_heldMessages.clear();
    for (const MSG& msg : held)
        forward(msg);
}

bool KeyboardInputAccepted::winEvent(MSG* message, intptr_t*)
{
    if (!message)
        return false;
    switch (m_filter->filterMsg(*message)) {
    case SpecialKeySequenceFilter::Pass:
        return forward(*message);
    case SpecialKeySequenceFilter::Hold:
        m_heldMessages.push_back(*message);
        return true;
    case SpecialKeySequenceFilter::ReplayAndPass:
        // The held keys came before this one, so they must go out first to keep the order.
        replayHeld();
        return forward(*message);
    case SpecialKeySequenceFilter::Discard:
        m_heldMessages.clear();
        return true;
    // False leaves the current message to the caller, unlike Discard, which consumes it along with
    // the held ones.
    case SpecialKeySequenceFilter::ReplayAndDrop:
        replayHeld();
        return false;
    default:
        return false;
    }
}

void KeyboardInputAccepted::focusInEvent(QFocusEvent*)
{
    facade()->synchronizeLockKeys();
    facade()->resumeStickyKeys();
    if (m_quasiMode)
        m_filter->setQuasiMode(true);
}

void KeyboardInputAccepted::focusOutEvent(QFocusEvent*)
{
    facade()->suspendStickyKeys();
    facade()->releaseKeysAndButtons();
    m_filter->setQuasiMode(false);
    m_filter->reset();
    m_heldMessages.clear();
}

void KeyboardInputAccepted::synchronizeLockKeys(QEvent*)
{
    facade()->synchronizeLockKeys();
}

void KeyboardInputAccepted::addSpecialKeySequence(const std::string& sequenceText, int id)
{
    m_filter->removeSequence(id);
    m_filter->addSequence(SpecialKeySequence(QString::fromStdString(sequenceText), QStringLiteral(","), id));
}

void KeyboardInputAccepted::removeSpecialKeySequence(int id)
{
    m_filter->removeSequence(id);
}

void KeyboardInputAccepted::enableSendFirstKeyInSequence()
{
    m_filter->setSendFirstKey(true);
}

void KeyboardInputAccepted::disableSendFirstKeyInSequence()
{
    m_filter->setSendFirstKey(false);
}

void KeyboardInputAccepted::enableKeyRepeat()
{
    m_filter->setKeyRepeat(true);
}

void KeyboardInputAccepted::disableKeyRepeat()
{
    m_filter->setKeyRepeat(false);
}

void KeyboardInputAccepted::setQuasiMode(bool on)
{
    m_filter->setQuasiMode(on);
    m_quasiMode = on;
}

void KeyboardInputAccepted::slotQuasiSequenceActivated(int id)
{
    // Id 0 is the setup mode sequence, the only one with something to undo on deactivation; 1 and
    // 2 both send Ctrl+Alt+Delete, and other ids do nothing.
    if (id == 0)
        slotQuasiMode(true);
    else if (id == 1 || id == 2)
        facade()->sendCtrlAltDelete();
}

void KeyboardInputAccepted::slotQuasiSequenceDeactivated(int id)
{
    if (id == 0)
        slotQuasiMode(false);
}

void KeyboardInputAccepted::slotQuasiMode(bool on)
{
    if (!getBoolProperty("Hotkeys.IsSetupModeEnabled"))
        return;
    if (on) {
        m_filter->setQuasiMode(true);
        // Keys and buttons already sent as pressed are let go before setup mode starts, since key
        // releases are no longer forwarded in it.
        facade()->releaseKeysAndButtons();
        facade()->enterSetupMode();
    } else {
        m_filter->setQuasiMode(false);
        facade()->leaveSetupMode();
    }
}

void KeyboardInputAccepted::slotQuasiKey(unsigned short key)
{
    QX_LOG_DEBUG("KeyboardInputAccepted::slotQuasiKey - key value is: " << QString(QChar(key)).toStdString());
    // Key 0x47 only switches game mode; any other, such as 0x48, goes to the facade as a setup
    // mode key.
    if (key != gameModeKey) {
        facade()->handleSetupModeKey(key);
        return;
    }
    if (facade()->gameMode())
        facade()->disableGameMode();
    else
        facade()->enableGameMode();
}

} // namespace Receiver

#include "moc_KeyboardInputAccepted.cpp"
