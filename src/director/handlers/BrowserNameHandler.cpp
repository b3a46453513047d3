#include "director/handlers/BrowserNameHandler.h"
#include "app/PropertyAccessors.h"

namespace Receiver {

BrowserNameHandler::BrowserNameHandler(UIDirector* owner) : UIDirectorHandlerString(owner) {}

void BrowserNameHandler::slotBrowserNameUiHandler()
{
    updateUi(getQStringProperty(kKey));
}

} // namespace Receiver
