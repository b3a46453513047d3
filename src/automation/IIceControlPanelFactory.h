#pragma once
// Makes the servant of a new control panel for the Ice application object's
// CreateControlPanel. Called on an Ice dispatch thread; the caller adds the
// servant to the automation adapter. Throws when it cannot make one.
#include <Ice/Object.h>

namespace Receiver {
class IAutomationDirector;
}

namespace KvrQxreceiver {

class IIceControlPanelFactory
{
public:
    virtual ~IIceControlPanelFactory() = default;

    virtual Ice::ObjectPtr createControlPanel(Receiver::IAutomationDirector* director) = 0;
};

} // namespace KvrQxreceiver
