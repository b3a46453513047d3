/*
 * Routes a click through a signal to the inherited slotUiHandler, and shows and stores a boolean.
 */
#include "director/handlers/IsKvTarvoHandler.h"

#include "app/PropertyAccessors.h"
#include "director/ISettingsPanel.h"
#include "director/UIDirector.h"

namespace Receiver {

IsKvTarvoHandler::IsKvTarvoHandler(UIDirector* owner) : UIDirectorHandlerBool(owner)
{
    // A string-based connect is resolved at run time, so after renaming the signal or slot it
    // still compiles but the click no longer arrives.
    connect(this, SIGNAL(signalKvTarvoRadioButtonClicked(bool)), this, SLOT(slotUiHandler(bool)));
}

void IsKvTarvoHandler::slotKvTarvo(bool on)
{
    Q_EMIT signalKvTarvoRadioButtonClicked(on);
}

void IsKvTarvoHandler::updateUi(bool value)
{
    if (ISettingsPanel* panel = m_owner->settingsPanel())
        panel->setKvTarvoEnabled(value);
}

void IsKvTarvoHandler::updateProperty(bool value)
{
    setBoolProperty(kKey, value);
}

} // namespace Receiver

#include "moc_IsKvTarvoHandler.cpp"
