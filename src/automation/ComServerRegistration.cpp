#include "automation/ComServerRegistration.h"

namespace Receiver {

bool ComServerRegistration::registerServer()
{
    return false;
}

bool ComServerRegistration::unregisterServer()
{
    return false;
}

} // namespace Receiver
