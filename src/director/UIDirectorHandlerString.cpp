#include "director/UIDirectorHandlerString.h"

#include "core/QProperty.h"

namespace Receiver {

UIDirectorHandlerString::UIDirectorHandlerString(UIDirector* owner, QObject* parent)
    : UIDirectorHandler<QString>(owner, parent)
{
}

void UIDirectorHandlerString::slotPropertyHandler(const Utilities::QProperty& property)
{
    applyValue(property.slotGetValueAsQString());
}

void UIDirectorHandlerString::slotDefaultUiHandler()
{
    UIDirectorHandler<QString>::slotDefaultUiHandler();
}

void UIDirectorHandlerString::slotIsMutablePropertyHandler(const Utilities::QProperty& property)
{
    enableUi(property.slotGetValueAsBool());
}

void UIDirectorHandlerString::slotUiHandler(const QString& value)
{
    // A copy: the text may belong to the widget that is about to change it.
    const QString text = value;
    writeEdit(text);
}

} // namespace Receiver

#include "moc_UIDirectorHandlerString.cpp"
