/*
 * Gives each caller a new control-panel servant on the director passed in, which stays unowned.
 */
#include "automation/IceQxreceiverControlPanelFactory.h"

#include "automation/IceQxreceiverControlPanel.h"

namespace KvrQxreceiver {

Ice::ObjectPtr IceQxreceiverControlPanelFactory::createControlPanel(Receiver::IAutomationDirector* director)
{
    return new IceQxreceiverControlPanel(director);
}

} // namespace KvrQxreceiver
