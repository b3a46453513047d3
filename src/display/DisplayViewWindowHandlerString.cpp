/*
 * Carries text between the setting's QProperty and the shared handler base. Incoming changes go to
 * applyValue, edits are copied and go to writeEdit, and writeValue sets the property found under
 * m_key.
 */
#include "display/DisplayViewWindowHandlerString.h"

#include "app/UserProperties.h"
#include "core/QProperty.h"
#include "core/Singleton.h"

namespace Receiver {

DisplayViewWindowHandlerString::DisplayViewWindowHandlerString(DisplayViewWindow* owner, QObject* parent)
    : DisplayViewWindowHandler<QString>(owner, parent)
{
}

void DisplayViewWindowHandlerString::slotPropertyHandler(const Utilities::QProperty& property)
{
    applyValue(property.slotGetValueAsQString());
}

void DisplayViewWindowHandlerString::slotDefaultUiHandler()
{
    DisplayViewWindowHandler<QString>::slotDefaultUiHandler();
}

void DisplayViewWindowHandlerString::slotIsMutablePropertyHandler(const Utilities::QProperty& property)
{
    // The lock property is a bool, so it is read as one here and not as text.
    enableUi(property.slotGetValueAsBool());
}

void DisplayViewWindowHandlerString::slotUiHandler(const QString& value)
{
    // A copy: the text may belong to the sender that is about to change it.
    const QString text = value;
    writeEdit(text);
}

void DisplayViewWindowHandlerString::writeValue(const QString& value)
{
    // When no property exists under the key, the text is dropped without notice.
    if (Utilities::QProperty* property =
            Utilities::Singleton<UserProperties>::instance()->getProperty(m_key.toStdString()))
        property->slotSetValue(value);
}

} // namespace Receiver

#include "moc_DisplayViewWindowHandlerString.cpp"
