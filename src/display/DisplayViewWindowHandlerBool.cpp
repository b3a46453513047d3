/*
 * Carries a bool between the setting's QProperty and the shared handler base. Incoming changes are
 * read as bool and go to applyValue, edits go to writeEdit, and writeValue looks up the property
 * by m_key and sets it.
 */
#include "display/DisplayViewWindowHandlerBool.h"

#include "app/UserProperties.h"
#include "core/QProperty.h"
#include "core/Singleton.h"

namespace Receiver {

DisplayViewWindowHandlerBool::DisplayViewWindowHandlerBool(DisplayViewWindow* owner, QObject* parent)
    : DisplayViewWindowHandler<bool>(owner, parent)
{
}

void DisplayViewWindowHandlerBool::slotPropertyHandler(const Utilities::QProperty& property)
{
    applyValue(property.slotGetValueAsBool());
}

void DisplayViewWindowHandlerBool::slotDefaultUiHandler()
{
    DisplayViewWindowHandler<bool>::slotDefaultUiHandler();
}

void DisplayViewWindowHandlerBool::slotIsMutablePropertyHandler(const Utilities::QProperty& property)
{
    enableUi(property.slotGetValueAsBool());
}

void DisplayViewWindowHandlerBool::slotUiHandler(bool value)
{
    writeEdit(value);
}

void DisplayViewWindowHandlerBool::writeValue(bool value)
{
    // The property is looked up anew on each write; when there is none under the key, the value is
    // dropped silently.
    if (Utilities::QProperty* property =
            Utilities::Singleton<UserProperties>::instance()->getProperty(m_key.toStdString()))
        property->slotSetValueAsBool(value);
}

} // namespace Receiver

#include "moc_DisplayViewWindowHandlerBool.cpp"
