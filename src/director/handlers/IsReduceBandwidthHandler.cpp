#include "director/handlers/IsReduceBandwidthHandler.h"

namespace Receiver {

IsReduceBandwidthHandler::IsReduceBandwidthHandler(UIDirector* owner) : UIDirectorHandlerBool(owner)
{
    connect(this, SIGNAL(signalReduceBandwidthRadioButtonClicked(bool)), this, SLOT(slotUiHandler(bool)));
}

void IsReduceBandwidthHandler::slotReduceBandwidth(bool on)
{
    Q_EMIT signalReduceBandwidthRadioButtonClicked(on);
}

} // namespace Receiver
