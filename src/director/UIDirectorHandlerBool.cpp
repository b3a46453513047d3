/*
 * Routes Qt slot calls into the bool property handler: a changed property is read as bool and
 * passed to applyValue, a lock property to enableUi, and a user edit to writeEdit.
 */
#include "director/UIDirectorHandlerBool.h"

#include "core/QProperty.h"

namespace Receiver {

UIDirectorHandlerBool::UIDirectorHandlerBool(UIDirector* owner, QObject* parent)
    : UIDirectorHandler<bool>(owner, parent)
{
}

void UIDirectorHandlerBool::slotPropertyHandler(const Utilities::QProperty& property)
{
    applyValue(property.slotGetValueAsBool());
}

void UIDirectorHandlerBool::slotDefaultUiHandler()
{
    UIDirectorHandler<bool>::slotDefaultUiHandler();
}

void UIDirectorHandlerBool::slotIsMutablePropertyHandler(const Utilities::QProperty& property)
{
    // Only the enabled state changes here; the lock's value never reaches applyValue.
    enableUi(property.slotGetValueAsBool());
}

void UIDirectorHandlerBool::slotUiHandler(bool value)
{
    writeEdit(value);
}

} // namespace Receiver

#include "moc_UIDirectorHandlerBool.cpp"
