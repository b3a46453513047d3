/*
 * Returns a proxy with Ice's ordered endpoint selection; its endpoints stay unchanged.
 */
#include "app/IceProxyOrderedSelection.h"

#include <Ice/Ice.h>

namespace Utilities {

Ice::ObjectPrx IceProxyOrderedSelection::transform(const Ice::ObjectPrx& proxy)
{
    return proxy->ice_endpointSelection(Ice::Ordered);
}

} // namespace Utilities
