/*
 * Routes Qt slot calls into the int property handler: a changed property goes to applyValue as
 * int, and a user edit goes to writeEdit.
 */
#include "director/UIDirectorHandlerInt.h"

#include "core/QProperty.h"

namespace Receiver {

UIDirectorHandlerInt::UIDirectorHandlerInt(UIDirector* owner, QObject* parent)
    : UIDirectorHandler<int>(owner, parent)
{
}

void UIDirectorHandlerInt::slotPropertyHandler(const Utilities::QProperty& property)
{
    applyValue(property.slotGetValueAsInt());
}

void UIDirectorHandlerInt::slotDefaultUiHandler()
{
    UIDirectorHandler<int>::slotDefaultUiHandler();
}

void UIDirectorHandlerInt::slotIsMutablePropertyHandler(const Utilities::QProperty& property)
{
    // The lock is read as bool although the setting is an int, because enableUi takes a yes or no.
    enableUi(property.slotGetValueAsBool());
}

void UIDirectorHandlerInt::slotUiHandler(int value)
{
    writeEdit(value);
}

} // namespace Receiver

#include "moc_UIDirectorHandlerInt.cpp"
