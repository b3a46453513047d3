/*
 * Carries an int between the setting's QProperty and the shared handler base. Incoming changes go
 * to applyValue, edits go to writeEdit, and writeValue sets the property found under m_key.
 */
#include "display/DisplayViewWindowHandlerInt.h"

#include "app/UserProperties.h"
#include "core/QProperty.h"
#include "core/Singleton.h"

namespace Receiver {

DisplayViewWindowHandlerInt::DisplayViewWindowHandlerInt(DisplayViewWindow* owner, QObject* parent)
    : DisplayViewWindowHandler<int>(owner, parent)
{
}

void DisplayViewWindowHandlerInt::slotPropertyHandler(const Utilities::QProperty& property)
{
    applyValue(property.slotGetValueAsInt());
}

void DisplayViewWindowHandlerInt::slotDefaultUiHandler()
{
    DisplayViewWindowHandler<int>::slotDefaultUiHandler();
}

void DisplayViewWindowHandlerInt::slotIsMutablePropertyHandler(const Utilities::QProperty& property)
{
    // The lock property is read as a bool even though the setting itself is an int.
    enableUi(property.slotGetValueAsBool());
}

void DisplayViewWindowHandlerInt::slotUiHandler(int value)
{
    writeEdit(value);
}

void DisplayViewWindowHandlerInt::writeValue(int value)
{
    // When no property exists under the key, nothing is stored and the caller is not told.
    if (Utilities::QProperty* property =
            Utilities::Singleton<UserProperties>::instance()->getProperty(m_key.toStdString()))
        property->slotSetValueAsInt(value);
}

} // namespace Receiver

#include "moc_DisplayViewWindowHandlerInt.cpp"
