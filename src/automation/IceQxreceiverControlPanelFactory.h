#pragma once
// Makes the Ice control-panel servants of the program.
#include "automation/IIceControlPanelFactory.h"

namespace KvrQxreceiver {

class IceQxreceiverControlPanelFactory : public IIceControlPanelFactory
{
public:
    Ice::ObjectPtr createControlPanel(Receiver::IAutomationDirector* director) override;
};

} // namespace KvrQxreceiver
