/*
 * Checks a key sequence and shows, installs and stores it, with a separate override for each.
 * updateUi and updateDomain both run the check themselves, so neither relies on the other having
 * run first, but only updateUi reports an error. updateProperty stores the text unchecked, so an
 * invalid sequence can stay in the property and is judged again when it is next shown or
 * installed.
 */
#include "director/handlers/HotkeysSetupModeSequenceHandler.h"

#include "app/PropertyAccessors.h"
#include "core/Log.h"
#include "director/IInputSystem.h"
#include "director/ISettingsPanel.h"
#include "director/handlers/HandlerTargets.h"
#include "input/keybd/SpecialKeySequence.h"

namespace Receiver {

namespace {

constexpr int kSetupModeSequenceId = 0;
constexpr int kInvalidSequenceCode = 22;
constexpr int kInaccessibleSetupModeCode = 23;

} // namespace

HotkeysSetupModeSequenceHandler::HotkeysSetupModeSequenceHandler(UIDirector* owner)
    : UIDirectorHandlerString(owner), m_separator(QStringLiteral(", "))
{
}

bool HotkeysSetupModeSequenceHandler::isValid(const QString& sequence) const
{
    // Zero is the validator's success result, hence the comparison.
    return validateSpecialKeySequence(sequence, m_separator, 2, 5) == 0;
}

// True only when both properties are true; a lock on either level is enough to rule out the
// default sequence.
bool HotkeysSetupModeSequenceHandler::isUnlocked()
{
    return getBoolProperty("Hotkeys.IsMutable") && getBoolProperty("Hotkeys.SetupModeSequence.IsMutable");
}

void HotkeysSetupModeSequenceHandler::updateUi(QString value)
{
    ISettingsPanel* panel = HandlerTargets::panel(m_owner);
    if (isValid(value)) {
        if (panel)
            panel->setSetupModeSequence(value);
        return;
    }
    if (isUnlocked()) {
        QX_LOG_WARN("Invalid setup mode sequence: " << value.toStdString() << "\n    Using default sequence");
        HandlerTargets::reportError(m_owner, kInvalidSequenceCode);
        // The control shows the default here, while the property keeps the invalid text.
        if (panel)
            panel->setSetupModeSequence(getDefaultQStringProperty(kKey));
        return;
    }
    QX_LOG_ERROR("Invalid setup mode sequence: " << value.toStdString()
                                                 << "\n    Setup mode inaccessible via hotkey");
    // With a lock set, the invalid text is shown as it stands and no default is substituted.
    HandlerTargets::reportError(m_owner, kInaccessibleSetupModeCode);
    if (panel)
        panel->setSetupModeSequence(value);
}

void HotkeysSetupModeSequenceHandler::enableUi(bool enabled)
{
    if (!getBoolProperty("Hotkeys.IsMutable"))
        return;
    if (ISettingsPanel* panel = HandlerTargets::panel(m_owner))
        panel->enableSetupModeSequenceUi(enabled);
}

void HotkeysSetupModeSequenceHandler::updateDomain(QString value)
{
    QString sequence = value;
    // An invalid value becomes the default when unlocked and a null string otherwise;
    // addSpecialKeySequence is still called, then with empty text.
    if (!isValid(value))
        sequence = isUnlocked() ? getDefaultQStringProperty(kKey) : QString();
    const std::string text = sequence.toStdString();
    for (const std::shared_ptr<IInputSystem>& input : HandlerTargets::inputSystems(m_owner))
        input->addSpecialKeySequence(text, kSetupModeSequenceId);
}

void HotkeysSetupModeSequenceHandler::updateProperty(QString value)
{
    QX_LOG_DEBUG(
        "HotkeysSetupModeSequenceHandler::updateProperty - in updateProperty with setupModeSequence: "
        << value.toStdString());
    setQStringProperty(kKey, value);
}

} // namespace Receiver
