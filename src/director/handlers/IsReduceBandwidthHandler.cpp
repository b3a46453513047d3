/*
 * Turns a click into a signal that ends in the inherited slotUiHandler, and shows and stores the
 * boolean under a key of the image codec group.
 */
#include "director/handlers/IsReduceBandwidthHandler.h"

#include "app/PropertyAccessors.h"
#include "director/ISettingsPanel.h"
#include "director/UIDirector.h"

namespace Receiver {

IsReduceBandwidthHandler::IsReduceBandwidthHandler(UIDirector* owner) : UIDirectorHandlerBool(owner)
{
    // Both signatures must match the declared ones, since Qt checks these strings only at run
    // time.
    connect(this, SIGNAL(signalReduceBandwidthRadioButtonClicked(bool)), this, SLOT(slotUiHandler(bool)));
}

void IsReduceBandwidthHandler::slotReduceBandwidth(bool on)
{
    Q_EMIT signalReduceBandwidthRadioButtonClicked(on);
}

void IsReduceBandwidthHandler::updateUi(bool value)
{
    if (ISettingsPanel* panel = m_owner->settingsPanel())
        panel->setReduceBandwidthEnabled(value);
}

void IsReduceBandwidthHandler::updateProperty(bool value)
{
    setBoolProperty(kKey, value);
}

} // namespace Receiver

#include "moc_IsReduceBandwidthHandler.cpp"
