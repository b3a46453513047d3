/*
 * Parses a stream id as an Ice identity and compares its text form with the original.
 */
#include "video/PlaneIdentity.h"

#include <Ice/Ice.h>

#include <stdexcept>

namespace MediaStream {

Ice::Identity PlaneIdentity::fromPlaneId(const std::string& planeId)
{
    Ice::Identity identity;
    try {
        identity = Ice::stringToIdentity(planeId);
    } catch (const Ice::Exception&) {
        // Ice's parse errors become the same exception type as a failed comparison, so callers
        // handle one.
        throw std::invalid_argument("stream id \"" + planeId + "\" is not an Ice identity");
    }
    if (identity.name.empty() || Ice::identityToString(identity) != planeId)
        throw std::invalid_argument("stream id \"" + planeId + "\" does not round-trip as an Ice identity");
    return identity;
}

} // namespace MediaStream
