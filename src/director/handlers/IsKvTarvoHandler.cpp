#include "director/handlers/IsKvTarvoHandler.h"

namespace Receiver {

IsKvTarvoHandler::IsKvTarvoHandler(UIDirector* owner) : UIDirectorHandlerBool(owner)
{
    connect(this, SIGNAL(signalKvTarvoRadioButtonClicked(bool)), this, SLOT(slotUiHandler(bool)));
}

void IsKvTarvoHandler::slotKvTarvo(bool on)
{
    Q_EMIT signalKvTarvoRadioButtonClicked(on);
}

} // namespace Receiver
